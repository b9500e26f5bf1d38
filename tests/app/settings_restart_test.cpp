// The settings across a restart of the whole start-up, in one working folder.
#include <gtest/gtest.h>

#include "app/form_handlers.h"
#include "app/window_events.h"
#include "comm/links.h"
#include "comm/serial_ports.h"
#include "core/file_limits.h"
#include "core/device_models.h"
#include "fakes/loopback_server.h"
#include "fakes/pty_peer.h"
#include "form/page_tables.h"
#include "lang/msg_table.h"
#include "platform/client_socket.h"
#include "platform/serial_port.h"
#include "platform/text_file.h"
#include "run/table_state.h"
#include "settings/settings_lines.h"
#include "startup_fixture.h"

namespace {

// Changes lines of both settings files.
void editStoredLines(const std::vector<std::pair<int, QString>>& edits) {
  // Both files get the same edits, so the next start sees them whichever of the two it reads.
  for (const char* name : {"Settings.bi1", "Settings.bi2"}) {
    QStringList lines;
    ASSERT_TRUE(plat::loadLines(QString::fromLatin1(name), lines, kSettingsFileMaxBytes));
    // The edits index lines by zero-based position, so a shorter file would be read past its end.
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(lines.size(), kSttngsLines);
    for (const auto& [line, text] : edits) lines[line] = text;
    ASSERT_TRUE(plat::saveLinesAtomic(QString::fromLatin1(name), lines));
  }
}

}  // namespace

TEST_F(StartupTest, ClosedWindowComesBackWithModelLanguageAndProgramRow) {
  start();
  form->show();
  MF->Settings.ComboBLng->setItemIndex(1);
  ComboBLngChange();
  MF->Settings.ComboBoxDTp->setItemIndex(5);
  ComboBoxDTpChange();
  MF->Tasks.StpRow[3].StpRowMd->setItemIndex(8);
  MF->Tasks.StpRow[3].StpRowV1->setText(QStringLiteral("10"));
  // Closing goes the way a user's close does, and the window is then destroyed, so what the second
  // start shows can only come from the files or from globals that it sets again.
  EXPECT_TRUE(form->close());
  form.reset();
  ASSERT_TRUE(QFile::exists(QStringLiteral("Settings.bi1")));

  start();
  form->show();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(MF->Settings.ComboBoxDTp->itemIndex(), 5);
  EXPECT_EQ(DvcTp, kQVMB12);
  EXPECT_EQ(MF->Settings.ComboBLng->itemIndex(), 1);
  // The combo box alone could show the right index over the wrong texts, so one entry of the
  // message table is checked as well.
  EXPECT_TRUE(MsgTxt[272].startsWith(QStringLiteral("  Не удалось"))) << MsgTxt[272].toStdString();
  EXPECT_EQ(MF->Tasks.StpRow[3].StpRowMd->itemIndex(), 8);
  EXPECT_EQ(MF->Tasks.StpRow[3].StpRowV1->text(), QStringLiteral("10"));
}

TEST_F(StartupTest, StoredAutoConnectBoxesOpenTheirLinksDuringTheLoad) {
  fakes::LoopbackServer analyzer(QStringLiteral("127.0.0.40"));
  fakes::LoopbackServer instrument(QStringLiteral("127.0.0.41"));
  ASSERT_TRUE(analyzer.isListening()) << analyzer.errorString().toStdString();
  ASSERT_TRUE(instrument.isListening()) << instrument.errorString().toStdString();
  start();
  SvSttngs();
  // The window is gone before the files are edited, so it cannot save its own values over the
  // edits.
  form.reset();
  // The stored addresses with their boxes checked, under a model without TCP instruments.
  editStoredLines({{7335, QStringLiteral("127.0.0.41")}, {7347, QStringLiteral("1")}, {7357, QStringLiteral("127.0.0.40")}, {7359, QStringLiteral("1")}});
  // Starts as false so that the test fails if the callback is never called during the load.
  bool openDuringLoad = false;
  start([&] { openDuringLoad = ClntScktQvm()->isOpen() && ClntScktD(2)->isOpen(); });
  EXPECT_TRUE(openDuringLoad);
  EXPECT_TRUE(MF->Settings.CheckBoxQVMAutoConnect->checked());
  EXPECT_TRUE(MF->Settings.ChckBxAutoD[2]->checked());
  EXPECT_FALSE(MF->Settings.BQVMConnect->enabled());
  // An open socket on this side does not yet mean that the peer has taken the connection, so the
  // servers' own counts are awaited.
  EXPECT_TRUE(fakes::waitUntil([&] { return analyzer.connectionCount() > 0 && instrument.connectionCount() > 0; }));
}

TEST_F(StartupTest, StoredQvmmOpensItsPortsAfterTheLoad) {
  fakes::PtyPeer peer;
  ASSERT_TRUE(peer.isOpen());
  // Only port 5 leads to the pseudo-terminal; other numbers get a path that does not exist, so no
  // real port of the machine is opened. The resolver is static and its lambda refers to the local
  // peer, so it must be cleared before the test returns.
  plat::SerialPort::setPathResolver([&](int k) { return k == 5 ? peer.slavePath() : std::string("/nonexistent/port"); });
  start();
  MF->Settings.ComboBoxDTp->setItemIndex(3);
  MF->Settings.ComboBoxComNCh[1]->setItemIndex(5);
  SvSttngs();
  form.reset();
  // Closed again with the window, so the port found open later was opened by the second start.
  ASSERT_FALSE(CmPort[1].isOpen());
  // Starts as true, the opposite of what is expected, so a callback that never runs fails the
  // test.
  bool openDuringLoad = true;
  start([&] { openDuringLoad = CmPort[1].isOpen(); });
  EXPECT_FALSE(openDuringLoad);  // the model and its ports apply after the load
  EXPECT_EQ(DvcTp, kQVMM);
  EXPECT_TRUE(CmPort[1].isOpen());
  // No port was chosen for this channel, so it stays closed while channel index 1, set to item 5,
  // opens.
  EXPECT_FALSE(CmPort[0].isOpen());
  form.reset();
  plat::SerialPort::setPathResolver({});
}

TEST_F(StartupTest, TableOffsetsStartAtZeroAndAStoredOffsetLoadsAsStored) {
  start();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(MF->Tables.EditOftVlTbl[k]->text(), QStringLiteral("0")) << k;
    EXPECT_EQ(MF->Tables.EditMltVlTbl[k]->text(), QStringLiteral("1")) << k;
    EXPECT_EQ(MF->Tables.EditMltTmTbl[k]->text(), QStringLiteral("1")) << k;
  }
  // The tick carries the boxes' texts into TblRec, which is what the next line reads.
  formTimers::TimerRdrTimer();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(TblRec[k].OftVl, 0.0) << k;  // a first profile plays its file's values
  // An offset of 1 is a valid value that looks like the multipliers' starting text; it must come
  // back as 1 and not as the starting 0.
  MF->Tables.EditOftVlTbl[kTblI]->setText(QStringLiteral("1"));
  MF->Tables.EditOftVlTbl[kTblU]->setText(QStringLiteral("-0.25"));
  SvSttngs();
  form.reset();

  start();
  EXPECT_EQ(MF->Tables.EditOftVlTbl[kTblU]->text(), QStringLiteral("-0.25"));
  EXPECT_EQ(MF->Tables.EditOftVlTbl[kTblI]->text(), QStringLiteral("1"));
  // Left untouched above, so it shows that the stored offsets return to their own tables.
  EXPECT_EQ(MF->Tables.EditOftVlTbl[kTblP]->text(), QStringLiteral("0"));
}
