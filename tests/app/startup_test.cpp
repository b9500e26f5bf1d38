// Start-up of the main window: order of the steps, run-time controls and the
// state a first start leaves.
#include <QApplication>
#include <algorithm>
#include <array>
#include <memory>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include "app/form_handlers.h"
#include "charts/charts.h"
#include "charts/charts_state.h"
#include "comm/link_state.h"
#include "comm/serial_ports.h"
#include "core/file_limits.h"
#include "core/app_state.h"
#include "core/device_models.h"
#include "display/display.h"
#include "editor/editor.h"
#include "fakes/pty_peer.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "platform/serial_port.h"
#include "platform/text_file.h"
#include "run/pc_run_state.h"
#include "run/record_writer.h"
#include "run/result_state.h"
#include "run/table_state.h"
#include "service/service_state.h"
#include "startup_fixture.h"
#include "support/listed_files.h"
#include "support/fixture_files.h"
#include "support/hostile_paths.h"

namespace {

void writeFile(const QString& path, const QByteArray& bytes) { ASSERT_TRUE(writeFixture(path, bytes)); }

}  // namespace

TEST_F(StartupTest, FirstStartWithoutSettings) {
  start();
  EXPECT_EQ(DvcTp, kQVMA1);
  EXPECT_EQ(DvcChCnt, 1);
  EXPECT_EQ(ChSlct, 0);
  EXPECT_TRUE(MF->Tasks.RadioBCh[0]->checked());
  for (int ch = 0; ch < 12; ++ch) EXPECT_EQ(ChMstr[ch], 1) << ch;
  EXPECT_TRUE(MF->Tasks.RadioBChMaster->checked());
  EXPECT_FALSE(MF->Tasks.GroupBox_ChSch->visible());
  EXPECT_TRUE(MF->Tasks.GrpBChSlct->visible());
  for (auto* g : {MF->Tasks.GroupBPrp, MF->Tasks.GroupBPrg, MF->Tasks.GroupBEnd, MF->Tasks.GroupBoxLimits, MF->Tasks.GroupBoxdU, MF->Tasks.GroupBoxSv})
    EXPECT_TRUE(g->visible());
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(SttngsRdy, 1);
  EXPECT_EQ(ChrtCkRdy, 1);
  EXPECT_EQ(WrkDir, QDir::currentPath());
  EXPECT_EQ(MF->windowTitle(), QStringLiteral("DLV analyzer"));
  EXPECT_GE(MF->minimumWidth(), kMinFormWidth);
  EXPECT_GE(MF->minimumHeight(), kMinFormHeight);
  // The first display tick titles the window by model.
  formTimers::TimerRdrTimer();
  EXPECT_EQ(MF->windowTitle(), QStringLiteral("Vx316 ANALYZER OF CHEMICAL CURRENT SOURCES QVMA1"));
  // History and firmware file labels read "no file chosen".
  EXPECT_EQ(MF->Charts.LblHstRwFl[7]->caption(), QStringLiteral("File not selected"));
  EXPECT_EQ(MF->Analysis.LblHstCkFl[0]->caption(), QStringLiteral("File not selected"));
  EXPECT_EQ(MF->Settings.Label_FWFilePath->caption(), QStringLiteral("File not selected"));
  EXPECT_EQ(MF->Settings.LabelFWFilePath->caption(), QStringLiteral("File not selected"));
  // The window opens on "Charts", and the first save keeps that page.
  EXPECT_EQ(MF->activePage(), TMF::kPgCharts);
  SvSttngs();
  QStringList stored;
  ASSERT_TRUE(plat::loadLines(QStringLiteral("Settings.bi1"), stored, kSettingsFileMaxBytes));
  EXPECT_EQ(stored.value(7360), QStringLiteral("2"));
  // Eight pages in their order, ten timers with their intervals.
  const QStringList pages{"Tasks", "Tables", "Charts", "Results", "Analysis", "Settings", "Condition", "Postprocessing"};
  ASSERT_EQ(MF->PageControl->count(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(MF->PageControl->tabText(i), pages[i]);
  const std::pair<plat::Timer*, int> timers[] = {{MF->TimerRdr, 200}, {MF->CnctTmr, 100}, {MF->ChrtRwTmr, 100}, {MF->ChrtCkTmr, 1000},
                                                 {MF->RSTmr, 1000},   {MF->TmrSvSttngs, 1000}, {MF->TimerClVrf, 1000}, {MF->TimerSv, 60000},
                                                 {MF->CmTmr, 50},     {MF->PllTmr, 10}};
  for (auto [timer, ms] : timers) {
    EXPECT_EQ(timer->interval(), ms) << timer->name();
    EXPECT_EQ(timer->enabled(), timer != MF->ChrtCkTmr) << timer->name();
  }
}

TEST_F(StartupTest, WindowTitleFollowsModelAndLink) {
  start([] { MF->Settings.ComboBoxDTp->setItemIndex(3); });
  formTimers::TimerRdrTimer();
  EXPECT_EQ(MF->windowTitle(), QStringLiteral("Vx316 ANALYZER(S) OF CHEMICAL CURRENT SOURCES QVMM"));
  MF->Settings.ComboBoxDTp->setItemIndex(0);
  ApplyDvcTp(1);
  MF->Settings.Edit_QVM_IP->setText(QStringLiteral("127.0.0.2"));
  AnlzLnk = 1;
  formTimers::TimerRdrTimer();
  EXPECT_EQ(MF->windowTitle(), QStringLiteral("Vx316 IP127.0.0.2 ANALYZER OF CHEMICAL CURRENT SOURCES QVMA1"));
  AnlzLnk = 0;
}

TEST_F(StartupTest, DefaultsBeforeAnyRun) {
  start();
  EXPECT_EQ(SvSttngsCnt, -1);
  EXPECT_EQ(WndTop, 100);
  EXPECT_EQ(WndLeft, 100);
  EXPECT_EQ(FrmActvtd, 1);
  EXPECT_EQ(DvcPrms[2], 1e-06);  // never written for the low-voltage line
  for (int i = 22; i <= 27; ++i) EXPECT_EQ(DvcPrms[i], 0.0) << i;
  for (const auto& t : TblRec) {
    EXPECT_EQ(t.MnVlTbl, -1e15);
    EXPECT_EQ(t.MxVlTbl, -1e15);
    EXPECT_EQ(t.DrtTbl, -1e15);
    EXPECT_EQ(t.OftVl, 0.0);
    EXPECT_EQ(t.MltVl, 1.0);
    EXPECT_EQ(t.MltTm, 1.0);
    EXPECT_EQ(t.TblLd, 0);
    EXPECT_TRUE(t.Pth.isEmpty());
  }
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(RmtMd[i], 42);
    EXPECT_EQ(RunStpNew[i], 1);
    EXPECT_EQ(PcRun[i], 0);
  }
  EXPECT_EQ(RunPrdTbl[0], 1u);
  EXPECT_EQ(RunPrdTbl[15], 360000u);
  // The task check at the end of the start-up has run on QVMA1 with no link:
  // the 8-bit scheme, and no start allowed.
  EXPECT_EQ(PrllMsk, 0x00FF);
  EXPECT_EQ(PrgOk, 0);
  EXPECT_FALSE(MF->Tasks.BStart->enabled());
  EXPECT_EQ(ClMd, 80);
  EXPECT_EQ(DmmUnit, QStringLiteral(" V"));
  // The page refresh at the end of the start-up has read the fields: the
  // postprocessing fields' start texts, and the chart limit fields empty
  // (no settings file), which count as 0.
  EXPECT_EQ(PPEsrOfs[0], 0.0);
  EXPECT_EQ(PPEsrMlt[1], 1.0);
  EXPECT_EQ(PPDoNuClkF2, 0);
  EXPECT_EQ(PPAddMClk, 0);
  // The RAW chart's rebuild at the end has scaled its empty time axis: 0 to
  // 10 s in 20 divisions of 5.
  EXPECT_EQ(ChrtRwGrd, (std::array<int32_t, 4>{20, 12, 5, 5}));
  EXPECT_EQ(ChrtRwAxRng[4], (std::array<double, 2>{0, 10}));
  EXPECT_EQ(MF->Charts.LabelChrtRwNm->caption(), QStringLiteral("Graphs U(t), I(t), P(t), R(t)"));
  EXPECT_EQ((std::array<int32_t, 4>{ChrtCkXDiv, ChrtCkYDiv, ChrtCkXSub, ChrtCkYSub}), (std::array<int32_t, 4>{10, 12, 1, 5}));  // rebuilt on cycles 0..10
  EXPECT_EQ(ChrtCkClr.grid, 0x0F0F0Fu);
  EXPECT_EQ(ChrtRwClr.grid, 0xF0F0F0u);
  // A first start's axis ranges are the fields' start texts, none of them pink.
  EXPECT_EQ(ChrtRwLmt[0], (std::array<double, 2>{-6, 6}));
  EXPECT_EQ(ChrtRwLmt[7], (std::array<double, 2>{0.0, 0.3}));
  EXPECT_EQ(ChrtCkLmt[6], (std::array<double, 2>{88, 112}));
  for (plat::Edit* e : MF->Charts.EditChrtRwLmt) EXPECT_EQ(e->colour(), plat::clWindow) << e->objectName().toStdString();
  for (plat::Edit* e : MF->Analysis.EditChrtCkLmt) EXPECT_EQ(e->colour(), plat::clWindow) << e->objectName().toStdString();
  for (int s = 0; s < 40; ++s) EXPECT_EQ(ChrtRwSt.Clk[s], -1) << s;
  // The start values that the first refresh replaces.
  ResetChartState();
  EXPECT_EQ(PPEsrOfs[0], -1e15);
  EXPECT_EQ(PPEsrMlt[1], -1e15);
  EXPECT_EQ(PPDoNuClkF2, -1);
  EXPECT_EQ(PPAddMClk, -1);
  EXPECT_EQ(ChrtRwLmt[7][1], 0.3);
  EXPECT_EQ(ChrtCkLmt[6][0], 88.0);
}

TEST_F(StartupTest, ProgramRowsHaveTheirListsAndGeometry) {
  start();
  for (int r = 0; r < 48; ++r) {
    const StpRowCtrls& row = MF->Tasks.StpRow[r];
    const bool shortList = r == 2 || r == 44 || r == 47;
    EXPECT_EQ(row.StpRowMd->count(), shortList ? 20 : 24) << "row " << r;
    EXPECT_EQ(row.StpRowMd->itemIndex(), 0);
    EXPECT_FALSE(row.StpRowMd->isEnabled());
    EXPECT_EQ(row.StpRowESRPrd->count(), 16);
    EXPECT_EQ(row.StpRowESRI->count(), 8);
    EXPECT_EQ(row.StpRowDESR->count(), 16);
    EXPECT_EQ(row.StpRowU1->count(), 4);
    EXPECT_FALSE(row.StpRowV1->visible());
    EXPECT_EQ(row.StpRowV2->maxLength(), 5);
    EXPECT_EQ(row.StpRowL1->caption(), QStringLiteral("on"));
  }
  // On the low-voltage line the long lists offer Impulses I, P, R and Logger U only.
  EXPECT_EQ(MF->Tasks.StpRow[0].StpRowMd->itemText(13), QStringLiteral("Not"));
  EXPECT_EQ(MF->Tasks.StpRow[0].StpRowMd->itemText(14), QStringLiteral("Impulses I"));
  EXPECT_EQ(MF->Tasks.StpRow[0].StpRowMd->itemText(21), QStringLiteral("Logger U"));
  EXPECT_EQ(MF->Tasks.StpRow[2].StpRowMd->itemText(17), QStringLiteral("Logger U"));
  EXPECT_EQ(MF->Tasks.StpRow[5].StpRowESRPrd->itemText(15), QStringLiteral("1d"));
  EXPECT_EQ(MF->Tasks.StpRow[5].StpRowDESR->itemText(15), QStringLiteral("1000Hz"));

  struct Geometry {
    int row;
    QWidget* (*control)(const StpRowCtrls&);
    QWidget* parent;
    int left, top, width;
  };
  auto md = [](const StpRowCtrls& r) -> QWidget* { return r.StpRowMd; };
  auto v1 = [](const StpRowCtrls& r) -> QWidget* { return r.StpRowV1; };
  auto u2 = [](const StpRowCtrls& r) -> QWidget* { return r.StpRowU2; };
  auto du = [](const StpRowCtrls& r) -> QWidget* { return r.StpRowdU; };
  auto desr = [](const StpRowCtrls& r) -> QWidget* { return r.StpRowDESR; };
  auto l2 = [](const StpRowCtrls& r) -> QWidget* { return r.StpRowL2; };
  const Geometry cases[] = {
      {0, md, MF->Tasks.GroupBPrp, 23, 17, 94},
      {2, v1, MF->Tasks.GroupBPrp, 119, 61, 37},
      {3, md, MF->Tasks.ScrollBoxPrg->content(), 15, 1, 94},
      {44, u2, MF->Tasks.ScrollBoxPrg->content(), 268, 22 * 44 - 82 + 17, 58},
      {20, du, MF->Tasks.ScrollBoxPrg->content(), 468, 22 * 20 - 82 + 20, 44},  // room for its whole caption
      {45, desr, MF->Tasks.GroupBEnd, 621, 17, 62},
      {47, l2, MF->Tasks.GroupBEnd, 190, 44 + 21, 45},
  };
  for (const auto& c : cases) {
    QWidget* w = c.control(MF->Tasks.StpRow[c.row]);
    EXPECT_EQ(w->parentWidget(), c.parent) << "row " << c.row;
    EXPECT_EQ(w->x(), c.left) << "row " << c.row;
    EXPECT_EQ(w->y(), c.top) << "row " << c.row;
    EXPECT_EQ(w->width(), c.width) << "row " << c.row;
  }
}

TEST_F(StartupTest, ChartAndHistoryRowsCarryTheirTags) {
  start();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(MF->Charts.CmbRwGrpSrc[i]->Tag, i);
    EXPECT_EQ(MF->Charts.CmbRwGrpSrc[i]->y(), 18 * i + 19);
    EXPECT_EQ(MF->Analysis.CmbCkGrpSrc[i]->Tag, i);
    for (int p = 0; p < 8; ++p) EXPECT_EQ(MF->Charts.PnlRwGrpClr[p][i]->Tag, i);
  }
  EXPECT_EQ(MF->Charts.PnlRwGrpClr[7][0]->colour(), plat::rgbColour(255, 127, 0));
  EXPECT_EQ(MF->Analysis.PnlCkGrpClr[2][5]->colour(), plat::rgbColour(255, 0, 255));
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(MF->Charts.BtnHstRwOpn[n]->caption(), QStringLiteral("F%1...").arg(n + 1));
    EXPECT_EQ(MF->Charts.BtnHstRwStp[7][n]->caption(), QStringLiteral(">>>>"));
    EXPECT_EQ(MF->Charts.BtnHstRwStp[0][n]->Tag, n);
    EXPECT_EQ(MF->Charts.LblHstRwClk[n]->caption(), QStringLiteral("?"));
  }
  // Only the buffers of the first result group, checked at start, are shown.
  for (int s = 0; s < 40; ++s) EXPECT_EQ(MF->Results.MemoRw[s]->visible(), s == 0) << s;
  EXPECT_EQ(MF->Results.MemoCk[19]->x(), 460);
  EXPECT_EQ(MF->Charts.LblChrtRwAx[3][60]->x(), MF->Charts.GroupBChrtRw->width() - 37);
  EXPECT_EQ(MF->Analysis.LblChrtCkAx[4][0]->width(), 50);
}

// Result files of runs that are gone (a drive taken away, files deleted):
// one message names each with its cause and what to do, in place of a box
// per file, and the other channels load; a channel whose file was chosen and
// never written (no run identity: its Start refused, or none pressed) is
// said nothing of.
TEST_F(StartupTest, MissingResultFilesGiveOneMessageAndOtherChannelsLoad) {
  const QString title = QStringLiteral("  Cycle  Step     Time    U,V    I,mA  ESR,R    Q,mAh    E,mWh");
  const QString good = dir.file(QStringLiteral("cell-00000005.txt"));
  writeFile(good, (QStringLiteral("Object: cell\r\n") + title + QStringLiteral("\r\n      5     4 00:00:01  3.700  100.00  0.100    1.000    3.700\r\n")).toLatin1());
  writeFile(dir.file(QStringLiteral("cell-00000004.txt")), (title + QStringLiteral("\r\n      4     4 00:00:01  3.600  100.00  0.100    1.000    3.600\r\n")).toLatin1());
  const QString clk = dir.file(QStringLiteral("cell-CLK.txt"));
  writeFile(clk, QByteArray("header\r\n"));
  start([&] {
    RwFlPth[0] = good;
    CkFlPth[0] = clk;
    RwFlPth[2] = dir.file(QStringLiteral("deleted-00000001.txt"));
    RunId[2] = 0x1234;
    CkFlPth[4] = dir.file(QStringLiteral("deleted-CLK.txt"));
    RunId[4] = 0x5678;
    RwFlPth[6] = dir.file(QStringLiteral("never-00000001.txt"));
  });
  // The window is there before the files are read; their cycles are taken once they are in.
  EXPECT_EQ(ChrtRwSt.Clk[0], -1);
  waitForResultFiles();
  // The runs have no journal either: its own message says what that means.
  std::vector<QString> shown = dialogs.texts();
  const QString lost = JournalLostMessage(0, QString(), {}, {}).section(u'\n', 0, 0);
  EXPECT_EQ(std::erase_if(shown, [&](const QString& t) { return t.startsWith(lost); }), 1u);
  ASSERT_EQ(shown.size(), 1u);
  const QString& text = shown.front();
  EXPECT_TRUE(text.startsWith(QStringLiteral("  The result files of channels no. 3, 5 could not be read"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("(No such file or directory)"))) << text.toStdString();
  EXPECT_TRUE(listsFile(text, 3, RwFlPth[2])) << text.toStdString();
  EXPECT_TRUE(listsFile(text, 5, CkFlPth[4])) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("never-"))) << text.toStdString();
  EXPECT_EQ(MF->Results.MemoRw[0]->lineCount(), 3);
  EXPECT_EQ(MF->Results.MemoCk[0]->lineCount(), 1);
  EXPECT_EQ(ChrtRwSt.Clk[0], 5);
  EXPECT_EQ(ChrtRwSt.Clk[20], 4);  // the previous cycle's file went into slot 20
  EXPECT_EQ(MF->Results.MemoRw[20]->lineCount(), 2);
  EXPECT_EQ(ChrtRwSt.Clk[2], -1);
  EXPECT_EQ(RwFlPth[2], dir.file(QStringLiteral("deleted-00000001.txt")));  // the path stays set
}

// Stored paths that name a pipe, an endless device, a folder or a file far
// larger than its kind: each reader gives its message at once and the
// window starts (a reader that waited or read without end never returns).
TEST_F(StartupTest, StoredPathsThatNameNoFileOfTheirKindGiveTheirMessagesAndTheWindowStarts) {
  const auto raws = makeHostilePaths(dir.path(), QStringLiteral("raw-"), QStringLiteral("-00000001.txt"), kRawFileMaxBytes);
  const auto clks = makeHostilePaths(dir.path(), QStringLiteral("clk-"), QStringLiteral("-CLK.txt"), kClkFileMaxBytes);
  const auto tables = makeHostilePaths(dir.path(), QStringLiteral("table-"), QStringLiteral(".csv"), kTableFileMaxBytes);
  QElapsedTimer clock;
  clock.start();
  start([&] {
    for (int k = 0; k < 4; ++k) {
      RwFlPth[k] = raws[static_cast<std::size_t>(k)].path;
      CkFlPth[k] = clks[static_cast<std::size_t>(k)].path;
      TblRec[k].Pth = tables[static_cast<std::size_t>(k)].path;
    }
  });
  EXPECT_LT(clock.elapsed(), 20000);
  ASSERT_TRUE(form);
  std::vector<QString> expected;
  for (int ch = 1; ch <= 4; ++ch) {
    expected.push_back(QStringLiteral("  Failed to load RAW result file for channel no.%1!").arg(ch));
    expected.push_back(QStringLiteral("  Failed to load CLK result file for channel no.%1!").arg(ch));
  }
  for (int k = 0; k < 4; ++k) expected.push_back(MsgTxt[342 + k]);
  std::vector<QString> texts;
  for (const auto& m : dialogs.messages) texts.push_back(m.text);
  EXPECT_EQ(texts, expected);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(raws[static_cast<std::size_t>(k)].kind.toStdString());
    EXPECT_EQ(MF->Results.MemoRw[k]->lineCount(), 0);
    EXPECT_EQ(MF->Results.MemoCk[k]->lineCount(), 0);
    EXPECT_NE(TblRec[k].TblLd, 1);
  }
}

// A record that arrives before the channel's file has been read waits for
// it: its line follows the file's lines, and the file's cycle is taken first.
TEST_F(StartupTest, ARecordBeforeTheFileIsReadFollowsItsLines) {
  const QString title = QStringLiteral("  Cycle  Step     Time    U,V    I,mA  ESR,R    Q,mAh    E,mWh");
  QStringList lines{QStringLiteral("Object: cell"), title};
  for (int k = 0; k < 20000; ++k) lines << QStringLiteral("      5     4 00:00:01  3.700  100.00  0.100    1.000    3.700");
  const QString path = dir.file(QStringLiteral("cell-00000005.txt"));
  writeFile(path, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
  start([&] {
    RwFlPth[0] = path;
    RwSvOn[0] = 1;
  });
  ASSERT_TRUE(MF->Results.MemoRw[0]->isLoading());
  SvSmplRec(0, 5, 4, 0.1, 3.6, 0.1, 2.0, 11);
  EXPECT_FALSE(MF->Results.MemoRw[0]->isLoading());
  const QStringList got = MF->Results.MemoRw[0]->lines().toStringList();
  ASSERT_GT(got.size(), lines.size());  // and a blank line where the step changed
  EXPECT_EQ(got.mid(0, lines.size()), lines);
  EXPECT_TRUE(got.last().startsWith(QStringLiteral("      5")));
  EXPECT_EQ(ChrtRwSt.Clk[0], 5);
  waitForResultFiles();
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(StartupTest, QvmmOpensThePortOfEveryInstrumentPlace) {
  std::array<std::unique_ptr<fakes::PtyPeer>, 12> peers;
  for (auto& p : peers) {
    p = std::make_unique<fakes::PtyPeer>();
    ASSERT_TRUE(p->isOpen());
  }
  // Port choice k + 1 of place k resolves to pseudo-terminal k.
  plat::SerialPort::setPathResolver([&](int k) { return (k >= 2 && k <= 13) ? peers[k - 2]->slavePath() : std::string("/nonexistent/port"); });
  start([] {
    MF->Settings.ComboBoxDTp->setItemIndex(3);
    for (int i = 0; i < 12; ++i) MF->Settings.ComboBoxComNCh[i]->setItemIndex(i + 2);
  });
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(CmPort[i].isOpen());
    EXPECT_EQ(MF->Settings.PanelDSttsD[i]->colour(), plat::clYellow);
  }
  form.reset();
  for (int i = 0; i < 12; ++i) EXPECT_FALSE(CmPort[i].isOpen()) << i;
  plat::SerialPort::setPathResolver({});
}

TEST_F(StartupTest, QvmmPortsOpenBeforeTheLanguageTexts) {
  fakes::PtyPeer peer;
  ASSERT_TRUE(peer.isOpen());
  QString stepNameWhenOpened;
  plat::SerialPort::setPathResolver([&](int k) {
    stepNameWhenOpened = MsgTxt[128];
    return k == 3 ? peer.slavePath() : std::string("/nonexistent/port");
  });
  start([] {
    MF->Settings.ComboBoxDTp->setItemIndex(3);
    MF->Settings.ComboBLng->setItemIndex(1);
    MF->Settings.ComboBoxComNCh[0]->setItemIndex(3);
  });
  EXPECT_EQ(DvcTp, kQVMM);
  EXPECT_TRUE(CmPort[0].isOpen());
  EXPECT_EQ(MF->Settings.PanelDSttsD[0]->colour(), plat::clYellow);
  EXPECT_EQ(stepNameWhenOpened, QStringLiteral("Not"));  // still English: opened before the switch
  EXPECT_EQ(MsgTxt[128], QStringLiteral("Нет"));
  EXPECT_FALSE(MF->Tasks.GroupBox_ChSch->visible());
  // A language switch neither opens nor closes the QVMM ports.
  MF->Settings.ComboBoxComNCh[1]->setItemIndex(3);
  ApplyDvcTp(0);
  EXPECT_TRUE(CmPort[0].isOpen());
  EXPECT_FALSE(CmPort[1].isOpen());
  // Any other model closes them.
  MF->Settings.ComboBoxDTp->setItemIndex(6);
  ApplyDvcTp(0);
  EXPECT_FALSE(CmPort[0].isOpen());
  EXPECT_EQ(MF->Settings.PanelDSttsD[0]->colour(), plat::clBtnFace);
  plat::SerialPort::setPathResolver({});
}

TEST_F(StartupTest, ChannelModeGroupByStoredModel) {
  const std::pair<int, bool> cases[] = {{0, false}, {1, true}, {2, true}, {3, false}, {4, true}, {5, true}, {6, true}, {7, true}};
  for (auto [item, shown] : cases) {
    start([item = item] { MF->Settings.ComboBoxDTp->setItemIndex(item); });
    EXPECT_EQ(MF->Tasks.GroupBox_ChSch->visible(), shown) << "model item " << item;
    form.reset();
  }
}

TEST_F(StartupTest, StoredGroupsOfAnAnalyzerSurviveInstrumentsDoNot) {
  start([] {
    MF->Settings.ComboBoxDTp->setItemIndex(5);
    ChMstr[3] = 0;
  });
  EXPECT_EQ(ChMstr[3], 0);
  form.reset();
  start([] {
    MF->Settings.ComboBoxDTp->setItemIndex(6);
    ChMstr[3] = 0;
    GrpSz[2] = 2;
  });
  EXPECT_EQ(ChMstr[3], 1);
  EXPECT_EQ(GrpSz[2], 1);
}

TEST_F(StartupTest, RunsItsTimersAndClosesCleanly) {
  start();
  MF->show();
  // The display tick runs on its own: the window comes to carry the model's title.
  const QString title = QStringLiteral("Vx316 ANALYZER OF CHEMICAL CURRENT SOURCES QVMA1");
  QElapsedTimer clock;
  clock.start();
  while (MF->windowTitle() != title && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(MF->windowTitle(), title);
  EXPECT_EQ(MF->activePage(), TMF::kPgCharts);
  EXPECT_TRUE(MF->close());
  form.reset();
  EXPECT_EQ(MF, nullptr);
  EXPECT_TRUE(dialogs.messages.empty());
}
