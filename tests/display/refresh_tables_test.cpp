// The "Tables" section: file and value labels, the scale fields, the values
// for execution in range colours, TblWrk and the lock of the controls.
#include "display/page_refresh.h"
#include "form/page_tables.h"
#include "refresh_fixture.h"

namespace displaytest {
namespace {

// Runs RfrshTblPg on a form and checks what it leaves in the labels, the scale fields, TblRec and
// TblWrk. Tests put source values into TblRec with loaded() and texts into the edits with scale(),
// and the refresh turns both into the values for execution. The labels are written before those
// values are computed, so a new value reaches its label on the next call and label tests need two.
// The lock tests set the shared link, channel and instrument state instead, then read TblWrk and
// the enabled state of the controls.
class TablesRefresh : public RefreshTest {
 protected:
  TablesPage& page() { return form->Tables; }
  // Table k as a load leaves it.
  void loaded(int k, double mn, double mx, double duration) {
    TblRec[k].Pth = QStringLiteral("/data/profiles/table.csv");
    TblRec[k].MnVlTbl = mn;
    TblRec[k].MxVlTbl = mx;
    TblRec[k].DrtTbl = duration;
    TblRec[k].TblLd = 1;
  }
  // The scale goes in as text, in the order offset, value multiplier, time multiplier, so a test
  // can also type what is not a number.
  void scale(int k, const char* offset, const char* value, const char* time) {
    page().EditOftVlTbl[k]->setText(QString::fromLatin1(offset));
    page().EditMltVlTbl[k]->setText(QString::fromLatin1(value));
    page().EditMltTmTbl[k]->setText(QString::fromLatin1(time));
  }
  // Two calls: the labels show the values of the call before.
  void refreshTwice() {
    RfrshTblPg();
    RfrshTblPg();
  }
  std::vector<QWidget*> controls(int k) {
    return {page().ButtonFOpnTbl[k], page().ButtonFClsTbl[k], page().EditOftVlTbl[k], page().EditMltVlTbl[k], page().EditMltTmTbl[k]};
  }
  // True needs every one of the 20 controls disabled. A false result says no more than that at
  // least one of them is enabled.
  bool allLocked() {
    for (int k = 0; k < 4; ++k)
      for (QWidget* w : controls(k))
        if (w->isEnabled()) return false;
    return true;
  }
};

// Without a table the executed values hold -1e15, which stands for unknown. The label then shows
// "?" in black: the number lies far below any model range, but it must not be judged against one
// and turn red.
TEST_F(TablesRefresh, NoTableLoaded) {
  useModel(kQVMH1);  // no instrument linked: the tables are free
  refreshTwice();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(page().LabelFlTbl[k]->caption(), QStringLiteral("File not selected"));
    for (auto* l : {page().LabelMnVlTblTbl[k], page().LabelMxVlTblTbl[k], page().LabelDrtVlTblTbl[k], page().LabelMnVlTbl[k],
                    page().LabelMxVlTbl[k], page().LabelDrtVlTbl[k]})
      EXPECT_EQ(l->caption(), QStringLiteral("?"));
    EXPECT_EQ(page().LabelMnVlTbl[k]->fontColour(), plat::clBlack);
    EXPECT_TRUE(page().ButtonFOpnTbl[k]->isEnabled());
    EXPECT_FALSE(page().ButtonFClsTbl[k]->isEnabled());
    EXPECT_EQ(TblRec[k].MnVl, -1e15);
    EXPECT_EQ(TblRec[k].DrtVl, -1e15);
  }
  EXPECT_EQ(TblWrk, 0);
}

TEST_F(TablesRefresh, NegativeMultiplierSwapsAndLabelsFollowOneCallLater) {
  // With offset 0 and multiplier -2 the source 1 .. 3 becomes -2 and -6. The smaller result has to
  // end up in MnVl, so the two swap. The duration is 100 x 0.5 = 50.
  useModel(kQVMA1);
  AnlzLnk = 1;
  loaded(kTblU, 1, 3, 100);
  scale(kTblU, "0", "-2", "0.5");
  RfrshTblPg();
  // The values are computed, the labels still show the start values.
  EXPECT_EQ(TblRec[kTblU].MnVl, -6);
  EXPECT_EQ(TblRec[kTblU].MxVl, -2);
  EXPECT_EQ(TblRec[kTblU].DrtVl, 50);
  EXPECT_EQ(page().LabelMnVlTbl[kTblU]->caption(), QStringLiteral("0.000 V"));
  RfrshTblPg();
  EXPECT_EQ(page().LabelMnVlTblTbl[kTblU]->caption(), QStringLiteral("1.000 V"));
  EXPECT_EQ(page().LabelMxVlTblTbl[kTblU]->caption(), QStringLiteral("3.000 V"));
  EXPECT_EQ(page().LabelDrtVlTblTbl[kTblU]->caption(), QStringLiteral("100.00 s"));
  EXPECT_EQ(page().LabelMnVlTbl[kTblU]->caption(), QStringLiteral("-6.000 V"));
  EXPECT_EQ(page().LabelMxVlTbl[kTblU]->caption(), QStringLiteral("-2.000 V"));
  EXPECT_EQ(page().LabelDrtVlTbl[kTblU]->caption(), QStringLiteral("50.00 s"));
  // QVMA1 runs -4.5 V to 4.5 V.
  EXPECT_EQ(page().LabelMnVlTbl[kTblU]->fontColour(), plat::clRed);
  EXPECT_EQ(page().LabelMxVlTbl[kTblU]->fontColour(), plat::clBlack);
  EXPECT_EQ(page().LabelDrtVlTbl[kTblU]->fontColour(), plat::clBlack);
  EXPECT_EQ(page().LabelFlTbl[kTblU]->caption(), QStringLiteral("/data/profiles/table.csv"));
  EXPECT_TRUE(page().ButtonFClsTbl[kTblU]->isEnabled());
}

TEST_F(TablesRefresh, ExecutedValuesAtTheModelBounds) {
  useModel(kQVMA1);
  AnlzLnk = 1;
  loaded(kTblU, -4.5, 4.5, 10);
  // The bounds themselves belong to the range, so -2.5 stays black, while 2.5000011 is already
  // red. Any tolerance in the comparison must therefore stay below 1.1e-6.
  loaded(kTblI, -2.5, 2.5000011, 10);
  scale(kTblU, "0", "1", "1");
  scale(kTblI, "0", "1", "0");  // a time multiplier of 0 is a good field
  refreshTwice();
  EXPECT_EQ(page().LabelMnVlTbl[kTblU]->fontColour(), plat::clBlack);
  EXPECT_EQ(page().LabelMxVlTbl[kTblU]->fontColour(), plat::clBlack);
  EXPECT_EQ(page().LabelMxVlTbl[kTblU]->caption(), QStringLiteral("4.500 V"));
  EXPECT_EQ(page().LabelMnVlTbl[kTblI]->fontColour(), plat::clBlack);
  EXPECT_EQ(page().LabelMxVlTbl[kTblI]->fontColour(), plat::clRed);
  EXPECT_EQ(page().EditMltTmTbl[kTblI]->colour(), plat::clWindow);
  // The field is accepted, yet 10 s x 0 gives a duration of 0, and it is that result which turns
  // red.
  EXPECT_EQ(page().LabelDrtVlTbl[kTblI]->caption(), QStringLiteral("0.00 s"));
  EXPECT_EQ(page().LabelDrtVlTbl[kTblI]->fontColour(), plat::clRed);
}

TEST_F(TablesRefresh, ScaleFieldTexts) {
  struct Case {
    const char* text;
    bool good;
  };
  // Up to seven digits pass with either sign: 9999999 is good, 10000000 is not. An empty text, a
  // decimal comma and a lone minus are refused as well.
  const Case cases[] = {{"9999999", true}, {"-9999999", true}, {"0", true},       {"-0.25", true}, {"10000000", false},
                        {"-10000000", false}, {"", false},     {"1,5", false},    {"-", false},    {"abc", false}};
  loaded(kTblP, 1, 2, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // One text goes into both the offset and the time multiplier, while the value multiplier stays
    // good. MnVl is then lost through the offset alone and DrtVl through the time multiplier
    // alone.
    scale(kTblP, c.text, "1", c.text);
    RfrshTblPg();
    EXPECT_EQ(page().EditOftVlTbl[kTblP]->colour(), c.good ? plat::clWindow : plat::clBadInput);
    EXPECT_EQ(page().EditMltTmTbl[kTblP]->colour(), c.good ? plat::clWindow : plat::clBadInput);
    if (!c.good) {
      EXPECT_EQ(TblRec[kTblP].OftVl, -1e15);
      EXPECT_EQ(TblRec[kTblP].MnVl, -1e15);
      EXPECT_EQ(TblRec[kTblP].DrtVl, -1e15);
      // A refused text must stay in the field as typed; the refresh changes its colour and not its
      // content.
      EXPECT_EQ(page().EditOftVlTbl[kTblP]->text(), QString::fromLatin1(c.text));
    }
  }
}

TEST_F(TablesRefresh, BadFieldIsPinkAtOnceItsLabelOneCallLater) {
  loaded(kTblR, 10, 20, 60);
  refreshTwice();
  EXPECT_EQ(page().LabelMnVlTbl[kTblR]->caption(), QStringLiteral("10.000 Ohm"));
  // Emptying the value multiplier makes the minimum and maximum unknown but leaves the duration
  // alone, since that depends on the time multiplier.
  page().EditMltVlTbl[kTblR]->setText(QString());
  RfrshTblPg();
  EXPECT_EQ(page().EditMltVlTbl[kTblR]->colour(), plat::clBadInput);
  EXPECT_EQ(page().LabelMnVlTbl[kTblR]->caption(), QStringLiteral("10.000 Ohm"));
  EXPECT_EQ(TblRec[kTblR].DrtVl, 60);  // the time multiplier is still good
  RfrshTblPg();
  EXPECT_EQ(page().LabelMnVlTbl[kTblR]->caption(), QStringLiteral("?"));
  EXPECT_EQ(page().LabelMxVlTbl[kTblR]->caption(), QStringLiteral("?"));
  EXPECT_EQ(page().LabelMnVlTbl[kTblR]->fontColour(), plat::clBlack);
  EXPECT_EQ(page().LabelDrtVlTbl[kTblR]->caption(), QStringLiteral("60.00 s"));
  page().EditMltVlTbl[kTblR]->setText(QStringLiteral("2"));
  RfrshTblPg();
  EXPECT_EQ(page().EditMltVlTbl[kTblR]->colour(), plat::clWindow);
  // (10 + 0) x 2 = 20, so a corrected field brings the value back within the same call.
  EXPECT_EQ(TblRec[kTblR].MnVl, 20);  // the neutral offset 0 of a first start
}

TEST_F(TablesRefresh, AnalyzerLocksWhileTheLinkIsDownOrRecordsWait) {
  useModel(kQVMB12);
  page().EditOftVlTbl[kTblU]->setText(QStringLiteral("x"));
  RfrshTblPg();
  // The lock has causes besides TblWrk: with the link down, or with DvcKpCnt above 0, the controls
  // are disabled although TblWrk stays 0.
  EXPECT_EQ(TblWrk, 0);
  EXPECT_TRUE(allLocked());
  EXPECT_EQ(page().EditOftVlTbl[kTblU]->colour(), plat::clBadInput);  // still checked

  AnlzLnk = 1;
  ChSt.fill(1);
  DvcKpCnt = 5;
  RfrshTblPg();
  EXPECT_EQ(TblWrk, 0);
  EXPECT_TRUE(allLocked());
  DvcKpCnt = 0;
  RfrshTblPg();
  EXPECT_FALSE(allLocked());
  EXPECT_TRUE(page().EditMltTmTbl[kTblR]->isEnabled());

  // A busy channel without a table step does not count; one with it does.
  ChSt[4] = 7;
  RfrshTblPg();
  EXPECT_EQ(TblWrk, 0);
  // ChSt[4] is still 7 from the step before, so the mark in ChTblUse completes the pair that sets
  // TblWrk.
  ChTblUse[4] = 1;
  RfrshTblPg();
  EXPECT_EQ(TblWrk, 1);
  EXPECT_TRUE(allLocked());
}

TEST_F(TablesRefresh, AnalyzerLooksOnlyAtTheModelsChannels) {
  useModel(kQVMA2);
  AnlzLnk = 1;
  ChSt.fill(1);
  // The same pair of busy state and table use set TblWrk on kQVMB12. Here index 2 lies beyond the
  // model's channels, so leftover values there must not lock the page.
  ChSt[2] = 7;
  ChTblUse[2] = 1;
  RfrshTblPg();
  EXPECT_EQ(TblWrk, 0);
  EXPECT_FALSE(allLocked());
}

TEST_F(TablesRefresh, InstrumentWithUnreadRecordsLocksEveryTable) {
  useModel(kQVMM);
  ChTblUse[3] = 1;
  InstrSt[3] = 9;  // last state busy, but not linked: not counted
  RfrshTblPg();
  EXPECT_EQ(TblWrk, 0);
  EXPECT_FALSE(allLocked());

  InstrCnnctd[3] = 1;
  // The state is idle now, so it is the 5 unread points that keep the table in use. One such
  // instrument locks the controls of all four tables, and reading the points out frees them.
  InstrSt[3] = 1;
  InstrMemPnts[3] = 5;
  RfrshTblPg();
  EXPECT_EQ(TblWrk, 1);
  EXPECT_TRUE(allLocked());
  InstrMemPnts[3] = 0;
  RfrshTblPg();
  EXPECT_EQ(TblWrk, 0);
  EXPECT_FALSE(allLocked());
}

TEST_F(TablesRefresh, ControlsCarryTheirNames) {
  // An object name is the name of the array plus the letter of the table, so an array filled in
  // another table order fails here.
  EXPECT_EQ(page().LabelMnVlTblTbl[kTblU]->objectName(), QStringLiteral("LabelMnVlTblTblU"));
  EXPECT_EQ(page().LabelDrtVlTbl[kTblR]->objectName(), QStringLiteral("LabelDrtVlTblR"));
  EXPECT_EQ(page().EditMltTmTbl[kTblI]->objectName(), QStringLiteral("EditMltTmTblI"));
  EXPECT_EQ(page().LabelFlTbl[kTblP]->objectName(), QStringLiteral("LabelFlTblP"));
}

}  // namespace
}  // namespace displaytest
