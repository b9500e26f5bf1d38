// An instrument that keeps its records until a block holding them is
// acknowledged, over TCP (QVMH1) and over a serial port (QVMM): every status
// frame's area holds the records it keeps (up to sixteen) under the number
// of its block out, so a block sent again after a while, or after the link
// dropped and came back, may hold records more than its first copies did.
// The number a poll carries tells the instrument it may drop the records
// its last status frame held: a block is answered with its number only
// once the records of that very frame are durable in the journal.
//  - Grown: the block's first copy taken and its record durable, then the
//    instrument sends the block again holding a record more.
//  - DroppedAndBack: the link dropped and back (TCP: the instrument drops
//    it and the watchdog links again; serial: the port hung up and chosen
//    again) before the block's first copy and again while that copy's
//    record waits for its sync; on the link come back the block holds the
//    record the instrument kept meanwhile.
// The journal lies on the tests' held file system over a disk that keeps
// only what was synced (SyncedOnlyDisk), the result file on that disk; the
// grown copy's record is held in its sync when the power is cut, and the
// program starts again on what the disk kept while the instrument goes on.
//  - LostInTheHangUp (serial): the block's first copy taken and its record
//    durable; the grown copy is lost as the line hangs up, and the port,
//    chosen again, polls before the instrument's next frame comes.
// Each record the instrument was told acknowledged is in the file once, in
// order. The instrument remembers what it last sent until it sends again,
// over a link come back too.
//
// Needs root's rights (loop devices, mounts, FUSE) and mkfs.ext4; without
// them the tests skip and say why. Loopback addresses 127.0.61.1 and
// 127.0.61.2; the serial cases on pseudo-terminals.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <memory>

#include "comm/instrument_link.h"
#include "fakes/fake_instrument.h"
#include "run/journal/block_journal.h"
#include "run/result_files.h"
#include "run/restart/writer_resume.h"
#include "run/results/result_output.h"
#include "run/time_format.h"
#include "serial_fixture.h"
#include "settings/settings_state.h"
#include "support/commits_ended.h"
#include "support/held_filesystem.h"
#include "support/run_start.h"
#include "support/storage_off_thread.h"
#include "support/synced_only_disk.h"

namespace {

using namespace linktest;
using fakes::waitUntil;

enum class Link { Tcp, Serial };
enum class Moment { Grown, DroppedAndBack, LostInTheHangUp };

struct Case {
  const char* name;
  Link link;
  Moment moment;
  const char* address;  // TCP only
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr int kCh = 2;     // instrument D3
constexpr int kPort = 5;   // on COM5 in the serial cases
constexpr int kRecords = 8;
constexpr int kAt = 4;     // the record whose block meets the moment

// The cycle, row and time columns of record k's RAW line.
std::string HeadOf(int k) { return (QStringLiteral("      1  4CCC") + FmtTm(0, k)).toStdString(); }

uint16_t Be16(const QByteArray& f, int at) { return static_cast<uint16_t>(At(f, at) << 8 | At(f, at + 1)); }

class InstrumentBlockAgain : public serialtest::SerialFixture, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    SerialFixture::SetUp();
    RecWriters = {SvSmplRec, SvSmplRecT};
    disk = std::make_unique<SyncedOnlyDisk>(QString(), SyncedOnlyDisk::Journal::With, 48 * 1024 * 1024);
    if (!disk->available()) GTEST_SKIP() << disk->whyNot().toStdString();
    held = std::make_unique<HeldFilesystem>(disk->path());
    if (!held->available()) GTEST_SKIP() << held->whyNot().toStdString();
    WrkDir = held->path();  // the journal where the test holds its syncs
  }
  void TearDown() override {
    if (held) held->release();
    (void)awaitResultStorage(10000);
    WrkDir.clear();
    tcp.reset();
    SerialFixture::TearDown();
  }

  bool overTcp() const { return GetParam().link == Link::Tcp; }

  void connect() {
    if (overTcp()) {
      ApplyModel(kQVMH1);
      const QString address = QString::fromLatin1(GetParam().address);
      tcp = std::make_unique<fakes::FakeInstrument>(address);
      ASSERT_TRUE(tcp->isListening());
      S().EdtIPD[kCh]->setText(address);
      S().ChckBxAutoD[kCh]->setCheckedState(true);  // linked by itself, and again after a loss
      ASSERT_TRUE(waitUntil([&] { return tcp->hasClient(); }));
      connections = tcp->connectionCount();
    } else {
      serial = &Plug(kPort);
      Choose(kCh, kPort);
      ASSERT_TRUE(CmPort[kCh].isOpen());
      polls = 0;
    }
  }

  // What a start of the channel leaves: its RAW file on the disk with its
  // header, and the run's identity.
  void startChannel() {
    ClearWriterChannel(kCh);
    StpMd[kCh][3] = 1;
    RwSvOn[kCh] = 1;
    RwFlPth[kCh] = disk->file(QStringLiteral("cell3.txt"));
    RwFlNmSt(kCh);
    ASSERT_TRUE(RunFilesStarted(static_cast<uint8_t>(kCh), false, true, QDateTime(QDate(2026, 12, 18), QTime(9, 0))));
    RunId[kCh] = newRunId();
    rawPath = RwFlPth[kCh];
    runId = RunId[kCh];
  }

  // The instrument's memory: records next + 1 .. made are kept, under the
  // block out `number`; `sent`: the records its last status frame held.
  int next = 0;
  int made = 0;
  int sent = 0;
  uint16_t number = 1;
  uint32_t packet = 0;

  static fakes::Rec16 record(int k) {
    fakes::Rec16 r;
    r.cycle = 1;
    r.step = 3;
    r.mode = 10;
    r.timeMant = static_cast<uint32_t>(100 * k);  // k seconds into the step
    r.uMant = static_cast<uint16_t>(3500 + k);
    r.iMant = 1000;
    r.t = 2500;
    return r;
  }
  QByteArray statusFrame() {
    fakes::InstrStatus s;
    s.model = kQVMH1;  // the serial form sends its own type byte
    s.packet = ++packet;
    s.state = 10;  // running
    s.memPnts = static_cast<uint32_t>(made - next);
    const int upTo = std::min(made, next + 16);
    s.block = number;
    for (int k = next + 1; k <= upTo; ++k) s.recs.push_back(record(k));
    sent = upTo - next;
    return overTcp() ? s.tcp() : s.serialForm();
  }
  // The poll that answers the last status frame: its block's number drops
  // the records that frame held.
  void takeAnswer(const QByteArray& poll) {
    if (Be16(poll, 10) != number || sent == 0) return;
    next += sent;
    sent = 0;
    ++number;
  }
  // One status frame and the poll that answers it (the serial tick that
  // takes the frame in and polls).
  void sendStatus() {
    const QByteArray frame = statusFrame();
    if (overTcp()) {
      const int before = tcp->frameCount();
      ASSERT_TRUE(tcp->send(frame));
      ASSERT_TRUE(waitUntil([&] { return tcp->frameCount() > before; }));
      takeAnswer(tcp->frames().back());
    } else {
      ASSERT_TRUE(Deliver(*serial, kCh, frame));
      CmTmrTimer();
      ASSERT_TRUE(serial->waitFrames(++polls));
      takeAnswer(serial->frames().back());
    }
  }
  // A serial tick that finds no frame of the instrument polls it all the
  // same.
  void pollOnly() {
    CmTmrTimer();
    ASSERT_TRUE(serial->waitFrames(++polls));
    takeAnswer(serial->frames().back());
  }
  // The instrument sends its block until it keeps no record.
  void sendUntilKeptNone() {
    QElapsedTimer sending;
    sending.start();
    while (next < made && sending.elapsed() < fakes::kStalledMs && !HasFatalFailure()) {
      sendStatus();
      if (next < made) {
        ASSERT_TRUE(CommitsEnded());
      }
    }
    ASSERT_EQ(next, made) << "records kept unacknowledged";
  }
  void recordAndSend() {
    ++made;
    sendUntilKeptNone();
  }

  // The link drops and comes back: over TCP the instrument drops it, the
  // watchdog finds it silent and links again; a serial port hangs up, is
  // closed, and the person chooses it again (the instrument plugged back).
  void dropAndBack() {
    if (overTcp()) {
      tcp->dropClient();
      Ticks(25);
      ASSERT_EQ(InstrCnnctd[kCh], 0);
      Ticks(10);
      ASSERT_TRUE(waitUntil([&] { return tcp->connectionCount() > connections && tcp->hasClient(); }));
      connections = tcp->connectionCount();
    } else {
      serial->hangUp();
      ASSERT_TRUE(waitUntil([] {
        CmTmrTimer();
        return !CmPort[kCh].isOpen();
      }));
      serial = &Plug(kPort);
      Choose(kCh, kPort);
      ASSERT_TRUE(CmPort[kCh].isOpen());
      polls = 0;
    }
  }

  // The instrument sends its block once more while the journal's syncs are
  // held: the frame's record waits in its sync.
  void sendHeld() {
    held->holdSyncs();
    sendStatus();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(held->waitForHeld(1, std::chrono::milliseconds(fakes::kStalledMs)));
  }

  // The power is cut while the record waits in its sync, and the program
  // starts again on what the disk kept (its link state as at a start); the
  // instrument goes on.
  void cutAndStartAgain() {
    ResetResultState();
    ResetWriterState();
    ASSERT_TRUE(disk->cutPowerAndRestart()) << disk->whyNot().toStdString();
    held.reset();
    WrkDir = disk->path();
    ResetResultState();
    ResetWriterState();
    ResetLinkState();
    RwFlPth[kCh] = rawPath;
    RwSvOn[kCh] = 1;
    RunId[kCh] = runId;
    ASSERT_TRUE(RunFolderTakenUp());
    ASSERT_EQ(writerResume[kCh], 0) << "the journal was not taken";
    plat::Memo* memo = form->Results.MemoRw[kCh];
    ASSERT_TRUE(memo->loadFromFile(rawPath, 1 << 30));
    (void)memo->lineCount();
  }

  // The heads of the RAW file's record lines.
  std::vector<std::string> fileHeads() const {
    std::vector<std::string> heads;
    QFile f(rawPath);
    if (!f.open(QIODevice::ReadOnly)) return {"<unreadable>"};
    for (const QByteArray& line : f.readAll().split('\n'))
      if (line.startsWith("      1")) heads.push_back(QString::fromLatin1(line.left(22)).toStdString());
    return heads;
  }

  StorageOffThread offThread;  // the journal and the file written as the program does
  std::unique_ptr<SyncedOnlyDisk> disk;
  std::unique_ptr<HeldFilesystem> held;
  std::unique_ptr<fakes::FakeInstrument> tcp;
  fakes::FakeSerialInstrument* serial = nullptr;
  int connections = 0;
  int polls = 0;
  QString rawPath;
  uint64_t runId = 0;
};

TEST_P(InstrumentBlockAgain, EveryAcknowledgedRecordIsInTheFileOnce) {
  const Moment moment = GetParam().moment;
  connect();
  if (HasFatalFailure()) return;
  startChannel();
  if (HasFatalFailure()) return;
  while (made < kAt - 1 && !HasFatalFailure()) recordAndSend();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(CommitsEnded());
  // The block of record kAt: its first copy taken (on a link come back),
  // its answer gone out before its record is durable.
  ++made;
  if (moment == Moment::DroppedAndBack) {
    dropAndBack();
    if (HasFatalFailure()) return;
    sendHeld();
    if (HasFatalFailure()) return;
    dropAndBack();
    if (HasFatalFailure()) return;
    held->release();
  } else {
    sendStatus();
  }
  if (HasFatalFailure()) return;
  ASSERT_LT(next, made) << "acknowledged before its record was durable";
  ASSERT_TRUE(CommitsEnded());
  // The instrument has kept a record more meanwhile: its block holds both.
  ++made;
  if (moment == Moment::LostInTheHangUp) {
    (void)statusFrame();  // sent as the line hangs up
    dropAndBack();
    if (HasFatalFailure()) return;
    pollOnly();
  } else {
    // That copy's record waits in its sync when the power is cut.
    sendHeld();
    if (HasFatalFailure()) return;
    cutAndStartAgain();
  }
  if (HasFatalFailure()) return;
  sendUntilKeptNone();
  while (made < kRecords && !HasFatalFailure()) recordAndSend();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(CommitsEnded());
  std::vector<std::string> expected;
  for (int k = 1; k <= kRecords; ++k) expected.push_back(HeadOf(k));
  EXPECT_EQ(fileHeads(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, InstrumentBlockAgain,
    ::testing::Values(Case{"TcpGrown", Link::Tcp, Moment::Grown, "127.0.61.1"},
                      Case{"TcpDroppedAndBack", Link::Tcp, Moment::DroppedAndBack, "127.0.61.2"},
                      Case{"SerialGrown", Link::Serial, Moment::Grown, ""},
                      Case{"SerialDroppedAndBack", Link::Serial, Moment::DroppedAndBack, ""},
                      Case{"SerialLostInTheHangUp", Link::Serial, Moment::LostInTheHangUp, ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
