// Rebuilding the RAW chart from its line buffers: layouts, spans, running
// sums, point validity per axis, decimation, display modes, title and ranges.
#include "charts/raw_chart.h"
#include "raw_chart_fixture.h"

namespace charttest {
namespace {

constexpr int kCh1 = 9;  // source item of channel 1 (slot 0)

TEST_F(RawChartTest, AmpereLayoutLoadsTheShownCycleOnEveryAxis) {
  fill(0, kAmpTitle,
       {ampLine(4, {1, 9, 9, 9, 9, 9, 9}), ampLine(5, {10, 3.5, -1.25, 25.5, 12.5, -0.1, -0.4}),
        ampLine(5, {20, 3.4, -1.5, 26.0, 13.0, -0.2, -0.7}), ampLine(6, {1, 9, 9, 9, 9, 9, 9})},
       5);
  source(0, kCh1);
  axes(1, 2, 6, 9);  // U, I, T, ESR against time
  ChrtRwUpdt();
  for (int a = 0; a < 4; ++a) ASSERT_EQ(axis(a).Cnt[0], 2) << a;
  EXPECT_DOUBLE_EQ(axis(0).XVl[0][0], 10);
  EXPECT_DOUBLE_EQ(axis(0).XVl[0][1], 20);
  EXPECT_DOUBLE_EQ(axis(0).YVl[0][1], 3.4);
  EXPECT_DOUBLE_EQ(axis(1).YVl[0][0], -1.25);
  EXPECT_DOUBLE_EQ(axis(2).YVl[0][1], 26.0);
  EXPECT_DOUBLE_EQ(axis(3).YVl[0][0], 12.5);
  EXPECT_EQ(ChrtRwSt.LnCnt[0], 2);
  for (int s = 1; s < 32; ++s) EXPECT_EQ(axis(0).Cnt[s], 0) << s;
}

TEST_F(RawChartTest, TitleLineChoosesTheLayout) {
  struct Case {
    QString title;
    bool ampere;
  } cases[] = {
      {kAmpTitle, true},
      {QStringLiteral("   Цикл   Шаг  Время,s    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"), true},
      {QStringLiteral("  Cycle  Step   Time,h    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"), true},
      {kMATitle, false},
      {kAmpTitle + QLatin1Char(' '), false},  // not equal to a known ampere title
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    // The same value text read in both layouts: I at 30-37 "-1500.0" and ESR at 38-44.
    const QString line = c.ampere ? ampLine(1, {1, 3.6, -1.5, 20.0, 50.0, -0.1, -0.2}) : mALine(1, 1, 3.6, -1500.0, 0.050, -100, -200);
    fill(0, c.title, {line}, 1);
    source(0, kCh1);
    axes(2, 9, 6, 7);  // I, ESR, T, Q
    ChrtRwUpdt();
    ASSERT_EQ(axis(0).Cnt[0], 1);
    EXPECT_DOUBLE_EQ(axis(0).YVl[0][0], -1.5);
    EXPECT_NEAR(axis(1).YVl[0][0], 50.0, 1e-9);
    EXPECT_DOUBLE_EQ(axis(2).YVl[0][0], c.ampere ? 20.0 : 0.0);
    EXPECT_NEAR(axis(3).YVl[0][0], -0.1, 1e-12);
  }
}

TEST_F(RawChartTest, LaterTitleLineDecidesLayoutAndTimeUnit) {
  QStringList all{kAmpTitle, QStringLiteral("  Cycle  Step   Time,m    U,V    I,mA  ESR,R    Q,mAh    E,mWh"),
                  mALine(2, 1.5, 3.0, -2000, 0.1, -10, -20)};
  form->Results.MemoRw[0]->setLines(all);
  ChrtRwSt.Clk[0] = 2;
  source(0, kCh1);
  axes(2, 0, 0, 0);
  ChrtRwUpdt();
  ASSERT_EQ(axis(0).Cnt[0], 1);
  EXPECT_DOUBLE_EQ(axis(0).YVl[0][0], -2.0);
  EXPECT_DOUBLE_EQ(axis(0).XVl[0][0], 90.0);  // 1.5 min, on a seconds axis
}

TEST_F(RawChartTest, ClockTimeColumnIsReadInItsThreeForms) {
  const QString title = QStringLiteral("   Цикл   Шаг    Время    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh");
  auto at = [](const char* time) {
    QString line = ampLine(1, {0, 3, -1, 0, 0, 0, 0});
    line.replace(13, 9, QString::fromLatin1(time));
    return line;
  };
  fill(0, title, {at("  1:30.50"), at("  2:00:05"), at("   100:30"), at("  x:00:05")}, 1);
  source(0, kCh1);
  ChrtRwUpdt();
  EXPECT_EQ(ChrtRwSt.LnCnt[0], 3);
  EXPECT_EQ(ChrtRwTmDiv, 3600);  // a span of 100.5 h
  ASSERT_EQ(axis(0).Cnt[0], 3);
  EXPECT_DOUBLE_EQ(axis(0).XVl[0][0], 90.5 / 3600);
  EXPECT_DOUBLE_EQ(axis(0).XVl[0][1], 7205.0 / 3600);
  EXPECT_DOUBLE_EQ(axis(0).XVl[0][2], 100.5);
}

TEST_F(RawChartTest, SpanAndSumsContinueWhereTheColumnsStartAgain) {
  fill(0, kAmpTitle,
       {ampLine(1, {10, 3, -1, 0, 0, 1.0, 2.0}), ampLine(1, {20, 3, -1, 0, 0, 2.0, 4.0}),
        ampLine(1, {20, 3, -1, 0, 0, 2.5, 5.0}),  // the same time again: the span grows by nothing
        ampLine(1, {5, 3, -1, 0, 0, 0.5, 1.0}), ampLine(1, {6, 3, -1, 0, 0, 1.5, 3.0})},
       1);
  source(0, kCh1);
  axes(7, 8, 0, 0);
  ChrtRwUpdt();
  ASSERT_EQ(axis(0).Cnt[0], 5);
  const double xs[] = {10, 20, 20, 25, 26}, qs[] = {1, 2, 2.5, 2.5, 4}, es[] = {2, 4, 5, 5, 8};
  for (int i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(axis(0).XVl[0][i], xs[i]) << i;
    EXPECT_DOUBLE_EQ(axis(0).YVl[0][i], qs[i]) << i;
    EXPECT_DOUBLE_EQ(axis(1).YVl[0][i], es[i]) << i;
  }
}

TEST_F(RawChartTest, LinesThatDoNotConvertAreSkipped) {
  QString badU = ampLine(1, {15, 3, -1, 0, 0, 0, 0});
  badU.replace(22, 7, QStringLiteral("    x.y"));
  QString badTime = ampLine(1, {17, 3, -1, 0, 0, 0, 0});
  badTime.replace(13, 9, QStringLiteral("         "));
  fill(0, kAmpTitle, {ampLine(1, {10, 3, -1, 0, 0, 0, 0}), badU, badTime, ampLine(1, {20, 3.1, -1, 0, 0, 0, 0}), ampLine(1, {30, 3.2, -1, 0, 0, 0, 0}).left(40)},
       1);
  source(0, kCh1);
  axes(1, 0, 0, 0);
  ChrtRwUpdt();
  EXPECT_EQ(ChrtRwSt.LnCnt[0], 4);  // the span pass reads the time only
  ASSERT_EQ(axis(0).Cnt[0], 2);
  EXPECT_DOUBLE_EQ(axis(0).XVl[0][1], 20);
}

TEST_F(RawChartTest, GroupsWithoutDataGiveNoPoints) {
  fill(0, kAmpTitle, {ampLine(1, {10, 3, -1, 0, 0, 0, 0})}, 1);
  fill(1, kAmpTitle, {ampLine(1, {10, 3, -1, 0, 0, 0, 0})}, -1);  // cycle -1
  fill(2, QStringLiteral("no title"), {ampLine(1, {10, 3, -1, 0, 0, 0, 0})}, 1);
  fill(3, QStringLiteral("  Cycle  Step"), {ampLine(1, {10, 3, -1, 0, 0, 0, 0})}, 1);  // title ends before 14
  source(0, 0);
  source(1, kCh1 + 1);
  source(2, kCh1 + 2);
  source(3, kCh1 + 3);
  ChrtRwUpdt();
  for (int g = 0; g < 4; ++g) EXPECT_EQ(axis(0).Cnt[g], 0) << g;
  EXPECT_EQ(page().LabelChrtRwBAxNm->caption(), QStringLiteral("Time, s"));
  EXPECT_EQ(ChrtRwAxRng[4], (std::array<double, 2>{0, 10}));
}

TEST_F(RawChartTest, ValidityOfEachAxisAndTheDischargeBottomAxes) {
  fill(0, kAmpTitle, {ampLine(1, {1, 4.0, 2.0, 0, 0, 0.5, 2.0}), ampLine(1, {2, 4.0, -2.0, 0, 10, -0.8, -3.0})}, 1);
  source(0, kCh1);
  axes(4, 5, 9, 3);  // R, G, ESR, P against time
  ChrtRwUpdt();
  // R and G only on the discharge line; ESR only where it is not 0; P on both.
  ASSERT_EQ(axis(0).Cnt[0], 1);
  EXPECT_DOUBLE_EQ(axis(0).YVl[0][0], 2.0);
  EXPECT_DOUBLE_EQ(axis(0).XVl[0][0], 2.0);
  EXPECT_DOUBLE_EQ(axis(1).YVl[0][0], 0.5);
  ASSERT_EQ(axis(2).Cnt[0], 1);
  ASSERT_EQ(axis(3).Cnt[0], 2);
  EXPECT_DOUBLE_EQ(axis(3).YVl[0][1], -8.0);  // P keeps the sign of I

  axes(1, 7, 0, 0, 9);  // U and Q against "-Q": only discharge points, own Q
  ChrtRwUpdt();
  ASSERT_EQ(axis(0).Cnt[0], 1);
  EXPECT_DOUBLE_EQ(axis(0).XVl[0][0], 0.8);
  EXPECT_DOUBLE_EQ(axis(1).YVl[0][0], -0.8);
  EXPECT_EQ(page().LabelChrtRwNm->caption(), QStringLiteral("Graphs U(-Q), Q(-Q)"));
}

TEST_F(RawChartTest, DecimationKeepsEachSeriesWithinTheCap) {
  struct Case {
    int lines, dt, step, points;
  } cases[] = {{1000, 5, 4, 200}, {12000, 0, 1, 6000}, {9000, 0, 0, 9000}, {10001, 0, 1, 5001}, {25000, 0, 2, 8334}, {30000, 1, 5, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    QStringList lines;
    for (int i = 0; i < c.lines; ++i) lines << ampLine(1, {static_cast<double>(i), 3, -1, 0, 0, 0, 0});
    fill(0, kAmpTitle, lines, 1);
    source(0, kCh1);
    page().ComboBRwDt->setItemIndex(c.dt);
    ChrtRwUpdt();
    EXPECT_EQ(ChrtRwSt.DcmStp[0], c.step);
    ASSERT_EQ(axis(0).Cnt[0], c.points);
    EXPECT_DOUBLE_EQ(axis(0).XVl[0][1] - axis(0).XVl[0][0], (c.step + 1) / ChrtRwTmDiv);
  }
}

TEST_F(RawChartTest, PreviousCycleModes) {
  fill(0, kAmpTitle, {ampLine(2, {10, 3, -1, 0, 0, 0, 0}), ampLine(2, {30, 3, -1, 0, 0, 0, 0})}, 2);
  fill(20, kAmpTitle, {ampLine(1, {5, 4, -1, 0, 0, 0, 0}), ampLine(1, {45, 4, -1, 0, 0, 0, 0})}, 1);
  source(0, kCh1);
  axes(1, 0, 0, 0);

  page().ComboBRwClkCnt->setItemIndex(1);  // previous cycle, then the current one after it
  ChrtRwUpdt();
  ASSERT_EQ(axis(0).Cnt[0], 4);
  const double xs[] = {5, 45, 55, 75};
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(axis(0).XVl[0][i], xs[i]);
  EXPECT_EQ(axis(0).Cnt[16], 0);

  page().ComboBRwClkCnt->setItemIndex(2);  // both from time 0, the previous one as series 16
  ChrtRwUpdt();
  ASSERT_EQ(axis(0).Cnt[0], 2);
  ASSERT_EQ(axis(0).Cnt[16], 2);
  EXPECT_DOUBLE_EQ(axis(0).XVl[16][0], 5);
  EXPECT_DOUBLE_EQ(axis(0).YVl[16][1], 4);
  EXPECT_EQ(ChrtRwSrsClr[0][16], ChrtRwSrsClr[0][0]);

  // A group without a previous cycle draws its current cycle from time 0.
  ChrtRwSt.Clk[20] = -1;
  page().ComboBRwClkCnt->setItemIndex(1);
  ChrtRwUpdt();
  ASSERT_EQ(axis(0).Cnt[0], 2);
  EXPECT_DOUBLE_EQ(axis(0).XVl[0][0], 10);
}

TEST_F(RawChartTest, TitleRangesColoursAndTypes) {
  ChrtRwClr.series[1][3] = 0x123456;  // I of group 4
  page().ComboBChrtRwPntsTp[3]->setItemIndex(7);
  ChrtRwUpdt();
  EXPECT_EQ(page().LabelChrtRwNm->caption(), QStringLiteral("Graphs U(t), I(t), P(t), R(t)"));
  EXPECT_EQ(page().LabelChrtRwL2AxNm->caption(), QStringLiteral("I, A"));
  EXPECT_EQ(ChrtRwAxRng[1], ChrtRwLmt[1]);
  EXPECT_EQ(ChrtRwAxRng[3], ChrtRwLmt[4]);  // R takes the R pair
  EXPECT_EQ(ChrtRwSrsClr[1][3], 0x123456u);
  EXPECT_EQ(ChrtRwSrsClr[1][19], 0x123456u);
  EXPECT_EQ(ChrtRwSrsTp[3], 7);
  EXPECT_EQ(ChrtRwSrsTp[19], 7);

  axes(0, 0, 0, 0);
  ChrtRwUpdt();
  EXPECT_TRUE(page().LabelChrtRwNm->caption().isEmpty());
  for (int a = 0; a < 4; ++a) EXPECT_EQ(ChrtRwAxRng[a], (std::array<double, 2>{0, 0}));
  EXPECT_EQ(ChrtRwSrsClr[1][3], 0x123456u);  // "No" keeps the colours

  axes(2, 0, 0, 0, 1);
  ChrtRwGrd[0] = 20;
  ChrtRwUpdt();
  EXPECT_EQ(page().LabelChrtRwNm->caption(), QStringLiteral("Graphs I(U)"));
  EXPECT_EQ(page().LabelChrtRwBAxNm->caption(), QStringLiteral("U, V"));
  EXPECT_EQ(ChrtRwAxRng[4], ChrtRwLmt[0]);
  EXPECT_EQ(ChrtRwGrd[0], 12);

  axes(6, 0, 0, 0, 6);
  ChrtRwUpdt();
  EXPECT_EQ(page().LabelChrtRwNm->caption(), QStringLiteral("Graphs T(T)"));
  EXPECT_EQ(page().LabelChrtRwL1AxNm->caption(), QStringLiteral("T, °C"));
}

TEST_F(RawChartTest, HistoryRowLabelsShowTheirCycles) {
  ChrtRwSt.Clk[12] = 17;
  ChrtRwUpdt();
  EXPECT_EQ(page().LblHstRwClk[0]->caption(), QStringLiteral("17"));
  EXPECT_EQ(page().LblHstRwClk[1]->caption(), QStringLiteral("?"));
}

TEST_F(RawChartTest, HistorySourceReadsItsSlot) {
  fill(13, kAmpTitle, {ampLine(3, {1, 2.5, -1, 0, 0, 0, 0}), ampLine(3, {2, 2.6, -1, 0, 0, 0, 0})}, 3);
  source(5, 2);  // "File 2"
  axes(1, 0, 0, 0);
  ChrtRwUpdt();
  EXPECT_EQ(axis(0).Cnt[5], 2);
  EXPECT_EQ(page().LblHstRwClk[1]->caption(), QStringLiteral("3"));
}

// Time axis: unit by the span, then the tidy maximum above the span in units.
TEST_F(RawChartTest, TimeAxisUnitsAndTidyMaxima) {
  struct Case {
    double span;
    const char* caption;
    double div, max;
    int nx;
  } cases[] = {
      {0, "Time, s", 1, 10, 20},        {10, "Time, s", 1, 11, 11},         {24, "Time, s", 1, 26, 13},
      {49.9, "Time, s", 1, 50, 10},     {100, "Time, s", 1, 110, 11},       {479, "Time, s", 1, 480, 24},
      {599, "Time, s", 1, 600, 12},     {600, "Time, min", 60, 11, 11},     {35999, "Time, min", 60, 600, 12},
      {36000, "Time, h", 3600, 11, 11}, {2159999, "Time, h", 3600, 600, 12}, {2160000, "Time, d", 86400, 26, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.span);
    ChrtRwGrd[2] = 2;
    ChrtRwTmUnt(c.span);
    EXPECT_EQ(page().LabelChrtRwBAxNm->caption(), QString::fromUtf8(c.caption));
    EXPECT_EQ(ChrtRwTmDiv, c.div);
    EXPECT_EQ(ChrtRwAxRng[4], (std::array<double, 2>{0, c.max}));
    EXPECT_EQ(ChrtRwGrd[0], c.nx);
    EXPECT_EQ(ChrtRwGrd[2], 5);
  }
  // 600 days or more: days, minimum 0, the rest as it was.
  ChrtRwAxRng[4] = {3, 77};
  ChrtRwGrd[0] = 7;
  ChrtRwGrd[2] = 3;
  ChrtRwTmUnt(600 * 86400.0);
  EXPECT_EQ(ChrtRwTmDiv, 86400);
  EXPECT_EQ(ChrtRwAxRng[4], (std::array<double, 2>{0, 77}));
  EXPECT_EQ(ChrtRwGrd[0], 7);
  EXPECT_EQ(ChrtRwGrd[2], 3);
  // Another bottom axis: nothing changes.
  page().ComboBChrtRwBPrmSlct->setItemIndex(1);
  ChrtRwTmUnt(5);
  EXPECT_EQ(ChrtRwTmDiv, 86400);
}

TEST_F(RawChartTest, TimeAxisInMinutesDividesTheStoredTimes) {
  QStringList lines;
  for (int i = 0; i <= 20; ++i) lines << ampLine(1, {i * 60.0, 3, -1, 0, 0, 0, 0});
  fill(0, kAmpTitle, lines, 1);
  source(0, kCh1);
  ChrtRwUpdt();
  EXPECT_EQ(ChrtRwTmDiv, 60);
  ASSERT_EQ(axis(0).Cnt[0], 21);
  EXPECT_DOUBLE_EQ(axis(0).XVl[0][20], 20);
  EXPECT_EQ(ChrtRwAxRng[4][1], 22);
}

TEST_F(RawChartTest, DeferredRebuildRunsOnlyFromTheChartsPage) {
  ChrtRwSt.Clk[12] = 4;
  form->PageControl->setCurrentIndex(TMF::kPgTasks);
  ChrtRwRdrwRqst();
  EXPECT_EQ(ChrtRwRdrwCnt, 0);
  form->PageControl->setCurrentIndex(TMF::kPgCharts);
  ChrtRwRdrwRqst();
  EXPECT_EQ(ChrtRwRdrwCnt, 10);
  ChrtRwRdrwCnt = 10;
  for (int tick = 1; tick <= 8; ++tick) ChrtRwTmrTick();
  EXPECT_EQ(page().LblHstRwClk[0]->caption(), QStringLiteral("?"));
  ChrtRwRdrwRqst();  // dropped: one is pending
  ChrtRwTmrTick();   // the ninth tick brings it to 1: the rebuild runs
  EXPECT_EQ(ChrtRwRdrwCnt, 1);
  EXPECT_EQ(page().LblHstRwClk[0]->caption(), QStringLiteral("4"));
  ChrtRwTmrTick();
  EXPECT_EQ(ChrtRwRdrwCnt, 0);
  ChrtRwTmrTick();
  EXPECT_EQ(ChrtRwRdrwCnt, 0);
}

// The deferred rebuild reads the points of a buffer not drawn before a slice
// a tick, storing none until all are in; the chart is then the one a rebuild
// at once draws.
TEST_F(RawChartTest, DeferredRebuildReadsNewPointsInSlicesThenDrawsThemAll) {
  QStringList lines;
  for (int i = 0; i < 3000; ++i) lines << ampLine(1, {i * 1.0, 3 + i * 1e-4, -1, 25, 12, -0.001 * i, -0.0037 * i});
  fill(0, kAmpTitle, lines, 1);
  source(0, kCh1);
  source(1, kCh1);
  axes(1, 2, 7, 8);
  page().ComboBRwDt->setItemIndex(5);  // at most 200 points a series
  form->PageControl->setCurrentIndex(TMF::kPgCharts);
  auto stored = [] {
    std::vector<std::vector<double>> v;
    for (const auto& a : ChrtRwPnt)
      for (int s = 0; s < 2; ++s) {
        v.emplace_back(a.XVl[s].begin(), a.XVl[s].begin() + a.Cnt[s]);
        v.emplace_back(a.YVl[s].begin(), a.YVl[s].begin() + a.Cnt[s]);
      }
    return v;
  };
  ChrtRwUpdt();
  const auto atOnce = stored();
  ASSERT_EQ(ChrtRwPnt[0].Cnt[0], 200);

  // The same lines as a new buffer: no point read yet.
  form->Results.MemoRw[0]->setLines(form->Results.MemoRw[0]->lines().toStringList());
  for (auto& a : ChrtRwPnt) a.Cnt = {};
  rawChartReadSlice = std::chrono::microseconds(0);  // the fewest points a tick
  ChrtRwRdrwRqst();
  int ticks = 0;
  while (ChrtRwPnt[0].Cnt[0] == 0 && ticks < 1000) {
    ChrtRwTmrTick();
    ++ticks;
  }
  EXPECT_GT(ticks, 10 + 2);  // the countdown, then slices
  EXPECT_EQ(stored(), atOnce);
  EXPECT_EQ(rawChartSlicesRead, 0);
  ChrtRwTmrTick();
  EXPECT_EQ(ChrtRwRdrwCnt, 0);
}

}  // namespace
}  // namespace charttest
