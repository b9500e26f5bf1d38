// Four independent instruments (QVMH2, each on a link of its own, each
// channel a test of its own), the fourth channel's result files in a folder
// on a small file system of their own. That file system fills right before
// the channel's new cycle: the block of the cycle's first record is
// acknowledged (its journal record is durable) and its new RAW file cannot
// be made. The program is killed and starts again with the file system still
// full: the journal holds lines the fourth channel's files lack and the
// repair cannot be written, so that channel's lines wait. Every instrument
// goes on, the fourth too, every block acknowledged (the journal keeps the
// waiting lines, so no instrument's memory fills), for as long as the
// journal is written round several times (thousands of blocks, far faster
// than a block a second: what fills the journal is the records, not the
// time). Room is made then, late, also after a power cut while the channel
// waited (the working folder on a disk that keeps only what was synced):
// the waiting lines go into their files, and every file ends equal, to the
// last digit, to the same run played without a fault. One message names the
// channel and its file, and none says a file could not be loaded. The same
// holds when the folder fills while the run goes on, with no restart: the
// waiting lines are carried on in the journal as it is written round; and
// when the folder takes every write and says it has no room only at the
// sync (a share, a thin volume, a user-space file system), whether or not
// the power is cut while it waits; and on QVMH1 instruments when its failed
// syncs also drop what they had not written (a share's lost write-back).
//
// Needs root's rights (mounts, loop devices) and mkfs.ext4; without them the
// tests skip and say why. Loopback addresses 127.0.62.1 to 127.0.62.4.
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "comm/link_state.h"
#include "crashed_run.h"
#include "fakes/fake_instrument.h"
#include "fakes/loopback_server.h"
#include "form/page_settings.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "full_folder.h"
#include "support/listed_files.h"
#include "support/small_filesystem.h"
#include "support/synced_only_disk.h"

namespace {

using namespace playedrun;

constexpr int kItemQVMH1 = 6, kItemQVMH2 = 7;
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
    // When the test or the keep-up last sent it a frame, and the keep-up
    // frame whose answer is still to come: where that answer lands in what
    // the server received, on the connection it was sent on.
    QElapsedTimer lastSent;
    std::optional<qsizetype> keptAt;
    int keptOn = 0;
  };

  void TearDown() override {
    keepUp.reset();
    CrashedRun::TearDown();
    instruments = {};
    (void)QDir::setCurrent(dir.path());  // off the test's file systems before they go
  }

  // Every instrument keeps its link up while the test sends it nothing, as
  // an instrument does, which reports its state several times a second: a
  // test that waits for the program's storage (a start's journal record, a
  // sync, a take-up: seconds on a loaded machine) would otherwise leave the
  // links silent past the 2.5 s after which the program counts an
  // instrument as gone and drops its link. Once a link has had no frame for
  // kServedMs and every frame sent on it is answered, a status frame with
  // no block goes; its answer is taken out of what the test reads. Not
  // between a block delivered to be killed on and the kill: the answer
  // would acknowledge the block the kill is to leave unacknowledged.
  void keepLinksUp() {
    keepingUp = true;
    if (keepUp) return;
    keepUp = std::make_unique<QTimer>();
    QObject::connect(keepUp.get(), &QTimer::timeout, [this] {
      for (int i = 0; i < 4; ++i) {
        Instrument& in = instruments[static_cast<size_t>(i)];
        if (!in.server || takeKeptAnswer(in)) continue;
        fakes::LoopbackServer& server = *in.server;
        if (exchanging || !keepingUp || !server.hasClient() || server.received().size() % 512 != 0) continue;
        if (in.lastSent.isValid() && in.lastSent.elapsed() < fakes::kServedMs) continue;
        const qsizetype at = server.received().size();
        in.lastSent.restart();
        if (!server.send(status(i, -1))) continue;
        in.keptAt = at;
        in.keptOn = server.connectionCount();
      }
    });
    keepUp->start(100);
  }
  // The answer to the instrument's keep-up frame taken out once it is in
  // (none comes once its connection went): true while it is still awaited.
  static bool takeKeptAnswer(Instrument& in) {
    if (!in.keptAt) return false;
    fakes::LoopbackServer& server = *in.server;
    if (server.connectionCount() != in.keptOn || !server.hasClient()) {
      in.keptAt.reset();
      return false;
    }
    if (server.received().size() < *in.keptAt + 512) return true;
    server.dropReceived(*in.keptAt, 512);
    in.keptAt.reset();
    return false;
  }
  // The test sends instrument i a frame of its own: the keep-up's answer
  // still on its way is in and taken out first (what the test reads is
  // the answer to its own frame alone).
  void aboutToSend(int i) {
    Instrument& in = instruments[static_cast<size_t>(i)];
    (void)waitUntil([&in] { return !takeKeptAnswer(in); }, fakes::kStalledMs);
    in.lastSent.restart();
  }
  // The test exchanges frames: no keep-up goes meanwhile.
  struct Exchanging {
    explicit Exchanging(bool& on) : flag(on) { flag = true; }
    ~Exchanging() { flag = false; }
    bool& flag;
  };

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
    s.model = model_.model;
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
    const Exchanging now(exchanging);
    fakes::LoopbackServer& server = *instruments[static_cast<size_t>(i)].server;
    aboutToSend(i);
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
      // A new instrument on the address: its connections count from none.
      instruments[static_cast<size_t>(i)] = Instrument{};
      instruments[static_cast<size_t>(i)].server = std::make_unique<fakes::LoopbackServer>(address(i));
      ASSERT_TRUE(instruments[static_cast<size_t>(i)].server->isListening());
    }
    running.clear();
    keepLinksUp();
    start();
    MF->Settings.ComboBoxDTp->setItemIndex(model_.modelItem);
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
    keepingUp = true;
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

  // Every instrument of `who` sends the block it keeps (its next record,
  // until one is acknowledged; none once its records up to `upTo` are
  // acknowledged), all at once, and the PC answers each: the instruments
  // whose block was acknowledged.
  std::vector<int> sendRound(const std::vector<int>& who) {
    const Exchanging now(exchanging);
    for (int i : who) {
      fakes::LoopbackServer& server = *instruments[static_cast<size_t>(i)].server;
      aboutToSend(i);
      server.clearReceived();
      const int k = next[static_cast<size_t>(i)];
      EXPECT_TRUE(server.send(status(i, k < upTo ? k : -1))) << "instrument " << i + 1;
    }
    const bool answered = waitUntil([&] {
      return std::all_of(who.begin(), who.end(),
                         [&](int i) { return instruments[static_cast<size_t>(i)].server->received().size() >= 512; });
    });
    if (!answered) ADD_FAILURE() << "an instrument got no answer";
    std::vector<int> acknowledged;
    for (int i : who) {
      const QByteArray& answer = instruments[static_cast<size_t>(i)].server->received();
      const int k = next[static_cast<size_t>(i)];
      if (k >= upTo || answer.size() < 512 || be16(answer, 10) != static_cast<uint16_t>(k + 1)) continue;
      ++next[static_cast<size_t>(i)];
      acknowledged.push_back(i);
    }
    return acknowledged;
  }
  // The instruments of `playing` send their blocks until each has one more
  // acknowledged, within a bound that tells served from stalled (the
  // others of `who` send theirs meanwhile); false, with a failure, when
  // one never has.
  bool playNext(const std::vector<int>& playing, const std::vector<int>& who) {
    std::vector<int> left = playing;
    QElapsedTimer sending;
    sending.start();
    while (!left.empty() && sending.elapsed() < 10000 && !::testing::Test::HasFailure())
      for (int i : sendRound(who)) std::erase(left, i);
    for (int i : left)
      ADD_FAILURE() << "block " << next[static_cast<size_t>(i)] + 1 << " of instrument " << i + 1 << " never acknowledged";
    return left.empty();
  }
  void play(int k) override {
    for (int ch : model().channels) next[static_cast<size_t>(ch)] = k;
    (void)playNext(model().channels, model().channels);
  }
  void deliver(int k) override {
    keepingUp = false;  // until the program starts again after its kill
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
  // While the channel waits, each of its files is named at most once (a
  // start names every file it finds waiting once), and none is said to be
  // changed from outside: its storage's own failures are no such change.
  void expectEachFileNamedOnce() {
    plat::showQueuedMessages();
    const std::vector<QString> shown = dialogs.texts();
    const auto all = [&shown] {
      std::string text;
      for (const QString& t : shown) text += t.toStdString() + "\n--\n";
      return text;
    };
    for (auto it = ::resultFiles.cbegin(); it != ::resultFiles.cend(); ++it) {
      if (it->ch != kWaiter) continue;
      const QString& path = it.key();
      EXPECT_LE(std::count_if(shown.begin(), shown.end(), [&path](const QString& t) { return listsFile(t, 0, path); }), 1)
          << path.toStdString() << " named more than once:\n" << all();
    }
    EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), saysMended)) << all();
  }

  // The messages shown so far that name a waiting repair.
  std::vector<QString> repairMessages(const QString& file) const {
    std::vector<QString> shown = dialogs.texts();
    std::erase_if(shown, [&](const QString& t) { return !listsFile(t, 0, file); });
    return shown;
  }

  // The run up to the fourth channel's new cycle, its files' folder filled
  // right before it: killed with its next block taken, or going on (the
  // cycle's lines wait in memory, the channel's next block is not
  // acknowledged). The RAW file the fourth channel's cycle 2 needs (not
  // made).
  QString runUntilItsFolderIsFull(FullFolder& folder, bool killed = true) {
    waiterFolder = folder.path();
    beginRun();
    if (HasFatalFailure()) return {};
    for (int k = 0; k < kFull && !HasFatalFailure(); ++k) play(k);
    EXPECT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
    if (says != FullFolder::Says::AtTheWrite) {
      // Every file durable first; its failure shows at the next sync of the
      // files, made every second from now on.
      EXPECT_TRUE(awaitResultStorage(kStorageWaitMs));
      setResultSyncBound(1000);
    }
    EXPECT_TRUE(folder.fill());
    play(kFull);  // acknowledged: its journal record holds its lines
    const QString cycleTwo = RwFlPth[kWaiter];
    EXPECT_TRUE(waitUntil([&] { return (killed && !QFileInfo::exists(cycleTwo)) || resultLinesHeld(kWaiter); }));
    if (killed) {
      deliver(kFull + 1);  // taken, not acknowledged
      EXPECT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
      crash();
    } else {
      dialogs.messages.clear();
    }
    next.fill(kFull + 1);
    return cycleTwo;
  }
  // The program starts (again) in the working folder, the fourth channel's
  // folder still full: the messages from then on.
  void startWithItsFolderFull() {
    dialogs.messages.clear();
    startWithTakeUpUnderWay();
    awaitLink();
  }
  // Room is made once the others have sent their blocks up to the run's
  // last few; then the run ends and every file is as the straight run's.
  // With `repairNamed` (the wait began at a start), one message named the
  // waiting repair and its file.
  void roomMadeAndTheRunEnded(FullFolder& folder, const QString& cycleTwo, const std::map<QString, QStringList>& straight,
                              bool repairNamed = true) {
    if (repairNamed) {
      EXPECT_EQ(repairMessages(cycleTwo).size(), 1u);
    }
    roomMade(folder);
    if (HasFatalFailure()) return;
    endRun();
    EXPECT_TRUE(loadFailures().empty()) << loadFailures().front().toStdString();
    expectSameResults(straight, allResultFiles());
  }

  // Every instrument plays its records up to `to`, the one whose lines wait
  // too: every block is acknowledged, the waiting channel's as the others'.
  void allPlay(int to) {
    const std::vector<int> all{0, 1, 2, kWaiter};
    upTo = to;
    for (;;) {
      std::vector<int> behind;
      for (int i : all)
        if (next[static_cast<size_t>(i)] < to) behind.push_back(i);
      if (behind.empty() || !playNext(behind, all)) break;
    }
    ASSERT_TRUE(resultLinesHeld(kWaiter)) << "the waiting channel's lines went to a full folder";
    upTo = kRecords;
  }

  // Room is made: the waiting lines are in their files within seconds, and
  // each channel plays to the run's end.
  void roomMade(FullFolder& folder) {
    folder.release();
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(waitUntil([] { return !resultLinesHeld(kWaiter); }, 60000)) << "the waiting lines never went to their files";
    RecordProperty("the waiting lines in their files after room was made, ms", static_cast<int>(since.elapsed()));
    ASSERT_TRUE(playNext(model().channels, model().channels)) << "a channel waits after room was made";
    for (;;) {
      std::vector<int> left = model().channels;
      std::erase_if(left, [this](int i) { return next[static_cast<size_t>(i)] >= kRecords; });
      if (left.empty()) break;
      ASSERT_TRUE(playNext(left, left));
    }
  }

  std::map<QString, QStringList> straightInMemory();
  void waitsForRoom(bool fillsWhileRunning, bool powerCut);

  // How the waiting channel's folder says it is full.
  FullFolder::Says says = FullFolder::Says::AtTheWrite;

  Model model_{kItemQVMH2, kQVMH2, {0, 1, 2, 3}, ""};
  std::array<Instrument, 4> instruments;
  std::unique_ptr<QTimer> keepUp;
  bool exchanging = false, keepingUp = true;
  std::array<int, 4> next{};  // the block each instrument keeps: its next record
  int upTo = kRecords;        // the records the instruments send
  QString waiterFolder;
};

// The run played straight through, on a file system in memory of its own
// (its syncs cost nothing: the comparison needs only its files).
std::map<QString, QStringList> RepairWait::straightInMemory() {
  SmallFilesystem folder(64 * 1024 * 1024);
  if (!folder.available()) {
    ADD_FAILURE() << folder.whyNot().toStdString();
    return {};
  }
  ScopedCurrent in(folder.path());
  beginRun();
  if (HasFatalFailure()) return {};
  for (int k = 0; k < kRecords && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return {};
  endRun();
  return resultFiles();
}

// The others go on while the fourth channel waits, and room is made late,
// every file then as the straight run's. The wait begins at a restart with
// the folder still full, or while the run goes on with no restart (its
// lines wait in memory after the failed write, and are carried on in the
// journal as it is written round). Half way through the wait, either the
// journal is cut short from outside and made anew (the lines that wait go
// on in the new one), or, with `powerCut`, the power is cut (the working
// folder on a disk that keeps only what was synced) and the program starts
// again on the disk as the cut left it, the folder still full: only that
// channel's lines wait, every instrument acknowledged throughout, nothing
// lost.
void RepairWait::waitsForRoom(bool fillsWhileRunning, bool powerCut) {
  FullFolder small(says);
  if (!small.available()) GTEST_SKIP() << small.whyNot().toStdString();
  std::unique_ptr<SmallFilesystem> memory;
  std::unique_ptr<SyncedOnlyDisk> disk;
  QString work;
  if (powerCut) {
    disk = std::make_unique<SyncedOnlyDisk>(QString(), SyncedOnlyDisk::Journal::With, 64 * 1024 * 1024);
    if (!disk->available()) GTEST_SKIP() << disk->whyNot().toStdString();
    work = disk->path();
  } else {
    memory = std::make_unique<SmallFilesystem>(64 * 1024 * 1024);
    work = memory->path();
  }
  const std::map<QString, QStringList> straight = straightInMemory();
  if (HasFailure()) return;
  ASSERT_FALSE(straight.empty());

  ASSERT_TRUE(QDir::setCurrent(work));
  const QString cycleTwo = runUntilItsFolderIsFull(small, !fillsWhileRunning);
  if (HasFailure()) return;
  if (!fillsWhileRunning) startWithItsFolderFull();
  if (HasFatalFailure()) return;
  allPlay(kFull + 1 + kWaiting / 2);
  if (HasFailure()) return;
  if (powerCut) {
    ASSERT_TRUE(disk->cutPowerAndRestart()) << disk->whyNot().toStdString();
    crash();
    ASSERT_TRUE(small.cutPower());
    ASSERT_TRUE(QDir::setCurrent(work));
    startWithItsFolderFull();
    if (HasFatalFailure()) return;
  } else if (fillsWhileRunning) {
    ASSERT_TRUE(QFile::resize(work + QStringLiteral("/Blocks.jrn"), 0));
  }
  allPlay(kRecords - 5);
  if (HasFailure()) return;
  expectEachFileNamedOnce();
  // A start with the folder full named the waiting repair.
  roomMadeAndTheRunEnded(small, cycleTwo, straight, powerCut || !fillsWhileRunning);
  setResultSyncBound(0);
}

TEST_F(RepairWait, TheOthersGoOnAndRoomMadeLateLetsTheWaitingChannelGoOn) { waitsForRoom(false, false); }

TEST_F(RepairWait, AFolderFillingWhileTheRunGoesOnStopsOnlyItsChannel) { waitsForRoom(true, false); }

TEST_F(RepairWait, RoomMadeLateAfterAPowerCutWhileItWaitedLosesNothing) { waitsForRoom(false, true); }

TEST_F(RepairWait, APowerCutWhileAFullFoldersLinesWaitInMemoryLosesNothing) { waitsForRoom(true, true); }

// The folder takes every write and says it has no room only at the sync,
// while the run goes on: its lines since its last good sync wait (carried
// in the journal) with those that follow, every instrument acknowledged
// throughout; with a power cut while it waits too (what its
// failed syncs never made durable is gone then).
class RepairWaitAtTheSync : public RepairWait {
 protected:
  void SetUp() override {
    RepairWait::SetUp();
    says = FullFolder::Says::AtTheSync;
  }
};

TEST_F(RepairWaitAtTheSync, OnlyItsChannelWaitsAndRoomMadeLateLosesNothing) { waitsForRoom(true, false); }

TEST_F(RepairWaitAtTheSync, APowerCutWhileItWaitsLosesNothing) { waitsForRoom(true, true); }

// The same on QVMH1 instruments, the folder a share (or a thin volume)
// whose failed sync drops what it had not written: each failed sync takes
// the waiting channel's files back to what their last good sync left. That
// loss is the program's own: only that instrument waits, the others are
// acknowledged throughout (the journal carries the waiting lines and lets
// go of the rest), each of its files is named at most once and none is said
// to be put back, cut or deleted; every file is exact once room is made,
// also after a power cut while it waits.
class RepairWaitLosing : public RepairWait {
 protected:
  void SetUp() override {
    RepairWait::SetUp();
    says = FullFolder::Says::AtTheSyncLosing;
    model_ = Model{kItemQVMH1, kQVMH1, {0, 1, 2, 3}, ""};
  }
};

TEST_F(RepairWaitLosing, OnlyItsChannelWaitsAndNoBoxBlamesAChangeFromOutside) { waitsForRoom(true, false); }

TEST_F(RepairWaitLosing, APowerCutWhileItWaitsLosesNothing) { waitsForRoom(true, true); }

}  // namespace
