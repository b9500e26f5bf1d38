// A channel whose folder cannot take its lines for longer than the journal
// carries them (a weekend on a full stick), played fast: the journal's
// carry lowered (carryBytesMax) and a device that sends a block as soon as
// the one before is acknowledged. The journal and the healthy channels'
// files are on a disk that keeps only what was synced (a power cut), the
// failing channel's file on a small file system filled up.
//  - The lines past the carry wait beside the journal (its overflow file):
//    every device is acknowledged throughout, the failing one too, on an
//    analyzer and on one of four QVMH1 instruments; the program's state of
//    the waiting channel (its lines kept in memory, the waiters, the blocks
//    whose records have not settled) stays flat however long it waits.
//  - Once there is room every file holds exactly what the program showed,
//    also after a power cut while the lines waited.
//  - With the journal's own disk full too, only the waiting device waits,
//    one message says so, and however many copies of its block it sends
//    meanwhile the program keeps no more state than for the first.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <functional>
#include <malloc.h>

#include "comm/link_state.h"
#include "fakes/dialog_recorder.h"
#include "fakes/loopback_server.h"
#include "lang/captions.h"
#include "lang/storage_words.h"
#include "platform/cp1251.h"
#include "platform/dialogs.h"
#include "platform/file_sync.h"
#include "run/journal/block_journal.h"
#include "run/journal/journal_overflow.h"
#include "run/journal/journal_start.h"
#include "run/record_writer.h"
#include "run/restart/writer_resume.h"
#include "run/result_state.h"
#include "run/results/result_judging.h"
#include "run/results/result_output.h"
#include "run/run_fixture.h"
#include "run/writer_state.h"
#include "support/listed_files.h"
#include "support/commits_ended.h"
#include "support/held_filesystem.h"
#include "support/small_filesystem.h"
#include "support/storage_off_thread.h"
#include "support/synced_only_disk.h"

namespace {

using runtest::ReadBytes;

constexpr int64_t kCarry = 4096;  // the journal's carry in these tests
// An overflow entry's head: its magic, length, place, piece and flags.
constexpr int64_t kEntryHeadForTest = 28;

// The overflow files beside the journal in the working folder (not one
// being made, `.new`).
QStringList overflowFiles() {
  QStringList files = QDir(WrkDir).entryList({QString::fromLatin1(kJournalName) + QStringLiteral(".wait-*")}, QDir::Files);
  files.removeIf([](const QString& name) { return name.endsWith(QStringLiteral(".new")); });
  return files;
}

// A memo's lines as its file holds them.
QByteArray bytesOf(const plat::Memo* memo) {
  QByteArray b;
  for (const QString& line : memo->lines()) b += plat::toCp1251(line) + "\r\n";
  return b;
}

// Two files' bytes alike, or where they part.
::testing::AssertionResult sameBytes(const QByteArray& got, const QByteArray& want) {
  if (got == want) return ::testing::AssertionSuccess();
  qsizetype at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const qsizetype from = std::max<qsizetype>(0, at - 80);
  return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size() << " were written; from byte " << at
                                       << ":\n  got:  " << got.mid(from, 200).toStdString() << "\n  want: " << want.mid(from, 200).toStdString();
}

// The waiting channel's state that a wait could grow: its files' pieces
// kept in memory, the work waiting for records, the blocks whose records
// have not settled.
std::size_t heldState(int ch) {
  std::size_t n = resultWaiters.size() + ringUndurable.size();
  for (const ResultFileState& f : resultFiles)
    if (f.ch == ch) n += f.pieces.size();
  return n;
}

// The bytes kept in the overflow files so far.
int64_t overflowBytes() {
  int64_t n = 0;
  for (const ResultFileState& f : resultFiles)
    if (f.overflow.active()) n += f.overflow.to - f.overflow.from;
  return n;
}

// What happens to an overflow file from outside while the program runs.
enum class Harm { Damaged, Cut, Removed };
// What happens to it while the program is stopped: cut down to its header,
// replaced by a file that is no overflow, or by an older copy of itself
// (its first two entries).
enum class Stopped { HeaderAlone, NoOverflow, OlderCopy };
// What a person or a tool may do to it while the program is stopped:
// flip 16 bytes in its middle, cut it to half its length, delete it, or put
// another run's overflow in its place.
enum class Lost { Flipped, CutToHalf, Deleted, OtherRuns };

struct Rig {
  const char* name;
  uint8_t model;
  int failing;   // the channel whose file fails
  std::vector<int> healthy;
};
void PrintTo(const Rig& r, std::ostream* os) { *os << r.name; }

const Rig kAnalyzer{"Analyzer", kQVMB12, 0, {1}};
const Rig kInstruments{"FourInstruments", kQVMH1, 3, {0, 1, 2}};

class Overflow : public runtest::RunFixture, public ::testing::WithParamInterface<Rig> {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    runtest::UseModel(GetParam().model);
  }
  void TearDown() override {
    (void)awaitResultStorage(10000);
    RunFixture::TearDown();
  }
  bool analyzer() const { return GetParam().model == kQVMB12; }
  std::vector<int> channels() const {
    std::vector<int> all = GetParam().healthy;
    all.push_back(GetParam().failing);
    return all;
  }
  // The runs started, the journal in `folder`: the failing channel's file
  // on the small file system, the others in `healthy` (beside the journal
  // unless named).
  void start(const QString& folder, const SmallFilesystem& small, QString healthy = QString()) {
    start(folder, small.path(), healthy);
  }
  // The same with the failing channel's file in `failingFolder`.
  void start(const QString& folder, const QString& failingFolder, QString healthy = QString()) {
    WrkDir = folder;
    if (healthy.isEmpty()) healthy = folder;
    for (int ch : channels()) {
      const QString name = QStringLiteral("cell%1.txt").arg(ch + 1);
      runtest::StartRawFile(ch, QDir(ch == GetParam().failing ? failingFolder : healthy).filePath(name));
      RunId[ch] = newRunId();
    }
    ASSERT_TRUE(CommitsEnded());
    carryBytesMax = kCarry;
  }
  // Record k of every channel, as the device hands it over: the analyzer's
  // block n (one record of each channel), or block n of each instrument.
  void send(uint32_t n, int k, const std::vector<int>& chans) {
    const auto rec = [k](int ch) { SvSmplRecT(static_cast<uint8_t>(ch), 1, 3, 25, 1.0 + 1e-4 * k, 3.5 + 1e-4 * k, 0, k + 1, 10); };
    if (analyzer()) {
      AnlzRecBlkNm = n;
      uint16_t mask = 0;
      for (int ch : chans) mask = static_cast<uint16_t>(mask | 1u << ch);
      const RecordBlockAck ack(mask);
      for (int ch : chans) rec(ch);
      return;
    }
    for (int ch : chans) {
      RecBlkNm[ch] = static_cast<uint16_t>(n);
      const RecordBlockAck ack(static_cast<uint16_t>(1u << ch));
      rec(ch);
    }
  }
  bool acknowledged(uint32_t n, const std::vector<int>& chans) const {
    if (analyzer()) return AnlzKpPktNm == static_cast<uint16_t>(n);
    return std::all_of(chans.begin(), chans.end(), [n](int ch) { return KpPktNm[ch] == static_cast<uint16_t>(n); });
  }
  // Blocks until the overflow holds `bytes`: each acknowledged before the
  // next is sent, the waiting channel's state never past `bound` (what the
  // journal carries, a move on its way, and some). A block is acknowledged
  // while lines move into the overflow; the next one waits for the move's
  // end, as a device's next second does: on a busy disk a move's sync
  // would otherwise let in more blocks than a device sends meanwhile, and
  // the state would grow with the disk's pace, not with the wait.
  void playUntilOverflowHolds(int64_t bytes) {
    const std::size_t bound = 2 * static_cast<std::size_t>(kCarry / 60) + 100;
    const int failing = GetParam().failing;
    const auto moving = [failing] {
      return std::any_of(resultFiles.begin(), resultFiles.end(), [failing](const ResultFileState& f) { return f.ch == failing && f.overflow.moving; });
    };
    for (; overflowBytes() < bytes && k_ < 20000; ++k_) {
      send(static_cast<uint32_t>(k_ + 1), k_, channels());
      ASSERT_TRUE(fakes::waitUntil([&] { return acknowledged(static_cast<uint32_t>(k_ + 1), channels()); }, 20000))
          << "block " << k_ + 1 << " was not acknowledged";
      ASSERT_TRUE(fakes::waitUntil([&] { return !moving(); }, 20000)) << "a move into the overflow never ended, block " << k_ + 1;
      ASSERT_LE(heldState(failing), bound) << "the wait's state grew, block " << k_ + 1;
    }
    ASSERT_GE(overflowBytes(), bytes) << "the lines never went beside the journal";
    ASSERT_TRUE(resultLinesHeld(GetParam().failing));
  }
  // Blocks until the failing channel's lines are back in their file: none
  // held, and none left beside the journal, as the program knows it (its
  // overflow's removal ended) and on the disk. A file takes lines again
  // while its overflow is still taken back a slice at a time, so its lines
  // no longer held say nothing yet of those.
  bool linesBack() const {
    const int ch = GetParam().failing;
    return fakes::waitUntil([ch] {
      return !resultLinesHeld(ch) && overflowFiles().isEmpty() &&
             std::none_of(resultFiles.begin(), resultFiles.end(), [ch](const ResultFileState& f) { return f.ch == ch && f.overflow.active(); });
    }, 20000);
  }
  // `blocks` blocks of `chans`, each acknowledged before the next is sent.
  void play(int blocks, const std::vector<int>& chans) {
    for (const int next = k_ + blocks; k_ < next; ++k_) {
      send(static_cast<uint32_t>(k_ + 1), k_, chans);
      ASSERT_TRUE(fakes::waitUntil([&] { return acknowledged(static_cast<uint32_t>(k_ + 1), chans); }, 20000))
          << "block " << k_ + 1 << " was not acknowledged";
    }
  }
  // `blocks` blocks of `chans` as a device hands them over after a start:
  // one left to it (not acknowledged) is sent again, until it is
  // acknowledged or a generous deadline passes.
  void playResent(int blocks, const std::vector<int>& chans) {
    for (const int next = k_ + blocks; k_ < next; ++k_) {
      const uint32_t n = static_cast<uint32_t>(k_ + 1);
      bool acked = false;
      for (int tries = 0; tries < 100 && !acked; ++tries) {
        send(n, k_, chans);
        acked = fakes::waitUntil([&] { return acknowledged(n, chans); }, 200);
      }
      ASSERT_TRUE(acked) << "block " << n << " was not acknowledged";
    }
  }
  // The power cut while the failing channel's lines wait, and the start
  // after it on the disk as the cut left it, with the settings naming each
  // channel's run and the journal's carry `carry`: the journal is taken for
  // every channel and the failing one's lines wait again.
  void restartAfterPowerCut(SyncedOnlyDisk& disk, int64_t carry) {
    std::vector<std::pair<QString, uint64_t>> runs;
    for (int ch = 0; ch < kChannels; ++ch) runs.emplace_back(RwFlPth[ch], RunId[ch]);
    ResetAll();
    ASSERT_TRUE(disk.cutPowerAndRestart()) << disk.whyNot().toStdString();
    runtest::UseModel(GetParam().model);
    WrkDir = disk.path();
    carryBytesMax = carry;
    for (int ch : channels()) runtest::NameRun(ch, runs[static_cast<size_t>(ch)].first, runs[static_cast<size_t>(ch)].second);
    ASSERT_TRUE(RunFolderTakenUp());
    for (int ch : channels()) ASSERT_EQ(writerResume[ch], 0) << "channel " << ch + 1 << ": the journal was not taken";
    plat::showQueuedMessages();
    ASSERT_TRUE(resultLinesHeld(GetParam().failing));
  }
  // The runs started, the journal on `disk`, the failing channel's folder
  // on `small` filled up: blocks until the overflow holds `bytes`, and their
  // records' work ended.
  void waitBesideTheJournal(const SyncedOnlyDisk& disk, SmallFilesystem& small, int64_t bytes) {
    start(disk.path(), small);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(small.fill(0));
    playUntilOverflowHolds(bytes);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(CommitsEnded());
  }
  // The same, then the other files synced and more blocks after that: the
  // journal no longer needs the records of the lines that went beside it.
  void waitBesideTheJournalAlone(const SyncedOnlyDisk& disk, SmallFilesystem& small, int64_t bytes) {
    waitBesideTheJournal(disk, small, bytes);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FilesSynced());
    play(3, channels());
    if (HasFatalFailure()) return;
    ASSERT_TRUE(CommitsEnded());
  }
  // The program's state afresh for the next case of a test.
  void nextCase() {
    (void)awaitResultStorage(10000);
    ResetAll();
    form_ = std::make_unique<TMF>();
    form_->createRunTimeControls();
    runtest::UseModel(GetParam().model);
    k_ = 0;
  }
  // Each case in turn (its name and its run), the state afresh after each.
  void eachCase(std::initializer_list<std::pair<const char*, std::function<void()>>> cases) {
    for (const auto& [name, run] : cases) {
      SCOPED_TRACE(name);
      run();
      if (HasFatalFailure() || IsSkipped()) return;
      nextCase();
    }
  }
  void restartAfterCutWith(SyncedOnlyDisk& disk, SmallFilesystem& small, const std::function<void()>& meanwhile,
                           const std::vector<int>& named, bool room = true, bool readBack = false);
  void overflowHarmedWhileStopped(Stopped harm, bool room, bool torn = false);
  void overflowLostWhileStopped(Lost harm);
  void startWithLargeOverflow(bool room);
  void powerCutWhileWaiting(int64_t carryAfter);
  void folderGone(bool asSynced, bool powerCut);
  void overflowHarmedWhileRunning(Harm harm);
  void overflowChangedAfterRead(Harm harm);
  void lastLinesBackNotYetDurable(bool syncFails);
  StorageOffThread offThread_;
  int k_ = 0;
};

TEST_P(Overflow, AChannelWaitingAWeekendHoldsNoDeviceAndItsFileIsExactOnceThereIsRoom) {
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  SmallFilesystem small(1024 * 1024);
  if (!small.available()) GTEST_SKIP() << small.whyNot().toStdString();
  DialogRecorder dialogs;
  start(disk.path(), small);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(small.fill(0));
  playUntilOverflowHolds(10 * kCarry);
  if (HasFatalFailure()) return;
  EXPECT_EQ(overflowFiles().size(), 1);

  small.release();
  ASSERT_TRUE(linesBack()) << "the lines never went to their file";
  ASSERT_TRUE(FilesSynced());
  for (int ch : channels())
    EXPECT_TRUE(sameBytes(ReadBytes(RwFlPth[ch]), bytesOf(form_->Results.MemoRw[static_cast<size_t>(ch)]))) << "channel " << ch + 1;
}

// The power cut while the lines wait beside the journal, the start after
// it with the folder still full: the start takes them with the journal's
// records and they wait again, past the journal's carry (`carryAfter`, the
// test's) beside it in a new overflow file, or within it (none: the
// journal's own carry) in the journal alone, the file read at the start
// removed once they are in the result file.
void Overflow::powerCutWhileWaiting(int64_t carryAfter) {
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  SmallFilesystem small(1024 * 1024);
  if (!small.available()) GTEST_SKIP() << small.whyNot().toStdString();
  DialogRecorder dialogs;
  waitBesideTheJournal(disk, small, 10 * kCarry);
  if (HasFatalFailure()) return;
  const int failing = GetParam().failing;
  const QByteArray shown = bytesOf(form_->Results.MemoRw[static_cast<size_t>(failing)]);
  std::vector<std::pair<int, QByteArray>> healthy;
  for (int ch : GetParam().healthy) healthy.emplace_back(ch, bytesOf(form_->Results.MemoRw[static_cast<size_t>(ch)]));

  // The power cut while the lines wait; the start after it, the folder
  // still full.
  restartAfterPowerCut(disk, carryAfter);
  if (HasFatalFailure()) return;
  EXPECT_EQ(overflowFiles().size(), 1);
  // The healthy channels go on meanwhile.
  play(5, GetParam().healthy);
  if (HasFatalFailure()) return;

  small.release();
  ASSERT_TRUE(linesBack()) << "the lines never went to their file";
  ASSERT_TRUE(FilesSynced());
  EXPECT_TRUE(sameBytes(ReadBytes(RwFlPth[failing]), shown));
  for (const auto& [ch, before] : healthy) {
    const QByteArray now = ReadBytes(RwFlPth[ch]);
    EXPECT_TRUE(now.startsWith(before)) << "channel " << ch + 1;
    EXPECT_EQ(now.count(" 4CCC"), before.count(" 4CCC") + 5) << "channel " << ch + 1;
  }
}

TEST_P(Overflow, LinesWaitingBesideTheJournalOutliveAPowerCut) { powerCutWhileWaiting(kCarry); }
TEST_P(Overflow, LinesWaitingBesideTheJournalOutliveAPowerCutAndWaitInItsCarryAfter) { powerCutWhileWaiting(0); }

// The power cut while the lines wait beside the journal; then, the program
// stopped, `meanwhile` changes the folder (the disk as the cut left it),
// and the program starts with room for the failing file again (unless
// `room` is false: its folder still full), the settings naming the runs of
// `named` channels.
void Overflow::restartAfterCutWith(SyncedOnlyDisk& disk, SmallFilesystem& small, const std::function<void()>& meanwhile,
                                   const std::vector<int>& named, bool room, bool readBack) {
  std::vector<std::pair<QString, uint64_t>> runs;
  for (int ch = 0; ch < kChannels; ++ch) runs.emplace_back(RwFlPth[ch], RunId[ch]);
  ResetAll();
  ASSERT_TRUE(disk.cutPowerAndRestart()) << disk.whyNot().toStdString();
  if (room) small.release();
  meanwhile();
  runtest::UseModel(GetParam().model);
  WrkDir = disk.path();
  carryBytesMax = kCarry;
  for (int ch : named) runtest::NameRun(ch, runs[static_cast<size_t>(ch)].first, runs[static_cast<size_t>(ch)].second);
  ASSERT_TRUE(readBack ? RunFolderTakenUp(ReadBackAsTheProgramDoes) : RunFolderTakenUp());
  plat::showQueuedMessages();
}

// The whole entries of the overflow file's bytes: where each begins and
// its length in the file.
std::vector<std::pair<qsizetype, qsizetype>> overflowEntriesIn(const QByteArray& bytes) {
  std::vector<std::pair<qsizetype, qsizetype>> entries;
  uint64_t runId = 0;
  int ch = 0;
  bool clk = false;
  QString resultPath;
  OverflowEntry e;
  for (int64_t at = decodeOverflowHeader(bytes, runId, ch, clk, resultPath), n = 0;
       at > 0 && (n = decodeOverflowEntry(bytes.constData() + at, bytes.size() - at, e)) > 0; at += n)
    entries.emplace_back(static_cast<qsizetype>(at), static_cast<qsizetype>(n));
  return entries;
}

// Changes one digit of a line of the entry at `entry` (so the line still
// reads as a line): the damaged line as it now reads.
QByteArray damageEntry(QByteArray& bytes, std::pair<qsizetype, qsizetype> entry) {
  qsizetype at = entry.first + kEntryHeadForTest;
  const qsizetype end = entry.first + entry.second - 8;
  while (at < end && !(bytes[at] >= '0' && bytes[at] <= '8')) ++at;
  if (at >= end) return {};
  ++bytes[at];
  const qsizetype from = std::max(entry.first + kEntryHeadForTest, bytes.lastIndexOf('\n', at) + 1);
  return bytes.mid(from, bytes.indexOf('\n', at) - from).trimmed();
}

// Every line of `file` is one of `shown`, in their order, and not `damaged`.
::testing::AssertionResult onlyShownLines(const QByteArray& file, const QList<QByteArray>& shown, const QByteArray& damaged) {
  qsizetype next = 0;
  for (const QByteArray& line : file.split('\n')) {
    if (!damaged.isEmpty() && line.trimmed() == damaged)
      return ::testing::AssertionFailure() << "the damaged line was written: " << line.toStdString();
    while (next < shown.size() && shown[next].trimmed() != line.trimmed()) ++next;
    if (next == shown.size()) return ::testing::AssertionFailure() << "a line the program never showed, or out of order: " << line.toStdString();
    ++next;
  }
  return ::testing::AssertionSuccess();
}

// Where `file` first leaves out lines of `shown` (each trimmed): its line
// before the gap and its line after it (both empty: none left out).
std::pair<QByteArray, QByteArray> gapIn(const QByteArray& file, const QList<QByteArray>& shown) {
  const QList<QByteArray> lines = file.split('\n');
  for (qsizetype k = 0, next = 0; k < lines.size() && next < shown.size(); ++k, ++next)
    if (shown[next].trimmed() != lines[k].trimmed()) return {lines.value(k - 1).trimmed(), lines[k].trimmed()};
  return {};
}

// The texts shown, one after another, for a failure's message.
std::string textsOf(const std::vector<QString>& texts) {
  std::string s;
  for (const QString& t : texts) s += t.toStdString() + "\n--\n";
  return s;
}

// How many of `texts` name every one of `parts`.
long namingAll(const std::vector<QString>& texts, const QStringList& parts) {
  return std::count_if(texts.begin(), texts.end(), [&](const QString& t) {
    return std::all_of(parts.begin(), parts.end(), [&](const QString& part) { return t.contains(part); });
  });
}

// The notice that the lines of channel `ch` (its file `path`) that waited
// are written comes, and never says all of them are: it lost some.
::testing::AssertionResult noticedNotAll(DialogRecorder& dialogs, int ch, const QString& path) {
  const QString all = LinesWrittenMessage(messageLanguage(), {{ch + 1, path}}).left(12);
  const auto noticed = [&dialogs] {
    plat::showQueuedMessages();
    return std::any_of(dialogs.notices.begin(), dialogs.notices.end(),
                       [](const RecordedNotice& n) { return n.key.startsWith(QStringLiteral("lines written")); });
  };
  if (!fakes::waitUntil(noticed, 20000)) return ::testing::AssertionFailure() << "no notice that the lines are written";
  for (const RecordedNotice& n : dialogs.notices)
    for (const QString& t : n.texts)
      if (t.startsWith(all)) return ::testing::AssertionFailure() << "a notice says all are written: " << t.toStdString();
  return ::testing::AssertionSuccess();
}

// The lines kept beside the journal until the power cut, an entry of them
// damaged while the program is stopped (one digit changed, so the line
// still reads as a line): the start writes none of the damaged entry's
// lines, names what is lost with the lines around it, and the file holds
// every other line it holds in the order the program showed them.
TEST_P(Overflow, AnOverflowEntryDamagedWhileStoppedIsNamedAndNothingDamagedIsWritten) {
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  SmallFilesystem small(1024 * 1024);
  if (!small.available()) GTEST_SKIP() << small.whyNot().toStdString();
  DialogRecorder dialogs;
  waitBesideTheJournal(disk, small, 10 * kCarry);
  if (HasFatalFailure()) return;
  const int failing = GetParam().failing;
  const QString path = RwFlPth[failing];
  const QList<QByteArray> shown = bytesOf(form_->Results.MemoRw[static_cast<size_t>(failing)]).split('\n');
  QString overflow;
  QByteArray damaged;  // the damaged line as it now reads
  restartAfterCutWith(disk, small, [&] {
    WrkDir = disk.path();
    const QStringList files = overflowFiles();
    ASSERT_EQ(files.size(), 1);
    overflow = QDir(disk.path()).filePath(files.front());
    QByteArray bytes = runtest::ReadBytes(overflow);
    // A digit of a line of its first entry (lines the journal let go of
    // long ago): past the header and the entry's head.
    qsizetype at = 400;
    while (at < bytes.size() && !(bytes[at] >= '0' && bytes[at] <= '8' && bytes.lastIndexOf('\n', at) > 300)) ++at;
    ASSERT_LT(at, bytes.size());
    ++bytes[at];
    const qsizetype from = bytes.lastIndexOf('\n', at) + 1;
    damaged = bytes.mid(from, bytes.indexOf('\n', at) - from).trimmed();
    runtest::WriteBytes(overflow, bytes);
  }, channels());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(linesBack()) << "the lines never went to their file";
  ASSERT_TRUE(FilesSynced());

  // Named: the result file, the overflow file, the line before the loss.
  const std::vector<QString> texts = dialogs.texts();
  const auto naming = std::count_if(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(path) && t.contains(overflow); });
  EXPECT_EQ(naming, 1) << [&] { std::string all; for (const QString& t : texts) all += t.toStdString() + "\n--\n"; return all + overflow.toStdString(); }();
  // Nothing damaged written: every line of the file is one the program
  // showed, in that order, and some are missing.
  const QByteArray file = runtest::ReadBytes(path);
  EXPECT_TRUE(onlyShownLines(file, shown, damaged));
  EXPECT_LT(file.count('\n') + 1, shown.size());
}

// The lines kept beside the journal until the power cut, the journal
// holding only the lines after them; then, the program stopped, the
// overflow file cut down to its header, replaced by a file that is no
// overflow, or by an older copy of itself, the result file ending in a
// torn line or not (`torn`), and the program started with room for it
// again (or still without: `room` false, made later). The lines the
// overflow no longer holds are gone for good: one message names the
// channel's file, the overflow and the lost lines by the lines around
// them; the file holds every other line in the order the program showed
// them, the journal's lines right after the gap, none twice; and the
// channel goes on recording: its later blocks (each sent again while it is
// left to the device, as a device does) acknowledged and written after
// them, nothing left waiting and no overflow left behind.
void Overflow::overflowHarmedWhileStopped(Stopped harm, bool room, bool torn) {
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  SmallFilesystem small(1024 * 1024);
  if (!small.available()) GTEST_SKIP() << small.whyNot().toStdString();
  DialogRecorder dialogs;
  waitBesideTheJournalAlone(disk, small, 10 * kCarry);
  if (HasFatalFailure()) return;
  const int failing = GetParam().failing;
  const QString path = RwFlPth[failing];
  const QList<QByteArray> shown = bytesOf(form_->Results.MemoRw[static_cast<size_t>(failing)]).split('\n');
  QString overflow;
  restartAfterCutWith(disk, small, [&] {
    WrkDir = disk.path();
    const QStringList files = overflowFiles();
    ASSERT_EQ(files.size(), 1);
    overflow = QDir(disk.path()).filePath(files.front());
    const QByteArray bytes = ReadBytes(overflow);
    const auto entries = overflowEntriesIn(bytes);
    ASSERT_GE(entries.size(), 4u);
    switch (harm) {
      case Stopped::HeaderAlone:
        runtest::WriteBytes(overflow, bytes.left(entries.front().first));
        break;
      case Stopped::NoOverflow:
        runtest::WriteBytes(overflow, "not lines of a result file\n");
        break;
      case Stopped::OlderCopy:
        runtest::WriteBytes(overflow, bytes.left(entries[1].first + entries[1].second));
        break;
    }
    // A line the power cut tore at the file's end, and NUL bytes after it.
    if (torn) runtest::WriteBytes(path, ReadBytes(path) + shown.value(shown.size() - 2).left(20) + QByteArray(30, '\0'));
  }, channels(), room, true);
  if (HasFatalFailure()) return;
  if (!room) {
    ASSERT_TRUE(resultLinesHeld(failing));
    small.release();
  }
  ASSERT_TRUE(linesBack()) << "the lines never went to their file";
  ASSERT_TRUE(FilesSynced());

  // The file: only lines the program showed, in order, none twice, some
  // missing, the journal's last line at its end.
  const QByteArray file = ReadBytes(path);
  EXPECT_TRUE(onlyShownLines(file, shown, {}));
  EXPECT_LT(file.count('\n') + 1, shown.size());
  EXPECT_TRUE(file.endsWith(shown.value(shown.size() - 2) + '\n')) << "the journal's lines were not written after the gap";
  const auto [after, before] = gapIn(file, shown);
  ASSERT_FALSE(after.isEmpty()) << "nothing is missing before the journal's lines";
  // One message names the channel's file, the overflow and the lines
  // around what is lost.
  EXPECT_EQ(namingAll(dialogs.texts(), {path, QFileInfo(overflow).fileName().section(u'-', 1), QString::fromLatin1(after),
                                        QString::fromLatin1(before)}),
            1)
      << textsOf(dialogs.texts());

  // The channel goes on: its later blocks acknowledged and written after
  // the gap, once each.
  dialogs.messages.clear();
  playResent(3, channels());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(FilesSynced());
  const QByteArray later = ReadBytes(path);
  EXPECT_TRUE(later.startsWith(file));
  EXPECT_EQ(later.count(" 4CCC"), file.count(" 4CCC") + 3);
  EXPECT_FALSE(resultLinesHeld(failing));
  EXPECT_TRUE(overflowFiles().isEmpty()) << overflowFiles().join(u' ').toStdString();
  EXPECT_TRUE(dialogs.texts().empty()) << textsOf(dialogs.texts());
}

TEST_P(Overflow, AnOverflowCutOrReplacedWhileStoppedIsNamedAndTheChannelGoesOn) {
  eachCase({{"cut down to its header", [this] { overflowHarmedWhileStopped(Stopped::HeaderAlone, true); }},
            {"replaced by a file that is no overflow", [this] { overflowHarmedWhileStopped(Stopped::NoOverflow, true); }},
            {"replaced by an older copy of itself", [this] { overflowHarmedWhileStopped(Stopped::OlderCopy, true); }},
            {"cut down to its header, the file still full at the start",
             [this] { overflowHarmedWhileStopped(Stopped::HeaderAlone, false); }},
            {"cut down to its header, the file ending in a torn line",
             [this] { overflowHarmedWhileStopped(Stopped::HeaderAlone, true, true); }}});
}

// The overflow damaged from outside while the program runs and its lines
// still wait: an entry damaged (one digit changed, so the line still reads
// as a line), the file cut inside an entry, or removed. Once the file takes
// lines again none of what cannot be read whole is written, one message
// names what is lost with the lines around it (never a mending that says
// nothing is lost), and the file holds every other line in the order the
// program showed them, the lines after the loss going on right after it;
// the wait ends with the notice that the lines that waited are written,
// which never says all of them are.
void Overflow::overflowHarmedWhileRunning(Harm harm) {
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  SmallFilesystem small(1024 * 1024);
  if (!small.available()) GTEST_SKIP() << small.whyNot().toStdString();
  DialogRecorder dialogs;
  waitBesideTheJournal(disk, small, 10 * kCarry);
  if (HasFatalFailure()) return;
  const int failing = GetParam().failing;
  const QString path = RwFlPth[failing];
  ASSERT_EQ(overflowFiles().size(), 1);
  const QString overflow = QDir(WrkDir).filePath(overflowFiles().front());
  QByteArray bytes = ReadBytes(overflow);
  const auto entries = overflowEntriesIn(bytes);
  ASSERT_GE(entries.size(), 4u);
  // An entry in the middle: not the first, which a try of the file may
  // hold in memory already.
  const auto middle = entries[entries.size() / 2];
  QByteArray damaged;
  switch (harm) {
    case Harm::Damaged:
      damaged = damageEntry(bytes, middle);
      ASSERT_FALSE(damaged.isEmpty());
      runtest::WriteBytes(overflow, bytes);
      break;
    case Harm::Cut:
      runtest::WriteBytes(overflow, bytes.left(middle.first + middle.second / 2));
      break;
    case Harm::Removed:
      ASSERT_TRUE(QFile::remove(overflow));
      break;
  }
  dialogs.messages.clear();

  small.release();
  ASSERT_TRUE(linesBack()) << "the lines never went to their file";
  ASSERT_TRUE(FilesSynced());
  // More blocks after that go on in the file.
  play(3, channels());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(FilesSynced());
  const QList<QByteArray> shown = bytesOf(form_->Results.MemoRw[static_cast<size_t>(failing)]).split('\n');
  const QByteArray file = ReadBytes(path);
  EXPECT_TRUE(onlyShownLines(file, shown, damaged));
  EXPECT_TRUE(file.endsWith(shown.value(shown.size() - 2) + '\n'));
  // The lines around the gap the lost lines leave.
  const auto [after, before] = gapIn(file, shown);
  ASSERT_FALSE(before.isEmpty()) << "nothing was given up";
  // One message names the file, the overflow and the lines around what is
  // lost; none says the file was mended with nothing lost.
  const std::vector<QString> texts = dialogs.texts();
  const auto all = [&texts] { return textsOf(texts); };
  EXPECT_EQ(namingAll(texts, {path, overflow, QString::fromLatin1(after), QString::fromLatin1(before)}), 1) << all();
  const QString probe = QStringLiteral("/a/result/file.txt");
  const QString mended = ResultFilesMendedMessage(messageLanguage(), {MendedResultFile{probe, false, {}, {}}});
  for (const QString& t : texts) EXPECT_FALSE(t.startsWith(mended.left(mended.indexOf(probe)))) << all();
  EXPECT_TRUE(noticedNotAll(dialogs, failing, path));
}

TEST_P(Overflow, AnOverflowHarmedWhileRunningIsNamedAndNothingHarmedIsWritten) {
  eachCase({{"an entry damaged", [this] { overflowHarmedWhileRunning(Harm::Damaged); }},
            {"the file cut", [this] { overflowHarmedWhileRunning(Harm::Cut); }},
            {"the file removed", [this] { overflowHarmedWhileRunning(Harm::Removed); }}});
}

// The files a start kept aside beside the journal (`Blocks.jrn.kept-...`).
QStringList keptFiles() {
  return QDir(WrkDir).entryList({QString::fromLatin1(kJournalName) + QStringLiteral(".kept-*")}, QDir::Files);
}

// An overflow file of `runId` for the result file `path` of channel `ch`
// holding `lines` (whole lines) at `offset` in it, in entries of at most
// 4 KiB.
QByteArray madeOverflow(uint64_t runId, int ch, const QString& path, int64_t offset, const QByteArray& lines) {
  QByteArray bytes = encodeOverflowHeader(runId, ch, false, path);
  for (qsizetype at = 0; at < lines.size();) {
    qsizetype end = lines.indexOf('\n', std::min(lines.size() - 1, at + 4096));
    end = end < 0 ? lines.size() : end + 1;
    OverflowEntry e;
    e.offset = offset + at;
    e.id = static_cast<uint64_t>(at) + 1;
    e.bytes = lines.mid(at, end - at);
    bytes += encodeOverflowEntry(e);
    at = end;
  }
  return bytes;
}

// Overflow files at a start that no channel's run takes (the run of the
// channel not named, an earlier run of a channel under the same file name,
// a file that is no overflow): one whose result file holds every line of it
// (synced there), or that holds none, is removed and never named; any
// other is kept aside under a name no start reads as waiting lines, with
// its bytes, named in one message with what it holds, and none of its lines
// is written into a result file. A later start names none of them again,
// and no overflow file is left beside the journal.
TEST_P(Overflow, AnOverflowNoChannelTakesIsRemovedWhenItsFileHoldsItsLinesElseKeptAsideAndNamedOnce) {
  enum class Kind { NoOverflow, RunNotNamed, EarlierRunSameName, LinesInItsFile, HeaderAlone };
  const struct {
    const char* name;
    Kind kind;
    bool removed;
  } cases[] = {{"a file that is no overflow", Kind::NoOverflow, false},
               {"a run the settings do not name", Kind::RunNotNamed, false},
               {"an earlier run of a channel under the same file name", Kind::EarlierRunSameName, false},
               {"lines its result file holds", Kind::LinesInItsFile, true},
               {"its header alone", Kind::HeaderAlone, true}};
  constexpr uint64_t kEarlierRun = 0x5EA1ED0001ull;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncedOnlyDisk disk;
    if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
    SmallFilesystem small(1024 * 1024);
    if (!small.available()) GTEST_SKIP() << small.whyNot().toStdString();
    DialogRecorder dialogs;
    waitBesideTheJournal(disk, small, 2 * kCarry);
    if (HasFatalFailure()) return;
    const int healthy = GetParam().healthy.front();
    const QString healthyPath = RwFlPth[healthy];
    const QByteArray healthyShown = bytesOf(form_->Results.MemoRw[static_cast<size_t>(healthy)]);
    const QString failingPath = RwFlPth[GetParam().failing];
    // The file this case puts beside the journal (the run's own overflow
    // where its run is not named), and what it holds.
    QString placed = QDir(disk.path()).filePath(QString::fromLatin1(kJournalName) + QStringLiteral(".wait-00000000000000ff"));
    QByteArray placedBytes;
    QString resultPath;  // the result file it names
    restartAfterCutWith(disk, small, [&] {
      WrkDir = disk.path();
      switch (c.kind) {
        case Kind::NoOverflow:
          placedBytes = "not lines of a result file\n";
          break;
        case Kind::RunNotNamed:
          placed = QDir(disk.path()).filePath(overflowFiles().value(0));
          placedBytes = ReadBytes(placed);
          resultPath = failingPath;
          return;
        case Kind::EarlierRunSameName: {
          // Lines of another content where the channel's file ends once the
          // start has brought it to the journal.
          QByteArray lines;
          for (int k = 0; k < 200; ++k) lines += "earlier run, line " + QByteArray::number(k) + "\r\n";
          placedBytes = madeOverflow(kEarlierRun, healthy, healthyPath, healthyShown.size(), lines);
          resultPath = healthyPath;
          break;
        }
        case Kind::LinesInItsFile: {
          // The first lines the channel's file holds on the disk, synced.
          const QByteArray durable = ReadBytes(healthyPath);
          const qsizetype end = durable.lastIndexOf('\n', std::min<qsizetype>(durable.size(), 8192) - 1) + 1;
          ASSERT_GT(end, 1000);
          placedBytes = madeOverflow(kEarlierRun, healthy, healthyPath, 0, durable.left(end));
          resultPath = healthyPath;
          break;
        }
        case Kind::HeaderAlone:
          placedBytes = encodeOverflowHeader(kEarlierRun, healthy, false, healthyPath);
          break;
      }
      runtest::WriteBytes(placed, placedBytes);
    }, c.kind == Kind::RunNotNamed ? GetParam().healthy : channels());
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FilesSynced());
    const auto all = [&dialogs] {
      std::string s;
      for (const QString& t : dialogs.texts()) s += t.toStdString() + "\n--\n";
      return s;
    };
    EXPECT_FALSE(QFileInfo::exists(placed));
    EXPECT_TRUE(overflowFiles().isEmpty()) << overflowFiles().join(u' ').toStdString();
    // None of its lines in a result file.
    EXPECT_TRUE(sameBytes(ReadBytes(healthyPath), healthyShown));
    const QStringList kept = keptFiles();
    QString keptPath;
    if (c.removed) {
      EXPECT_TRUE(kept.isEmpty()) << kept.join(u' ').toStdString();
      const std::vector<QString> texts = dialogs.texts();
      EXPECT_TRUE(std::none_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(QFileInfo(placed).fileName()); }))
          << all();
    } else {
      ASSERT_EQ(kept.size(), 1) << kept.join(u' ').toStdString();
      keptPath = QDir(WrkDir).filePath(kept.front());
      EXPECT_EQ(ReadBytes(keptPath), placedBytes);
      // Named once, with what it holds.
      const std::vector<QString> texts = dialogs.texts();
      EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                              [&](const QString& t) { return t.contains(keptPath) && (resultPath.isEmpty() || t.contains(resultPath)); }),
                1)
          << all();
    }

    // A later start names none of them again.
    dialogs.messages.clear();
    restartAfterCutWith(disk, small, [] {}, c.kind == Kind::RunNotNamed ? GetParam().healthy : channels());
    if (HasFatalFailure()) return;
    const std::vector<QString> texts = dialogs.texts();
    EXPECT_TRUE(std::none_of(texts.begin(), texts.end(), [&](const QString& t) {
      return t.contains(QFileInfo(placed).fileName()) || (!keptPath.isEmpty() && t.contains(keptPath));
    })) << all();
    EXPECT_TRUE(overflowFiles().isEmpty()) << overflowFiles().join(u' ').toStdString();
    EXPECT_EQ(keptFiles(), kept);
    nextCase();
  }
}

// The lines kept beside the journal until the power cut, the journal
// holding only the lines after them, the failing file's folder still full
// at the start; while the program is stopped its overflow is harmed (16
// bytes flipped in its middle, cut to half, deleted, or another run's put
// in its place). The lines it no longer holds are gone for good: one
// message names the channel's file, where the loss begins (the last line
// kept before it, or its first line) and the last line lost; once the
// folder takes lines again the file holds every other line in the order the
// program showed them, and the notice that the waiting lines are written
// never says that all of them are.
void Overflow::overflowLostWhileStopped(Lost harm) {
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  SmallFilesystem small(1024 * 1024);
  if (!small.available()) GTEST_SKIP() << small.whyNot().toStdString();
  DialogRecorder dialogs;
  waitBesideTheJournalAlone(disk, small, 10 * kCarry);
  if (HasFatalFailure()) return;
  const int failing = GetParam().failing;
  const QString path = RwFlPth[failing];
  const QList<QByteArray> shown = bytesOf(form_->Results.MemoRw[static_cast<size_t>(failing)]).split('\n');
  restartAfterCutWith(disk, small, [&] {
    WrkDir = disk.path();
    const QStringList files = overflowFiles();
    ASSERT_EQ(files.size(), 1);
    const QString overflow = QDir(disk.path()).filePath(files.front());
    QByteArray bytes = ReadBytes(overflow);
    const auto entries = overflowEntriesIn(bytes);
    ASSERT_GE(entries.size(), 4u);
    switch (harm) {
      case Lost::Flipped:
        for (qsizetype k = bytes.size() / 2; k < bytes.size() / 2 + 16; ++k) bytes[k] = static_cast<char>(~bytes[k]);
        runtest::WriteBytes(overflow, bytes);
        break;
      case Lost::CutToHalf:
        runtest::WriteBytes(overflow, bytes.left(bytes.size() / 2));
        break;
      case Lost::Deleted:
        ASSERT_TRUE(QFile::remove(overflow));
        break;
      case Lost::OtherRuns: {
        OverflowEntry first;
        ASSERT_GT(decodeOverflowEntry(bytes.constData() + entries.front().first, entries.front().second, first), 0);
        QByteArray lines;
        for (int k = 0; k < 200; ++k) lines += "another run, line " + QByteArray::number(k) + "\r\n";
        runtest::WriteBytes(overflow, madeOverflow(0x07E5A11ull, failing, path, first.offset, lines));
        break;
      }
    }
  }, channels(), false, true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(resultLinesHeld(failing));
  small.release();
  ASSERT_TRUE(linesBack()) << "the lines never went to their file";
  ASSERT_TRUE(FilesSynced());

  // The file: only lines the program showed, in order, some missing, the
  // journal's lines after the gap.
  const QByteArray file = ReadBytes(path);
  EXPECT_TRUE(onlyShownLines(file, shown, {}));
  EXPECT_TRUE(file.endsWith(shown.value(shown.size() - 2) + '\n')) << "the journal's lines were not written after the gap";
  const auto [after, before] = gapIn(file, shown);
  ASSERT_FALSE(after.isEmpty()) << "nothing is missing";
  qsizetype gapFrom = 0;
  while (gapFrom < shown.size() && shown[gapFrom].trimmed() != after) ++gapFrom;
  qsizetype gapTo = gapFrom;
  while (gapTo < shown.size() && shown[gapTo].trimmed() != before) ++gapTo;
  ASSERT_LT(gapFrom + 1, gapTo);
  const QString firstLost = QString::fromLatin1(shown[gapFrom + 1].trimmed());
  const QString lastLost = QString::fromLatin1(shown[gapTo - 1].trimmed());
  // One message names the file, where the loss begins and its last line.
  const std::vector<QString> texts = dialogs.texts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [&](const QString& t) {
                            return t.contains(path) && t.contains(lastLost) &&
                                   (t.contains(QString::fromLatin1(after)) || t.contains(firstLost));
                          }),
            1)
      << textsOf(texts) << "lost: " << firstLost.toStdString() << " ... " << lastLost.toStdString();

  EXPECT_TRUE(noticedNotAll(dialogs, failing, path));
}

TEST_P(Overflow, AnOverflowLostWhileStoppedIsNamedByItsLinesAndNoNoticeSaysAllAreWritten) {
  // The loss is named alike on every model: the analyzer's rig alone.
  if (!analyzer()) GTEST_SKIP() << "the analyzer's rig shows it";
  eachCase({{"16 bytes flipped in its middle", [this] { overflowLostWhileStopped(Lost::Flipped); }},
            {"cut to half", [this] { overflowLostWhileStopped(Lost::CutToHalf); }},
            {"deleted", [this] { overflowLostWhileStopped(Lost::Deleted); }},
            {"another run's in its place", [this] { overflowLostWhileStopped(Lost::OtherRuns); }}});
}

// The lines kept beside the journal until the power cut; the start reads
// the journal and its overflow, and before it brings the failing channel's
// file to them (its folder with room again) the overflow changes: an entry
// past its first whose lines the journal no longer holds damaged (one digit
// changed), or the file cut inside that entry. What
// can no longer be read is not taken as read: the file holds every line up
// to the change and then the journal's lines right after them, nothing
// damaged, and ends where the start says it brought it; the loss is named
// by the overflow file, which is not taken as brought and not removed: the
// start keeps it aside, as it is, with what it holds.
void Overflow::overflowChangedAfterRead(Harm harm) {
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  SmallFilesystem small(1024 * 1024);
  if (!small.available()) GTEST_SKIP() << small.whyNot().toStdString();
  DialogRecorder dialogs;
  waitBesideTheJournalAlone(disk, small, 10 * kCarry);
  if (HasFatalFailure()) return;
  const int failing = GetParam().failing;
  const QString path = RwFlPth[failing], clk = CkFlPth[failing];
  const uint64_t run = RunId[failing];
  const QList<QByteArray> shown = bytesOf(form_->Results.MemoRw[static_cast<size_t>(failing)]).split('\n');
  ResetAll();
  ASSERT_TRUE(disk.cutPowerAndRestart()) << disk.whyNot().toStdString();
  small.release();
  WrkDir = disk.path();

  const std::shared_ptr<JournalState> read = journalReadAt(QDir(WrkDir).filePath(QString::fromLatin1(kJournalName)));
  ASSERT_EQ(read->overflows.size(), 1u);
  const JournalOverflowRead& o = read->overflows.front();
  ASSERT_TRUE(o.readable);
  ASSERT_FALSE(o.broken);
  QByteArray bytes = ReadBytes(o.file);
  const auto entries = overflowEntriesIn(bytes);
  ASSERT_GE(entries.size(), 4u);
  // An entry past the first whose lines the journal's records no longer
  // hold (they begin after it).
  int64_t recordsFrom = INT64_MAX;
  for (const JournalPiece* p : journal::piecesOf(read->chain, failing, run))
    if (p->path == path) recordsFrom = std::min(recordsFrom, p->offset);
  std::pair<qsizetype, qsizetype> changed{0, 0};
  for (std::size_t k = 1; k < entries.size(); ++k) {
    OverflowEntry e;
    ASSERT_GT(decodeOverflowEntry(bytes.constData() + entries[k].first, entries[k].second, e), 0);
    if (e.offset + e.bytes.size() <= recordsFrom) changed = entries[k];
  }
  ASSERT_GT(changed.second, 0) << "the journal holds every line of the overflow but its first entry's";
  QByteArray damaged;
  if (harm == Harm::Damaged) {
    damaged = damageEntry(bytes, changed);
    ASSERT_FALSE(damaged.isEmpty());
  } else {
    bytes = bytes.left(changed.first + changed.second / 2);
  }
  runtest::WriteBytes(o.file, bytes);

  const JournalBrought brought = journalBringFiles(*read, failing, run, path, clk);
  ASSERT_EQ(brought.outcome, JournalBrought::Outcome::Brought);
  // Not taken as brought, not removed.
  EXPECT_FALSE(brought.overflows.contains(o.file));
  EXPECT_TRUE(QFileInfo::exists(o.file));
  // The loss named by the overflow file.
  ASSERT_EQ(brought.losses.size(), 1u);
  EXPECT_EQ(brought.losses.front().path, path);
  EXPECT_EQ(brought.losses.front().overflow, o.file);
  // The file: only lines the program showed, in order, none damaged, some
  // missing, the journal's last line at its end, and as long as the start
  // says.
  const QByteArray file = ReadBytes(path);
  EXPECT_TRUE(onlyShownLines(file, shown, damaged));
  EXPECT_LT(file.count('\n') + 1, shown.size());
  EXPECT_TRUE(file.endsWith(shown.value(shown.size() - 2) + '\n'));
  const auto size = std::find_if(brought.sizes.begin(), brought.sizes.end(), [&](const JournalFileSize& f) { return f.path == path; });
  ASSERT_NE(size, brought.sizes.end());
  EXPECT_EQ(size->size, file.size());
  // No channel took it: the start keeps it aside as it now is, saying what
  // it holds and that past that it cannot be read.
  const OverflowSettled settled = settleLeftOverflow(o);
  EXPECT_FALSE(settled.removed);
  EXPECT_TRUE(settled.cut);
  EXPECT_EQ(settled.path, path);
  EXPECT_NE(settled.keptAs, o.file);
  EXPECT_EQ(ReadBytes(settled.keptAs), bytes);
  EXPECT_FALSE(QFileInfo::exists(o.file));
}

TEST_P(Overflow, AnOverflowChangedSinceTheStartReadItIsNotTakenAsReadWhole) {
  eachCase({{"an entry damaged", [this] { overflowChangedAfterRead(Harm::Damaged); }},
            {"the file cut", [this] { overflowChangedAfterRead(Harm::Cut); }}});
}

// The lines the entries of an overflow file's bytes hold (each trimmed).
QSet<QByteArray> overflowLinesIn(const QByteArray& bytes) {
  QSet<QByteArray> lines;
  for (const auto& [at, length] : overflowEntriesIn(bytes)) {
    OverflowEntry e;
    (void)decodeOverflowEntry(bytes.constData() + at, length, e);
    for (const QByteArray& line : e.bytes.split('\n'))
      if (!line.trimmed().isEmpty()) lines.insert(line.trimmed());
  }
  return lines;
}

// The failing channel's file on a share over the disk that keeps only what
// was synced, whose syncs fail (no room) while every write is taken: its
// lines go beside the journal. Room again: the file's first try is let
// through, then the sync that follows the lines taken back from the
// overflow is held, or fails (`syncFails`). The power cut at that moment
// (every other piece of work of the program ended): every line the
// overflow held is in the result file or still in the overflow, as the
// disk keeps them; the overflow goes only once they are durable in the
// file. Then the file ends exactly as the program showed it.
void Overflow::lastLinesBackNotYetDurable(bool syncFails) {
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  const QString backing = disk.file(QStringLiteral("share"));
  ASSERT_TRUE(QDir().mkpath(backing));
  HeldFilesystem share(backing);
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  DialogRecorder dialogs;
  start(disk.path(), share.path());
  if (HasFatalFailure()) return;
  // The first lines synced (the file's folder with them, so a sync of the
  // file is one sync), the next ones' sync failing: the file waits.
  play(5, channels());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(FilesSynced());
  share.setSyncsFailUnder(QString(), ENOSPC);
  play(5, channels());
  if (HasFatalFailure()) return;
  (void)FilesSynced();
  ASSERT_TRUE(resultLinesHeld(GetParam().failing));
  playUntilOverflowHolds(10 * kCarry);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(CommitsEnded());
  const int failing = GetParam().failing;
  const QString path = RwFlPth[failing];
  const QString name = QFileInfo(path).fileName();
  ASSERT_EQ(overflowFiles().size(), 1);
  const QString overflow = QDir(WrkDir).filePath(overflowFiles().front());

  // Room again, every sync held: the first that comes is the file's try.
  share.holdSyncs();
  const QSet<QByteArray> kept = overflowLinesIn(ReadBytes(overflow));
  ASSERT_GT(kept.size(), 100);
  share.setSyncsFailUnder(QString(), 0);
  ASSERT_TRUE(fakes::waitUntil([&] { return share.heldCalls() > 0; }, 20000)) << "the file was never tried";
  // The try's sync let go and every later one held again at once: the
  // program hands nothing on meanwhile (its window's thread is this one).
  share.release();
  share.holdSyncs();
  const auto backAndHeld = [&] {
    const ResultFileState& f = resultFiles[path];
    return share.heldCalls() > 0 && !f.overflow.pending() && !f.overflow.reading && !f.overflow.removing &&
           overflowWorkUnderWay() == 0 &&
           std::none_of(f.pieces.begin(), f.pieces.end(), [](const ResultPiece& p) {
             return p.record == kOverflowRecord && p.stage != ResultPiece::Stage::Written;
           });
  };
  ASSERT_TRUE(fakes::waitUntil(backAndHeld, 20000)) << "the lines were never taken back" << [&] {
    const ResultFileState& f = resultFiles[path];
    std::string s = " held " + std::to_string(share.heldCalls()) + " pending " + std::to_string(f.overflow.pending()) +
                    " reading " + std::to_string(f.overflow.reading) + " removing " + std::to_string(f.overflow.removing) +
                    " work " + std::to_string(overflowWorkUnderWay()) + " failing " + std::to_string(f.failing) + " pieces:";
    for (const ResultPiece& p : f.pieces) s += " " + std::to_string(p.record == kOverflowRecord) + "/" + std::to_string(int(p.stage));
    return s;
  }();
  if (syncFails) {
    share.setSyncsFailUnder(QString(), ENOSPC);
    share.release();
    ASSERT_TRUE(fakes::waitUntil([&] {
      const ResultFileState& f = resultFiles[path];
      return f.failing && !f.overflow.removing && overflowWorkUnderWay() == 0;
    }, 20000)) << "the failed sync was never told";
  }

  ASSERT_TRUE(disk.cutPower()) << disk.whyNot().toStdString();
  QSet<QByteArray> durable = overflowLinesIn(ReadBytes(disk.afterCut(overflow)));
  for (const QByteArray& line : ReadBytes(disk.afterCut(QDir(backing).filePath(name))).split('\n')) durable.insert(line.trimmed());
  int lost = 0;
  for (const QByteArray& line : kept) lost += durable.contains(line) ? 0 : 1;
  EXPECT_EQ(lost, 0) << "of " << kept.size() << " lines the overflow held are gone after the power cut";

  share.release();
  share.setSyncsFailUnder(QString(), 0);
  ASSERT_TRUE(linesBack()) << "the lines never went to their file";
  ASSERT_TRUE(FilesSynced());
  EXPECT_TRUE(sameBytes(ReadBytes(path), bytesOf(form_->Results.MemoRw[static_cast<size_t>(failing)])));
}

TEST_P(Overflow, TheOverflowGoesOnlyOnceItsLinesAreDurableInTheFile) {
  eachCase({{"the sync after them held", [this] { lastLinesBackNotYetDurable(false); }},
            {"the sync after them failed", [this] { lastLinesBackNotYetDurable(true); }}});
}

// The process's memory: its resident size now and its peak since the
// peak was last cleared (/proc/self/status, in KiB).
int64_t statusKiB(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
  return -1;
}
bool clearPeak() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// A start with a large overflow (48 MiB of lines beside the journal, or
// DLV_OVERFLOW_MIB), the failing file's folder with room again, or still
// full (`room`: its lines wait again, and go to it once it has room):
// while the start brings the file to all of it, or leaves the overflow's
// lines where they are, the program's memory grows by what it takes
// without one (the journal read whole, 8 MiB, and the records it needs)
// and a few slices, not with the overflow; the file ends in its last line.
void Overflow::startWithLargeOverflow(bool room) {
  const int64_t mib = qEnvironmentVariableIntValue("DLV_OVERFLOW_MIB") > 0 ? qEnvironmentVariableIntValue("DLV_OVERFLOW_MIB") : 48;
  // Room for it, the journal and what the file system keeps for itself (a
  // tenth and more of a larger disk).
  SyncedOnlyDisk disk(QString(), SyncedOnlyDisk::Journal::With, (mib + 32 + std::max<int64_t>(0, mib - 48) / 4) << 20);
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  SmallFilesystem small((mib + 16) << 20);
  if (!small.available()) GTEST_SKIP() << small.whyNot().toStdString();
  DialogRecorder dialogs;
  waitBesideTheJournal(disk, small, 2 * kCarry);
  if (HasFatalFailure()) return;
  const QString path = RwFlPth[GetParam().failing];
  int64_t before = 0;
  QByteArray lastLine;
  restartAfterCutWith(disk, small, [&] {
    WrkDir = disk.path();
    const QString overflow = QDir(WrkDir).filePath(overflowFiles().value(0));
    QFile f(overflow);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray bytes = f.readAll();
    uint64_t runId = 0;
    int ch = 0;
    bool clk = false;
    QString resultPath;
    int64_t at = decodeOverflowHeader(bytes, runId, ch, clk, resultPath);
    ASSERT_GT(at, 0);
    OverflowEntry e;
    int64_t to = 0;
    uint64_t id = 0;
    for (int64_t n; (n = decodeOverflowEntry(bytes.constData() + at, bytes.size() - at, e)) > 0; at += n) {
      to = e.offset + e.bytes.size();
      id = e.id;
    }
    // Entries of 64 KiB of lines that go on from there.
    ASSERT_TRUE(f.seek(at));
    for (int64_t written = 0; written < (mib << 20); written += e.bytes.size()) {
      e = OverflowEntry{};
      e.offset = to;
      e.id = ++id;
      for (int k = 0; e.bytes.size() < kOverflowEntryBytes - 64; ++k)
        e.bytes += QByteArray::number(to + e.bytes.size()).rightJustified(60, ' ') + "\r\n";
      to += e.bytes.size();
      ASSERT_EQ(f.write(encodeOverflowEntry(e)), kEntryHeadForTest + e.bytes.size() + 8);
    }
    lastLine = e.bytes.right(62);
    f.close();
    // The heap's free pages go back to the system first, so what the start
    // takes shows as growth even where an earlier case left room.
    (void)malloc_trim(0);
    ASSERT_TRUE(clearPeak());
    before = statusKiB("VmRSS:");
  }, channels(), room);
  if (HasFatalFailure()) return;
  const int64_t grew = statusKiB("VmHWM:") - before;
  std::cerr << "overflow " << mib << " MiB, " << (room ? "room" : "still full") << ": memory at the start grew by "
            << grew / 1024.0 << " MiB\n";
  // Reading the overflow whole once would take all of it (48 MiB by
  // default), more than what a start takes without one (up to some 20 MiB)
  // and a few slices.
  EXPECT_LT(grew, 32 * 1024) << "KiB, for " << mib << " MiB of overflow";
  if (!room) {
    ASSERT_TRUE(resultLinesHeld(GetParam().failing));
    EXPECT_EQ(overflowFiles().size(), 1);
    small.release();
    ASSERT_TRUE(fakes::waitUntil([&] { return !resultLinesHeld(GetParam().failing) && overflowFiles().isEmpty(); }, 120000))
        << "the lines never went to their file";
    ASSERT_TRUE(FilesSynced());
  }
  EXPECT_TRUE(runtest::ReadBytes(path).endsWith(lastLine));
  EXPECT_TRUE(overflowFiles().isEmpty());
}

TEST_P(Overflow, AStartWithALargeOverflowTakesItWithoutHoldingIt) {
  eachCase({{"the file's folder with room", [this] { startWithLargeOverflow(true); }},
            {"the file's folder still full", [this] { startWithLargeOverflow(false); }}});
}

// The failing channel's folder gone while the test runs (a stick pulled:
// the folder and its file vanish, and a file cannot be made there) for ten
// times what the journal carries: a wait as on a full drive, said once
// with the cause and its remedy, never as a file changed from outside;
// every device is acknowledged throughout and the lines go beside the
// journal. The folder comes back as it was when it went (`asSynced`: as
// its last good sync left it), with a power cut and a start while it is
// gone (`powerCut`): the file ends exactly as the program showed it.
void Overflow::folderGone(bool asSynced, bool powerCut) {
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  DialogRecorder dialogs;
  const QString stick = QDir(dir_.path()).filePath(QStringLiteral("stick"));
  const QString away = stick + QStringLiteral("-away");
  ASSERT_TRUE(QDir(stick).removeRecursively());
  ASSERT_TRUE(QDir(away).removeRecursively());
  ASSERT_TRUE(QDir().mkpath(stick));
  start(disk.path(), stick);
  if (HasFatalFailure()) return;
  const int failing = GetParam().failing;
  const QString path = RwFlPth[failing];
  // Lines synced, then more written and not yet synced when it goes.
  play(10, channels());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(FilesSynced());
  play(10, channels());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(CommitsEnded());
  ASSERT_TRUE(QDir().rename(stick, away));
  playUntilOverflowHolds(10 * kCarry);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(CommitsEnded());
  const QByteArray shown = bytesOf(form_->Results.MemoRw[static_cast<size_t>(failing)]);
  // What is durable in the file as the program knows it, for a folder that
  // comes back as its last good sync left it.
  const int64_t synced = resultFiles.value(path).synced;

  if (powerCut) {
    restartAfterPowerCut(disk, kCarry);
    if (HasFatalFailure()) return;
    play(5, GetParam().healthy);
    if (HasFatalFailure()) return;
  }

  // Said once, with the folder gone as its cause and the drive put back as
  // its remedy; never as a file someone changed. Its box comes a moment
  // after the first failure, with the failures that came meanwhile: a fast
  // run fills the overflow before that.
  (void)fakes::waitUntil([&] {
    plat::showQueuedMessages();
    const std::vector<QString> now = dialogs.texts();
    return std::any_of(now.begin(), now.end(), [&](const QString& t) { return listsFile(t, 0, path); });
  }, 20000);
  plat::showQueuedMessages();
  const std::vector<QString> texts = dialogs.texts();
  const auto all = [&texts] {
    std::string s;
    for (const QString& t : texts) s += t.toStdString() + "\n--\n";
    return s;
  };
  const QString probe = QStringLiteral("/a/result/file.txt");
  const QString mended = ResultFilesMendedMessage(messageLanguage(), {MendedResultFile{probe, false, {}, {}}});
  const QString mendedHead = mended.left(mended.indexOf(probe));
  const QString remedy = StorageRemedy(messageLanguage(), {ENOENT});
  int naming = 0;
  for (const QString& t : texts) {
    EXPECT_FALSE(t.startsWith(mendedHead)) << all();
    if (!listsFile(t, 0, path)) continue;
    ++naming;
    EXPECT_TRUE(t.contains(remedy)) << all();
  }
  EXPECT_GE(naming, 1) << all();
  EXPECT_LE(naming, powerCut ? 2 : 1) << all();

  // The stick put back.
  if (asSynced) {
    QFile back(QDir(away).filePath(QFileInfo(path).fileName()));
    ASSERT_TRUE(back.resize(synced));
  }
  ASSERT_TRUE(QDir().rename(away, stick));
  dialogs.messages.clear();
  ASSERT_TRUE(linesBack()) << "the lines never went to their file";
  ASSERT_TRUE(FilesSynced());
  EXPECT_TRUE(sameBytes(ReadBytes(path), shown));
  plat::showQueuedMessages();
  for (const QString& t : dialogs.texts()) EXPECT_FALSE(t.startsWith(mendedHead)) << t.toStdString();
}

TEST_P(Overflow, AFolderGoneWaitsAsAFullDriveAndItsFileIsExactOnceItIsBack) {
  eachCase({{"back as it went", [this] { folderGone(false, false); }},
            {"back as its last sync left it", [this] { folderGone(true, false); }},
            {"a power cut while it is gone", [this] { folderGone(false, true); }}});
}

// The failing channel's file cut short from outside, then its drive full:
// the file is to be mended, and its mending cannot be written. Its lines
// wait beside the journal as any waiting file's (every device acknowledged
// throughout); once there is room it is mended (one box: it was changed
// from outside) and ends exactly as the program showed it.
TEST_P(Overflow, AFileWhoseMendingCannotBeWrittenWaitsBesideTheJournal) {
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  SmallFilesystem small(1024 * 1024);
  if (!small.available()) GTEST_SKIP() << small.whyNot().toStdString();
  DialogRecorder dialogs;
  start(disk.path(), small);
  if (HasFatalFailure()) return;
  const int failing = GetParam().failing;
  // Some blocks of the file's disk, of which it keeps the first: what is
  // written back needs blocks the full disk does not have.
  for (const int next = k_ + 200; k_ < next; ++k_) {
    send(static_cast<uint32_t>(k_ + 1), k_, channels());
    ASSERT_TRUE(fakes::waitUntil([&] { return acknowledged(static_cast<uint32_t>(k_ + 1), channels()); }, 20000));
  }
  ASSERT_TRUE(FilesSynced());
  {
    QFile cut(RwFlPth[failing]);
    ASSERT_GT(cut.size(), 8192);
    ASSERT_TRUE(cut.resize(4000));
  }
  ASSERT_TRUE(small.fill(0));
  playUntilOverflowHolds(10 * kCarry);
  if (HasFatalFailure()) return;

  small.release();
  ASSERT_TRUE(fakes::waitUntil([&] { return !resultLinesHeld(failing) && overflowFiles().isEmpty() && !resultFilesMending(); },
                               20000))
      << "the lines never went to their file";
  ASSERT_TRUE(FilesSynced());
  EXPECT_TRUE(sameBytes(ReadBytes(RwFlPth[failing]), bytesOf(form_->Results.MemoRw[static_cast<size_t>(failing)])));
}

// The journal's own disk full as well (12 MiB: short of room from the first
// move on, which one message says): the waiting channel's lines cannot
// be kept, so its device waits (an analyzer's block holds every channel;
// of four instruments only the waiting one), one message says so, and the
// copies it sends meanwhile add nothing to what the program keeps. Room on
// the journal's disk lets it go on.
TEST_P(Overflow, WithTheJournalsDiskFullOnlyTheWaitingDeviceWaitsAndItsCopiesAddNoState) {
  SmallFilesystem journalDisk(12 * 1024 * 1024);
  if (!journalDisk.available()) GTEST_SKIP() << journalDisk.whyNot().toStdString();
  SmallFilesystem small(1024 * 1024);
  if (!small.available()) GTEST_SKIP() << small.whyNot().toStdString();
  DialogRecorder dialogs;
  start(journalDisk.file(QString()), small, dir_.path());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(small.fill(0));
  playUntilOverflowHolds(2 * kCarry);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(journalDisk.fill(0));
  // Blocks until the waiting device is held.
  const int failing = GetParam().failing;
  uint32_t held = 0;
  for (; k_ < 2000 && held == 0; ++k_) {
    const uint32_t n = static_cast<uint32_t>(k_ + 1);
    send(n, k_, channels());
    (void)fakes::waitUntil([&] { return acknowledged(n, channels()) || overflowHeldChannels() != 0; }, 20000);
    if (!acknowledged(n, {failing})) {
      // Held as the program says, or only slow on a busy machine: then its
      // acknowledgement comes.
      (void)fakes::waitUntil([&] { return acknowledged(n, {failing}) || (overflowHeldChannels() >> failing & 1u) != 0; },
                             20000);
      if (!acknowledged(n, {failing})) held = n;
    }
    // A healthy instrument sends its next block only once this one is
    // acknowledged, as a device does: the loop's wait ends as soon as the
    // waiting one is held, before theirs may have stood.
    if (!analyzer()) {
      ASSERT_TRUE(fakes::waitUntil([&] { return acknowledged(n, GetParam().healthy); }, 20000))
          << "block " << n << " of a healthy instrument waited";
    }
  }
  ASSERT_NE(held, 0u) << "the waiting device was never held";
  ASSERT_EQ(overflowHeldChannels(), 1u << failing);
  // Its copies: the state after a thousand is the state after ten.
  const auto copies = [&](int count) {
    for (int c = 0; c < count; ++c) send(held, static_cast<int>(held) - 1, {failing});
    return heldState(failing);
  };
  const std::size_t afterTen = copies(10);
  EXPECT_EQ(copies(1000), afterTen);
  EXPECT_FALSE(acknowledged(held, {failing}));
  // The other instruments go on meanwhile.
  if (!analyzer()) {
    for (const int next = k_ + 5; k_ < next; ++k_) {
      send(static_cast<uint32_t>(k_ + 1), k_, GetParam().healthy);
      ASSERT_TRUE(fakes::waitUntil([&] { return acknowledged(static_cast<uint32_t>(k_ + 1), GetParam().healthy); }, 20000))
          << "block " << k_ + 1 << " of a healthy instrument waited";
    }
  }
  // A few seconds of the move tried again every second, the device
  // sending its block meanwhile: still the one message.
  for (int k = 0; k < 10; ++k) {
    send(held, static_cast<int>(held) - 1, {failing});
    (void)fakes::waitUntil([] { return false; }, 300);
  }
  plat::showQueuedMessages();
  const QString full = JournalDiskFullMessage(messageLanguage(), QDir(WrkDir).filePath(QString::fromLatin1(kJournalName)),
                                              {failing + 1}, {RwFlPth[failing]}, ENOSPC, true);
  const std::vector<QString> shown = dialogs.texts();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), full), 1);
  // Its low room was said once before, when lines first went beside it.
  const QString low = JournalDiskLowMessage(messageLanguage(), QDir(WrkDir).filePath(QString::fromLatin1(kJournalName)), 0,
                                            {failing + 1}, 0)
                          .section(u'\n', 0, 1);
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [&](const QString& t) { return t != full && t.section(u'\n', 0, 1) == low; }),
            1);

  // Room on the journal's disk: the held block is acknowledged.
  journalDisk.release();
  ASSERT_TRUE(fakes::waitUntil([&] {
    if (acknowledged(held, {failing})) return true;
    send(held, static_cast<int>(held) - 1, {failing});
    return false;
  }, 20000)) << "the waiting device stayed held once the journal's disk had room";
  EXPECT_EQ(overflowHeldChannels(), 0u);
}

// Overflow files beside the journal at a start with no run to take them.
class LeftOverflow : public runtest::RunFixture {
 protected:
  void TearDown() override {
    (void)awaitResultStorage(10000);
    RunFixture::TearDown();
  }
  StorageOffThread offThread_;
};

// An overflow whose result file holds its lines, but only in the system's
// memory (written, not yet synced, as a kill leaves a file): the start
// removes the overflow only once those lines are durable in the file, so a
// power cut right after leaves them in one of the two.
TEST_F(LeftOverflow, IsRemovedOnlyOnceItsResultFileHoldsItsLinesDurably) {
  SyncedOnlyDisk disk;
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  DialogRecorder dialogs;
  WrkDir = disk.path();
  const QString result = disk.file(QStringLiteral("cell1-00000001.txt"));
  const QString overflow = disk.file(QString::fromLatin1(kJournalName) + QStringLiteral(".wait-00000000000000aa"));
  QByteArray lines;
  for (int k = 0; k < 300; ++k) lines += "      1  4CCC " + QByteArray::number(k) + ".000000 3.5 1.0 25.0\r\n";
  // The result file there, empty, and the overflow holding the lines, both
  // durable; then the lines written into the result file, not synced.
  runtest::WriteBytes(result, {});
  runtest::WriteBytes(overflow, madeOverflow(0x1EF7ull, 0, result, 0, lines));
  ASSERT_TRUE(plat::SyncTarget::ofFile(result).sync());
  ASSERT_TRUE(plat::SyncTarget::ofFile(overflow).sync());
  ASSERT_TRUE(plat::SyncTarget::ofFolderOf(overflow).sync());
  // Appended: a file written afresh over its old bytes would be put on the
  // disk at the next commit of the file system's journal by itself.
  ASSERT_TRUE(writeFixture(result, lines, FixtureWrite::Append));

  ASSERT_TRUE(RunFolderTakenUp());
  ASSERT_FALSE(QFileInfo::exists(overflow)) << "the overflow was not removed";
  EXPECT_TRUE(keptFiles().isEmpty()) << keptFiles().join(u' ').toStdString();
  EXPECT_TRUE(dialogs.texts().empty()) << textsOf(dialogs.texts());

  ASSERT_TRUE(disk.cutPower()) << disk.whyNot().toStdString();
  const bool inFile = ReadBytes(disk.afterCut(result)) == lines;
  EXPECT_TRUE(inFile || overflowLinesIn(ReadBytes(disk.afterCut(overflow))).size() == 300)
      << "the lines are in neither after a power cut";
}

// An overflow the start keeps aside (it holds what no result file holds)
// under the name an earlier start kept one: that one stays as it was, and
// the new one is kept under a name of its own and named.
TEST_F(LeftOverflow, KeptAsideNeverReplacesOneKeptBefore) {
  DialogRecorder dialogs;
  WrkDir = dir_.path();
  const QString name = QString::fromLatin1(kJournalName) + QStringLiteral(".%1-00000000000000bb");
  const QString keptBefore = file(name.arg(QStringLiteral("kept")));
  const QString overflow = file(name.arg(QStringLiteral("wait")));
  const QByteArray earlier = madeOverflow(0x1EF7ull, 0, file(QStringLiteral("cell1-00000001.txt")), 0, "kept before\r\n");
  runtest::WriteBytes(keptBefore, earlier);
  runtest::WriteBytes(overflow, "not lines of a result file\n");

  ASSERT_TRUE(RunFolderTakenUp());
  EXPECT_FALSE(QFileInfo::exists(overflow));
  EXPECT_EQ(ReadBytes(keptBefore), earlier) << "the file kept before was replaced";
  const QStringList kept = keptFiles();
  ASSERT_EQ(kept.size(), 2) << kept.join(u' ').toStdString();
  const QString keptNow = file(kept.front() == QFileInfo(keptBefore).fileName() ? kept.back() : kept.front());
  EXPECT_EQ(ReadBytes(keptNow), "not lines of a result file\n");
  const std::vector<QString> texts = dialogs.texts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(keptNow); }), 1)
      << textsOf(texts);
}

// The journal's syncs failing (a disk that refuses them): no block is
// acknowledged, and however many copies of it the device sends meanwhile
// the program keeps what it kept for the first; once the journal can be
// written the block is acknowledged and its line is in the file once.
class Copies : public runtest::RunFixture {
 protected:
  void TearDown() override {
    plat::setSyncsFail(false);
    (void)awaitResultStorage(10000);
    RunFixture::TearDown();
  }
  StorageOffThread offThread_;
};

TEST_F(Copies, ACopySentWhileTheJournalCannotBeWrittenAddsNoState) {
  DialogRecorder dialogs;
  runtest::UseModel(kQVMB12);
  WrkDir = dir_.path();
  runtest::StartRawFile(0, file(QStringLiteral("cell1.txt")));
  RunId[0] = newRunId();
  ASSERT_TRUE(CommitsEnded());
  const auto copies = [](int count) {
    for (int c = 0; c < count; ++c) {
      AnlzRecBlkNm = 1;
      const RecordBlockAck ack(1);
      SvSmplRecT(0, 1, 3, 25, 1.0, 3.5, 0, 1, 10);
    }
    (void)fakes::waitUntil([] { return false; }, 200);
    return resultWaiters.size() + ringUndurable.size();
  };
  plat::setSyncsFail(true);
  const std::size_t afterTen = copies(10);
  EXPECT_EQ(copies(1000), afterTen);
  EXPECT_NE(AnlzKpPktNm, 1);
  plat::setSyncsFail(false);
  ASSERT_TRUE(fakes::waitUntil([&] {
    if (AnlzKpPktNm == 1) return true;
    (void)copies(1);
    return false;
  }, 20000)) << "never acknowledged once the journal could be written";
  ASSERT_TRUE(CommitsEnded());
  EXPECT_EQ(ReadBytes(RwFlPth[0]).count(" 4CCC"), 1);
}

INSTANTIATE_TEST_SUITE_P(Rigs, Overflow, ::testing::Values(kAnalyzer, kInstruments),
                         [](const ::testing::TestParamInfo<Rig>& info) { return std::string(info.param.name); });

}  // namespace
