// A message box raised on a link's read path or by a tick stays open while
// the links keep answering and the ticks keep running: the boxes are the
// program's real ones (a nested event loop), not the recorder's.
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <memory>

#include "comm/link_state.h"
#include "comm/serial_ports.h"
#include "fakes/fake_analyzer.h"
#include "fakes/fake_serial_instrument.h"
#include "fakes/open_boxes.h"
#include "lang/msg_table.h"
#include "platform/serial_port.h"
#include "run/pc_run_state.h"
#include "run/result_state.h"
#include "run/writer_state.h"
#include "settings/settings.h"
#include "startup_fixture.h"
#include "support/commits_ended.h"
#include "support/small_filesystem.h"

// The analyzer case listens on 127.0.0.111, port 5003.

namespace {

using fakes::waitUntil;

constexpr int kItemQVMM = 3, kItemQVMB12 = 5, kItemQVMH2 = 7;

class OpenBox : public StartupTest {
 protected:
  void TearDown() override {
    plat::SerialPort::setPathResolver({});
    StartupTest::TearDown();
    QDir::setCurrent(dir.path());
    memory.reset();
  }
  // The working folder on a file system in memory, where one can be had:
  // the syncs of the journal and the settings that a test makes on the
  // window's thread (its storage inline) then wait for no disk, however
  // busy the machine's disk is. Elsewhere the folder stays on the disk.
  void workInMemory() {
    memory = std::make_unique<SmallFilesystem>(32 << 20);
    if (memory->available()) QDir::setCurrent(memory->path());
  }
  void useModel(int item) {
    MF->Settings.ComboBoxDTp->setItemIndex(item);
    ApplyDvcTp(0);
    // The RAW chart rebuilds after records only while its page is shown: a
    // rebuild's time on a loaded machine is no part of what is measured here.
    MF->PageControl->setCurrentIndex(TMF::kPgSettings);
  }
  // Channel ch writes the RAW file of the cycle to a device that is always full.
  void rawFileOnAFullDisk(int ch, int cycle) {
    const QString path = dir.file(QStringLiteral("full-0000000%1.txt").arg(cycle));
    ASSERT_EQ(::symlink("/dev/full", QFile::encodeName(path).constData()), 0);
    ClearWriterChannel(ch);
    RwSvOn[ch] = 1;
    RwFlPth[ch] = path;
  }
  // The write failure of channel 1 is among the boxes shown (the RAW file
  // could not be prepared, opened or written).
  bool writeFailureShown(const fakes::OpenBoxes& boxes) const {
    for (const QString& t : boxes.texts)
      for (int slot : {313, 288, 291})
        if (t.startsWith(MsgTxt[slot].left(20))) return true;
    return false;
  }
  // Runs `exchange` ten times while the first box is open, keeping how long
  // each answer took; an exchange sends one frame and returns whether its
  // answer came within the time it is given. The box stays open all along:
  // it is answered only once this returns.
  void whileFirstBoxOpen(fakes::OpenBoxes& boxes, const std::function<bool(int waitMs)>& exchange) {
    boxes.whileOpen = [this, exchange](QMessageBox&, int index) {
      if (index != 0) return;
      for (int k = 0; k < 10; ++k) {
        QElapsedTimer clock;
        clock.start();
        if (!exchange(fakes::kStalledMs)) break;
        answerMs.push_back(clock.elapsed());
      }
      checkedWhileOpen = true;
    };
  }
  // Every one of the ten frames was answered while the box was open (a link
  // the box stopped is answered only once it closes; how fast is the
  // benchmarks' to say).
  ::testing::AssertionResult allServed() const {
    std::string times;
    for (qint64 t : answerMs) times += std::to_string(t) + " ";
    if (answerMs.size() != 10) return ::testing::AssertionFailure() << answerMs.size() << " of 10 answered (ms): " << times;
    return ::testing::AssertionSuccess();
  }

  std::vector<qint64> answerMs;
  bool checkedWhileOpen = false;
  std::unique_ptr<SmallFilesystem> memory;
};

TEST_F(OpenBox, TheAnalyzerIsAnsweredWhileAWriteFailureOfItsReadPathIsShown) {
  // The record's write fails on the link's read path (the storage inline),
  // so its box is raised there; the settings' save that follows the new
  // cycle runs on the window's thread too, while the box is open.
  workInMemory();
  start();
  useModel(kItemQVMB12);
  fakes::FakeAnalyzer analyzer(QStringLiteral("127.0.0.111"));
  ASSERT_TRUE(analyzer.isListening());
  MF->Settings.Edit_QVM_IP->setText(QStringLiteral("127.0.0.111"));
  MF->Settings.BQVMConnect->click();
  ASSERT_TRUE(waitUntil([&] { return analyzer.hasClient(); }));
  uint64_t clock = 100;
  auto status = [&] {
    fakes::StatusB s;
    s.model = kQVMB12;
    s.clock = ++clock;
    s.chState.fill(1);
    return s.encode();
  };
  ASSERT_TRUE(analyzer.send(status()));
  ASSERT_TRUE(waitUntil([&] { return analyzer.answerCount() == 1; }));
  // The device reports its state while the test waits for the box, as a
  // device does: a link silent for 2.5 s counts as lost.
  analyzer.keepLinkUp(status);
  rawFileOnAFullDisk(0, 1);

  fakes::OpenBoxes boxes(&dialogs);
  whileFirstBoxOpen(boxes, [&](int waitMs) {
    const int before = analyzer.answerCount();
    return analyzer.send(status()) && waitUntil([&] { return analyzer.answerCount() > before; }, waitMs);
  });
  // A record of channel 1: kept by the first copy of its block, written by the repeat.
  fakes::RecB r;
  r.ch = 0;
  r.cycle = 1;
  r.step = 3;
  r.time = 100;
  r.u = 1000000;
  ASSERT_TRUE(analyzer.send(fakes::recordBlockB(kQVMB12, 1, 41, {r})));
  ASSERT_TRUE(analyzer.send(fakes::recordBlockB(kQVMB12, 2, 41, {r})));
  ASSERT_TRUE(waitUntil([&] { return checkedWhileOpen; }));
  EXPECT_TRUE(writeFailureShown(boxes)) << boxes.texts.join(u'|').toStdString();
  EXPECT_TRUE(allServed());
  EXPECT_EQ(AnlzLnk, 1);
  EXPECT_EQ(analyzer.connectionCount(), 1);
}

TEST_F(OpenBox, ASerialInstrumentIsServedWhileAWriteFailureOfItsTickIsShown) {
  // Each frame's record begins a cycle of its own: a file made and the
  // settings saved, with their syncs. They run on the storage workers, as in
  // the program, so an answer's time tells served from stalled, not how
  // fast a shared disk syncs.
  const StorageOffThread offThread;
  fakes::FakeSerialInstrument device;
  ASSERT_TRUE(device.isOpen());
  plat::SerialPort::setPathResolver([&](int k) { return k == 5 ? device.path() : std::string("/nonexistent/port"); });
  start();
  useModel(kItemQVMM);
  MF->Settings.ComboBoxComNCh[0]->setItemIndex(5);
  emit MF->Settings.ComboBoxComNCh[0]->activated(5);
  ASSERT_TRUE(CmPort[0].isOpen());
  rawFileOnAFullDisk(0, 1);

  fakes::OpenBoxes boxes(&dialogs);
  uint32_t packet = 1;
  // A frame is served once the place has decoded it and the port has
  // written its next frame. The fake keeps taking in what the port writes,
  // so the line never fills.
  auto takeIn = [&] { (void)device.waitFrames(1 << 30, 2); };
  whileFirstBoxOpen(boxes, [&](int waitMs) {
    ++packet;
    const uint64_t written = CmPort[0].framesWritten();
    if (!device.send(fakes::serialStatusWithRecord(packet))) return false;
    const auto answered = [&] {
      takeIn();
      return InstrLstPktNm[0] == packet && CmPort[0].framesWritten() > written;
    };
    return waitUntil(answered, waitMs);
  });
  // The box comes once the write has failed; its ten exchanges take up to
  // the stall bound each. The instrument sends its block again until it is
  // acknowledged, as at each poll: the first copy is left to it while the
  // channel's empty buffer has its file looked at on a worker.
  QElapsedTimer waited;
  waited.start();
  while (!checkedWhileOpen && waited.elapsed() < 10000 + 10 * fakes::kStalledMs) {
    ASSERT_TRUE(device.send(fakes::serialStatusWithRecord(packet)));
    (void)waitUntil([&] { return checkedWhileOpen; }, fakes::kServedMs);
  }
  ASSERT_TRUE(checkedWhileOpen);
  EXPECT_TRUE(writeFailureShown(boxes)) << boxes.texts.join(u'|').toStdString();
  EXPECT_TRUE(allServed());
  EXPECT_TRUE(CmPort[0].isOpen());
  // No file or settings write is left under way on the workers (a save that
  // waits for the line the full disk holds goes with the window).
  EXPECT_TRUE(CommitsEnded());
  EXPECT_TRUE(waitUntil([] { return !settingsSaveUnderWay(); }));
}

TEST_F(OpenBox, TheRefreshAndThePcRunTickGoOnWhileTheirBoxesAreShown) {
  start();
  useModel(kItemQVMH2);
  int refreshes = 0, pcRunTicks = 0;
  const plat::Handler refresh = MF->TimerRdr->onTimer, pcRunTick = MF->PllTmr->onTimer;
  MF->TimerRdr->onTimer = [&] {
    refresh();
    if (++refreshes == 2) plat::showMessage(QStringLiteral("from the refresh"));
  };
  MF->PllTmr->onTimer = [&] {
    // As if a frame could already report the code in force, so the follow
    // window counts on every tick.
    pcRunCodeDue[0] = RmtMd[0];
    pcRunTick();
    ++pcRunTicks;
  };
  // Group 1 runs on the PC without its instrument linked: the first tick
  // halts it, and the halt's record meets a full disk.
  rawFileOnAFullDisk(0, 0);  // the group has not counted a cycle yet
  PcRun[0] = 1;

  fakes::OpenBoxes boxes(&dialogs);
  int refreshesWhileOpen = 0, ticksWhileOpen = 0, followCountWhileOpen = 0;
  boxes.whileOpen = [&](QMessageBox&, int) {
    const int r0 = refreshes, t0 = pcRunTicks, f0 = RunMsmCnt[0];
    waitUntil([&] { return refreshes >= r0 + 3 && pcRunTicks >= t0 + 30; });
    refreshesWhileOpen = std::max(refreshesWhileOpen, refreshes - r0);
    ticksWhileOpen = std::max(ticksWhileOpen, pcRunTicks - t0);
    followCountWhileOpen = std::max(followCountWhileOpen, RunMsmCnt[0] - f0);
  };
  ASSERT_TRUE(waitUntil([&] { return boxes.texts.size() >= 2; }));
  EXPECT_TRUE(boxes.texts.contains(QStringLiteral("from the refresh")));
  EXPECT_TRUE(writeFailureShown(boxes)) << boxes.texts.join(u'|').toStdString();
  EXPECT_GE(refreshesWhileOpen, 3);
  EXPECT_GE(ticksWhileOpen, 30);
  EXPECT_GE(followCountWhileOpen, 20);  // the group's tick really ran, not only the counter
  MF->TimerRdr->onTimer = refresh;
  MF->PllTmr->onTimer = pcRunTick;
}

}  // namespace
