// The "Condition" page: layout by model, and the words and colours of the
// instruments' and the analyzer's values.
#include "display/refresh_sections.h"
#include "sections_fixture.h"

namespace {

using namespace sectiontest;
using plat::clBlack;
using plat::clGreen;
using plat::clRed;

using Col = ConditionPage::Col;

// The sixteen condition rows in their order, with the words of a set flag.
struct Row {
  // A pointer to a label column of the page; (C().*r.labels)[i] is the label of instrument or
  // channel i.
  Col ConditionPage::*labels;
  // The slots are indices into MsgTxt and not texts, so the expected words follow the language
  // loaded at the time of the check.
  int setSlot;
  int clearSlot;
  // Only the colour of a set flag varies by row; the tests expect green for a clear one.
  plat::Colour setColour;
};
// The order is that of the flag arrays: entry k belongs to ChCndFlg[k] for the analyzer and to
// InstrCndFlg[k + 4] for the instruments. Moving an entry would pair labels with the wrong flags.
const Row kCondRows[16] = {
    {&ConditionPage::LabelChObjOn, 178, 179, kFuchsia}, {&ConditionPage::LabelChOOR, 180, 176, clRed},
    {&ConditionPage::LabelChOvTLd, 181, 182, clRed},    {&ConditionPage::LabelChOvTInv, 181, 182, clRed},
    {&ConditionPage::LabelChBRp, 181, 182, clRed},      {&ConditionPage::LabelChSRp, 181, 182, clRed},
    {&ConditionPage::LabelChPSAl, 183, 182, clRed},     {&ConditionPage::LabelChInvAl, 183, 182, clRed},
    {&ConditionPage::LabelChBOv, 183, 182, clRed},      {&ConditionPage::LabelChSOv, 183, 182, clRed},
    {&ConditionPage::LabelChPSOv, 183, 182, clRed},     {&ConditionPage::LabelChInvOl, 183, 182, clRed},
    {&ConditionPage::LabelChIPOl, 183, 182, clRed},     {&ConditionPage::LabelChOT, 183, 182, clRed},
    {&ConditionPage::LabelChStbAl, 183, 182, clRed},    {&ConditionPage::LabelChObjAl, 183, 182, clRed},
};
// The first four rows of InstrCndFlg, ahead of the sixteen shared ones.
const Row kMemRows[4] = {
    {&ConditionPage::LabelMemAlCh, 181, 182, clRed},
    {&ConditionPage::LabelMem50PcntCh, 181, 182, clRed},
    {&ConditionPage::LabelMemOvfCh, 181, 182, clRed},
    {&ConditionPage::LabelBufOvfCh, 181, 182, clRed},
};

class ConditionPageTest : public SectionFixture {
 protected:
  // The instrument's twenty flag labels in the order of its flag rows.
  std::vector<plat::Label*> InstrFlagLabels(int i) {
    // Memory rows come first, in step with InstrRow(), so that position k here and InstrRow(k)
    // describe the same flag.
    std::vector<plat::Label*> out;
    for (const Row& r : kMemRows) out.push_back((C().*r.labels)[i]);
    for (const Row& r : kCondRows) out.push_back((C().*r.labels)[i]);
    return out;
  }
  // Row 9, for example, is kCondRows[5], the LabelChSRp row.
  const Row& InstrRow(int r) { return r < 4 ? kMemRows[r] : kCondRows[r - 4]; }
  // The widgets that only the instrument models show: memory, fan and data loading, with their
  // captions and bars.
  std::vector<QWidget*> InstrumentRows(int i) {
    std::vector<QWidget*> out;
    for (Col ConditionPage::*col : {&ConditionPage::LabelFrCh, &ConditionPage::LabelMemCh, &ConditionPage::LabelMmAlCh, &ConditionPage::LabelMemAlCh,
                                    &ConditionPage::LabelMm50PcntCh, &ConditionPage::LabelMem50PcntCh, &ConditionPage::LabelMmOvfCh,
                                    &ConditionPage::LabelMemOvfCh, &ConditionPage::LabelBfOvfCh, &ConditionPage::LabelBufOvfCh,
                                    &ConditionPage::LabelMmPntsCh, &ConditionPage::LabelMemPntsCh, &ConditionPage::LabelMmFillCh,
                                    &ConditionPage::LabelMemFillCh, &ConditionPage::LabelDtLdCh})
      out.push_back((C().*col)[i]);
    out.push_back(C().ProgressBFrCh[i]);
    out.push_back(C().ProgressBDtLdCh[i]);
    return out;
  }
  // Checks the layout for all twelve columns. Four captions change with the kind of model and are
  // taken from two neighbouring blocks of the table: slots 186 to 189 for instruments, 190 to 193
  // for the others.
  void ExpectLayout(bool instruments, bool controller) {
    EXPECT_EQ(C().GroupBoxCtrl->visible(), controller);
    const int first = instruments ? 186 : 190;
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(C().LabelMCDCh[i]->caption(), MsgTxt[first]);
      EXPECT_EQ(C().LabelIvTCh[i]->caption(), MsgTxt[first + 1]);
      EXPECT_EQ(C().LabelCnctCh[i]->caption(), MsgTxt[first + 2]);
      EXPECT_EQ(C().LabelIvOHCh[i]->caption(), MsgTxt[first + 3]);
      for (QWidget* w : InstrumentRows(i)) {
        // isHidden() reads the widget's own flag. Qt's isVisible() would also be false whenever a
        // parent window is not shown.
        EXPECT_EQ(!w->isHidden(), instruments) << w->objectName().toStdString();
      }
    }
  }
};

TEST_F(ConditionPageTest, LayoutFollowsTheModelOnEveryRun) {
  struct Case {
    uint8_t model;
    bool instruments;
    bool controller;
  };
  // The kinds alternate, so each run has to undo the layout of the one before. QVMA8 and QVMA1
  // have neither the instrument rows nor the controller box.
  const Case cases[] = {{kQVMM, true, false}, {kQVMB12, false, true}, {kQVMH1, true, false}, {kQVMB2, false, true},
                        {kQVMA8, false, false}, {kQVMH2, true, false}, {kQVMA1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    Model(c.model);
    RfrshCndPg();
    ExpectLayout(c.instruments, c.controller);
  }
  // The model rows follow the language on the next run.
  SetMsgTxtRussian();
  Model(kQVMH1);
  RfrshCndPg();
  EXPECT_EQ(C().LabelMCDCh[0]->caption(), QStringLiteral("Нарб:"));
  EXPECT_EQ(C().LabelIvOHCh[11]->caption(), QStringLiteral("Перегрев шнт.:"));
  Model(kQVMB12);
  RfrshCndPg();
  EXPECT_EQ(C().LabelCnctCh[5]->caption(), QStringLiteral("Соед. МЗР:"));
}

TEST_F(ConditionPageTest, EachInstrumentFlagRowInItsWordAndColour) {
  Model(kQVMH1);
  InstrCnnctd.fill(1);
  for (int r = 0; r < 20; ++r) {
    SCOPED_TRACE(r);
    // Instrument r % 12 has only row r set; the others have every row clear.
    const int target = r % 12;
    // Removes the flag of the previous pass; otherwise two or more would be set at once.
    for (auto& row : InstrCndFlg) row.fill(0);
    InstrCndFlg[r][target] = 1;
    RfrshCndPg();
    for (int i = 0; i < 12; ++i) {
      const auto labels = InstrFlagLabels(i);
      for (int k = 0; k < 20; ++k) {
        const Row& row = InstrRow(k);
        // Exactly one of the 240 labels is expected to differ. With r = 13 it is the LabelChSOv
        // label of index 1, since row 13 is kCondRows[9].
        const bool set = i == target && k == r;
        EXPECT_EQ(WordOf(labels[k]), (Word{MsgTxt[set ? row.setSlot : row.clearSlot], set ? row.setColour : clGreen})) << "instrument " << i << " row " << k;
      }
    }
  }
}

TEST_F(ConditionPageTest, InstrumentValues) {
  Model(kQVMM);
  struct Case {
    double hours, volts;
    uint32_t held, most;
    uint8_t fan;
    const char* time;
    const char* supply;
    const char* count;
    const char* fill;
    int loading;
    int fanBar;
  };
  // The fill is the held count over 524288 and is not capped: 1048576 gives 200.0%. The loading
  // bar is the part of the largest count already gone, cut to a whole number: 1 of 3 left gives
  // 66, and 524288 of 1000000 gives 47. A largest count of zero gives 0. The fan bar stops at 100,
  // even for 150.
  const Case cases[] = {
      {1.5, 12.3, 262144, 262144, 37, "1.5h", "12.3V", "262144", "50.0%", 0, 37},
      {0.0, 48.0, 0, 0, 0, "0.0h", "48.0V", "0", "0.0%", 0, 0},
      {1234.46, 0.05, 524288, 1000000, 100, "1234.5h", "0.1V", "524288", "100.0%", 47, 100},
      {2.0, 12.34, 1048576, 1048576, 150, "2.0h", "12.3V", "1048576", "200.0%", 0, 100},
      {2.0, 12.0, 250, 1000, 1, "2.0h", "12.0V", "250", "0.0%", 75, 1},
      {2.0, 12.0, 1, 1000, 1, "2.0h", "12.0V", "1", "0.0%", 99, 1},
      {2.0, 12.0, 1, 3, 1, "2.0h", "12.0V", "1", "0.0%", 66, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    const int i = 4;
    InstrCnnctd[i] = 1;
    InstrOTm[i] = c.hours;
    // For an instrument this value is shown in volts, whereas the analyzer's ChCanQ is shown as a
    // percentage.
    InstrCanQ[i] = c.volts;
    InstrMemPnts[i] = c.held;
    InstrMemPntsMx[i] = c.most;
    InstrFrPrgrs[i] = c.fan;
    RfrshCndPg();
    EXPECT_EQ(WordOf(C().LabelChChFlg[i]), (Word{QString::fromLatin1(c.time), clBlack}));
    EXPECT_EQ(C().LabelChCanQ[i]->caption(), QString::fromLatin1(c.supply));
    EXPECT_EQ(C().LabelMemPntsCh[i]->caption(), QString::fromLatin1(c.count));
    EXPECT_EQ(C().LabelMemFillCh[i]->caption(), QString::fromLatin1(c.fill));
    EXPECT_EQ(C().ProgressBDtLdCh[i]->position(), c.loading);
    EXPECT_EQ(C().ProgressBFrCh[i]->position(), c.fanBar);
  }
}

TEST_F(ConditionPageTest, UnlinkedInstrumentShowsQuestionMarks) {
  Model(kQVMH2);
  // Instruments 1 and 5 linked; the values of instrument 2 stay in the state.
  for (int i : {0, 1, 4}) {
    InstrCnnctd[i] = 1;
    InstrMemPnts[i] = 10;
    InstrMemPntsMx[i] = 20;
    InstrFrPrgrs[i] = 60;
    InstrCndFlg[9][i] = 1;
  }
  RfrshCndPg();
  // A colour the refresh has not written itself, set to find out whether it touches it. The link
  // of instrument 2 drops only now, after a run that has filled its labels.
  C().LabelChCanQ[1]->setFontColour(clRed);
  InstrCnnctd[1] = 0;
  RfrshCndPg();
  for (int i = 0; i < 12; ++i) {
    const bool linked = i == 0 || i == 4;
    SCOPED_TRACE(i);
    if (linked) {
      EXPECT_EQ(C().LabelMemPntsCh[i]->caption(), QStringLiteral("10"));
      // 10 of 20 points are still held, so half has been loaded.
      EXPECT_EQ(C().ProgressBDtLdCh[i]->position(), 50);
      EXPECT_EQ(WordOf(C().LabelChSRp[i]), (Word{MsgTxt[181], clRed}));
      continue;
    }
    EXPECT_EQ(WordOf(C().LabelChChFlg[i]), (Word{QStringLiteral("?"), clBlack}));
    for (plat::Label* l : InstrFlagLabels(i)) {
      EXPECT_EQ(WordOf(l), (Word{QStringLiteral("?"), clBlack}));
    }
    // Only the captions are compared for these three, because the refresh leaves their colour
    // alone.
    for (plat::Label* l : {C().LabelChCanQ[i], C().LabelMemPntsCh[i], C().LabelMemFillCh[i]}) {
      EXPECT_EQ(l->caption(), QStringLiteral("?"));
    }
    EXPECT_EQ(C().ProgressBFrCh[i]->position(), 0);
    EXPECT_EQ(C().ProgressBDtLdCh[i]->position(), 0);
  }
  EXPECT_EQ(C().LabelChCanQ[1]->fontColour(), clRed);  // colour left as it was
  // Question marks are a matter of drawing: the refresh does not clear the stored values of a lost
  // instrument.
  EXPECT_EQ(InstrMemPnts[1], 10u);
}

TEST_F(ConditionPageTest, EachAnalyzerFlagRowInItsWordAndColour) {
  Model(kQVMB12);
  AnlzLnk = 1;
  ChVld.fill(1);
  for (int r = 0; r < 16; ++r) {
    SCOPED_TRACE(r);
    // Counts the channels backwards, so the target never equals r, and a swap of row and channel
    // index would show up.
    const int target = 11 - r % 12;
    for (auto& row : ChCndFlg) row.fill(0);
    ChCndFlg[r][target] = 1;
    RfrshCndPg();
    for (int i = 0; i < 12; ++i) {
      // A module that is present keeps its green word here whichever condition flag is set.
      EXPECT_EQ(WordOf(C().LabelChChFlg[i]), (Word{MsgTxt[184], clGreen}));
      for (int k = 0; k < 16; ++k) {
        // The analyzer has no memory rows, so k indexes kCondRows directly, without the offset of
        // four that InstrRow() applies.
        const Row& row = kCondRows[k];
        const bool set = i == target && k == r;
        EXPECT_EQ(WordOf((C().*row.labels)[i]), (Word{MsgTxt[set ? row.setSlot : row.clearSlot], set ? row.setColour : clGreen}))
            << "channel " << i << " row " << k;
      }
    }
  }
}

TEST_F(ConditionPageTest, AnalyzerModuleAbsentAndLinkDown) {
  Model(kQVMB12);
  AnlzLnk = 1;
  ChVld.fill(1);
  ChVld[2] = 0;
  // A set flag on the absent module, which must still be drawn as a black question mark.
  ChCndFlg[3][2] = 1;
  ChCanQ[2] = 97;
  ChCanQ[7] = 255;
  RfrshCndPg();
  EXPECT_EQ(WordOf(C().LabelChChFlg[2]), (Word{MsgTxt[185], clRed}));
  for (const Row& row : kCondRows) {
    EXPECT_EQ(WordOf((C().*row.labels)[2]), (Word{QStringLiteral("?"), clBlack}));
  }
  // The percentage does not depend on ChVld: it is shown for an absent module too, and 255 is not
  // capped at 100.
  EXPECT_EQ(C().LabelChCanQ[2]->caption(), QStringLiteral("97%"));
  EXPECT_EQ(C().LabelChCanQ[7]->caption(), QStringLiteral("255%"));

  C().LabelChCanQ[4]->setFontColour(clRed);
  // ChVld is still set for the other eleven channels, so the question marks below show that a lost
  // link outweighs it.
  AnlzLnk = 0;
  // A rate that would show on the bar if the link state were ignored.
  DvcCnd.PFanAvg = 40;
  RfrshCndPg();
  for (auto* l : {C().LabelTCtrl, C().LabelV12Ctrl, C().LabelVFn}) {
    EXPECT_EQ(l->caption(), QStringLiteral("?"));
  }
  EXPECT_EQ(C().ProgressBPFn->position(), 0);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(WordOf(C().LabelChChFlg[i]), (Word{QStringLiteral("?"), clBlack}));
    for (const Row& row : kCondRows) {
      EXPECT_EQ(WordOf((C().*row.labels)[i]), (Word{QStringLiteral("?"), clBlack}));
    }
    EXPECT_EQ(C().LabelChCanQ[i]->caption(), QStringLiteral("?"));
  }
  EXPECT_EQ(C().LabelChCanQ[4]->fontColour(), clRed);
  // The layout is written whatever the link state.
  ExpectLayout(false, true);
}

TEST_F(ConditionPageTest, AnalyzerControllerMeans) {
  Model(kQVMB2);
  AnlzLnk = 1;
  struct Case {
    int32_t t;
    double u12, fan;
    int32_t rate;
    const char* temp;
    const char* bus;
    const char* fans;
    int bar;
  };
  // Temperatures are whole degrees and may be negative; voltages are rounded to one decimal, so
  // 12.04 gives "12.0V" and 0.375 gives "0.4V". The fan bar stops at 100 for a rate of 150.
  const Case cases[] = {
      {-7, 12.04, 0.0, 0, "-7°C", "12.0V", "0.0V", 0},
      {27, 12.06, 11.95, 150, "27°C", "12.1V", "12.0V", 100},
      {0, 0.375, 5.0, 37, "0°C", "0.4V", "5.0V", 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temp);
    DvcCnd.TAvg = c.t;
    DvcCnd.U12Avg = c.u12;
    DvcCnd.UFanAvg = c.fan;
    DvcCnd.PFanAvg = c.rate;
    RfrshCndPg();
    // The degree sign is more than one byte in the source text, hence UTF-8 here, while plain
    // Latin-1 will do for the voltages.
    EXPECT_EQ(C().LabelTCtrl->caption(), QString::fromUtf8(c.temp));
    EXPECT_EQ(C().LabelV12Ctrl->caption(), QString::fromLatin1(c.bus));
    EXPECT_EQ(C().LabelVFn->caption(), QString::fromLatin1(c.fans));
    EXPECT_EQ(C().ProgressBPFn->position(), c.bar);
  }
}

TEST_F(ConditionPageTest, LowVoltageChannelsShowClearFlags) {
  // No condition flag or percentage is written in this test, so the page draws the values left by
  // the reset: "0%" and the green words of clear flags.
  Model(kQVMA8);
  AnlzLnk = 1;
  ChVld.fill(1);
  RfrshCndPg();
  EXPECT_FALSE(C().GroupBoxCtrl->visible());
  EXPECT_EQ(C().LabelChCanQ[0]->caption(), QStringLiteral("0%"));
  EXPECT_EQ(WordOf(C().LabelChObjOn[0]), (Word{MsgTxt[179], clGreen}));
  EXPECT_EQ(WordOf(C().LabelChObjAl[7]), (Word{MsgTxt[182], clGreen}));
}

}  // namespace
