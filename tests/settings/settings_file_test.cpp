/*
 * Checks saving and loading of the settings against real files in the test's own folder. A test
 * sets controls and global arrays, writes Settings.bi1 and its backup Settings.bi2, then reads
 * lines from the files or starts over and looks at the same controls and arrays again. The files
 * have no keys: a value is known only by its zero-based line number, so one line too many or too
 * few shifts all that follow. Tests that need something between a fresh form and the load call
 * startForm() and LdSttngs() themselves instead of restart(). File names are relative, so the
 * current directory must be the test's folder. Later tests damage, block or replace the files and
 * check which one is used, what stays on disk and which messages appear.
 */
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text_file.h"
#include "core/file_limits.h"
#include "settings_fixture.h"
#include "support/file_size_limit.h"
#include "support/fixture_files.h"
#include "support/hostile_paths.h"
#include "support/unprivileged.h"

namespace {

// A value of every kind in every section, set through the controls and arrays
// the settings keep.
void setEveryKind(TMF& f) {
  // The channel has to be chosen before the next line: the editor's text belongs to the selected
  // channel, so 77 ends up as the cycles of channel index 2.
  f.Tasks.RadioBCh[2]->setCheckedState(true);  // channel 3, its program in the editor
  f.Tasks.Edit_ClkSt->setText(QStringLiteral("77"));
  // Indices away from zero and at the very end (channel 11, step 47) are used on purpose: a wrong
  // stride or a swapped index pair then moves the value to another line, which entry [0][0] would
  // not show.
  PrgStpMd[5][9] = 7;
  PrgStpV1[5][9] = QStringLiteral(" abc ");
  PrgStpU2[5][9] = 2;
  PrgStpdU[5][9] = 1;
  PrgStpDESR[11][47] = 3;
  ChObjNm[5] = QStringLiteral("Cell 7");
  ChResF[5] = 1;
  ChTmFrmt[5] = 4;
  ChMstr[4] = 0;

  TblRec[kTblP].Pth = QStringLiteral("/data/p.csv");
  f.Tables.EditMltVlTbl[2]->setText(QStringLiteral("2.5"));
  f.Charts.CmbRwGrpSrc[3]->setItemIndex(12);
  f.Charts.PnlRwGrpClr[0][0]->setColour(255);
  f.Charts.PnlRwGrpClr[7][15]->setColour(0x123456);
  f.Charts.ComboBRwDt->setItemIndex(4);
  ChrtRwClr.background = 0x80000005;  // a system colour: negative in the file
  f.Charts.EditChrtRwLmt[15]->setText(QStringLiteral("0.75"));
  f.Charts.ComboBChrtRwPntsTp[15]->setItemIndex(12);
  f.Results.RadioBRsltGrp[14]->setCheckedState(true);

  f.Analysis.CmbCkGrpSrc[15]->setItemIndex(20);
  ChrtCkClr.series[3][15] = 0xABCDEF;
  f.Analysis.ComboBChrtCkPrmR2->setItemIndex(10);
  ChrtCkClr.minorGrid = 0x010203;
  f.Analysis.EditChrtCkLmt[0]->setText(QStringLiteral("-5"));
  f.Analysis.ComboBChrtCkPntsTp[15]->setItemIndex(7);
  RwFlPth[0] = QStringLiteral("/r/a-00000003.txt");
  RwFlPth[39] = QStringLiteral("/r/prev.txt");
  CkFlPth[19] = QStringLiteral("/r/h-CLK.txt");
  f.Analysis.CheckB_Clk1Hd->setCheckedState(true);
  RsltPrm.RsltPESR[0] = 200;
  RsltPrm.QAcc[6] = -1.25;
  RsltPrm.RsltTCnt[7] = -3;
  RsltPrm.RsltStpCd[11] = 23;
  EndTxt[11] = QStringLiteral("Aborted by User: 14.12.2026 12:00:00");

  f.Settings.EdtIPD[2]->setText(QStringLiteral("10.0.0.3"));
  f.Settings.ChckBxAutoD[2]->setCheckedState(true);
  f.Settings.Edit_QVM_IP->setText(QStringLiteral("10.0.0.1"));
  f.Settings.Edit_KMTR_IP->setText(QStringLiteral("10.0.0.9"));
  f.Settings.CheckBoxQVMAutoConnect->setCheckedState(true);
  f.PageControl->setCurrentIndex(5);
  WndTop = -20;
  WndLeft = 33;
  f.resize(1400, 900);

  KpBfWr[0] = 5;
  KpBfLstClk[0] = 9;
  KpBf[0][0] = {9, 3, 8, 12.5, 0.001, 4.2, -1.5, 25.0};
  KpBf[11][91].KpBfT = -40.25;

  f.Settings.CheckB_DM3068->setCheckedState(true);
  f.Settings.CheckB_ClCh[15]->setCheckedState(true);
  f.Settings.ComboB_M8812CmNm->setItemIndex(98);
  RwSvOn[0] = 1;
  RwSvOn[11] = 0;
  ChClkSt[11] = 1000;
  f.Analysis.CheckBmQmE->setCheckedState(true);
  StpMd[0][0] = 23;
  StpPESR[0][0] = 15;
  StpTtl[11][47] = QStringLiteral("Rest 10 s");
  f.Analysis.ComboBCkDt->setItemIndex(5);
  f.Analysis.RadioBCkTmp->setCheckedState(true);
  f.Settings.ComboBoxDTp->setItemIndex(6);
  f.Settings.ComboBoxComNCh[0]->setItemIndex(5);
  f.Settings.ComboBLng->setItemIndex(1);
}

}  // namespace

// Compares the two files byte for byte and then one of them with fixed line numbers. Those numbers
// are the file format: changing one here means that files already saved would be read wrongly.
TEST_F(SettingsTest, SaveWritesTwoEqualFilesWithEveryItemAtItsLine) {
  setEveryKind(*form);
  save();
  EXPECT_TRUE(dialogs.messages.empty());
  const QByteArray main = fileBytes(QStringLiteral("Settings.bi1"));
  EXPECT_EQ(main, fileBytes(QStringLiteral("Settings.bi2")));
  const QStringList l = fileLines(QStringLiteral("Settings.bi1"));
  ASSERT_EQ(l.size(), kSttngsLines);
  const std::pair<int, const char*> expected[] = {
      {0, "0"}, {2, "1"}, {12, "Ch1:"}, {562, "Ch2:"}, {1112 + 530, "77"},  // channel 3's cycles come from the editor
      {2863, "7"}, {2864, " abc "}, {2867, "2"}, {2870, "1"}, {3304, "Cell 7"}, {3306 - 2 + 1, "1"}, {6591, "3"},
      {12 + 550 * 4 + 1, "0"}, {6612, "Tables:"}, {6615, "/data/p.csv"}, {6624, "2.5"},
      {6629, "Graph:"}, {6631, "255"}, {6657, "12"}, {6773, "1193046"}, {6780, "4"}, {6781, "-2147483643"}, {6799, "0.75"}, {6815, "12"},
      {6816, "0"}, {6830, "1"}, {6836, "Analysys:"}, {6912, "20"}, {6916, "11259375"}, {6920, "10"}, {6923, "66051"}, {6924, "-5"}, {6955, "7"},
      {6956, "Path:"}, {6957, "/r/a-00000003.txt"}, {7015, "/r/prev.txt"}, {7016, "/r/h-CLK.txt"}, {7017, "0"}, {7018, "1"},
      {7019, "Prm:"}, {7020, "200"}, {7180, "-1.250000000000000000"}, {7211, "-3"}, {7330, "23"}, {7331, "Aborted by User: 14.12.2026 12:00:00"},
      {7332, "IP:"}, {7335, "10.0.0.3"}, {7347, "1"}, {7357, "10.0.0.1"}, {7358, "10.0.0.9"}, {7359, "1"}, {7360, "5"}, {7361, "-20"},
      {7362, "33"}, {7363, "900"}, {7364, "1400"},
      {7365, "KpBf:"}, {7366, "5"}, {7367, "9"}, {7368, "9"}, {7369, "3"}, {7370, "8"}, {7371, "12.500000000000000000"},
      {7372, "0.001000000000000000"}, {7373, "4.200000000000000180"}, {7374, "-1.500000000000000000"}, {7375, "25.000000000000000000"},
      {8104, "0"}, {16221, "-40.250000000000000000"},
      {16222, "Aux:"}, {16223, "1"}, {16224, "0"}, {16241, "1"}, {16243, "98"}, {16244, "1"}, {16266, "0"}, {16267, "1000"}, {16268, "1"},
      {16269, "23"}, {16270, "15"}, {18572, "Rest 10 s"}, {18573, "5"}, {18574, "0"}, {18575, "1"}, {18576, "6"}, {18577, "5"},
      {18589, "1"}};
  for (auto [line, text] : expected) EXPECT_EQ(l[line], QString::fromUtf8(text)) << "line " << line;
  EXPECT_EQ(l[7020 + 26 * 3 + 4], "0.000000000000000000");  // an untouched Real
}

// The counterpart of the save test: the same values go out to the files, the program state is
// started anew, and each value must come back from disk. A new stored item needs a line in
// setEveryKind and a check both here and in the table of line numbers.
TEST_F(SettingsTest, LoadPutsEveryValueBack) {
  setEveryKind(*form);
  save();
  restart();
  TMF& f = *form;
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(f.Tasks.RadioBCh[2]->checked());
  EXPECT_FALSE(f.Tasks.RadioBCh[0]->checked());
  EXPECT_EQ(ChSlct, 2);  // the selector's click handler ran
  EXPECT_EQ(ChClkStTxt[2], "77");
  EXPECT_EQ(PrgStpMd[5][9], 7);
  EXPECT_EQ(PrgStpV1[5][9], " abc ");
  EXPECT_EQ(PrgStpU2[5][9], 2);
  EXPECT_EQ(PrgStpdU[5][9], 1);
  EXPECT_EQ(PrgStpDESR[11][47], 3);
  EXPECT_EQ(ChObjNm[5], "Cell 7");
  EXPECT_EQ(ChResF[5], 1);
  EXPECT_EQ(ChTmFrmt[5], 4);
  EXPECT_EQ(ChMstr[4], 0);
  EXPECT_EQ(TblRec[kTblP].Pth, "/data/p.csv");
  EXPECT_EQ(f.Tables.EditMltVlTbl[2]->text(), "2.5");
  EXPECT_EQ(f.Charts.CmbRwGrpSrc[3]->itemIndex(), 12);
  // A series colour lives in two places, the panel on the form and the colour array. The load has
  // to fill both, so the checks read panels as well as arrays, whichever of the two the value was
  // set through.
  EXPECT_EQ(ChrtRwClr.series[0][0], 255u);
  EXPECT_EQ(f.Charts.PnlRwGrpClr[7][15]->colour(), 0x123456u);
  EXPECT_EQ(ChrtRwClr.series[7][15], 0x123456u);
  EXPECT_EQ(f.Charts.ComboBRwDt->itemIndex(), 4);
  EXPECT_EQ(ChrtRwClr.background, 0x80000005u);
  EXPECT_EQ(f.Charts.PanelChrtRwClrGnd->colour(), 0x80000005u);
  EXPECT_EQ(f.Charts.EditChrtRwLmt[15]->text(), "0.75");
  EXPECT_EQ(f.Charts.ComboBChrtRwPntsTp[15]->itemIndex(), 12);
  EXPECT_TRUE(f.Results.RadioBRsltGrp[14]->checked());
  EXPECT_FALSE(f.Results.RadioBRsltGrp[0]->checked());
  EXPECT_EQ(f.Analysis.CmbCkGrpSrc[15]->itemIndex(), 20);
  EXPECT_EQ(f.Analysis.PnlCkGrpClr[3][15]->colour(), 0xABCDEFu);
  EXPECT_EQ(ChrtCkClr.series[3][15], 0xABCDEFu);
  EXPECT_EQ(f.Analysis.ComboBChrtCkPrmR2->itemIndex(), 10);
  EXPECT_EQ(f.Analysis.PanelChrtCkClrMnrGrd->colour(), 0x010203u);
  EXPECT_EQ(f.Analysis.EditChrtCkLmt[0]->text(), "-5");
  EXPECT_EQ(f.Analysis.ComboBChrtCkPntsTp[15]->itemIndex(), 7);
  EXPECT_EQ(RwFlPth[0], "/r/a-00000003.txt");
  EXPECT_EQ(RwFlPth[39], "/r/prev.txt");
  EXPECT_EQ(CkFlPth[19], "/r/h-CLK.txt");
  EXPECT_TRUE(f.Analysis.CheckB_Clk1Hd->checked());
  EXPECT_EQ(RsltPrm.RsltPESR[0], 200);
  EXPECT_EQ(RsltPrm.QAcc[6], -1.25);
  EXPECT_EQ(RsltPrm.RsltTCnt[7], -3);
  EXPECT_EQ(RsltPrm.RsltStpCd[11], 23);
  EXPECT_EQ(EndTxt[11], "Aborted by User: 14.12.2026 12:00:00");
  EXPECT_EQ(f.Settings.EdtIPD[2]->text(), "10.0.0.3");
  EXPECT_TRUE(f.Settings.ChckBxAutoD[2]->checked());
  EXPECT_EQ(f.Settings.Edit_QVM_IP->text(), "10.0.0.1");
  EXPECT_EQ(f.Settings.Edit_KMTR_IP->text(), "10.0.0.9");
  EXPECT_TRUE(f.Settings.CheckBoxQVMAutoConnect->checked());
  EXPECT_EQ(f.PageControl->currentIndex(), 5);
  EXPECT_EQ(WndTop, -20);
  EXPECT_EQ(WndLeft, 33);
  EXPECT_EQ(f.width(), 1400);
  EXPECT_EQ(f.height(), 900);
  EXPECT_EQ(KpBfWr[0], 5);
  EXPECT_EQ(KpBfLstClk[0], 9);
  EXPECT_EQ(KpBf[0][0].KpBfClk, 9);
  EXPECT_EQ(KpBf[0][0].KpBfStp, 3);
  EXPECT_EQ(KpBf[0][0].KpBfMd, 8);
  EXPECT_EQ(KpBf[0][0].KpBfTm, 12.5);
  EXPECT_EQ(KpBf[0][0].KpBfESR, 0.001);
  EXPECT_EQ(KpBf[0][0].KpBfU, 4.2);
  EXPECT_EQ(KpBf[0][0].KpBfI, -1.5);
  EXPECT_EQ(KpBf[0][0].KpBfT, 25.0);
  EXPECT_EQ(KpBf[11][91].KpBfT, -40.25);
  EXPECT_TRUE(f.Settings.CheckB_DM3068->checked());
  EXPECT_TRUE(f.Settings.CheckB_ClCh[15]->checked());
  EXPECT_EQ(f.Settings.ComboB_M8812CmNm->itemIndex(), 98);
  EXPECT_EQ(RwSvOn[0], 1);
  EXPECT_EQ(RwSvOn[11], 0);
  EXPECT_EQ(ChClkSt[11], 1000);
  EXPECT_TRUE(f.Analysis.CheckBmQmE->checked());
  EXPECT_EQ(StpMd[0][0], 23);
  EXPECT_EQ(StpPESR[0][0], 15);
  EXPECT_EQ(StpTtl[11][47], "Rest 10 s");
  EXPECT_EQ(f.Analysis.ComboBCkDt->itemIndex(), 5);
  EXPECT_TRUE(f.Analysis.RadioBCkTmp->checked());
  EXPECT_FALSE(f.Analysis.RadioBCkClk->checked());
  EXPECT_EQ(f.Settings.ComboBoxDTp->itemIndex(), 6);
  EXPECT_EQ(f.Settings.ComboBoxComNCh[0]->itemIndex(), 5);
  EXPECT_EQ(f.Settings.ComboBLng->itemIndex(), 1);

  // Saved again, the files are what they were.
  const QStringList first = fileLines(QStringLiteral("Settings.bi1"));
  // A save of loaded values must reproduce the file exactly. This would reveal a value that
  // changes a little on each round trip, such as a real losing digits, or a control whose handler
  // alters another value during the load.
  save();
  const QStringList second = fileLines(QStringLiteral("Settings.bi1"));
  ASSERT_EQ(second.size(), kSttngsLines);
  for (int i = 0; i < kSttngsLines; ++i) EXPECT_EQ(second[i], first[i]) << "line " << i;
}

// The load runs a control's click handler only when the stored state differs from the state the
// control has at that moment. The counters show both sides: changed controls run theirs once,
// unchanged ones not at all.
TEST_F(SettingsTest, LoadRunsTheHandlersOfTheControlsItChanges) {
  int autoClicks = 0, qvmClicks = 0, groupClicks = 0, tempClicks = 0;
  // The lambda looks up the form when it is called, not when it is defined. It must therefore be
  // called after startForm(), so that the counters sit on the new form's controls, and before
  // LdSttngs(), so that they see the load.
  auto bind = [&] {
    form->Settings.ChckBxAutoD[3]->onClick = [&] { ++autoClicks; };
    form->Settings.CheckBoxQVMAutoConnect->onClick = [&] { ++qvmClicks; };
    for (auto* r : form->Results.RadioBRsltGrp) r->onClick = [&] { ++groupClicks; };
    form->Analysis.RadioBCkTmp->onClick = [&] { ++tempClicks; };
  };
  form->Settings.ChckBxAutoD[3]->setCheckedState(true);
  form->Analysis.RadioBCkTmp->setCheckedState(true);
  save();
  startForm();
  bind();
  LdSttngs();
  EXPECT_EQ(autoClicks, 1);
  EXPECT_EQ(qvmClicks, 0);    // stored unchecked as designed: nothing runs
  EXPECT_EQ(groupClicks, 0);  // group 01 stays selected: nothing runs
  EXPECT_EQ(tempClicks, 1);
  // Loaded over the same state, nothing changes and nothing runs.
  LdSttngs();
  EXPECT_EQ(autoClicks, 1);
  EXPECT_EQ(tempClicks, 1);
}

// Where the drives of the result files are mounted is kept after the run
// identities; a file of an older build, which ends before those lines (or
// before the identities too), reads as knowing no drive and keeps its
// language and identities.
TEST_F(SettingsTest, TheDrivesOfTheResultFilesAreKeptAndAnOlderFileKnowsNone) {
  form->Settings.ComboBLng->setItemIndex(1);
  RunId[3] = 0x1234ABCD;
  resultDrives[3] = {QStringLiteral("/media/stick"), QStringLiteral("/mnt/share")};
  resultDrives[11].raw = QStringLiteral("/");
  save();
  const QStringList whole = fileLines(QStringLiteral("Settings.bi1"));
  ASSERT_EQ(whole.size(), kSttngsLines);
  restart();
  EXPECT_EQ(resultDrives[3].raw, "/media/stick");
  EXPECT_EQ(resultDrives[3].clk, "/mnt/share");
  EXPECT_EQ(resultDrives[11].raw, "/");
  EXPECT_EQ(resultDrives[11].clk, "");
  EXPECT_EQ(resultDrives[0].raw, "");

  // An older file is imitated by cutting a current one: lines is how many leading lines are kept,
  // runId the identity that channel 3 must then show after the load.
  struct Older {
    const char* name;
    int lines;
    uint64_t runId;
  };
  // The two constants count differently: kSttngsLinesWithRuns is a number of lines,
  // kSttngsLanguageLine an index, so one is added to keep the language line itself.
  const Older olders[] = {{"ends after the run identities", kSttngsLinesWithRuns, 0x1234ABCD},
                          {"ends after the ten sections", kSttngsLanguageLine + 1, 0}};
  for (const Older& o : olders) {
    SCOPED_TRACE(o.name);
    // join() puts line breaks only between the lines, so the last one gets its own here and the
    // file ends as a complete save does.
    const QByteArray bytes = (whole.mid(0, o.lines).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1();
    // Both files are cut. With a whole backup left in place the load could take the missing values
    // from there and the test would prove nothing.
    for (const char* name : {"Settings.bi1", "Settings.bi2"}) writeBytes(QLatin1String(name), bytes);
    // The language must be readable from the folder by itself, before the settings are loaded.
    EXPECT_EQ(storedLanguage(QDir::currentPath()), 1);
    restart();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(RunId[3], o.runId);
    for (int c = 0; c < kChannels; ++c) {
      EXPECT_EQ(resultDrives[c].raw, "") << "channel " << c;
      EXPECT_EQ(resultDrives[c].clk, "") << "channel " << c;
    }
  }
}

// The highest cycle each channel's run began a RAW file for is kept after
// the drives, for the run the identities name; a file of an older build,
// which ends before those lines, keeps its drives and knows no cycle.
TEST_F(SettingsTest, TheCyclesTheRunsBeganAreKeptAndAnOlderFileKnowsNone) {
  RunId[2] = 0x77;
  rawCyclesBegun[2] = {0x77, 12};
  // Channel 5 has no RunId 0x99, so this entry belongs to no current run and its cycle 4 must read
  // back as 0. Channel 2's entry matches its RunId 0x77 and keeps its 12.
  rawCyclesBegun[5] = {0x99, 4};  // of a run the channel no longer has: none
  resultDrives[2].raw = QStringLiteral("/media/stick");
  save();
  const QStringList whole = fileLines(QStringLiteral("Settings.bi1"));
  ASSERT_EQ(whole.size(), kSttngsLines);
  restart();
  EXPECT_EQ(rawCyclesBegun[2].runId, 0x77u);
  EXPECT_EQ(rawCyclesBegun[2].highest, 12);
  EXPECT_EQ(rawCyclesBegun[5].highest, 0);

  // The cut comes right after the drives' lines, so the identities and drives are still there and
  // only the begun cycles are missing.
  const QByteArray bytes = (whole.mid(0, kSttngsLinesWithDrives).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1();
  for (const char* name : {"Settings.bi1", "Settings.bi2"}) writeBytes(QLatin1String(name), bytes);
  restart();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(resultDrives[2].raw, "/media/stick");
  EXPECT_EQ(RunId[2], 0x77u);
  for (int c = 0; c < kChannels; ++c) EXPECT_EQ(rawCyclesBegun[c].highest, 0) << "channel " << c;
}

// The file has just twenty lines for the groups, 6816 to 6835, so a checked button with index 30
// leaves them all 0. The load then selects the first group and runs its handler. The channel
// selector behaves differently: with no channel stored, none is checked.
TEST_F(SettingsTest, NoResultGroupOfTheFirstTwentySelectsGroupOne) {
  form->Results.RadioBRsltGrp[30]->setCheckedState(true);
  save();
  startForm();
  int clicks = 0;
  form->Results.RadioBRsltGrp[0]->onClick = [&] { ++clicks; };
  LdSttngs();
  EXPECT_TRUE(form->Results.RadioBRsltGrp[0]->checked());
  EXPECT_EQ(clicks, 1);
}

// Out-of-range values are not errors: no message appears and the load goes on. What replaces a bad
// value depends on the item, so each kind has its own check.
TEST_F(SettingsTest, ValuesOutsideTheirRangeAreBroughtIntoIt) {
  save();
  QStringList l = fileLines(QStringLiteral("Settings.bi1"));
  ASSERT_EQ(l.size(), kSttngsLines);
  struct Edit {
    int line;
    const char* text;
  };
  const Edit edits[] = {{13, "2"},       // a master flag 2
                        {7020, "256"},   // an 8-bit value keeps its low 8 bits
                        {7021, "-1"},
                        {7366, "92"},    // ring positions outside the ring
                        {8104, "-1"},
                        {7360, "9"},     // no such page
                        {6780, "99"},    // past the list's items
                        {6779, "-1"},    // no item
                        {18576, "8"},    // no such model
                        {18589, "7"},    // no such language
                        {16244, "2"},    // a recording flag 2
                        {7365, "not a label"}, {562, "Ch7"}};  // labels are never read
  for (const Edit& e : edits) l[e.line] = QString::fromLatin1(e.text);
  // Only the main file is edited. The backup still holds good values, so the 255 found below also
  // shows that a bad value does not send the load over to the backup.
  ASSERT_TRUE(plat::saveLinesAtomic(QStringLiteral("Settings.bi1"), l));
  // The page, model and language get values other than 0 first, which makes the outcomes
  // distinguishable: a bad page or model leaves the present choice (2 and 4), while a bad language
  // falls back to 0.
  form->PageControl->setCurrentIndex(2);
  form->Settings.ComboBoxDTp->setItemIndex(4);
  form->Settings.ComboBLng->setItemIndex(1);
  // Loaded into the form already in use, not after a restart, which would lose the three choices
  // just made.
  LdSttngs();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(ChMstr[0], 1);
  EXPECT_EQ(RsltPrm.RsltPESR[0], 0);
  EXPECT_EQ(RsltPrm.RsltDESR[0], 255);
  EXPECT_EQ(KpBfWr[0], 0);
  EXPECT_EQ(KpBfWr[1], 0);
  EXPECT_EQ(form->PageControl->currentIndex(), 2);
  EXPECT_EQ(form->Charts.ComboBRwDt->itemIndex(), 0);
  EXPECT_EQ(form->Charts.ComboBRwClkCnt->itemIndex(), -1);
  EXPECT_EQ(form->Settings.ComboBoxDTp->itemIndex(), 4);
  EXPECT_EQ(form->Settings.ComboBLng->itemIndex(), 0);
  EXPECT_EQ(RwSvOn[0], 1);
  // The next save writes the corrected values: the flag 2 has become 1 and the label is restored.
  // The -1 stays, because it is a valid way to say that no item is selected.
  save();
  const QStringList again = fileLines(QStringLiteral("Settings.bi1"));
  EXPECT_EQ(again[13], "1");
  EXPECT_EQ(again[6779], "-1");
  EXPECT_EQ(again[16244], "1");
  EXPECT_EQ(again[7365], "KpBf:");
}

// A line break inside a text would add lines to the file and move all values after it. CR and LF
// each become one space, so "\r\n" gives two spaces and "\n" gives one; the "Aux:" label at 16222
// confirms that nothing has shifted.
TEST_F(SettingsTest, TextWithLineBreaksKeepsEveryLaterLineInPlace) {
  ChObjNm[1] = QStringLiteral("two\r\nlines");
  EndTxt[0] = QStringLiteral("a\nb");
  save();
  const QStringList l = fileLines(QStringLiteral("Settings.bi1"));
  ASSERT_EQ(l.size(), kSttngsLines);
  EXPECT_EQ(l[562 + 530 + 12], "two  lines");
  EXPECT_EQ(l[7045], "a b");
  EXPECT_EQ(l[16222], "Aux:");
}

TEST_F(SettingsTest, NothingIsWrittenBeforeTheSettingsAreReady) {
  SvSttngs();
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("Settings.bi1")));
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("Settings.bi2")));
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(SettingsTest, TwoRequestsTenSecondsApartGiveOneSaveThirtySecondsAfterTheLast) {
  // The flag is set by hand because a save writes nothing until the settings are ready.
  SttngsRdy = 1;
  auto saved = [] { return QFileInfo::exists(QStringLiteral("Settings.bi1")); };
  for (int t = 0; t < 5; ++t) countDownSettingsSave();  // idle: nothing
  EXPECT_FALSE(saved());
  SchdlSvSttngs();
  for (int t = 0; t < 10; ++t) countDownSettingsSave();
  SchdlSvSttngs();
  // A new request starts the 30 ticks again. Had the first request's countdown gone on, the file
  // would have appeared at its 30th tick, which is the 20th of these 29.
  for (int t = 0; t < 29; ++t) countDownSettingsSave();
  EXPECT_FALSE(saved());
  countDownSettingsSave();
  EXPECT_TRUE(saved());
  // The counter is 0 right after the save and goes to -1, its idle value, on the next tick.
  // Without that step the ticks that follow could save again and bring back the file removed
  // below.
  EXPECT_EQ(SvSttngsCnt, 0);
  QFile::remove(QStringLiteral("Settings.bi1"));
  for (int t = 0; t < 40; ++t) countDownSettingsSave();
  EXPECT_FALSE(saved());
  EXPECT_EQ(SvSttngsCnt, -1);
}

TEST_F(SettingsTest, FirstStartWithNeitherFileIsSilentAndKeepsTheDefaults) {
  LdSttngs();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(WrkDir, QDir::currentPath());
  EXPECT_TRUE(form->Tasks.RadioBCh[0]->checked());
  EXPECT_EQ(ChrtRwClr.series[1][4], plat::clRed);  // series colours start as their panels
  EXPECT_EQ(form->Charts.PnlRwGrpClr[1][4]->colour(), ChrtRwClr.series[1][4]);
  EXPECT_EQ(form->Analysis.PnlCkGrpClr[2][9]->colour(), ChrtCkClr.series[2][9]);
}

TEST_F(SettingsTest, BackupStandsInForAMissingOrShortMainFile) {
  ChObjNm[1] = QStringLiteral("from the save");
  KpBfLstClk[11] = 44;
  save();
  // No main file: the backup loads without a message.
  QFile::remove(QStringLiteral("Settings.bi1"));
  restart();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(ChObjNm[1], "from the save");
  EXPECT_EQ(KpBfLstClk[11], 44);

  // A main file cut off after line 5000 holding other values: its lines are
  // read up to the end, then the backup is read whole.
  save();
  QStringList cut = fileLines(QStringLiteral("Settings.bi2"));
  cut = cut.mid(0, 5000);
  // A different name in the part that is still readable shows the order of events: the short file
  // sets it first, and the backup must overwrite it.
  cut[562 + 530 + 12] = QStringLiteral("from the short file");
  ASSERT_TRUE(plat::saveLinesAtomic(QStringLiteral("Settings.bi1"), cut));
  restart();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(ChObjNm[1], "from the save");
  EXPECT_EQ(KpBfLstClk[11], 44);
}

TEST_F(SettingsTest, NeitherFileReadableGivesMessage271Once) {
  ChObjNm[1] = QStringLiteral("saved");
  save();
  QStringList cut = fileLines(QStringLiteral("Settings.bi1")).mid(0, 7366);  // ends before the first ring line
  ASSERT_TRUE(plat::saveLinesAtomic(QStringLiteral("Settings.bi1"), cut));
  ASSERT_TRUE(plat::saveLinesAtomic(QStringLiteral("Settings.bi2"), cut));
  restart();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "  Settings file could not be opened! All parameter values will be set by default!");
  EXPECT_EQ(ChObjNm[1], "saved");  // what was read before the bad line stays

  dialogs.messages.clear();
  QFile::remove(QStringLiteral("Settings.bi2"));
  // This file ends long before the name's line, so the name keeps the empty default of a fresh
  // start.
  writeBytes(QStringLiteral("Settings.bi1"), QByteArray("garbage\r\n"));
  restart();
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(ChObjNm[1], "");
}

// Settings files that name a pipe, an endless device, a folder or a file
// far larger than settings: the load gives message 271 at once and goes on
// with the defaults; when only the main file is such, the backup loads.
TEST_F(SettingsTest, SettingsFilesThatAreNoFilesGiveMessage271AtOnce) {
  ChObjNm[1] = QStringLiteral("saved");
  save();
  // The good content is taken before the loop removes both files; it serves as the backup in the
  // rounds where only the main file is bad.
  const QByteArray good = fileBytes(QStringLiteral("Settings.bi2"));
  QDir().mkdir(QStringLiteral("made"));
  const auto paths = makeHostilePaths(QStringLiteral("made"), QString(), QString(), kSettingsFileMaxBytes);
  for (const HostilePath& p : paths) {
    SCOPED_TRACE(p.kind.toStdString());
    for (const bool backupToo : {false, true}) {
      // Both names have to be free at the start of each round, since QFile::link does not replace
      // an existing name and the previous round left a link or a file at each of them.
      QFile::remove(QStringLiteral("Settings.bi1"));
      QFile::remove(QStringLiteral("Settings.bi2"));
      ASSERT_TRUE(QFile::link(p.path, QStringLiteral("Settings.bi1")));
      if (backupToo)
        ASSERT_TRUE(QFile::link(p.path, QStringLiteral("Settings.bi2")));
      else
        writeBytes(QStringLiteral("Settings.bi2"), good);
      dialogs.messages.clear();
      restart();
      EXPECT_EQ(dialogs.texts(), backupToo ? std::vector<QString>{MsgTxt[271]} : std::vector<QString>{});
      EXPECT_EQ(ChObjNm[1], backupToo ? QString() : QStringLiteral("saved"));
    }
  }
}

// A rename onto the link's own name would replace the link with a plain file and leave the real
// file old. The save therefore has to replace the file that the link points to.
TEST_F(SettingsTest, SymbolicLinkToTheSettingsFileIsFollowed) {
  QDir().mkdir(QStringLiteral("real"));
  writeBytes(QStringLiteral("real/main.bi1"), QByteArray("old\r\n"));
  ASSERT_TRUE(QFile::link(QStringLiteral("real/main.bi1"), QStringLiteral("Settings.bi1")));
  save();
  EXPECT_TRUE(QFileInfo(QStringLiteral("Settings.bi1")).isSymLink());
  EXPECT_EQ(fileLines(QStringLiteral("real/main.bi1")).size(), kSttngsLines);
}

// A full disk: neither file is cut short, the old ones stay whole and the
// message comes once.
TEST_F(SettingsTest, SaveThatDoesNotFitKeepsBothOldFiles) {
  save();
  const QByteArray old = fileBytes(QStringLiteral("Settings.bi1"));
  ChObjNm[0] = QStringLiteral("new");
  {
    // The settings have more than 18589 lines of at least two bytes each, so over 37000 bytes, and
    // cannot fit into 4096. The limit is confined to this block so that it applies to the save
    // alone.
    ScopedFileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok());
    SvSttngs();
  }
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "  Failed to create or overwrite settings file!");
  EXPECT_EQ(fileBytes(QStringLiteral("Settings.bi1")), old);
  EXPECT_EQ(fileBytes(QStringLiteral("Settings.bi2")), old);
  EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden).size(), 2);  // no temporary file left
}

// One file that cannot be replaced: the other is written, one message.
TEST_F(SettingsTest, MainFileThatCannotBeReplacedStillWritesTheBackup) {
  // A file cannot be renamed over a folder, whoever the user is, so this failure needs no change
  // of user.
  QDir().mkdir(QStringLiteral("Settings.bi1"));  // a folder in its place
  save();
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(fileLines(QStringLiteral("Settings.bi2")).size(), kSttngsLines);
}

// Root writes into any folder, so the save runs as the user nobody; the child
// tells whether it saw message 272 alone by its exit status.
TEST_F(SettingsTest, UnwritableFolderGivesMessage272OnceAndKeepsTheOldFiles) {
  save();
  const QByteArray old = fileBytes(QStringLiteral("Settings.bi1"));
  ChObjNm[0] = QStringLiteral("new");
  // Without write permission on the folder, neither a temporary file nor a rename is possible in
  // it, whatever the permissions of the settings files themselves.
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
  // The child first makes sure that it really lost the right to write, as the test would mean
  // nothing otherwise. Its result is 0 for the single right message, else 1 plus the number of
  // messages: 1 means none came, 2 means one with the wrong text.
  const int result = runUnprivileged([this] {
    if (::access(QFile::encodeName(dir.path()).constData(), W_OK) == 0) return kStillPrivileged;
    dialogs.messages.clear();
    SvSttngs();
    const bool right = dialogs.messages.size() == 1 && dialogs.messages[0].text == MsgTxt[272];
    return right ? 0 : 1 + static_cast<int>(dialogs.messages.size());
  });
  ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(fileBytes(QStringLiteral("Settings.bi1")), old);
  EXPECT_EQ(fileBytes(QStringLiteral("Settings.bi2")), old);
}

// A settings file the user made read-only keeps its content (its folder
// would allow the rename over it): message 272 once, and the other file is
// written. Run as the user nobody, as root may write any file.
TEST_F(SettingsTest, ReadOnlyFileKeepsItsContentWithMessage272Once) {
  save();
  const QByteArray old = fileBytes(QStringLiteral("Settings.bi1"));
  // The folder is opened to all and the backup is handed to the user nobody (65534), so that the
  // child may replace the backup. What stops it at the main file is then only that file's own
  // read-only mode.
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
  ASSERT_EQ(::chown("Settings.bi2", 65534, 65534), 0);
  ASSERT_EQ(::chmod("Settings.bi1", 0444), 0);
  ChObjNm[5] = QStringLiteral("new");
  const int result = runUnprivileged([this] {
    if (::access("Settings.bi1", W_OK) == 0) return kStillPrivileged;
    dialogs.messages.clear();
    SvSttngs();
    const bool right = dialogs.messages.size() == 1 && dialogs.messages[0].text == MsgTxt[272];
    return right ? 0 : 1 + static_cast<int>(dialogs.messages.size());
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(fileBytes(QStringLiteral("Settings.bi1")), old);
  EXPECT_NE(fileBytes(QStringLiteral("Settings.bi2")), old);
  EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden).size(), 2);  // no temporary file left
}

// A save killed half way leaves its temporary file; the next start and the
// next save remove such files of both settings files, and nothing else.
TEST_F(SettingsTest, StaleTemporariesGoAtTheNextStartAndSave) {
  save();
  // A temporary's name is the settings file's name, ".tmp" and six lower-case letters or digits.
  // The names in the other list each miss this in one way: capitals in the suffix, a different
  // number, a different file.
  const QStringList stale{QStringLiteral("Settings.bi1.tmpk3x9q2"), QStringLiteral("Settings.bi2.tmp000aaa")};
  // Serves also as the expected folder listing, so the names must stay in QDir::Name order, and
  // the positions used below depend on it: 0 and 2 are the real settings files.
  const QStringList others{QStringLiteral("Settings.bi1"), QStringLiteral("Settings.bi1.tmpK3X9Q2"),
                           QStringLiteral("Settings.bi2"), QStringLiteral("Settings.bi3.tmpk3x9q2"),
                           QStringLiteral("program.prg.tmpk3x9q2")};
  // Writes the stale files and the three lookalikes but leaves out the real settings files, which
  // would be overwritten. A failed ASSERT in here leaves only this lambda, not the test.
  const auto leave = [&] {
    for (const QString& name : stale + others.mid(3) + QStringList{others[1]}) {
      ASSERT_TRUE(writeFixture(name, "half a save"));
    }
  };
  for (const bool atStart : {true, false}) {
    SCOPED_TRACE(atStart ? "start" : "save");
    leave();
    if (atStart)
      restart();
    else
      save();
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden, QDir::Name), others);
  }
}

TEST_F(SettingsTest, StoredSelectorChoosesTheChannelThroughItsClickHandler) {
  save();
  QStringList l = fileLines(QStringLiteral("Settings.bi1"));
  // The first twelve lines are the channel selectors, one for each channel, of which one is
  // normally 1. All are cleared so that channel index 5 is the only one stored.
  for (int c = 0; c < 12; ++c) l[c] = QStringLiteral("0");
  l[5] = QStringLiteral("1");
  ASSERT_TRUE(plat::saveLinesAtomic(QStringLiteral("Settings.bi1"), l));
  startForm();
  int clicks = 0;
  for (auto* r : form->Tasks.RadioBCh) {
    // The form's own handler is kept by value and called from the counting one. Replacing it
    // outright would leave ChSlct unset, as that handler is what selects the channel.
    auto inner = r->onClick;
    r->onClick = [&clicks, inner] {
      ++clicks;
      inner();
    };
  }
  LdSttngs();
  EXPECT_TRUE(form->Tasks.RadioBCh[5]->checked());
  EXPECT_FALSE(form->Tasks.RadioBCh[0]->checked());
  EXPECT_EQ(ChSlct, 5);
  // One click only: the button of channel 0, which loses its mark during the load, must not run
  // its handler too.
  EXPECT_EQ(clicks, 1);

  // No selector stored: none is checked, nothing runs, the selection stays.
  l[5] = QStringLiteral("0");
  ASSERT_TRUE(plat::saveLinesAtomic(QStringLiteral("Settings.bi1"), l));
  startForm();
  LdSttngs();
  for (auto* r : form->Tasks.RadioBCh) EXPECT_FALSE(r->checked());
  EXPECT_EQ(ChSlct, 0);
}

TEST_F(SettingsTest, TextsAreStoredInCp1251AndReadBack) {
  EndTxt[3] = QStringLiteral("Прервано: 14.12.2026");
  PrgStpV2[7][0] = QString();  // an empty text is an empty line
  save();
  const QByteArray bytes = fileBytes(QStringLiteral("Settings.bi1"));
  // Code page 1251 uses one byte for each Cyrillic letter, so the eight letters give eight bytes,
  // where UTF-8 would need sixteen. The colon is not a hex digit and so ends the last escape.
  EXPECT_TRUE(bytes.contains(QByteArray("\xCF\xF0\xE5\xF0\xE2\xE0\xED\xEE: 14.12.2026\r\n")));
  EndTxt[3].clear();
  restart();
  EXPECT_EQ(EndTxt[3], QStringLiteral("Прервано: 14.12.2026"));
  EXPECT_EQ(PrgStpV2[7][0], QString());
}
