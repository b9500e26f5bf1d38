// Four independent instruments (QVMH2, each on a link of its own, each
// channel a test of its own), the fourth channel's result files in a folder
// on a small file system of their own. That file system fills right before
// the channel's new cycle: the block of the cycle's first record is
// acknowledged (its journal record is durable) and its new RAW file cannot
// be made. The program is killed and starts again with the file system still
// full: the journal holds lines the fourth channel's files lack and the
// repair cannot be written, so that channel waits, its blocks answered and
// not acknowledged. The three others go on, every block of theirs
// acknowledged, for as long as the journal is written round several times
// (thousands of blocks, far faster than a block a second: what fills the
// journal is the records, not the time). Room is made then, late, also
// after a power cut while the channel waited (the working folder on a disk
// that keeps only what was synced): the waiting channel's blocks are
// acknowledged within seconds, and every file ends equal, to the last
// digit, to the same run played without a fault. One message names the
// channel and its file, and none says a file could not be loaded.
//
// Needs root's rights (mounts, loop devices) and mkfs.ext4; without them the
// tests skip and say why. Loopback addresses 127.0.62.1 to 127.0.62.8.
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <memory>

#include "comm/link_state.h"
#include "crashed_run.h"
#include "fakes/fake_instrument.h"
#include "fakes/loopback_server.h"
#include "form/page_settings.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "support/small_filesystem.h"
#include "support/synced_only_disk.h"

namespace {

using namespace playedrun;

constexpr int kItemQVMH2 = 7;
constexpr int kPerStep = 50;            // 100 records a cycle
constexpr int kFull = 2 * kPerStep;     // the fourth channel's cycle 2 begins with record 100
constexpr int kWaiting = 2100;          // records the others play while it waits
constexpr int kRecords = kFull + 1 + kWaiting;
constexpr int kWaiter = 3;              // the channel whose files fill up
constexpr uint8_t kInstrIdle = 1, kInstrRunning = 10;

uint16_t be16(const QByteArray& f, int at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(f[at]) << 8 | static_cast<uint8_t>(f[at + 1]));
}

class RepairWait : public CrashedRun {
 protected:
  struct Instrument {
    std::unique_ptr<fakes::LoopbackServer> server;
    uint32_t packet = 0;
    int connections = 0;
  };

  void TearDown() override {
    CrashedRun::TearDown();
    instruments = {};
    (void)QDir::setCurrent(dir.path());  // off the test's file systems before they go
  }

  const Model& model() const override { return model_; }
  int perStep() const override { return kPerStep; }
  QString resultFolderOf(int ch) const override {
    return ch == kWaiter && !waiterFolder.isEmpty() ? waiterFolder : resultFolder();
  }

  static QString address(int i) { return QStringLiteral("127.0.62.%1").arg(i + 1); }

  // Record k of channel ch as an instrument sends it: cycles of a charge
  // and a discharge step of kPerStep records, values that differ from
  // record to record.
  static fakes::Rec16 record(int ch, int k) {
    const Played p{k, kPerStep};
    fakes::Rec16 r;
    r.cycle = p.cycle();
    r.step = p.step();
    r.mode = p.step() == 3 ? 10 : 13;
    r.iNeg = p.step() != 3;
    r.timeMant = static_cast<uint32_t>(100 * p.inStep());
    r.uMant = static_cast<uint16_t>(3000 + k % 4000 + ch);
    r.iMant = static_cast<uint16_t>(1000 + k % 3000);
    r.t = static_cast<int16_t>(2500 + k % 100);
    r.esr = static_cast<uint16_t>(100 + k % 500);
    return r;
  }
  // Instrument i's status frame, with record k of its channel in block k + 1
  // when it has one (k >= 0).
  QByteArray status(int i, int k) {
    fakes::InstrStatus s;
    s.model = kQVMH2;
    s.packet = ++instruments[static_cast<size_t>(i)].packet;
    const bool runs = std::find(running.begin(), running.end(), i) != running.end();
    s.state = runs ? kInstrRunning : kInstrIdle;
    if (k >= 0) {
      s.memPnts = 1;
      s.block = static_cast<uint16_t>(k + 1);
      s.recs.push_back(record(i, k));
    }
    return s.tcp();
  }
  // Sends instrument i's frame and waits for the PC's answer: the block the
  // answer acknowledges.
  uint16_t exchangeWith(int i, const QByteArray& frame) {
    fakes::LoopbackServer& server = *instruments[static_cast<size_t>(i)].server;
    server.clearReceived();
    EXPECT_TRUE(server.send(frame));
    if (!waitUntil([&] { return server.received().size() >= 512; })) {
      ADD_FAILURE() << "instrument " << i + 1 << " got no answer";
      return 0;
    }
    return be16(server.received(), 10);
  }

  void beginRun() override {
    for (int i = 0; i < 4; ++i) {
      instruments[static_cast<size_t>(i)].server = std::make_unique<fakes::LoopbackServer>(address(i));
      ASSERT_TRUE(instruments[static_cast<size_t>(i)].server->isListening());
    }
    running.clear();
    start();
    MF->Settings.ComboBoxDTp->setItemIndex(kItemQVMH2);
    ApplyDvcTp(0);
    SetLngTxts();
    for (int i = 0; i < 4; ++i) {
      MF->Settings.EdtIPD[static_cast<size_t>(i)]->setText(address(i));
      MF->Settings.ChckBxAutoD[static_cast<size_t>(i)]->setCheckedState(true);
    }
    awaitLink();
    if (HasFatalFailure()) return;
    for (int ch : model().channels) {
      startChannel(ch);
      if (HasFatalFailure()) return;
    }
  }
  // Every instrument's link is (back) up and its first status answered.
  void awaitLink() override {
    for (int i = 0; i < 4; ++i) {
      Instrument& in = instruments[static_cast<size_t>(i)];
      ASSERT_TRUE(waitUntil([&] { return in.server->connectionCount() > in.connections && in.server->hasClient(); }))
          << "instrument " << i + 1 << " never linked";
      in.connections = in.server->connectionCount();
      exchangeWith(i, status(i, -1));
    }
  }
  void deviceRuns(int ch) override {
    running.push_back(ch);
    exchangeWith(ch, status(ch, -1));
  }
  void endRun() override {
    if (form) form->close();
    form.reset();
    for (Instrument& in : instruments) in.server.reset();
  }

  // Each of the instruments sends its block k (a waiting one: its block
  // `held`, as a device sends the block it keeps) until the others' are
  // all acknowledged; false when one of them never is.
  bool playRound(int k, const std::vector<int>& playing, int waiter = -1, int held = -1) {
    std::vector<int> left = playing;
    QElapsedTimer sending;
    sending.start();
    while (!left.empty() && sending.elapsed() < 10000) {
      for (auto it = left.begin(); it != left.end();) {
        const uint16_t acked = exchangeWith(*it, status(*it, k));
        it = acked == static_cast<uint16_t>(k + 1) ? left.erase(it) : it + 1;
      }
      if (waiter >= 0 && exchangeWith(waiter, status(waiter, held)) == static_cast<uint16_t>(held + 1))
        waiterAcknowledged = true;
      if (::testing::Test::HasFailure()) return false;
    }
    for (int i : left) ADD_FAILURE() << "block " << k + 1 << " of instrument " << i + 1 << " never acknowledged";
    return left.empty();
  }
  void play(int k) override { (void)playRound(k, model().channels); }
  void deliver(int k) override {
    for (int ch : model().channels) exchangeWith(ch, status(ch, k));
  }

  // Result files of every channel by name, from both folders.
  std::map<QString, QStringList> allResultFiles() {
    std::map<QString, QStringList> files = resultFiles();
    if (!waiterFolder.isEmpty()) {
      const QString was = waiterFolder;
      waiterFolder.clear();
      ScopedCurrent in(was);
      for (auto& [name, lines] : resultFiles()) files[name] = lines;
      waiterFolder = was;
    }
    return files;
  }
  struct ScopedCurrent {
    explicit ScopedCurrent(const QString& path) : was(QDir::currentPath()) { (void)QDir::setCurrent(path); }
    ~ScopedCurrent() { (void)QDir::setCurrent(was); }
    QString was;
  };

  // The messages shown so far that say a result file could not be loaded.
  std::vector<QString> loadFailures() const {
    std::vector<QString> shown = dialogs.texts();
    std::erase_if(shown, [](const QString& t) { return !t.startsWith(MsgTxt[269]) && !t.startsWith(MsgTxt[270]); });
    return shown;
  }
  // The messages shown so far that name a waiting repair.
  std::vector<QString> repairMessages(const QString& file) const {
    std::vector<QString> shown = dialogs.texts();
    std::erase_if(shown, [&](const QString& t) { return !t.contains(file); });
    return shown;
  }

  // The run up to the fourth channel's new cycle, its files' folder filled
  // right before it; killed with its next block taken. The RAW file the
  // fourth channel's cycle 2 needs (not made).
  QString runUntilItsFolderIsFull(SmallFilesystem& small) {
    waiterFolder = small.path();
    beginRun();
    if (HasFatalFailure()) return {};
    for (int k = 0; k < kFull && !HasFatalFailure(); ++k) play(k);
    EXPECT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
    EXPECT_TRUE(small.fill(0));
    play(kFull);  // acknowledged: its journal record holds its lines
    const QString cycleTwo = RwFlPth[kWaiter];
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(cycleTwo) || resultLinesHeld(kWaiter); }));
    deliver(kFull + 1);  // taken, not acknowledged
    EXPECT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
    crash();
    return cycleTwo;
  }

  // The others play records from..to - 1 while the waiting channel's
  // instrument sends its held block: none of its blocks is acknowledged.
  void othersPlay(int from, int to) {
    const std::vector<int> others{0, 1, 2};
    for (int k = from; k < to && !HasFailure(); ++k) {
      if (!playRound(k, others, kWaiter, kFull + 1)) return;
      ASSERT_FALSE(waiterAcknowledged) << "a block of the waiting channel acknowledged before there was room";
    }
  }

  // Room is made: the waiting channel's blocks are acknowledged within
  // seconds, and every channel plays to the run's end.
  void roomMade(SmallFilesystem& small) {
    small.release();
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(playRound(kFull + 1, {kWaiter})) << "no block acknowledged after room was made";
    RecordProperty("first acknowledgement after room was made, ms", static_cast<int>(since.elapsed()));
    for (int k = kFull + 2; k < kRecords && !HasFatalFailure(); ++k) {
      std::vector<int> playing{kWaiter};
      if (k >= kRecords - 5) playing = model().channels;  // the others' last records
      ASSERT_TRUE(playRound(k, playing));
    }
  }

  Model model_{kItemQVMH2, kQVMH2, {0, 1, 2, 3}, ""};
  std::array<Instrument, 4> instruments;
  QString waiterFolder;
  bool waiterAcknowledged = false;
};

TEST_F(RepairWait, TheOthersGoOnAndRoomMadeLateLetsTheWaitingChannelGoOn) {
  SmallFilesystem small(1024 * 1024);
  if (!small.available()) GTEST_SKIP() << small.whyNot().toStdString();
  QElapsedTimer s;
  s.start();
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  ASSERT_FALSE(straight.empty());
  std::printf("straight run in %lld ms\n", static_cast<long long>(s.elapsed()));

  const QString cycleTwo = runUntilItsFolderIsFull(small);
  if (HasFailure()) return;
  dialogs.messages.clear();
  QElapsedTimer t;
  t.start();
  startWithTakeUpUnderWay();
  awaitLink();
  if (HasFatalFailure()) return;
  othersPlay(kFull + 1, kRecords - 5);
  if (HasFailure()) return;
  std::printf("others played in %lld ms\n", static_cast<long long>(t.elapsed()));
  EXPECT_EQ(repairMessages(cycleTwo).size(), 1u);
  roomMade(small);
  std::printf("to the end in %lld ms\n", static_cast<long long>(t.elapsed()));
  if (HasFatalFailure()) return;
  endRun();
  EXPECT_TRUE(loadFailures().empty()) << loadFailures().front().toStdString();
  expectSameResults(straight, allResultFiles());
}

}  // namespace
