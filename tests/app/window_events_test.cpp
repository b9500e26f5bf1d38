// Handlers of the window itself: resize, close query and close, first
// activation, the model list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QTabWidget>
#include <vector>

#include "app/form_handlers.h"
#include "app/window_events.h"
#include "comm/link_state.h"
#include "comm/serial_ports.h"
#include "core/app_state.h"
#include "display/display.h"
#include "fakes/fake_references.h"
#include "fakes/loopback_server.h"
#include "fakes/open_boxes.h"
#include "fakes/pty_peer.h"
#include "lang/msg_table.h"
#include "platform/file_sync.h"
#include "platform/serial_port.h"
#include "platform/window_close.h"
#include "run/pc_run_state.h"
#include "run/record_writer.h"
#include "run/run_fixture.h"
#include "run/table_state.h"
#include "service/references.h"
#include "service/service_state.h"
#include "settings/settings_state.h"
#include "startup_fixture.h"
#include "support/commits_ended.h"
#include "support/synced_only_disk.h"

// Window geometry in the failure messages.
static void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.width() << 'x' << r.height() << " at " << r.x() << ", " << r.y();
}

namespace {

class WindowEvents : public StartupTest {};

void resizeTo(int w, int h) {
  MF->resize(w, h);
  FormResize();
}

}  // namespace

TEST_F(WindowEvents, ResizeLaysOutPagesAndProgramRows) {
  start();
  struct Case {
    int extraHeight;
    int rowsShown;  // beyond the base (the minimum size leaves 3 pixels spare)
  } cases[] = {{0, 0}, {18, 0}, {19, 1}, {22, 1}, {22 * 5 + 7, 5}, {22 * 32, 32}, {22 * 40, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extraHeight);
    const int W = kMinFormWidth + 100, H = kMinFormHeight + c.extraHeight;
    resizeTo(W, H);
    const int P = H - 148, PW = W - 16, G = P - 396;
    EXPECT_EQ(MF->GroupBxCtrlCh[11]->y(), H - kPanelTopFromBottom);
    EXPECT_EQ(MF->PageControl->size(), QSize(PW, P));
    EXPECT_EQ(MF->Tasks.GroupBoxSv->y(), P - 136);
    EXPECT_EQ(MF->Tasks.GroupBoxLimits->y(), P - 179);
    EXPECT_EQ(MF->Tasks.GroupBoxdU->y(), P - 179);
    EXPECT_EQ(MF->Tasks.GroupBEnd->y(), P - 269);
    EXPECT_EQ(MF->Tasks.GroupBPrg->height(), G);
    EXPECT_EQ(MF->Tasks.B_PrgSave->y(), G - 28);
    EXPECT_EQ(MF->Tasks.Label_PrgFName->y(), G - 25);
    EXPECT_EQ(MF->Tasks.ScrollBoxPrg->height(), 220 + 22 * c.rowsShown);
    EXPECT_EQ(MF->Tables.GroupBTbl[3]->height(), H - 192);
    EXPECT_EQ(MF->Tables.MemoTbl[3]->height(), H - 192 - 197);
    EXPECT_EQ(MF->Tables.EditMltTmTbl[0]->y(), H - 192 - 65);
    EXPECT_EQ(MF->Charts.GroupBChrtRw->size(), QSize(PW - 276, P - 75));
    EXPECT_EQ(MF->Charts.GroupBChrtRwAdd->y(), P - 77);
    EXPECT_EQ(MF->Results.MemoRw[39]->height(), P - 58);
    EXPECT_EQ(MF->Results.MemoCk[0]->height(), P - 58);
    EXPECT_EQ(MF->Analysis.GroupBChrtCk->size(), QSize(PW - 222, P - 76));
    EXPECT_EQ(MF->Analysis.RadioBCkClk->pos(), QPoint((PW - 222) / 2 - 60, P - 76 - 19));
    EXPECT_EQ(MF->Analysis.RadioBCkTmp->pos(), QPoint((PW - 222) / 2 + 13, P - 76 - 19));
  }
}

// A window larger than its minimum: each chart takes the page's width less
// its column's room, and the column keeps to the right edge; the channel
// panels stand below the page control.
TEST_F(WindowEvents, ChartsAndTheirColumnsKeepTheirRoomAtAnySize) {
  start();
  MF->show();  // the pages take their sizes
  for (QSize size : {QSize(1600, 1000), QSize(kMinFormWidth, kMinFormHeight), QSize(1920, 1080)}) {
    SCOPED_TRACE(size.width());
    MF->resize(size);
    QApplication::processEvents();
    ASSERT_EQ(MF->size(), size);
    const int P = size.height() - 148, PW = size.width() - 16;
    const QWidget* page = MF->PageControl->currentWidget();
    struct Column {
      plat::GroupBox* chart;
      QSize chartSize;
      int left;
      std::vector<QWidget*> controls;
    };
    const Column columns[] = {
        {MF->Charts.GroupBChrtRw, QSize(PW - 276, P - 75), PW - 272, {MF->Charts.GroupBChrtRwSt, MF->Charts.GroupBHstRwF, MF->Charts.GroupBChrtRwMn}},
        {MF->Analysis.GroupBChrtCk, QSize(PW - 222, P - 76), PW - 218,
         {MF->Analysis.GroupBChrtAnSt, MF->Analysis.GroupBHstCkF, MF->Analysis.GrpBCkSt, MF->Analysis.GroupBoxDpyCk}},
    };
    for (const Column& c : columns) {
      EXPECT_EQ(c.chart->pos(), QPoint(0, 0));
      EXPECT_EQ(c.chart->size(), c.chartSize);
      for (QWidget* w : c.controls) {
        EXPECT_EQ(w->x(), c.left) << qPrintable(w->objectName());
        EXPECT_GT(w->x(), c.chart->x() + c.chart->width()) << qPrintable(w->objectName());
        EXPECT_LE(w->x() + w->width(), page->width()) << qPrintable(w->objectName());
      }
    }
    // The chart's image and right axis strip stay inside the chart.
    EXPECT_LE(MF->Charts.ImgChrtRwRAx->x() + MF->Charts.ImgChrtRwRAx->width(), MF->Charts.GroupBChrtRw->width());
    EXPECT_LE(MF->Analysis.ImgChrtCkRAx->x() + MF->Analysis.ImgChrtCkRAx->width(), MF->Analysis.GroupBChrtCk->width());
    const int pageBottom = MF->PageControl->y() + MF->PageControl->height();
    for (auto* panel : MF->GroupBxCtrlCh) {
      EXPECT_GT(panel->y(), pageBottom);
      EXPECT_LE(panel->y() + panel->height(), MF->centralWidget()->height());
    }
  }
}

TEST_F(WindowEvents, CloseQueryAsksInOrder) {
  start();
  // Nothing running: no question.
  EXPECT_TRUE(FormCloseQuery());
  EXPECT_TRUE(dialogs.messages.empty());
  // Tables in use and a PC-run group: only the PC-run question, and No keeps the window.
  TblWrk = 1;
  PcRun[7] = 1;
  dialogs.answers = {plat::MsgResult::No};
  EXPECT_FALSE(FormCloseQuery());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, MsgTxt[382]);
  EXPECT_EQ(dialogs.messages[0].caption, QStringLiteral("WARNING!"));
  EXPECT_EQ(dialogs.messages[0].buttons, plat::MsgButtons::YesNo);
  EXPECT_EQ(dialogs.messages[0].icon, plat::MsgIcon::Warning);
  // Tables alone ask their own question; Yes closes.
  PcRun = {};
  dialogs.answers = {plat::MsgResult::Yes};
  EXPECT_TRUE(FormCloseQuery());
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[1].text, MsgTxt[364]);
  // A refused close keeps the window and everything in it.
  TblWrk = 0;
  PcRun[0] = 1;
  dialogs.answers = {plat::MsgResult::No};
  MF->show();
  EXPECT_FALSE(MF->close());
  EXPECT_TRUE(MF->isVisible());
  PcRun = {};
}

TEST_F(WindowEvents, CloseReleasesPortsAndKeepsThePositionWhenAsked) {
  fakes::PtyPeer peer;
  ASSERT_TRUE(peer.isOpen());
  plat::SerialPort::setPathResolver([&](int k) { return k == 1 ? peer.slavePath() : std::string("/nonexistent/port"); });
  start([] {
    MF->Settings.ComboBoxDTp->setItemIndex(3);
    MF->Settings.ComboBoxComNCh[4]->setItemIndex(1);
  });
  ASSERT_TRUE(CmPort[4].isOpen());
  MF->move(140, 120);
  WndTop = WndLeft = 100;
  MF->Settings.CheckBoxSvMFPstn->setCheckedState(false);
  FormClose();
  EXPECT_EQ(WndTop, 100);  // not asked to keep it
  EXPECT_FALSE(CmPort[4].isOpen());
  MF->Settings.CheckBoxSvMFPstn->setCheckedState(true);
  FormClose();
  EXPECT_EQ(WndLeft, MF->x());
  EXPECT_EQ(WndTop, MF->y());
  plat::SerialPort::setPathResolver({});
}

// The scheduled save fails (a folder stands where Settings.bi1 goes) and its
// message 272, a real box with its own event loop, is open when the user
// closes the window. Qt drops the window system's close while the box
// blocks the window; the close is carried out once the box is answered
// (its own save fails again, the same trouble, and says nothing more),
// never while the box is open.
TEST_F(WindowEvents, ACloseAskedWhileTheSaveFailureIsShownIsCarriedOutAfterIt) {
  start();
  MF->show();
  QApplication::processEvents();
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("Settings.bi1")));
  fakes::OpenBoxes boxes(&dialogs);
  bool shownWhileOpen = false;
  boxes.whileOpen = [&](QMessageBox&, int index) {
    if (index != 0) return;
    plat::closeAskedByWindowSystem(MF);  // the title bar's close button
    QApplication::processEvents();
    shownWhileOpen = MF->isVisible();
  };
  SvSttngsCnt = 1;  // the countdown's last second: the next tick of TmrSvSttngs saves
  EXPECT_TRUE(fakes::waitUntil([] { return !MF->isVisible(); }, 20000));
  EXPECT_TRUE(shownWhileOpen);
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_EQ(boxes.texts[0], MsgTxt[272]);  // the scheduled save; the close's own is the same trouble
}

// The multimeter's and the supply's ports, opened by the reference tick in
// service mode, close with the window.
TEST_F(WindowEvents, CloseReleasesTheReferencePorts) {
  fakes::PtyPeer dmm, ps;
  ASSERT_TRUE(dmm.isOpen() && ps.isOpen());
  plat::SerialPort::setPathResolver([&](int k) { return k == 2 ? dmm.slavePath() : k == 3 ? ps.slavePath() : std::string("/nonexistent/port"); });
  start();
  MF->Settings.ComboB_DM3068CmNm->setItemIndex(1);
  MF->Settings.ComboB_M8812CmNm->setItemIndex(2);
  MF->Settings.CheckB_DM3068->setCheckedState(true);
  MF->Settings.CheckB_M8812->setCheckedState(true);
  SrvcMd = 1;
  formTimers::RSTmrTimer();
  ASSERT_EQ(DmmPortState(), RefPortState::Open);
  ASSERT_EQ(PsPortState(), RefPortState::Open);
  FormClose();
  EXPECT_EQ(DmmPortState(), RefPortState::Closed);
  EXPECT_EQ(PsPortState(), RefPortState::Closed);
  SrvcMd = 0;
  plat::SerialPort::setPathResolver({});
}

// The close with a block's journal record under way (a slow disk) waits for
// it, for the lines to be written and for every file to be synced: what the
// writers had written is in the files on the disk when the program ends, so
// a power cut right after the close loses none of it, acknowledged or about
// to be. The disk keeps only what was synced (SyncedOnlyDisk); without
// root's rights or mkfs.ext4 the test skips and says why.
TEST_F(WindowEvents, TheCloseWaitsForTheWorkUnderWay) {
  const StorageOffThread offThread;
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  start([] { MF->Settings.ComboBoxDTp->setItemIndex(5); });  // QVMB12
  runtest::StartRawFile(0, disk.file(QStringLiteral("cell1.txt")));
  ASSERT_TRUE(CommitsEnded());
  plat::setSyncDelay(500);
  {
    AnlzRecBlkNm = 1;
    const RecordBlockAck ack(1);
    SvSmplRecT(0, 1, 3, 25, 1, 3.5, 0, 1, 10);
  }
  ASSERT_TRUE(resultStorageBusy());
  FormClose();
  plat::setSyncDelay(0);
  EXPECT_FALSE(resultStorageBusy());
  ASSERT_TRUE(disk.cutPower()) << disk.whyNot().toStdString();
  QFile live(RwFlPth[0]), cut(disk.afterCut(RwFlPth[0]));
  ASSERT_TRUE(live.open(QIODevice::ReadOnly));
  ASSERT_TRUE(cut.open(QIODevice::ReadOnly));
  const QByteArray written = live.readAll();
  EXPECT_TRUE(written.contains("      1  4CCC")) << "no record line written";
  EXPECT_EQ(cut.readAll(), written);
}

// From the close on nothing ticks. The program's own timers run here: the
// service tick turns the service mode on, the reference tick opens the
// multimeter's and the supply's ports. After the close has closed them no
// tick opens them again, and a request still waiting (a voltage with the
// output on, asked just before the close) never goes out.
TEST_F(WindowEvents, AfterTheCloseNoTickOpensAPortOrSendsACommand) {
  fakes::FakeDm3068 dmm;
  fakes::FakeM8812 ps;
  ASSERT_TRUE(dmm.isOpen() && ps.isOpen());
  plat::SerialPort::setPathResolver([&](int k) { return k == 2 ? dmm.path() : k == 3 ? ps.path() : std::string("/nonexistent/port"); });
  start();
  MF->Settings.ComboB_DM3068CmNm->setItemIndex(1);
  MF->Settings.ComboB_M8812CmNm->setItemIndex(2);
  MF->Settings.CheckB_DM3068->setCheckedState(true);
  MF->Settings.CheckB_M8812->setCheckedState(true);
  MF->Settings.EditPASSWORD->setText(QStringLiteral("8270"));
  ASSERT_TRUE(fakes::waitUntil([] { return DmmPortState() == RefPortState::Open && PsPortState() == RefPortState::Open; }));
  ASSERT_TRUE(dmm.waitCommands(1));  // its 1000 V range
  PsVClick(16);  // "60V", just before the close
  ASSERT_TRUE(MF->close());
  EXPECT_EQ(DmmPortState(), RefPortState::Closed);
  EXPECT_EQ(PsPortState(), RefPortState::Closed);
  // Two reference ticks' time: a tick would open the ports again and send
  // the voltage.
  EXPECT_FALSE(fakes::waitUntil([&] { return DmmPortState() != RefPortState::Closed || PsPortState() != RefPortState::Closed || !ps.received().isEmpty(); },
                                2500));
  EXPECT_TRUE(ps.commands().isEmpty());
  plat::SerialPort::setPathResolver({});
}

TEST_F(WindowEvents, FirstActivationMovesTheWindowOnce) {
  start();
  WndLeft = 37;
  WndTop = 41;
  FormActivate();
  EXPECT_EQ(MF->pos(), QPoint(37, 41));
  EXPECT_EQ(FrmActvtd, 0);
  MF->move(300, 200);
  FormActivate();
  EXPECT_EQ(MF->pos(), QPoint(300, 200));
}

// The stored size of a session that ended maximised, where the window first
// opens (before its first activation moves it): on the screen as a whole.
TEST_F(WindowEvents, TheStoredMaximisedSizeOpensOnTheScreen) {
  QSize maximised;
  start([&maximised] {
    maximised = MF->screen()->availableGeometry().size() - QSize(2, 25);
    MF->resize(maximised);  // as the settings load sets it
  });
  const QRect area = MF->screen()->availableGeometry();
  EXPECT_EQ(MF->size(), maximised);
  EXPECT_TRUE(area.contains(MF->frameGeometry())) << ::testing::PrintToString(MF->frameGeometry());
  MF->show();
  QApplication::processEvents();
  EXPECT_TRUE(area.contains(MF->geometry()));
}

// The first activation puts the window where the settings say, but never
// partly off the screen's available area: it moves in, and it is made
// smaller only where it is larger than the area. A session that ended
// maximised stored the maximised size, which at the stored position 100, 100
// reached past the right and bottom edges.
TEST_F(WindowEvents, FirstActivationKeepsTheWholeWindowOnTheScreen) {
  start();
  MF->show();
  QApplication::processEvents();
  const QRect area = MF->screen()->availableGeometry();
  const QSize frame = MF->frameGeometry().size() - MF->size();  // what the frame adds
  ASSERT_GE(area.width(), kMinFormWidth + 300 + frame.width());
  ASSERT_GE(area.height(), kMinFormHeight + 200 + frame.height());
  const QSize maximised = area.size() - frame;
  const QSize larger(1600, 1000);
  const QPoint corner = area.topLeft();
  struct Case {
    const char* what;
    QSize size;
    QPoint stored;
    QRect want;  // the frame's geometry afterwards
  } cases[] = {
      {"fits where stored", QSize(kMinFormWidth, kMinFormHeight), corner + QPoint(37, 41),
       QRect(corner + QPoint(37, 41), QSize(kMinFormWidth, kMinFormHeight) + frame)},
      {"maximised size", maximised, corner + QPoint(100, 100), area},
      {"larger than the area", area.size() + QSize(40, 30), corner + QPoint(100, 100), area},
      {"only wider than the area", QSize(area.width() + 100, kMinFormHeight + 50), corner + QPoint(100, 100),
       QRect(corner + QPoint(0, 100), QSize(area.width(), kMinFormHeight + 50 + frame.height()))},
      {"past the right and bottom edges", larger, area.bottomRight() - QPoint(900, 600),
       QRect(area.topLeft() + QPoint(area.width(), area.height()) - QPoint(larger.width(), larger.height()) -
                 QPoint(frame.width(), frame.height()),
             larger + frame)},
      {"above and left of the area", QSize(kMinFormWidth, kMinFormHeight), corner - QPoint(50, 20),
       QRect(corner, QSize(kMinFormWidth, kMinFormHeight) + frame)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MF->resize(c.size);
    WndLeft = c.stored.x();
    WndTop = c.stored.y();
    FrmActvtd = 1;
    FormActivate();
    QApplication::processEvents();
    EXPECT_EQ(MF->frameGeometry(), c.want);
    EXPECT_TRUE(area.contains(MF->frameGeometry()));
    EXPECT_EQ(FrmActvtd, 0);
    // The stored position itself is kept: only the window moved.
    EXPECT_EQ(QPoint(WndLeft, WndTop), c.stored);
  }
}

TEST_F(WindowEvents, ChoosingEachModelAppliesItAndClearsThePacketNumbering) {
  fakes::PtyPeer peer;
  ASSERT_TRUE(peer.isOpen());
  plat::SerialPort::setPathResolver([&](int k) { return k == 1 ? peer.slavePath() : std::string("/nonexistent/port"); });
  start([] { MF->Settings.ComboBoxComNCh[0]->setItemIndex(1); });
  const QString titles[8] = {
      QStringLiteral("Vx316 ANALYZER OF CHEMICAL CURRENT SOURCES QVMA1"),
      QStringLiteral("Vx316 ANALYZER OF CHEMICAL CURRENT SOURCES QVMA2"),
      QStringLiteral("Vx316 ANALYZER OF CHEMICAL CURRENT SOURCES QVMA8"),
      QStringLiteral("Vx316 ANALYZER(S) OF CHEMICAL CURRENT SOURCES QVMM"),
      QStringLiteral("Vx316 ANALYZER OF CHEMICAL CURRENT SOURCES QVMB2"),
      QStringLiteral("Vx316 ANALYZER OF CHEMICAL CURRENT SOURCES QVMB12"),
      QStringLiteral("Vx316 ANALYZER(S) OF CHEMICAL CURRENT SOURCES QVMH1"),
      QStringLiteral("Vx316 ANALYZER(S) OF CHEMICAL CURRENT SOURCES QVMH2"),
  };
  for (int item : {3, 0, 6, 1, 7, 2, 4, 5, 3}) {
    SCOPED_TRACE(item);
    DvcClkPrv = 99;
    AnlzKpPktNm = 5;
    InstrLstPktNm.fill(7);
    KpPktNm.fill(3);
    MF->Settings.EditPASSWORD->setText(QStringLiteral("secret"));
    MF->Settings.ComboBoxDTp->setItemIndex(item);
    ComboBoxDTpChange();
    EXPECT_EQ(DvcTp, DvcTpOfItem(item));
    EXPECT_EQ(DvcClkPrv, 0u);
    EXPECT_EQ(AnlzKpPktNm, 0);
    EXPECT_EQ(InstrLstPktNm, PerChannel<uint32_t>{});
    EXPECT_EQ(KpPktNm, PerChannel<uint16_t>{});
    EXPECT_TRUE(MF->Settings.EditPASSWORD->text().isEmpty());
    EXPECT_TRUE(MF->Settings.RadioB_ClVrfHnd->checked());
    EXPECT_EQ(CmPort[0].isOpen(), item == 3);  // only QVMM opens its ports
    // "Channel mode" at once where channels can run in parallel, as at start
    // (not QVMA1, not QVMM), with no channel clicked.
    EXPECT_EQ(MF->Tasks.GroupBox_ChSch->visible(), item != 0 && item != 3);
    EXPECT_TRUE(MF->Tasks.GrpBChSlct->visible());
    RfrshChPnls();
    EXPECT_EQ(MF->windowTitle(), titles[item]);
  }
  // The list's choice is what the title follows only once it is applied.
  MF->Settings.ComboBoxDTp->setItemIndex(0);
  RfrshChPnls();
  EXPECT_EQ(MF->windowTitle(), titles[3]);
  plat::SerialPort::setPathResolver({});
}
