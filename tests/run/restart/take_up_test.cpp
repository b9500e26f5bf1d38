// A start in the middle of a run that cannot take the block journal (an
// older build's, or none) takes each channel up from its files: until a
// channel's writer is done with that (its buffers read back, the lines the
// settings did not know gone through its state), it is half brought up.
//  - A device's block holding a record of such a channel is left to the
//    device as a whole: nothing of it is acknowledged, not even the records
//    of channels whose runs the PC does not record, so the device sends it
//    again and the copy is written once the channel is done.
//  - A journal record made meanwhile (a block of the other channels) keeps
//    nothing of that channel: a kill then and a start that takes the
//    journal take the channel up from its files again, never from a state
//    half brought up.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "comm/link_state.h"
#include "core/file_limits.h"
#include "fakes/dialog_recorder.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "fakes/loopback_server.h"
#include "form/page_results.h"
#include "platform/controls.h"
#include "platform/cp1251.h"
#include "run/journal/block_journal.h"
#include "run/record_writer.h"
#include "run/results/lines_wait.h"
#include "run/results/result_judging.h"
#include "run/results/result_headers.h"
#include "run/results/result_output.h"
#include "run/result_state.h"
#include "run/time_format.h"
#include "run/restart/writer_resume.h"
#include "run/writer_state.h"
#include "run/run_fixture.h"
#include "settings/settings_state.h"
#include "support/commits_ended.h"
#include "support/listed_files.h"
#include "support/small_filesystem.h"
#include "support/storage_off_thread.h"

namespace {

using runtest::ReadBytes;

// Record k of channel ch: cycle 1, a charge step, a second apart, the
// current rising (so the step's Q is no product of one current and its
// time).
void record(int ch, int k) {
  SvSmplRecT(static_cast<uint8_t>(ch), 1, 3, 25, 1.0 + 0.1 * k, 3.5 + 1e-3 * k, 0, k + 1, 10);
}

// Block n of the analyzer, as its link hands it over: record k of each
// channel of the mask.
void block(uint32_t n, uint16_t channels, int k) {
  AnlzRecBlkNm = n;
  const RecordBlockAck ack(channels);
  for (int ch = 0; ch < kChannels; ++ch)
    if (channels >> ch & 1) record(ch, k);
}

// Record k's lines in a file: its time column is its own.
qsizetype linesOf(const QByteArray& file, int k) { return file.count(("      1  4CCC" + FmtTm(0, k + 1)).toLatin1()); }

class TakeUp : public runtest::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    runtest::UseModel(kQVMB12);
    WrkDir = dir_.path();
  }
  void TearDown() override {
    (void)awaitResultStorage(10000);
    RunFixture::TearDown();
  }
  // A run of the channels started in the working folder.
  void startRuns(std::initializer_list<int> channels) {
    for (int ch : channels) {
      runtest::StartRawFile(ch, QDir(WrkDir).filePath(QStringLiteral("cell%1.txt").arg(ch + 1)));
      RunId[ch] = newRunId();
      runs_[static_cast<size_t>(ch)] = {RwFlPth[ch], RunId[ch]};
    }
    ASSERT_TRUE(CommitsEnded());
  }
  // The program ends without its close and starts again, its settings those
  // of the Start (their last save): the working folder's journal, unless it
  // is gone, brings each run's files to it; else the run is taken up from
  // its files.
  void startAgain(bool journal) {
    const QString folder = WrkDir;
    ResetAll();
    if (!journal) {
      ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QString::fromLatin1(kJournalName))));
    }
    runtest::UseModel(kQVMB12);
    WrkDir = folder;
    for (int ch = 0; ch < kChannels; ++ch)
      if (runs_[static_cast<size_t>(ch)].id != 0)
        runtest::NameRun(ch, runs_[static_cast<size_t>(ch)].path, runs_[static_cast<size_t>(ch)].id);
    ASSERT_TRUE(RunFolderTakenUp());
  }
  // The start-up reads the channel's RAW file back into its buffer: in the
  // background, done when the event loop next turns (`wait`: now).
  void readBack(int ch, bool wait) {
    plat::Memo* memo = form_->Results.MemoRw[static_cast<size_t>(ch)];
    ASSERT_TRUE(memo->loadFromFile(RwFlPth[ch], kRawFileMaxBytes));
    if (wait) (void)memo->lineCount();
  }

  // Block n as the device sends it: again until it is acknowledged (a copy
  // that comes while a channel's lines are gone through on a worker is left
  // to the device).
  void play(uint32_t n, uint16_t channels, int k) {
    for (int copy = 0; copy < 100 && AnlzKpPktNm != n; ++copy) {
      block(n, channels, k);
      ASSERT_TRUE(CommitsEnded());
      if (AnlzKpPktNm != n) plat::takeStorageEnds(50);
    }
    ASSERT_EQ(AnlzKpPktNm, n) << "block " << n << " never acknowledged";
  }

  struct Run {
    QString path;
    uint64_t id = 0;
  };
  std::array<Run, kChannels> runs_{};
  DialogRecorder dialogs;
  StorageOffThread offThread;
};

// The blocks played: record k of channels 1 and 2 in block k + 1, but block
// 11, which holds channel 1's record 10 alone.
constexpr int kBlocks = 20;
uint16_t channelsOf(int k) { return k == 10 ? 0b01 : 0b11; }

TEST_F(TakeUp, AJournalRecordKeepsNothingOfAChannelStillTakingUpItsFiles) {
  // The run played straight through, in a folder of its own.
  QByteArray straight;
  {
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    WrkDir = other.path();
    startRuns({0, 1});
    if (HasFatalFailure()) return;
    for (int k = 0; k < kBlocks; ++k) block(static_cast<uint32_t>(k + 1), channelsOf(k), k);
    ASSERT_TRUE(CommitsEnded());
    straight = ReadBytes(RwFlPth[1]);
    ResetAll();
    runtest::UseModel(kQVMB12);
    WrkDir = dir_.path();
    runs_ = {};
  }
  startRuns({0, 1});
  if (HasFatalFailure()) return;
  int k = 0;
  for (; k < 10; ++k) block(static_cast<uint32_t>(k + 1), channelsOf(k), k);
  ASSERT_TRUE(CommitsEnded());
  // Killed, and started without the journal: both channels taken up from
  // their files; channel 1's buffer is in, channel 2's still being read
  // when block 11 comes.
  startAgain(false);
  if (HasFatalFailure()) return;
  readBack(0, true);
  readBack(1, false);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(form_->Results.MemoRw[1]->isLoading());
  // The device sends block 11 until it is taken: channel 1's lines are gone
  // through on a worker meanwhile (its end taken without the event loop,
  // which would take channel 2's buffer in).
  for (int copy = 0; copy < 100 && AnlzKpPktNm != k + 1; ++copy) {
    block(static_cast<uint32_t>(k + 1), channelsOf(k), k);
    plat::takeStorageEnds(100);
    ASSERT_TRUE(form_->Results.MemoRw[1]->isLoading());
  }
  ASSERT_TRUE(CommitsEnded());
  ++k;
  ASSERT_EQ(AnlzKpPktNm, k) << "block " << k << " not acknowledged";
  ASSERT_NE(writerResume[1], 0) << "channel 2 no longer taking up its files: the record shows nothing";
  // Killed again; this start takes the journal of the last one.
  startAgain(true);
  if (HasFatalFailure()) return;
  for (int ch : {0, 1}) readBack(ch, true);
  if (HasFatalFailure()) return;
  for (; k < kBlocks && !HasFatalFailure(); ++k) play(static_cast<uint32_t>(k + 1), channelsOf(k), k);
  ASSERT_TRUE(CommitsEnded());
  EXPECT_TRUE(runtest::SameLines(ReadBytes(RwFlPth[1]), straight));
}

// The overflow files beside the journal in the working folder (not one
// being made, `.new`).
QStringList overflowFiles() {
  QStringList files = QDir(WrkDir).entryList({QString::fromLatin1(kJournalName) + QStringLiteral(".wait-*")}, QDir::Files);
  files.removeIf([](const QString& name) { return name.endsWith(QStringLiteral(".new")); });
  return files;
}

// A channel whose files lack lines the journal holds, more than an eighth
// of the journal's room (lines a restart found in the journal alone, its
// folder full): more than the journal carries for files that cannot take
// their lines, so they go to an overflow file beside the journal, and the
// other channel's blocks are acknowledged throughout. Once there is room
// the lines are written, and the overflow file goes.
TEST_F(TakeUp, AWaitingRepairPastTheJournalsCarryWaitsBesideItAndHoldsNoOtherChannel) {
  SmallFilesystem small(12 * 1024 * 1024);
  if (!small.available()) GTEST_SKIP() << small.whyNot().toStdString();
  DialogRecorder dialogs;
  runtest::StartRawFile(0, small.file(QStringLiteral("cell1.txt")));
  RunId[0] = newRunId();
  runs_[0] = {RwFlPth[0], RunId[0]};
  startRuns({1});
  if (HasFatalFailure()) return;
  int k = 0;
  for (; k < 5; ++k) block(static_cast<uint32_t>(k + 1), 0b11, k);
  ASSERT_TRUE(CommitsEnded());
  // Lines of the first channel's file that only the journal holds: past an
  // eighth of it, well short of a half.
  QByteArray lines;
  while (lines.size() < kJournalBytes * 3 / 16) lines += "      1  4CCC 11111.00 3.6000 1.0000 25.0 .10000 .50000 1.8000\r\n";
  (void)journalAppend({JournalPiece{RwFlPth[0], 0, 0, 0, QFileInfo(RwFlPth[0]).size(), lines}});
  ASSERT_TRUE(CommitsEnded());
  const QString waiting = RwFlPth[0];

  // Killed; started again with that folder full: the first channel waits,
  // its lines beside the journal.
  ASSERT_TRUE(small.fill(0));
  startAgain(true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(resultLinesHeld(0));
  for (const int next = k + 50; k < next; ++k) {
    block(static_cast<uint32_t>(k + 1), 0b10, k);
    ASSERT_TRUE(fakes::waitUntil([&] { return AnlzKpPktNm == k + 1; }, 20000)) << "block " << k + 1 << " waited";
  }
  ASSERT_TRUE(fakes::waitUntil([] { return overflowFiles().size() == 1; }, 20000)) << "nothing went beside the journal";
  EXPECT_TRUE(resultLinesHeld(0));

  // Room: the lines are written, and the overflow file goes.
  small.release();
  ASSERT_TRUE(fakes::waitUntil([] { return !resultLinesHeld(0) && overflowFiles().isEmpty(); }, 20000))
      << "the lines never went to their file";
  for (const int next = k + 5; k < next; ++k) {
    block(static_cast<uint32_t>(k + 1), 0b10, k);
    ASSERT_TRUE(fakes::waitUntil([&] { return AnlzKpPktNm == k + 1; }, 20000)) << "block " << k + 1 << " waited";
  }
  ASSERT_TRUE(CommitsEnded());
  EXPECT_TRUE(ReadBytes(waiting).endsWith(lines));
  plat::showQueuedMessages();
  for (const QString& text : dialogs.texts()) EXPECT_FALSE(text.contains(QStringLiteral("is full"))) << text.toStdString();
}

// A cycle's file begun afresh twice more while the result files' writer was
// behind (its records durable, none of their lines written: the file still
// the first pass's, never synced), then a power cut: the file at the path as
// the cut leaves it (whole, empty or NUL-filled). The start puts each pass
// where its records say: the first into the file kept under the name the
// second's beginning gave, the second into a file of its own under the name
// the third's gave, the third into the file at the path; each line once,
// said in one message.
enum class Cut { None, Empty, Nul };
struct PassesCase {
  const char* name;
  Cut cut;
};
void PrintTo(const PassesCase& c, std::ostream* os) { *os << c.name; }

class TakeUpPasses : public TakeUp, public ::testing::WithParamInterface<PassesCase> {};

TEST_P(TakeUpPasses, EachPassGoesWhereItsRecordsSay) {
  startRuns({0});
  if (HasFatalFailure()) return;
  for (int k = 0; k < 5; ++k) play(static_cast<uint32_t>(k + 1), 0b01, k);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(CommitsEnded());
  const QString path = RwFlPth[0];
  const QByteArray first = ReadBytes(path);
  ASSERT_EQ(linesOf(first, 4), 1);
  // Two more passes, each a beginning that names where the file it
  // displaces is kept, as the record writer makes them.
  const auto pass = [](int n) {
    QByteArray bytes = "Pass " + QByteArray::number(n) + "\r\n      Cycle  St Md  Time,s\r\n";
    for (int k = 0; k < 3; ++k) bytes += "      1  4CCC  " + QByteArray::number(100 * n + k) + ".00 3.6000 1.0000 25.0 .1 .5 1.8\r\n";
    return bytes;
  };
  for (int n = 2; n <= 3; ++n) {
    JournalPiece p{path, 0, 0, 1, 0, pass(n)};
    p.began = journalLastSeq() + 1;
    p.earlierAs = n - 1;
    (void)journalAppend({p});
  }
  ASSERT_TRUE(CommitsEnded());
  ASSERT_EQ(ReadBytes(path), first) << "the writer wrote what the records hold";
  // Killed; the power cut.
  switch (GetParam().cut) {
    case Cut::None: break;
    case Cut::Empty: runtest::WriteBytes(path, {}); break;
    case Cut::Nul: runtest::WriteBytes(path, QByteArray(first.size(), '\0')); break;
  }
  if (HasFatalFailure()) return;
  dialogs.messages.clear();
  startAgain(true);
  if (HasFatalFailure()) return;
  const QString kept1 = path.chopped(4) + QStringLiteral("-earlier1.txt");
  const QString kept2 = path.chopped(4) + QStringLiteral("-earlier2.txt");
  EXPECT_EQ(ReadBytes(kept1), first);
  EXPECT_EQ(ReadBytes(kept2), pass(2));
  EXPECT_EQ(ReadBytes(path), pass(3));
  EXPECT_EQ(QDir(WrkDir).entryList({QStringLiteral("cell1-*")}, QDir::Files).size(), 3);
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{EarlierResultFilesKeptMessage(messageLanguage(), {{1, path, kept1}, {1, path, kept2}})});
  // Killed again at once: the next start finds every pass in its place.
  startAgain(true);
  if (HasFatalFailure()) return;
  EXPECT_EQ(ReadBytes(kept1), first);
  EXPECT_EQ(ReadBytes(kept2), pass(2));
  EXPECT_EQ(ReadBytes(path), pass(3));
  EXPECT_EQ(QDir(WrkDir).entryList({QStringLiteral("cell1-*")}, QDir::Files).size(), 3);
}

INSTANTIATE_TEST_SUITE_P(Cuts, TakeUpPasses,
                         ::testing::Values(PassesCase{"Killed", Cut::None}, PassesCase{"PowerCutEmpty", Cut::Empty},
                                           PassesCase{"PowerCutNulFilled", Cut::Nul}),
                         [](const ::testing::TestParamInfo<PassesCase>& info) { return std::string(info.param.name); });

// What a start finds at the path of a file the journal says the run began,
// none of whose lines were synced: a file holding only lines of that file's
// own out of their place (a share that lost a failed write-back and took a
// later line at its beginning), or a header alone in the other language, is
// written over without a word; one holding a record of its own is kept
// beside the new one, and said.
enum class Found { OwnLineOutOfPlace, OtherLanguageHeader, ARecordOfItsOwn };
struct FoundCase {
  const char* name;
  Found found;
};
void PrintTo(const FoundCase& c, std::ostream* os) { *os << c.name; }

class TakeUpFound : public TakeUp, public ::testing::WithParamInterface<FoundCase> {};

TEST_P(TakeUpFound, OnlyAFileHoldingLinesOfItsOwnIsKept) {
  startRuns({0});
  if (HasFatalFailure()) return;
  for (int k = 0; k < 5; ++k) play(static_cast<uint32_t>(k + 1), 0b01, k);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(CommitsEnded());
  const QString path = RwFlPth[0];
  const QByteArray written = ReadBytes(path);
  QByteArray found;
  switch (GetParam().found) {
    case Found::OwnLineOutOfPlace:
      found = written.mid(written.lastIndexOf('\n', written.size() - 2) + 1);
      break;
    case Found::OtherLanguageHeader:
      SetMsgTxtRussian();
      for (const QString& line : ResultHeaderLines(0, true, true, {})) found += plat::toCp1251(line) + "\r\n";
      SetMsgTxtEnglish();
      break;
    case Found::ARecordOfItsOwn:
      found = "      1  4CCC 777.0000 3.6000 1.0000 25.0 .10000 .50000 1.8000\r\n";
      break;
  }
  ASSERT_FALSE(found.isEmpty());
  // Killed; what was never synced is gone, and the path holds that file.
  runtest::WriteBytes(path, found);
  if (HasFatalFailure()) return;
  dialogs.messages.clear();
  startAgain(true);
  if (HasFatalFailure()) return;
  EXPECT_EQ(ReadBytes(path), written);
  const QString kept = path.chopped(4) + QStringLiteral("-earlier1.txt");
  if (GetParam().found == Found::ARecordOfItsOwn) {
    EXPECT_EQ(ReadBytes(kept), found);
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{EarlierResultFilesKeptMessage(messageLanguage(), {{1, path, kept}})});
  } else {
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Files, TakeUpFound,
                         ::testing::Values(FoundCase{"OwnLineOutOfPlace", Found::OwnLineOutOfPlace},
                                           FoundCase{"OtherLanguageHeader", Found::OtherLanguageHeader},
                                           FoundCase{"ARecordOfItsOwn", Found::ARecordOfItsOwn}),
                         [](const ::testing::TestParamInfo<FoundCase>& info) { return std::string(info.param.name); });

// A block of the analyzer holds a record of channel 1, which is taking up
// its files, and one of channel 2, which runs on the device while the PC
// records nothing of it (no result file: that record alone would be
// acknowledged and dropped).
struct LeftCase {
  const char* name;
  // Channel 1's buffer is still being read back; else it is in, and its
  // cycle is too long to be taken up in the slice one block gets.
  bool reading;
  int records;  // channel 1's records before the kill
};
void PrintTo(const LeftCase& c, std::ostream* os) { *os << c.name; }

class TakeUpLeft : public TakeUp, public ::testing::WithParamInterface<LeftCase> {};

TEST_P(TakeUpLeft, ABlockOfAChannelStillTakingUpItsFilesIsNotAcknowledged) {
  startRuns({0});
  if (HasFatalFailure()) return;
  const int records = GetParam().records;
  {
    // The device's memory, dumped in one block.
    AnlzRecBlkNm = 1;
    const RecordBlockAck ack(1);
    for (int k = 0; k < records; ++k) record(0, k);
  }
  ASSERT_TRUE(CommitsEnded());
  ASSERT_EQ(AnlzKpPktNm, 1);
  startAgain(false);
  if (HasFatalFailure()) return;
  readBack(0, !GetParam().reading);
  if (HasFatalFailure()) return;
  ASSERT_NE(writerResume[0], 0) << "nothing to take up";

  // The block comes: left to the device.
  const QString path = RwFlPth[0];
  block(2, 0b11, records);
  ASSERT_TRUE(CommitsEnded());
  EXPECT_NE(AnlzKpPktNm, 2) << "the block acknowledged, its record of channel 1 not written";
  EXPECT_EQ(linesOf(ReadBytes(path), records), 0);
  // The device sends it again until it is acknowledged: written once.
  ASSERT_TRUE(fakes::waitUntil([&] {
    if (AnlzKpPktNm == 2) return true;
    block(2, 0b11, records);
    return false;
  })) << "the block never taken";
  ASSERT_TRUE(CommitsEnded());
  EXPECT_EQ(linesOf(ReadBytes(path), records), 1);
  EXPECT_EQ(ReadBytes(path).count(" 4CCC"), records + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, TakeUpLeft,
                         ::testing::Values(LeftCase{"BufferBeingRead", true, 5}, LeftCase{"LongCycle", false, 20000}),
                         [](const ::testing::TestParamInfo<LeftCase>& info) { return std::string(info.param.name); });


// A channel whose settings name its CLK file in a folder on a drive of its
// own (a stick mounted at a fixed place; the RAW file on the working
// folder's disk), the program killed and started again once that drive has
// gone (its mount point left as the empty folder on the disk below), with
// the journal or from the files alone. The CLK file is not taken for a
// file deleted: nothing is made, mended or written under the drive's place
// while it is gone, and one box says so (not one at each look for the
// drive); once the drive is back as it went, the file is the one the
// program wrote, with the lines written since. So too where the journal was
// deleted (and made anew) while the run went on and the settings do not
// name the drive: the journal's records keep it.
struct ClkDriveCase {
  const char* name;
  bool journal;          // the journal kept at the restart (else the files alone)
  bool renewed = false;  // the journal deleted while the run went on, and made anew
  bool named = true;     // the settings name the drive
};
void PrintTo(const ClkDriveCase& c, std::ostream* os) { *os << c.name; }

class ClkDriveGoneAtRestart : public TakeUp, public ::testing::WithParamInterface<ClkDriveCase> {};

TEST_P(ClkDriveGoneAtRestart, NothingIsMadeUnderItsPlaceAndTheFileGoesOnOnceItIsBack) {
  SmallFilesystem stick(8 * 1024 * 1024);
  if (!stick.available()) GTEST_SKIP() << stick.whyNot().toStdString();
  startRuns({0});
  if (HasFatalFailure()) return;
  CkFlPth[0] = stick.file(QStringLiteral("cell1-CLK.txt"));
  const QString clk = CkFlPth[0];
  const auto clkLine = [&clk](int k) {
    writeResultLine(0, ResultFile::Clk, clk, QStringLiteral("  step line %1").arg(k));
  };
  int k = 0;
  for (; k < 5; ++k) {
    play(static_cast<uint32_t>(k + 1), 0b01, k);
    if (HasFatalFailure()) return;
    clkLine(k);
  }
  ASSERT_TRUE(CommitsEnded());
  ASSERT_TRUE(awaitResultStorage(20000));  // every file synced: the drive goes as the program left it
  ASSERT_EQ(resultDrives[0].clk, stick.path()) << "the CLK file's drive not known";
  const ResultDrives drives = resultDrives[0];
  if (GetParam().renewed) {
    // The journal deleted: the next block's record makes it anew, and is
    // acknowledged once that is durable.
    dialogs.messages.clear();
    ASSERT_TRUE(QFile::remove(QDir(WrkDir).filePath(QString::fromLatin1(kJournalName))));
    play(static_cast<uint32_t>(k + 1), 0b01, k);
    if (HasFatalFailure()) return;
    ++k;
    ASSERT_TRUE(awaitResultStorage(20000));
    plat::showQueuedMessages();
    ASSERT_EQ(dialogs.texts(), std::vector<QString>{JournalRenewedMessage(messageLanguage(), journalPathNow())});
  }
  const QByteArray went = ReadBytes(clk);
  ASSERT_EQ(went.count("  step line"), 5);

  // Killed; the stick pulled; started again with the settings of the run.
  ASSERT_TRUE(stick.takeAway());
  dialogs.messages.clear();
  const QString folder = WrkDir;
  ResetAll();
  if (!GetParam().journal) {
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QString::fromLatin1(kJournalName))));
  }
  runtest::UseModel(kQVMB12);
  WrkDir = folder;
  runtest::NameRun(0, runs_[0].path, runs_[0].id);
  CkFlPth[0] = clk;
  if (GetParam().named) resultDrives[0] = drives;
  ASSERT_TRUE(RunFolderTakenUp(ReadBackAsTheProgramDoes));
  const auto underItsPlace = [&stick] {
    return QDir(stick.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  };
  // The device's next block and a step line of the program's own come, and
  // a few looks for the drive pass.
  block(static_cast<uint32_t>(k + 1), 0b01, k);
  ASSERT_TRUE(CommitsEnded());
  (void)fakes::waitUntil([] { return false; }, 3000);
  EXPECT_EQ(underItsPlace(), QStringList()) << "made under the drive's place";
  EXPECT_EQ(RwFlPth[0], runs_[0].path);
  // Said once, naming the file (and, the journal gone, the start from the
  // files says so first), not again at each look for the drive.
  plat::showQueuedMessages();
  const std::vector<QString> boxes = dialogs.texts();
  EXPECT_EQ(boxes.size(), GetParam().journal ? 1u : 2u);
  for (const QString& box : boxes) EXPECT_TRUE(box.contains(clk) || listsFile(box, 1, clk)) << box.toStdString();

  // The drive comes back as it went: the run goes on into its files.
  ASSERT_TRUE(stick.putBack({{QStringLiteral("cell1-CLK.txt"), went}}));
  ASSERT_TRUE(fakes::waitUntil([] { return !takeUpHoldsBlocks(0); }, 20000)) << "the drive never found back";
  for (const int next = k + 3; k < next; ++k) {
    play(static_cast<uint32_t>(k + 1), 0b01, k);
    if (HasFatalFailure()) return;
    clkLine(k);
  }
  ASSERT_TRUE(CommitsEnded());
  ASSERT_TRUE(fakes::waitUntil(
      [] { return channelsWithLinesWaiting() == 0 && !resultFilesMending() && !resultStorageBusy(); }, 20000))
      << "the lines never went to their files";
  ASSERT_TRUE(awaitResultStorage(20000));
  EXPECT_EQ(underItsPlace(), QStringList{QStringLiteral("cell1-CLK.txt")});
  const QByteArray now = ReadBytes(clk);
  EXPECT_TRUE(now.startsWith(went)) << now.toStdString();
  EXPECT_EQ(now.count("  step line"), 8) << now.toStdString();
  const QByteArray raw = ReadBytes(runs_[0].path);
  for (int r = 0; r < k; ++r) EXPECT_EQ(linesOf(raw, r), 1) << "record " << r;
}

INSTANTIATE_TEST_SUITE_P(Restarts, ClkDriveGoneAtRestart,
                         ::testing::Values(ClkDriveCase{"WithTheJournal", true}, ClkDriveCase{"FromTheFilesAlone", false},
                                           ClkDriveCase{"WithTheJournalRenewedTheSettingsNamingNoDrive", true, true, false}),
                         [](const ::testing::TestParamInfo<ClkDriveCase>& info) { return std::string(info.param.name); });

}  // namespace
