// A power cut in the middle of a run loses no line of a record the device
// was told is stored. The result files and the settings' folder (with the
// block journal) live on a disk that keeps only what was synced, as a disk
// does after a power cut (SyncedOnlyDisk); the fake analyzer plays record
// blocks to three channels (two steps a cycle, a new cycle's file begun
// inside a block), and after every acknowledged block the power is cut and
// the program starts again on what the disk kept: the journal brings every
// file to what the program had written to it, so every acknowledged
// record's RAW line is there once, in order, with the CLK lines before it,
// though the files themselves were not synced; and the run goes on.
//
// A disk that fails its writes (the image on a small tmpfs that is full):
// the journal cannot take the block, so it is not acknowledged and its
// copies are repeats; once the disk has room again the block is
// acknowledged, and its lines are there once.
//
// Needs root's rights (loop devices, mounts) and mkfs.ext4; without them the
// tests skip and say why. Loopback addresses 127.0.3.1 to 127.0.3.9 and
// 127.0.60.1 to 127.0.60.11.
//
// Storage that stops answering (the tests' held file system): the
// acknowledgements wait for the journal alone, never for a result file's
// own writes or syncs; and while the journal's storage does not answer, the
// device's copies of its block cost no memory.
//
// A disk whose syncs take longer than the analyzer waits before it sends a
// block again still has every frame answered at once, the copies meanwhile
// answered as repeats and the first answer after the block's record settled
// acknowledging it. The tests that read an acknowledgement or a synced file
// wait for the journal's records and the files' work first
// (tests/support/commits_ended.h).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_analyzer.h"
#include "lang/captions.h"
#include "link_fixture.h"
#include "platform/cp1251.h"
#include "platform/file_sync.h"
#include "run/result_files.h"
#include "run/results/result_headers.h"
#include "run/results/result_output.h"
#include "run/journal/block_journal.h"
#include "run/record_writer.h"
#include "run/time_format.h"
#include "run/restart/writer_resume.h"
#include "run/writer_state.h"
#include "settings/settings_state.h"
#include "support/commits_ended.h"
#include "support/fixture_files.h"
#include "support/held_filesystem.h"
#include "support/run_start.h"
#include "support/small_filesystem.h"
#include "support/synced_only_disk.h"
#include "support/thread_times.h"

namespace {

using namespace linktest;
using fakes::waitUntil;

const std::vector<int> kPlayed{0, 4, 9};  // channels 1, 5 and 10
constexpr int kPerBlock = 3;              // records of each channel in a block
// How long a block's copies may go unacknowledged before the program is
// taken as stalled (a loaded machine serves far sooner).
constexpr qint64 kStalledMs = 10000;

// Record k (from 1) of a channel: cycles of two steps of five records, so
// the fourth block holds the end of cycle 1 and the beginning of cycle 2.
struct Played {
  int k;
  uint32_t cycle() const { return 1 + static_cast<uint32_t>((k - 1) / 10); }
  uint8_t step() const { return (k - 1) % 10 < 5 ? 3 : 4; }
  int seconds() const { return (k - 1) % 5 + 1; }
  // The cycle, row and time columns of its RAW line.
  QString head() const {
    return QStringLiteral("%1%2").arg(cycle(), 7).arg(step() + 1, 3) + FmtTm(0, seconds());
  }
};

std::string HeadOfLine(const QByteArray& line) { return (line.left(10) + line.mid(13, 9)).toStdString(); }

std::string ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

uint16_t Be16(const QByteArray& f, int at) { return static_cast<uint16_t>(At(f, at) << 8 | At(f, at + 1)); }

// Random bytes written over the file's first `bytes` bytes in place, as
// another program's write leaves them: in the system's memory, not synced.
void ScribbleOver(const QString& path, int64_t bytes) {
  QByteArray noise(static_cast<qsizetype>(bytes), '\0');
  QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.write(noise) == noise.size());
}

class PowerCut : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    RecWriters = {SvSmplRec, SvSmplRecT};
  }
  void TearDown() override {
    plat::setSyncDelay(0);
    (void)awaitResultStorage(10000);
    WrkDir.clear();
    FormFixture::TearDown();
  }

  void Connect(const char* address) {
    ApplyModel(kQVMB12);
    dev = std::make_unique<fakes::FakeAnalyzer>(QString::fromLatin1(address));
    ASSERT_TRUE(dev->isListening());
    S().Edit_QVM_IP->setText(QString::fromLatin1(address));
    S().BQVMConnect->click();
    ASSERT_TRUE(waitUntil([&] { return dev->hasClient(); }));
  }

  // What a start of channel ch leaves: the first RAW file and the CLK file
  // (a line per step) on the disk, with their headers.
  void Start(int ch) {
    ClearWriterChannel(ch);
    StpMd[ch][3] = 1;
    StpMd[ch][4] = 4;
    RwSvOn[ch] = 1;
    ChResF[ch] = 1;
    ChCLK[ch] = 0;
    RwFlPth[ch] = resultFolder() + QStringLiteral("/cell%1.txt").arg(ch + 1);
    RwFlNmSt(ch);
    CkFlPth[ch] = resultFolder() + QStringLiteral("/cell%1-CLK.txt").arg(ch + 1);
    ASSERT_TRUE(RunFilesStarted(static_cast<uint8_t>(ch), true, true, QDateTime(QDate(2026, 12, 14), QTime(10, 0))));
    RunId[ch] = newRunId();
    started[static_cast<size_t>(ch)] = {RwFlPth[ch], CkFlPth[ch], RunId[ch]};
  }

  // Block n: records (n - 1) * kPerBlock + 1 .. n * kPerBlock of each channel.
  static std::vector<fakes::RecB> BlockRecords(uint16_t n) {
    std::vector<fakes::RecB> recs;
    for (int j = 1; j <= kPerBlock; ++j) {
      const Played p{(n - 1) * kPerBlock + j};
      for (int ch : kPlayed) {
        fakes::RecB r;
        r.ch = static_cast<uint8_t>(ch);
        r.cycle = p.cycle();
        r.step = p.step();
        r.mode = p.step() == 3 ? 10 : 13;
        r.time = 100u * static_cast<uint32_t>(p.seconds());
        r.u = 3600000 + 1000 * p.k + ch;
        r.i = p.step() == 3 ? 1000000 : -950000;
        r.t = static_cast<int16_t>(2500 + p.k);
        r.esr = static_cast<uint16_t>(100 + p.k);
        recs.push_back(r);
      }
    }
    return recs;
  }

  // One copy of block n, answered without the thread being held (working,
  // or waiting on the storage) for the served bound; the number its answer
  // acknowledges.
  uint16_t Send(uint16_t n) {
    const int before = dev->answerCount();
    const WindowBeat beat;
    EXPECT_TRUE(dev->send(fakes::recordBlockB(kQVMB12, ++repeat, n, BlockRecords(n))));
    EXPECT_TRUE(waitUntil([&] { return dev->answerCount() > before; }, fakes::kStalledMs)) << "block " << n;
    EXPECT_LT(beat.longestHeldMs(), fakes::kServedMs) << "block " << n << ": its answer waited";
    return Be16(dev->answers().back(), 10);
  }

  // Block n as the analyzer sends it until it is acknowledged; the number
  // the last answer acknowledges. The analyzer repeats each block with a
  // new repeat counter and the PC decodes a block from its second copy on,
  // so a block's first copy goes out twice; copies go on while its journal
  // record settles, or, after a restart, while the take-up still reads the
  // files' ends on its worker (the block waits for them), until the bound
  // that tells a stalled program from a served one.
  uint16_t Copy(uint16_t n) {
    if (n != lastBlock) (void)Send(n);
    lastBlock = n;
    uint16_t ack = Send(n);
    QElapsedTimer waited;
    waited.start();
    while (ack != n && waited.elapsed() < kStalledMs) {
      EXPECT_TRUE(CommitsEnded());
      ack = Send(n);
    }
    return ack;
  }

  // The power is cut after `acknowledgedBlocks` blocks were acknowledged, and
  // the program starts again on what the disk kept, from the settings a
  // start left (the run's first files and its identity): every result file
  // is what the program had written to it before the cut, and the RAW
  // lines of each channel's files are those of the records acknowledged so
  // far, once each, in order. The link stays: the run goes on after it.
  // `afterCut` changes the disk the cut left before the start (the
  // journal's files are then not compared).
  void CutAndRestart(int acknowledgedBlocks, const std::function<void()>& afterCut = {}) {
    SCOPED_TRACE("power cut after block " + std::to_string(acknowledgedBlocks));
    QStringList names = QDir(disk->path()).entryList(QDir::Files, QDir::Name);
    if (afterCut) names = names.filter(QRegularExpression(QStringLiteral("^(?!Blocks\\.)")));
    std::map<QString, std::string> written;
    for (const QString& name : names) written[name] = ReadAll(disk->file(name));
    ResetResultState();
    ResetWriterState();
    ASSERT_TRUE(disk->cutPowerAndRestart()) << disk->whyNot().toStdString();
    if (afterCut) afterCut();
    StartAgain(true);
    for (const QString& name : names) EXPECT_EQ(ReadAll(disk->file(name)), written[name]) << name.toStdString();
    CheckRecords(names, acknowledgedBlocks);
  }

  // The program starts again on the disk as it is, with the settings a
  // start left: the run's first files and its identity, or (`identity`
  // false) no identity, as an older build's settings name none.
  void StartAgain(bool identity, bool journalTaken = true) {
    ResetResultState();
    ResetWriterState();
    for (int ch : kPlayed) {
      const Started& was = started[static_cast<size_t>(ch)];
      RwFlPth[ch] = was.raw;
      CkFlPth[ch] = was.clk;
      RwSvOn[ch] = 1;
      RunId[ch] = identity ? was.run : 0;
    }
    ASSERT_TRUE(RunFolderTakenUp());
    for (int ch : kPlayed) {
      if (identity && journalTaken) {
        EXPECT_EQ(writerResume[ch], 0) << "channel " << ch + 1 << ": the journal was not taken";
      } else if (identity) {
        EXPECT_NE(writerResume[ch], 0) << "channel " << ch + 1 << ": the journal was taken";
      }
      for (plat::Memo* memo : {form->Results.MemoRw[ch], form->Results.MemoCk[ch]}) {
        const QString& path = memo == form->Results.MemoRw[ch] ? RwFlPth[ch] : CkFlPth[ch];
        ASSERT_TRUE(memo->loadFromFile(path, 1 << 30));
        (void)memo->lineCount();  // read whole
      }
    }
  }

  // Blocks 1 and 2 acknowledged and the files synced; then the program
  // starts again as on an older build's folder: settings that name no run
  // identity, and no journal. Block 3 comes: the channels' take-up ends
  // with it and gives them their identities, and it is left to the device
  // until a durable record holds their state; then it is acknowledged.
  void StartedAsOlderBuild(const char* address) {
    Connect(address);
    if (HasFatalFailure()) return;
    for (int ch : kPlayed) Start(ch);
    for (uint16_t n = 1; n <= 2; ++n) ASSERT_EQ(Copy(n), n);
    ASSERT_TRUE(FilesSynced());
    ASSERT_TRUE(QFile::remove(WrkDir + u'/' + QString::fromLatin1(kJournalName)));
    StartAgain(false);
    (void)Send(3);
    ASSERT_EQ(Send(3), 2) << "block 3 acknowledged before a durable record held the channels' state";
    ASSERT_EQ(SendUntilAcknowledged(3), 3);
  }

  // The settings name the identities the channels have now.
  void NoteIdentities() {
    for (int ch : kPlayed) started[static_cast<size_t>(ch)].run = RunId[ch];
  }

  // The RAW lines of each channel's files (of the given names, on the
  // disk) are those of the records acknowledged so far, once each, in order.
  void CheckRecords(const QStringList& names, int acknowledgedBlocks) {
    for (int ch : kPlayed) {
      std::vector<std::string> heads, expected;
      for (const QString& name : names) {
        if (!name.startsWith(QStringLiteral("cell%1-0").arg(ch + 1))) continue;  // its RAW files, in cycle order
        QFile f(resultFolder() + u'/' + name);
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : f.readAll().split('\n'))
          if (line.size() == 63 && line.startsWith("      ")) heads.push_back(HeadOfLine(line));  // 62 characters and CR
      }
      for (int k = 1; k <= acknowledgedBlocks * kPerBlock; ++k) expected.push_back(Played{k}.head().toStdString());
      EXPECT_EQ(heads, expected) << "channel " << ch + 1;
    }
  }

  // Block n is not acknowledged yet: the ring the settings file would keep
  // has no record of it, so a start that could not take the journal takes
  // the device's resend of them for new records.
  static void CheckSavedRings(int n) {
    for (int ch : kPlayed) {
      for (const KpBfEntry& e : ringToSave(ch).entries) {
        if (e.KpBfClk == 0) continue;  // an empty place
        const int k = (e.KpBfClk - 1) * 10 + (e.KpBfStp - 3) * 5 + static_cast<int>(e.KpBfTm);
        EXPECT_LE(k, (n - 1) * kPerBlock) << "channel " << ch + 1 << ": a record of block " << n << " in the saved ring";
      }
    }
  }

  // Where the result files go: the disk, or the held file system where a
  // test has one.
  QString resultFolder() const { return held ? held->path() : disk->path(); }

  // Copies of block n until one is acknowledged, or until the bound that
  // tells a stalled program from a served one; the number the last answer
  // acknowledges.
  uint16_t SendUntilAcknowledged(uint16_t n) {
    uint16_t ack = Send(n);
    QElapsedTimer waited;
    waited.start();
    while (ack != n && waited.elapsed() < kStalledMs && !HasFailure()) {
      QTest::qWait(50);
      ack = Send(n);
    }
    return ack;
  }

  // A disk with room for the journal, a copy and a new one; the journal
  // there, or (with `over`) on a held file system over it, whose syncs the
  // test holds; the played channels started and blocks 1 to `blocks`
  // acknowledged. The caller returns when the test was skipped or failed.
  void RunOnDisk(const char* address, uint16_t blocks, std::unique_ptr<HeldFilesystem>* over = nullptr) {
    disk = std::make_unique<SyncedOnlyDisk>(QString(), SyncedOnlyDisk::Journal::With, 48 * 1024 * 1024);
    if (!disk->available()) GTEST_SKIP() << disk->whyNot().toStdString();
    WrkDir = disk->path();
    if (over) {
      *over = std::make_unique<HeldFilesystem>(disk->path());
      if (!(*over)->available()) GTEST_SKIP() << (*over)->whyNot().toStdString();
      WrkDir = (*over)->path();
    }
    Connect(address);
    for (int ch : kPlayed) Start(ch);
    for (uint16_t n = 1; n <= blocks; ++n) ASSERT_EQ(Copy(n), n) << "block " << n << " not acknowledged";
    ASSERT_TRUE(CommitsEnded());
  }

  // The journal on a file system whose syncs the test holds, over the disk
  // the cut takes; blocks 1 to 4 acknowledged, then the journal written over
  // in place and the power cut while it is made anew.
  void CutInsideARenewal(bool inItsSync, const char* address) {
    std::unique_ptr<HeldFilesystem> over;
    RunOnDisk(address, 4, &over);
    if (IsSkipped() || HasFatalFailure()) return;
    const QString journal = disk->file(QString::fromLatin1(kJournalName));
    const QString fresh = journal + QStringLiteral(".new");
    QByteArray torn;
    if (!inItsSync) {
      // What a renewal's first record begins with: the journal's own first
      // page, cut short.
      QFile f(journal);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      torn = f.read(kJournalPage / 2);
    }
    ScribbleOver(journal, journalState.head);
    if (HasFatalFailure()) return;
    if (inItsSync) {
      over->holdSyncs();
      (void)Send(5);
      (void)Send(5);
      // The renewal is made once the write that found the journal changed
      // has come back to the window's thread: the event loop runs meanwhile.
      ASSERT_TRUE(waitUntil([&] { return over->heldCalls() >= 1; }, 10000));
      ASSERT_TRUE(QFile::exists(fresh)) << "the held sync is not the renewal's";
    }
    CutAndRestart(4, [&] {
      over.reset();
      WrkDir = disk->path();
      if (!inItsSync) {
        QByteArray bytes(static_cast<qsizetype>(kJournalBytes), '\0');
        bytes.replace(0, torn.size(), torn);
        ASSERT_TRUE(writeFixture(fresh, bytes));
        ASSERT_TRUE(plat::SyncTarget::ofFile(fresh).sync() && plat::SyncTarget::ofFolderOf(fresh).sync());
      }
    });
    if (HasFailure()) return;
    EXPECT_TRUE(dialogs.texts().empty()) << (dialogs.texts().empty() ? QString() : dialogs.texts().front()).toStdString();
    // The run goes on from the journal the start took.
    ASSERT_EQ(Copy(5), 5);
    ASSERT_TRUE(CommitsEnded());
    CutAndRestart(5);
  }

  struct Started {
    QString raw, clk;
    uint64_t run = 0;
  };
  std::array<Started, kChannels> started{};
  StorageOffThread offThread;  // the journal and the files written as the program does
  std::unique_ptr<SmallFilesystem> small;  // holds the disk's image where a test puts it there
  std::unique_ptr<SyncedOnlyDisk> disk;
  std::unique_ptr<HeldFilesystem> held;
  std::unique_ptr<fakes::FakeAnalyzer> dev;
  uint16_t lastBlock = 0;
  uint8_t repeat = 0;
};

TEST_F(PowerCut, EveryAcknowledgedRecordOutlivesThePowerCut) {
  disk = std::make_unique<SyncedOnlyDisk>();
  if (!disk->available()) GTEST_SKIP() << disk->whyNot().toStdString();
  WrkDir = disk->path();
  Connect("127.0.3.1");
  for (int ch : kPlayed) Start(ch);
  for (uint16_t n = 1; n <= 12; ++n) {
    ASSERT_EQ(Copy(n), n) << "block " << n << " not acknowledged";
    CutAndRestart(n);
    if (HasFailure()) return;
  }
  EXPECT_TRUE(dialogs.texts().empty());
}

// The disk takes longer to sync than the analyzer waits before it sends an
// unacknowledged block again (a network share). Every frame is still
// answered as it comes; the copies that come while the block's journal
// record is synced are repeats, answered with the acknowledgement as it
// stands, and the first answer after the record settled acknowledges the
// block (its lines may still be on their way to their files: the journal
// holds them); a power cut at that answer loses none of its lines, and none
// is written twice.
TEST_F(PowerCut, ASyncSlowerThanTheResendHoldsNoAnswer) {
  constexpr int kResendMs = 250;
  constexpr int kSyncMs = 1500;
  disk = std::make_unique<SyncedOnlyDisk>();
  if (!disk->available()) GTEST_SKIP() << disk->whyNot().toStdString();
  WrkDir = disk->path();
  Connect("127.0.3.3");
  for (int ch : kPlayed) Start(ch);
  ASSERT_TRUE(CommitsEnded());
  plat::setSyncDelay(kSyncMs);
  for (uint16_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE("block " + std::to_string(n));
    (void)Send(n);  // the first copy is only kept
    ASSERT_EQ(Send(n), n - 1) << "acknowledged before the sync ended";
    ASSERT_TRUE(journalBusy());
    int repeats = 0;
    for (;;) {
      QTest::qWait(kResendMs);  // the analyzer's own pace
      const bool synced = !journalBusy();  // before the copy goes out
      const uint16_t ack = Send(n);
      if (HasFailure()) return;
      if (ack == n) {
        EXPECT_FALSE(journalBusy()) << "acknowledged before the sync ended";
        break;
      }
      ASSERT_EQ(ack, n - 1);
      ASSERT_FALSE(synced) << "the first answer after the sync did not acknowledge the block";
      ++repeats;
    }
    EXPECT_GE(repeats, 2) << "no copy came while the block was synced";
    plat::setSyncDelay(0);
    // The cut once the block's lines reached their files (unsynced there).
    ASSERT_TRUE(waitUntil([] { return resultRecordsSettled(); }, fakes::kStalledMs));
    CutAndRestart(n);
    plat::setSyncDelay(kSyncMs);
    if (HasFailure()) return;
  }
  EXPECT_TRUE(dialogs.texts().empty());
}

TEST_F(PowerCut, AFailingDiskAcknowledgesNothingUntilItTakesTheJournal) {
  small = std::make_unique<SmallFilesystem>(4 * 1024 * 1024);
  if (!small->available()) GTEST_SKIP() << small->whyNot().toStdString();
  disk = std::make_unique<SyncedOnlyDisk>(small->path(), SyncedOnlyDisk::Journal::Without);
  if (!disk->available()) GTEST_SKIP() << disk->whyNot().toStdString();
  WrkDir = disk->path();
  Connect("127.0.3.2");
  for (int ch : kPlayed) Start(ch);
  int unacknowledged = 0;
  for (uint16_t n = 1; n <= 24; ++n) {
    // From the third block on the image's file system is full: the disk
    // takes what goes where it has written before, and fails the data that
    // needs a block of the disk it has not written yet (the journal's room
    // not yet written, a new cycle's file, a file growing past 4 KiB).
    if (n == 3) {
      ASSERT_TRUE(disk->trimFreeSpace()) << disk->whyNot().toStdString();
      ASSERT_TRUE(small->fill(0));
    }
    for (int copies = 0;; ++copies) {
      if (n != lastBlock) (void)Send(n);
      lastBlock = n;
      const uint16_t ack = Send(n);
      if (ack == n) break;
      ASSERT_EQ(ack, n - 1) << "block " << n;
      if (AnlzKpPktNm != n) CheckSavedRings(n);  // not settled yet
      QTest::qWait(300);  // the analyzer's own pace; the journal is tried again meanwhile
      if (++unacknowledged == 6) small->release();
      ASSERT_LT(copies, 60) << "block " << n << " never acknowledged";
    }
    // The disk keeps no journal of its own: a power cut would leave its file
    // system to be mended first, so the files are looked at as they stand.
    ASSERT_TRUE(CommitsEnded());
    CheckRecords(QDir(disk->path()).entryList(QDir::Files, QDir::Name), n);
    if (HasFailure()) return;
  }
  EXPECT_GE(unacknowledged, 6) << "the disk never failed the journal";
  ASSERT_FALSE(dialogs.texts().empty());
}

// The journal file goes from its path while the run goes on (deleted,
// renamed, or replaced by a copy taken earlier), or is written over in place
// (a backup copied over it as `cp` does, random bytes, another test's
// journal, or cut to nothing): the records a restart needs went with it. The
// program notices before it writes its next record, and makes the journal
// anew, holding every line the files may lack, before it acknowledges
// anything more; a power cut right after that block, or later, loses no
// acknowledged record, the CLK lines are whole, and the user is told once
// (the start after the cut says nothing). The first cut also loses the name
// of a new file whose folder was not synced (this disk keeps it, with the
// file's own sync; a file system need not): a renewal that acknowledges
// must have synced the folder after its rename.
enum class JournalFate { Deleted, Renamed, PutBackFromCopy, CopiedOverInPlace, RandomBytes, OtherTestsJournal, Truncated };
struct FateCase {
  const char* name;
  JournalFate fate;
  const char* address;
};
void PrintTo(const FateCase& c, std::ostream* os) { *os << c.name; }

class PowerCutJournalGone : public PowerCut, public ::testing::WithParamInterface<FateCase> {
 protected:
  // The journal of another test (other channels' identities, further on
  // than this one: its records' numbers are higher, and its newest ones,
  // after a sync of its files, need none of the first pages), written by the
  // program in a folder of its own and taken whole; the program's state is
  // then as before it.
  QByteArray OtherTestsJournal() {
    QTemporaryDir other;
    EXPECT_TRUE(other.isValid());
    WrkDir = other.path();
    for (int ch : kPlayed) RunId[ch] = newRunId();
    for (int k = 0; k < 60; ++k) {
      if (k == 50) {
        EXPECT_TRUE(FilesSynced());
      }
      for (int ch : kPlayed)
        writeResultLine(ch, ResultFile::Raw, other.filePath(QStringLiteral("other%1.txt").arg(ch + 1)),
                        QStringLiteral("line %1").arg(k));
      (void)recordResultLines();
      EXPECT_TRUE(CommitsEnded());
    }
    QByteArray bytes;
    QFile f(other.filePath(QString::fromLatin1(kJournalName)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    bytes = f.readAll();
    ResetResultState();
    ResetWriterState();
    WrkDir.clear();
    return bytes;
  }
};

// Writes bytes over the file at path in place, as `cp` does: the same file,
// its old content cut off first.
void WriteInPlace(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
  ASSERT_TRUE(f.flush());
}

TEST_P(PowerCutJournalGone, NoAcknowledgedRecordDependsOnIt) {
  const QByteArray other = GetParam().fate == JournalFate::OtherTestsJournal ? OtherTestsJournal() : QByteArray();
  if (HasFatalFailure()) return;
  // Room for the journal that went, its copy and the new one.
  disk = std::make_unique<SyncedOnlyDisk>(QString(), SyncedOnlyDisk::Journal::With, 48 * 1024 * 1024);
  if (!disk->available()) GTEST_SKIP() << disk->whyNot().toStdString();
  WrkDir = disk->path();
  Connect(GetParam().address);
  for (int ch : kPlayed) Start(ch);
  const QString journal = disk->file(QString::fromLatin1(kJournalName));
  QByteArray copy;
  for (uint16_t n = 1; n <= 8; ++n) {
    if (n == 3) {
      ASSERT_TRUE(CommitsEnded());
      QFile f(journal);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      copy = f.readAll();
    }
    if (n == 5) {
      ASSERT_TRUE(CommitsEnded());
      switch (GetParam().fate) {
        case JournalFate::Deleted: ASSERT_TRUE(QFile::remove(journal)); break;
        case JournalFate::Renamed: ASSERT_TRUE(QFile::rename(journal, disk->file(QStringLiteral("Blocks.old")))); break;
        case JournalFate::PutBackFromCopy: {
          const QString put = disk->file(QStringLiteral("Blocks.copy"));
          QFile f(put);
          ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(copy) == copy.size());
          f.close();
          ASSERT_EQ(::rename(QFile::encodeName(put).constData(), QFile::encodeName(journal).constData()), 0);
          break;
        }
        case JournalFate::CopiedOverInPlace: WriteInPlace(journal, copy); break;
        case JournalFate::RandomBytes: {
          QByteArray noise(static_cast<qsizetype>(kJournalBytes), '\0');
          QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
          WriteInPlace(journal, noise);
          break;
        }
        case JournalFate::OtherTestsJournal: WriteInPlace(journal, other); break;
        case JournalFate::Truncated: ASSERT_TRUE(QFile::resize(journal, 0)); break;
      }
      if (HasFatalFailure()) return;
    }
    ASSERT_EQ(Copy(n), n) << "block " << n << " not acknowledged";
    if (n == 5) {
      ASSERT_TRUE(CommitsEnded());
      EXPECT_EQ(dialogs.texts(), std::vector<QString>{JournalRenewedMessage(messageLanguage(), journal)});
      dialogs.messages.clear();
      CutAndRestart(5, [&] { (void)QFile::remove(journal + QStringLiteral(".new")); });
      if (HasFailure()) return;
    }
  }
  ASSERT_TRUE(waitUntil([] { return resultRecordsSettled(); }, fakes::kStalledMs));
  CutAndRestart(8);
  ASSERT_TRUE(CommitsEnded());
  EXPECT_TRUE(dialogs.texts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Fates, PowerCutJournalGone,
    ::testing::Values(FateCase{"Deleted", JournalFate::Deleted, "127.0.3.4"},
                      FateCase{"Renamed", JournalFate::Renamed, "127.0.3.5"},
                      FateCase{"PutBackFromCopy", JournalFate::PutBackFromCopy, "127.0.3.6"},
                      FateCase{"CopiedOverInPlace", JournalFate::CopiedOverInPlace, "127.0.60.1"},
                      FateCase{"RandomBytes", JournalFate::RandomBytes, "127.0.60.3"},
                      FateCase{"OtherTestsJournal", JournalFate::OtherTestsJournal, "127.0.60.4"},
                      FateCase{"Truncated", JournalFate::Truncated, "127.0.60.5"}),
    [](const ::testing::TestParamInfo<FateCase>& info) { return std::string(info.param.name); });

// A renewal of the journal cut after its new file was synced and before the
// rename: the disk holds the whole new file beside the path, and at the
// path what the user left there (here nothing: the journal was deleted).
// The start takes the new file, so every channel goes on from the journal
// and no acknowledged record is lost, and the run goes on in that file; it
// says nothing.
TEST_F(PowerCut, ARenewalCutBeforeItsRenameIsTakenAtTheStart) {
  disk = std::make_unique<SyncedOnlyDisk>(QString(), SyncedOnlyDisk::Journal::With, 48 * 1024 * 1024);
  if (!disk->available()) GTEST_SKIP() << disk->whyNot().toStdString();
  WrkDir = disk->path();
  Connect("127.0.60.6");
  for (int ch : kPlayed) Start(ch);
  const QString journal = disk->file(QString::fromLatin1(kJournalName));
  for (uint16_t n = 1; n <= 5; ++n) {
    if (n == 5) {
      ASSERT_TRUE(CommitsEnded());
      ASSERT_TRUE(QFile::remove(journal));
    }
    ASSERT_EQ(Copy(n), n) << "block " << n << " not acknowledged";
  }
  ASSERT_TRUE(CommitsEnded());
  dialogs.messages.clear();
  // The disk as the cut between the new file's sync and its rename leaves it.
  CutAndRestart(5, [&] { ASSERT_TRUE(QFile::rename(journal, journal + QStringLiteral(".new"))); });
  EXPECT_FALSE(QFile::exists(journal + QStringLiteral(".new")));
  // The run goes on in the journal the start took.
  ASSERT_EQ(Copy(6), 6);
  ASSERT_TRUE(CommitsEnded());
  CutAndRestart(6);
  ASSERT_TRUE(CommitsEnded());
  EXPECT_TRUE(dialogs.texts().empty());
}

// Another program writes over every page of the journal before its newest
// record while the program's own write and sync of that record are under
// way (the storage holds the sync): the sync makes those bytes durable
// with its own. The program reads back what a restart needs before it
// acknowledges the block, finds it gone, and makes the journal anew first;
// a power cut then loses nothing. The journal is on a file system whose
// syncs the test holds, over the disk the cut takes.
TEST_F(PowerCut, AForeignWriteDuringTheJournalsSyncIsNoticedBeforeTheAcknowledgement) {
  std::unique_ptr<HeldFilesystem> over;
  RunOnDisk("127.0.60.7", 4, &over);
  if (IsSkipped() || HasFatalFailure()) return;
  over->holdSyncs();
  (void)Send(5);
  ASSERT_EQ(Send(5), 4);
  ASSERT_TRUE(over->waitForHeld(1, std::chrono::milliseconds(10000)));
  ScribbleOver(disk->file(QString::fromLatin1(kJournalName)), journalState.placed.back().at);
  if (HasFatalFailure()) return;
  over->release();
  ASSERT_EQ(SendUntilAcknowledged(5), 5);
  ASSERT_TRUE(CommitsEnded());
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{JournalRenewedMessage(messageLanguage(), over->file(QString::fromLatin1(kJournalName)))});
  dialogs.messages.clear();
  over.reset();
  WrkDir = disk->path();
  CutAndRestart(5);
  ASSERT_TRUE(CommitsEnded());
  EXPECT_TRUE(dialogs.texts().empty());
}

// The journal written over in place (another program's bytes, in the
// system's memory only), then a power cut while the journal made anew is
// under way: its sync held, or its write (the disk as such a cut leaves it:
// the new file beside the journal holding a record cut short). Only what
// the other program's write destroyed and made durable could be lost; it
// made nothing durable, and the program's own syncs did not either (it
// read the records back before writing into the file): the start takes the
// journal as it was, nothing acknowledged is lost, and a new file whose
// records are not whole is never taken.
TEST_F(PowerCut, ACutInsideARenewalsSyncLosesNothingTheAttackDidNotMakeDurable) { CutInsideARenewal(true, "127.0.60.8"); }

TEST_F(PowerCut, ACutInsideARenewalsWriteLosesNothingTheAttackDidNotMakeDurable) { CutInsideARenewal(false, "127.0.60.9"); }

// A copy of the run folder (the same test, the same identities) where the
// program ran on: its journal's records name that folder's files (of every
// channel, or of the first alone: the others' lines it holds none of). Put in
// this folder's place after a power cut, it is another test's journal: the
// start takes every channel up from its own files (which it leaves as they
// are, and the other folder's too), says that the journal is not this
// test's, and the run goes on, every acknowledged block in this folder's
// files; the blocks acknowledged since go into a journal of this run alone,
// so a second power cut finds every one of them.
struct CopyCase {
  const char* name;
  bool everyChannel;  // the copy's journal holds lines of every channel
  const char* address;
};
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class PowerCutAnotherFoldersJournal : public PowerCut, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(PowerCutAnotherFoldersJournal, IsNotTaken) {
  RunOnDisk(GetParam().address, 3);
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(FilesSynced());
  const QString journal = disk->file(QString::fromLatin1(kJournalName));
  ResetResultState();
  ResetWriterState();
  ASSERT_TRUE(disk->cutPowerAndRestart()) << disk->whyNot().toStdString();
  // The copy's journal, written by the program running on in the copy.
  const QString copy = disk->file(QStringLiteral("copy"));
  ASSERT_TRUE(QDir().mkpath(copy));
  std::map<QString, std::string> copied;
  WrkDir = copy;
  for (int ch : kPlayed) {
    const Started& was = started[static_cast<size_t>(ch)];
    RunId[ch] = was.run;
    RwSvOn[ch] = 1;
    RwFlPth[ch] = copy + u'/' + QFileInfo(was.raw).fileName();
    CkFlPth[ch] = copy + u'/' + QFileInfo(was.clk).fileName();
    for (const QString& path : {was.raw, was.clk}) ASSERT_TRUE(QFile::copy(path, copy + u'/' + QFileInfo(path).fileName()));
    if (GetParam().everyChannel || ch == kPlayed.front())
      writeResultLine(ch, ResultFile::Clk, CkFlPth[ch], QStringLiteral("a line of the copy"));
  }
  (void)recordResultLines();
  ASSERT_TRUE(CommitsEnded());
  for (const QString& name : QDir(copy).entryList(QDir::Files)) copied[name] = ReadAll(copy + u'/' + name);
  ResetResultState();
  ResetWriterState();
  QFile::remove(journal);
  ASSERT_TRUE(QFile::copy(copy + u'/' + QString::fromLatin1(kJournalName), journal));
  dialogs.messages.clear();
  WrkDir = disk->path();
  const QStringList names = QDir(disk->path()).entryList(QDir::Files, QDir::Name).filter(QRegularExpression(QStringLiteral("^(?!Blocks\\.)")));
  std::map<QString, std::string> written;
  for (const QString& name : names) written[name] = ReadAll(disk->file(name));
  StartAgain(true, false);
  for (const QString& name : names) EXPECT_EQ(ReadAll(disk->file(name)), written[name]) << name.toStdString();
  for (const auto& [name, bytes] : copied) EXPECT_EQ(ReadAll(copy + u'/' + name), bytes) << "the copy's " << name.toStdString();
  QStringList lacking;
  for (int ch : kPlayed) lacking << started[static_cast<size_t>(ch)].raw << started[static_cast<size_t>(ch)].clk;
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{JournalLostMessage(messageLanguage(), journal, QList<int>{1, 5, 10}, lacking)});
  (void)Send(4);
  ASSERT_EQ(SendUntilAcknowledged(4), 4);
  for (uint16_t n = 5; n <= 8; ++n) ASSERT_EQ(Copy(n), n);
  ASSERT_TRUE(CommitsEnded());
  CheckRecords(QDir(disk->path()).entryList(QDir::Files, QDir::Name), 8);
  dialogs.messages.clear();
  CutAndRestart(8, [] {});
  EXPECT_TRUE(dialogs.texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Copies, PowerCutAnotherFoldersJournal,
                         ::testing::Values(CopyCase{"LinesOfEveryChannel", true, "127.0.60.10"},
                                           CopyCase{"LinesOfOneChannel", false, "127.0.60.11"}),
                         [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// A run the settings name no identity of (settings of an older build): the
// channels are taken up from their files, which are whole on the disk, and
// get an identity then. From then on the journal keeps them: a power cut
// with their files unsynced loses no acknowledged record, and a block the
// device sends again makes no journal record (one record a block). The
// journal it makes then says nothing.
TEST_F(PowerCut, AChannelWithoutIdentityIsUnderTheJournalFromItsTakeUp) {
  disk = std::make_unique<SyncedOnlyDisk>();
  if (!disk->available()) GTEST_SKIP() << disk->whyNot().toStdString();
  WrkDir = disk->path();
  StartedAsOlderBuild("127.0.3.7");
  if (HasFatalFailure()) return;
  for (uint16_t n = 4; n <= 6; ++n) {
    const uint64_t before = journalLastSeq();
    ASSERT_EQ(Copy(n), n) << "block " << n << " not acknowledged";
    for (int copies = 0; copies < 3; ++copies) ASSERT_EQ(Send(n), n);
    ASSERT_TRUE(CommitsEnded());
    EXPECT_EQ(journalLastSeq() - before, 1u) << "block " << n << ": records besides the block's own";
  }
  for (int ch : kPlayed) EXPECT_NE(RunId[ch], 0u) << "channel " << ch + 1 << " got no identity";
  NoteIdentities();
  CutAndRestart(6);
  // The journal the program made at this first start is no news to the user.
  ASSERT_TRUE(CommitsEnded());
  EXPECT_TRUE(dialogs.texts().empty());
}

// The result files on storage that stops answering, the journal on a disk
// of its own: the lines wait for their files, the acknowledgements do not.
TEST_F(PowerCut, AResultFilesStorageThatStopsAnsweringHoldsNoAcknowledgement) {
  held = std::make_unique<HeldFilesystem>();
  if (!held->available()) GTEST_SKIP() << held->whyNot().toStdString();
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  WrkDir = work.path();
  Connect("127.0.3.8");
  for (int ch : kPlayed) Start(ch);
  ASSERT_EQ(Copy(1), 1);
  ASSERT_TRUE(CommitsEnded());
  held->holdCalls();
  for (uint16_t n = 2; n <= 4; ++n) ASSERT_EQ(SendUntilAcknowledged(n), n) << "block " << n << " waited for its files";
  EXPECT_TRUE(held->heldCalls() > 0) << "nothing of the files waited: the test shows nothing";
  held->release();
  ASSERT_TRUE(CommitsEnded());
  CheckRecords(QDir(held->path()).entryList(QDir::Files, QDir::Name), 4);
  ASSERT_TRUE(FilesSynced());
}

// An older build's folder (no run identity, no journal), the working folder on
// storage that then stops answering: ten minutes of the device sending its
// block again every half second (1200 copies) keep the memory flat, and
// once the storage answers the run goes on.
TEST_F(PowerCut, ACopiedBlockDuringAHangCostsNoMemory) {
  held = std::make_unique<HeldFilesystem>();
  if (!held->available()) GTEST_SKIP() << held->whyNot().toStdString();
  WrkDir = held->path();
  StartedAsOlderBuild("127.0.3.9");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(CommitsEnded());
  auto residentKiB = [] {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return qint64(-1);
    for (const QByteArray& line : f.readAll().split('\n'))
      if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLongLong();
    return qint64(-1);
  };
  held->holdCalls();
  (void)Send(4);
  ASSERT_EQ(Send(4), 3);
  const qint64 before = residentKiB();
  ASSERT_GT(before, 0);
  for (int copy = 0; copy < 1200 && !HasFailure(); ++copy) ASSERT_EQ(Send(4), 3);
  const qint64 grown = residentKiB() - before;
  RecordProperty("grown_kib", static_cast<int>(grown));
  EXPECT_LT(grown, 15 * 1024) << "KiB";
  held->release();
  ASSERT_EQ(SendUntilAcknowledged(4), 4);
  ASSERT_TRUE(CommitsEnded());
  CheckRecords(QDir(held->path()).entryList(QDir::Files, QDir::Name), 4);
  ASSERT_TRUE(FilesSynced());
}

}  // namespace
