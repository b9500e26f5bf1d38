// The analysis chart's rebuild: reading "  GNRL" lines of both CLK layouts,
// the axes, the title, decimation, hiding and the delayed redraw.
#include "analysis_fixture.h"
#include "platform/timer.h"

namespace chartstest {
namespace {

TEST_F(AnalysisChartTest, AmpereLayoutAgainstCycles) {
  // Russian and English titles of the ampere set both give the ampere layout;
  // step lines between the cycle lines are not points.
  for (const QString& title : {kTitleA, kTitleARu}) {
    setClk(12, clkBuffer(title, {stepLine(0, 1), gnrlA({0, 21.5, 11.25, 1.5, 4.25, 9.5, 19.5, 29.5, 0.0015, 98.5, 88.5}),
                                  stepLine(1, 1), stepLine(1, 2), gnrlA({1, 22.5, 12.25, 1.75}), gnrlA({2, 23.5})}));
    source(3, 12);  // "File 1"
    axes(1, 2, 3, 4);
    ChrtCkUpdt();
    EXPECT_EQ(ChrtCkLnCnt[3], 3);
    ASSERT_EQ(pts(0, 3).Cnt, 3);
    EXPECT_DOUBLE_EQ(pts(0, 3).XVl[1], 1.0);
    EXPECT_DOUBLE_EQ(pts(0, 3).YVl[0], 21.5);   // T from 37..41
    EXPECT_DOUBLE_EQ(pts(1, 3).YVl[0], 11.25);  // ESR from 42..48, mΩ as written
    EXPECT_DOUBLE_EQ(pts(2, 3).YVl[1], 1.75);   // Q from 49..55
    EXPECT_DOUBLE_EQ(pts(3, 3).YVl[0], 4.25);   // E from 56..62
    for (int g = 0; g < 16; ++g)
      if (g != 3) {
        EXPECT_EQ(pts(0, g).Cnt, 0) << g;
      }
  }
  EXPECT_EQ(page().LabelChrtCkNm->caption(), MsgTxt[157] + QStringLiteral("Ta(t), ESRa(t), Q(t), E(t)"));
  EXPECT_EQ(page().LabelChrtCkAxNm[0]->caption(), QStringLiteral("Ta, °C"));
  EXPECT_EQ(page().LabelChrtCkAxNm[1]->caption(), QStringLiteral("ERa,mR"));
  EXPECT_EQ(ChrtCkYRng[2], ChrtCkLmt[2]);
  // Cycles 0..2: the axis runs 0..10 in 10 divisions of 1.
  EXPECT_EQ(ChrtCkXRng, (std::array<double, 2>{0, 10}));
  EXPECT_EQ(ChrtCkXDiv, 10);
  EXPECT_EQ(ChrtCkXSub, 1);
}

TEST_F(AnalysisChartTest, EveryParameterOfBothLayouts) {
  // Each axis parameter 1..10 on L1 of two groups: an ampere-layout buffer
  // (channel 1) and a milliampere one (channel 12), converted to A, Ah, Wh, mΩ.
  setClk(0, clkBuffer(kTitleA, {gnrlA({5, 21.5, 11.25, 1.5, 4.25, 9.5, 19.5, 29.5, 0.0015, 98.5, 88.5})}));
  setClk(11, clkBuffer(kTitleMA, {gnrlMA(7, 0.0125, 1500, 4250, 0.0195, 0.0295, 1.5)}));
  source(0, 0);
  source(1, 11);
  struct Case {
    int param;
    double ampere, milliampere;
  };
  const Case cases[] = {{1, 21.5, 0},  {2, 11.25, 12.5}, {3, 1.5, 1.5},    {4, 4.25, 4.25}, {5, 9.5, 10},
                        {6, 19.5, 19.5}, {7, 29.5, 29.5}, {8, 0.0015, 0.0015}, {9, 98.5, 99.5}, {10, 88.5, 90.25}};
  for (const Case& c : cases) {
    axes(c.param, 0, 0, 0);
    ChrtCkUpdt();
    ASSERT_EQ(pts(0, 0).Cnt, 1) << c.param;
    ASSERT_EQ(pts(0, 1).Cnt, 1) << c.param;
    EXPECT_NEAR(pts(0, 0).YVl[0], c.ampere, 1e-9) << c.param;
    EXPECT_NEAR(pts(0, 1).YVl[0], c.milliampere, 1e-9) << c.param;
    for (int a = 1; a < 4; ++a) EXPECT_EQ(pts(a, 0).Cnt, 0);  // axes at "No" get no points
  }
  // Largest cycle 7 of both groups.
  EXPECT_EQ(ChrtCkXRng[1], 10);
  // "-Q -E" negates Q and E only; the axis range stays the Q limits.
  page().CheckBmQmE->setCheckedState(true);
  axes(3, 4, 1, 0);
  ChrtCkUpdt();
  EXPECT_DOUBLE_EQ(pts(0, 0).YVl[0], -1.5);
  EXPECT_DOUBLE_EQ(pts(1, 0).YVl[0], -4.25);
  EXPECT_DOUBLE_EQ(pts(2, 0).YVl[0], 21.5);
  EXPECT_EQ(ChrtCkYRng[0], ChrtCkLmt[2]);
}

TEST_F(AnalysisChartTest, AgainstTemperature) {
  setClk(12, clkBuffer(kTitleA, {gnrlA({1000, 31.5}), gnrlA({1001, 32.5})}));
  setClk(13, clkBuffer(kTitleMA, {gnrlMA(1, 0.01, 1, 1, 0.01, 0.01, 1), gnrlMA(2, 0.01, 1, 1, 0.01, 0.01, 1)}));
  source(0, 12);
  source(1, 13);
  axes(3, 0, 0, 0);
  page().RadioBCkTmp->setCheckedState(true);
  ChrtCkUpdt();
  EXPECT_EQ(ChrtCkXRng, ChrtCkLmt[0]);
  EXPECT_EQ(ChrtCkXDiv, 12);
  EXPECT_EQ(ChrtCkXSub, 5);
  ASSERT_EQ(pts(0, 0).Cnt, 2);
  EXPECT_DOUBLE_EQ(pts(0, 0).XVl[1], 32.5);
  // The milliampere layout has no temperature: every point at X = 0.
  ASSERT_EQ(pts(0, 1).Cnt, 2);
  EXPECT_EQ(pts(0, 1).XVl[0], 0.0);
  EXPECT_EQ(pts(0, 1).XVl[1], 0.0);
  EXPECT_EQ(page().LabelChrtCkNm->caption(), MsgTxt[157] + QStringLiteral("Q(t)"));
}

TEST_F(AnalysisChartTest, TitleLineAndUnreadableLines) {
  axes(3, 0, 0, 0);
  source(0, 12);
  // Two titles among the first 68 lines: the later (milliampere) one decides.
  QStringList lines = clkBuffer(kTitleA, {kTitleMA, gnrlMA(1, 0.01, 2000, 1, 0.01, 0.01, 1)});
  setClk(12, lines);
  ChrtCkUpdt();
  ASSERT_EQ(pts(0, 0).Cnt, 1);
  EXPECT_DOUBLE_EQ(pts(0, 0).YVl[0], 2.0);

  // The only title at line 68: no title, nothing drawn, result -1.
  lines = QStringList();
  for (int i = 0; i < 68; ++i) lines << QStringLiteral("header");
  lines << kTitleA << gnrlA({1});
  setClk(12, lines);
  EXPECT_EQ(ChrtCkGrpLd(0, false), -1);
  lines.move(68, 67);  // now line 67
  setClk(12, lines);
  EXPECT_EQ(ChrtCkGrpLd(0, false), 1);

  // Lines that do not convert are skipped whole and not counted; the others read.
  QString letter = gnrlA({3});
  letter[50] = QLatin1Char('x');  // inside Q
  QString blankField = gnrlA({4});
  blankField.replace(92, 6, QString(6, QLatin1Char(' ')));  // EFq empty
  const QString shortLine = gnrlA({5}).left(100);            // EFe cut to "9.", still a number
  const QString cutShort = gnrlA({6}).left(97);              // EFe missing
  QString badCycle = gnrlA({7});
  badCycle[3] = QLatin1Char('a');
  setClk(12, clkBuffer(kTitleA, {gnrlA({1}), letter, blankField, shortLine, cutShort, badCycle, gnrlA({2, 25, 12.5, 8})}));
  EXPECT_EQ(ChrtCkGrpLd(0, false), 5);
  EXPECT_EQ(ChrtCkLnCnt[0], 3);
  ChrtCkUpdt();
  ASSERT_EQ(pts(0, 0).Cnt, 3);
  EXPECT_DOUBLE_EQ(pts(0, 0).XVl[1], 5.0);
  EXPECT_DOUBLE_EQ(pts(0, 0).YVl[2], 8.0);

  // No title at all, or "Not": -1 and no count change for "Not".
  setClk(12, {gnrlA({1})});
  EXPECT_EQ(ChrtCkGrpLd(0, false), -1);
  EXPECT_EQ(ChrtCkLnCnt[0], 0);
  ChrtCkLnCnt[5] = 42;
  EXPECT_EQ(ChrtCkGrpLd(5, true), -1);
  EXPECT_EQ(ChrtCkLnCnt[5], 42);
}

TEST_F(AnalysisChartTest, SourceMapping) {
  // Items 1..8 are history slots 12..19, items 9..20 the channels 0..11.
  for (int item = 1; item <= 20; ++item) {
    const int slot = item <= 8 ? 11 + item : item - 9;
    for (int s = 0; s < 20; ++s) form->Results.MemoCk[s]->setLines({});
    setClk(slot, clkBuffer(kTitleA, {gnrlA({item})}));
    page().CmbCkGrpSrc[9]->setItemIndex(item);
    EXPECT_EQ(ChrtCkGrpLd(9, false), item) << item;
  }
}

TEST_F(AnalysisChartTest, HidingAndDecimation) {
  axes(1, 0, 0, 0);
  source(0, 12);
  setClk(12, clkBuffer(kTitleA, {gnrlA({0}), gnrlA({1}), gnrlA({2})}));
  // "Hide Clk0" under step 1: cycle 0 hidden without using the countdown,
  // cycle 1 plotted, cycle 2 skipped.
  page().CheckB_Clk0Hd->setCheckedState(true);
  ChrtCkPnt[0][0].Cnt = 0;
  ChrtCkDcmStp[0] = 1;
  ChrtCkDcmCnt[0] = 0;
  ChrtCkGrpLd(0, true);
  ASSERT_EQ(pts(0, 0).Cnt, 1);
  EXPECT_EQ(pts(0, 0).XVl[0], 1.0);
  page().CheckB_Clk0Hd->setCheckedState(false);
  page().CheckB_Clk1Hd->setCheckedState(true);
  ChrtCkUpdt();
  ASSERT_EQ(pts(0, 0).Cnt, 2);
  EXPECT_EQ(pts(0, 0).XVl[1], 2.0);
  page().CheckB_Clk1Hd->setCheckedState(false);

  // Decimation steps from the counted lines and the chosen cap.
  QStringList body;
  for (int c = 1; c <= 1000; ++c) body << gnrlA({c});
  setClk(12, clkBuffer(kTitleA, body));
  struct Case {
    int item, step, points;
  };
  const Case cases[] = {{5, 4, 200}, {4, 1, 500}, {3, 0, 1000}, {0, 0, 1000}, {7, 0, 1000}};
  for (const Case& c : cases) {
    page().ComboBCkDt->setItemIndex(c.item);
    ChrtCkUpdt();
    EXPECT_EQ(ChrtCkDcmStp[0], c.step) << c.item;
    EXPECT_EQ(pts(0, 0).Cnt, c.points) << c.item;
    EXPECT_EQ(pts(0, 0).XVl[1], 1.0 + 1 + c.step) << c.item;
  }
  EXPECT_EQ(ChrtCkXRng[1], 1100);
  EXPECT_EQ(ChrtCkXDiv, 22);
  EXPECT_EQ(ChrtCkXSub, 5);
  // 25000 lines under "All cycles": step 2.
  ChrtCkLnCnt[0] = 25000;
  EXPECT_EQ(std::max(0, ChrtCkLnCnt[0]) / (ChrtCkDcmCap(0) + 1), 2);
}

TEST_F(AnalysisChartTest, PointStoreCap) {
  axes(1, 0, 0, 0);
  QStringList body;
  for (int i = 0; i < 20005; ++i) body << gnrlA({i});
  setClk(4, clkBuffer(kTitleA, body));
  source(2, 4);
  ASSERT_EQ(ChrtCkGrpLd(2, true), 20004);
  EXPECT_EQ(pts(0, 2).Cnt, 20000);
  EXPECT_EQ(pts(0, 2).XVl[19999], 19999.0);
  EXPECT_EQ(pts(0, 2).XVl[20000], 20004.0);  // the spill slot
}

TEST_F(AnalysisChartTest, CycleAxisTable) {
  struct Case {
    int32_t maxCycle;
    double bound;
    int32_t major, minor;
  };
  const Case cases[] = {{0, 10, 10, 1},           {9, 10, 10, 1},           {10, 11, 11, 1},
                        {11, 12, 12, 1},          {20, 22, 22, 1},          {24, 26, 13, 2},
                        {48, 50, 10, 5},          {119, 120, 24, 5},        {120, 130, 13, 10},
                        {199, 200, 20, 5},        {499, 500, 20, 5},        {600, 650, 13, 10},
                        {1000, 1100, 22, 5},      {5999, 6000, 24, 5},      {100000, 120000, 12, 10},
                        {170000, 180000, 18, 5},  {190000, 200000, 10, 10}, {440000, 450000, 18, 5},
                        {850000, 900000, 9, 10},  {9999999, 10000000, 10, 10}, {10000000, 11000000, 11, 10},
                        {2147483647, 11000000, 11, 10}};
  for (const Case& c : cases) {
    ChrtCkXRng = {5, 5};
    ChrtCkClkAxMx(c.maxCycle);
    EXPECT_EQ(ChrtCkXRng, (std::array<double, 2>{0, c.bound})) << c.maxCycle;
    EXPECT_EQ(ChrtCkXDiv, c.major) << c.maxCycle;
    EXPECT_EQ(ChrtCkXSub, c.minor) << c.maxCycle;
  }
  // Every bound is above the largest cycle and a whole number of divisions of
  // at least 8 and at most 24, and bounds never fall as the cycle grows.
  double previous = 0;
  for (int32_t m = 0; m < 10000000; m += m < 1000 ? 1 : m / 997) {
    ChrtCkClkAxMx(m);
    ASSERT_GT(ChrtCkXRng[1], m);
    ASSERT_GE(ChrtCkXRng[1], previous);
    ASSERT_GE(ChrtCkXDiv, 8);
    ASSERT_LE(ChrtCkXDiv, 24);
    previous = ChrtCkXRng[1];
  }
}

TEST_F(AnalysisChartTest, AxesTitleAndEmptyChart) {
  // All four axes "No" and every group "Not".
  axes(0, 0, 0, 0);
  ChrtCkUpdt();
  EXPECT_EQ(page().LabelChrtCkNm->caption(), QString());
  for (int a = 0; a < 4; ++a) {
    EXPECT_EQ(page().LabelChrtCkAxNm[a]->caption(), QString());
    EXPECT_EQ(ChrtCkYRng[a], (std::array<double, 2>{0, 0}));
    for (int g = 0; g < 16; ++g) EXPECT_EQ(pts(a, g).Cnt, 0);
  }
  EXPECT_EQ(ChrtCkXRng, (std::array<double, 2>{0, 10}));
  EXPECT_EQ(ChrtCkXDiv, 10);
  EXPECT_EQ(ChrtCkXSub, 1);

  // Only L2 and R2: no separator before the first entry.
  axes(0, 8, 0, 10);
  ChrtCkUpdt();
  EXPECT_EQ(page().LabelChrtCkNm->caption(), MsgTxt[157] + QStringLiteral("ILk(t), Effe(t)"));
  EXPECT_EQ(page().LabelChrtCkAxNm[3]->caption(), QStringLiteral("Effe,%"));

  // An index outside the list keeps that axis's range and caption and leaves it out of the title.
  ChrtCkYRng[1] = {1, 2};
  page().ComboBChrtCkPrmL2->setItemIndex(-1);
  ChrtCkUpdt();
  EXPECT_EQ(ChrtCkYRng[1], (std::array<double, 2>{1, 2}));
  EXPECT_EQ(page().LabelChrtCkAxNm[1]->caption(), QStringLiteral("Ilk, A"));
  EXPECT_EQ(page().LabelChrtCkNm->caption(), MsgTxt[157] + QStringLiteral("Effe(t)"));
}

TEST_F(AnalysisChartTest, PointTypesFromThePickers) {
  page().ComboBChrtCkPntsTp[4]->setItemIndex(7);
  ChrtCkUpdt();
  EXPECT_EQ(ChrtCkPntTp[4], 7);
  EXPECT_EQ(ChrtCkPntTp[0], page().ComboBChrtCkPntsTp[0]->itemIndex());
}

TEST_F(AnalysisChartTest, DelayedRedraw) {
  axes(1, 0, 0, 0);
  source(0, 12);
  setClk(12, clkBuffer(kTitleA, {gnrlA({1}), gnrlA({2})}));
  plat::Timer* timer = form->ChrtCkTmr;

  // Before the form is ready a rebuild does nothing and the timer keeps running.
  ChrtCkRdy = 0;
  ChrtCkRdrwDly(1000);
  ChrtCkUpdt();
  EXPECT_TRUE(timer->enabled());
  EXPECT_EQ(pts(0, 0).Cnt, 0);
  ChrtCkRdy = 1;

  // A tick while another page is shown only stops the timer.
  form->PageControl->setCurrentIndex(TMF::kPgCharts);
  ChrtCkTmrTick();
  EXPECT_FALSE(timer->enabled());
  EXPECT_EQ(pts(0, 0).Cnt, 0);

  // On the Analysis page the tick rebuilds, which stops the timer.
  ChrtCkRdrwDly(250);
  EXPECT_EQ(timer->interval(), 250);
  EXPECT_TRUE(timer->enabled());
  form->PageControl->setCurrentIndex(TMF::kPgAnalysis);
  ChrtCkTmrTick();
  EXPECT_FALSE(timer->enabled());
  EXPECT_EQ(pts(0, 0).Cnt, 2);
}

}  // namespace
}  // namespace chartstest
