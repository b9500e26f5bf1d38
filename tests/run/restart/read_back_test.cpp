// A start in the middle of a run that the block journal gives every
// channel's state takes the device's blocks while the result buffers are
// still being read back: the writers go on from the files' ends the take-up
// read, the lines they add land after the files' lines once those are in,
// and the files end as the run played straight through has them. A record
// whose step began before the lines a buffer knows, and ends before the
// buffer is in, leaves its block to the device until it is; then the copy
// is written once. The result files lie on the tests' held file system,
// whose calls are held from the read-back's start until the test lets
// them go; the journal lies on the plain disk. So does a start without the
// journal whose settings know a record among a file's last lines: that
// channel goes on from its files' ends, another waits for its buffers.
// The records after a file whose end holds lines another program left,
// none a record, are judged against the file's last record line all the
// same, found where the file is read.
//
// A RAW buffer is read back as the program does it (the scan of the step
// its file ends in made where the file is read, so the step's end reads no
// line but its last), or bare (the step's end goes through its lines, on a
// worker, the block sent again until they are gone through).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

#include "comm/link_state.h"
#include "core/file_limits.h"
#include "fakes/dialog_recorder.h"
#include "form/page_results.h"
#include "platform/controls.h"
#include "platform/serve_events.h"
#include "platform/text_file.h"
#include "run/journal/block_journal.h"
#include "run/record_writer.h"
#include "run/restart/writer_resume.h"
#include "run/result_state.h"
#include "run/results/result_headers.h"
#include "run/results/result_output.h"
#include "run/run_fixture.h"
#include "run/writer_state.h"
#include "settings/settings_state.h"
#include "support/commits_ended.h"
#include "support/held_filesystem.h"
#include "support/storage_off_thread.h"

namespace {

using runtest::ReadBytes;

const QDateTime kStarted(QDate(2026, 12, 14), QTime(10, 0, 0));

// A record of channel ch: cycle `cycle`, step `step` (0-based), at `t` s of
// its step, the values moving from record to record.
struct Rec {
  int ch;
  uint8_t step;
  int t;
  int32_t cycle = 1;
};

// The device's block `n` with the records given, as its link hands it over.
void block(uint32_t n, const std::vector<Rec>& records) {
  AnlzRecBlkNm = n;
  uint16_t channels = 0;
  for (const Rec& r : records) channels = static_cast<uint16_t>(channels | 1u << r.ch);
  const RecordBlockAck ack(channels);
  for (const Rec& r : records)
    SvSmplRecT(static_cast<uint8_t>(r.ch), r.cycle, r.step, 25, (r.step == 3 ? 1.0 : -1.0) + 1e-4 * r.t,
               3.5 + 1e-5 * r.t + 1e-3 * r.ch, 0.02, r.t, r.step == 3 ? 10 : 11);
}

struct Case {
  const char* name;
  bool programs;  // the RAW buffers read back as the program does it
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReadBackFixture : public runtest::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    if (!fs_.available()) GTEST_SKIP() << fs_.whyNot().toStdString();
    runtest::UseModel(kQVMB12);
  }
  void TearDown() override {
    fs_.release();
    (void)awaitResultStorage(10000);
    RunFixture::TearDown();
  }

  // The task a Start leaves: steps 4 and 5 a charge and a discharge, step
  // and cycle results kept in the CLK file.
  static void task(int ch) {
    StpMd[ch][3] = 1;
    StpMd[ch][4] = 2;
    RwSvOn[ch] = 1;
    ChResF[ch] = 1;
  }
  // A Start of channels 1 and 2 with their files in `folder`.
  void startRuns(const QString& folder) {
    for (int ch : {0, 1}) {
      ClearWriterChannel(ch);
      task(ch);
      RwFlPth[ch] = QDir(folder).filePath(QStringLiteral("cell%1.txt").arg(ch + 1));
      RwFlNmSt(ch);
      CkFlPth[ch] = QDir(folder).filePath(QStringLiteral("cell%1-CLK.txt").arg(ch + 1));
      bool made = false;
      startRunFiles(static_cast<uint8_t>(ch), true, true, kStarted, [&made](bool ok) { made = ok; });
      ASSERT_TRUE(plat::serveEventsUntil([&made] { return made; }, 10000)) << "the run's files were not made";
      RunId[ch] = newRunId();
      runs_[static_cast<size_t>(ch)] = {RwFlPth[ch], CkFlPth[ch], RunId[ch]};
    }
    ASSERT_TRUE(CommitsEnded());
  }
  // Block `n` is acknowledged within the bound (the journal's record of it
  // durable): the result files' work may still wait.
  static bool acknowledged(uint32_t n, int ms = 10000) {
    recordResultLines();
    return plat::serveEventsUntil([n] { return AnlzKpPktNm == n; }, ms);
  }
  // Block `n`, sent once by `send`, sent again as the device does until it
  // is acknowledged (a copy that comes while its step's scan is made on a
  // worker is left to the device), within the bound.
  static bool takenWhenSentAgain(uint32_t n, const std::function<void()>& send, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!acknowledged(n, 100)) {
      if (clock.elapsed() > ms) return false;
      send();
    }
    return true;
  }

  // The blocks before the restart: channel 1 a step of 5,000 records in
  // one block (a device's memory after a while without the PC), more than
  // the end of its RAW file the take-up reads; channel 2 ten.
  static void before() {
    std::vector<Rec> first;
    for (int t = 1; t <= 5000; ++t) first.push_back({0, 3, t});
    for (int t = 1; t <= 10; ++t) first.push_back({1, 3, t});
    block(1, first);
  }

  // The program ends without its close and starts again, its settings
  // those of the Start (or, with `fromTheFiles`, those `saveSettings` kept,
  // and no journal); the take-up reads the journal, and the buffers'
  // read-back begins with every call of the file system held.
  void startAgain(bool fromTheFiles = false) {
    const QString folder = WrkDir;
    ResetAll();
    runtest::UseModel(kQVMB12);
    WrkDir = folder;
    if (fromTheFiles) {
      ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QString::fromLatin1(kJournalName))));
    }
    for (int ch : {0, 1}) {
      const Run& run = runs_[static_cast<size_t>(ch)];
      task(ch);
      RwFlPth[ch] = run.raw;
      CkFlPth[ch] = run.clk;
      RunId[ch] = run.id;
      if (!fromTheFiles) continue;
      const Saved& saved = saved_[static_cast<size_t>(ch)];
      KpBf[ch] = saved.ring.entries;
      KpBfWr[ch] = saved.ring.wr;
      KpBfLstClk[ch] = saved.ring.lastCycle;
      CopyWriterChannel(RsltPrm, saved.prm, ch);
    }
    bool taken = false;
    takeUpRunFolder(
        [this](const std::vector<BufferFile>& files) {
          fs_.holdCalls();
          for (const BufferFile& f : files) {
            plat::Memo* memo = f.clk ? MF->Results.MemoCk[f.ch] : MF->Results.MemoRw[f.ch];
            EXPECT_TRUE(f.opened && f.end) << f.path.toStdString();
            if (!f.opened) continue;
            if (!f.clk && programs_)
              readBackRawBuffer(f, {});
            else
              memo->loadFromOpened(f.file, {}, f.end);
          }
        },
        [&taken] { taken = true; });
    ASSERT_TRUE(plat::serveEventsUntil([&taken] { return taken; }, 10000)) << "the take-up never ended";
    ASSERT_EQ(journalRecoveredSeq() != 0, !fromTheFiles) << "the journal was taken, or not, as it should not be";
  }
  // What a settings save writes of the writers now, for startAgain.
  void saveSettings() {
    for (int ch : {0, 1}) saved_[static_cast<size_t>(ch)] = {ringToSave(ch), prmToSave()};
  }

  // The result files of the folder, by name.
  static std::map<QString, QByteArray> files(const QString& folder) {
    std::map<QString, QByteArray> out;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("cell*")}, QDir::Files))
      out[name] = ReadBytes(QDir(folder).filePath(name));
    return out;
  }
  // The run played straight through (`play` after the Start), in a folder
  // of its own: its files in `straight`.
  void playStraight(const std::function<void()>& play, std::map<QString, QByteArray>& straight) {
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    WrkDir = other.path();
    startRuns(other.path());
    if (HasFatalFailure()) return;
    play();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(CommitsEnded());
    straight = files(other.path());
    ResetAll();
    runtest::UseModel(kQVMB12);
    runs_ = {};
  }
  // The run on the share: its Start and its blocks before the restart
  // (`before`), then the program ends without its close and starts again
  // (startAgain), the buffers' read-back held. A wait on the held storage
  // ends after a while (`guard_`), so the test fails instead of hanging.
  void restartOnTheShare(void (*before)()) {
    WrkDir = dir_.path();
    startRuns(fs_.path());
    if (HasFatalFailure()) return;
    before();
    ASSERT_TRUE(CommitsEnded());
    ASSERT_EQ(AnlzKpPktNm, 1);
    guard_ = std::make_unique<ReleaseLater>(fs_, 30000);
    startAgain();
  }
  // The share answers again.
  void releaseTheShare() {
    guard_.reset();
    fs_.release();
  }
  // The restarted run's files, on the share, are the straight run's.
  void expectFilesOf(const std::map<QString, QByteArray>& straight) {
    ASSERT_TRUE(CommitsEnded());
    const auto restarted = files(fs_.path());
    ASSERT_EQ(restarted.size(), straight.size());
    for (const auto& [name, bytes] : straight) {
      SCOPED_TRACE(name.toStdString());
      ASSERT_TRUE(restarted.count(name));
      EXPECT_EQ(restarted.at(name), bytes);
    }
  }

  struct Run {
    QString raw, clk;
    uint64_t id = 0;
  };
  std::array<Run, kChannels> runs_{};
  struct Saved {
    KpBfSaved ring;
    RsltPrmRec prm;
  };
  std::array<Saved, kChannels> saved_{};
  HeldFilesystem fs_;
  std::unique_ptr<ReleaseLater> guard_;
  StorageOffThread offThread_;
  DialogRecorder dialogs_;
  bool programs_ = true;  // the RAW buffers read back as the program does it
};

class ReadBack : public ReadBackFixture, public ::testing::WithParamInterface<Case> {
 protected:
  ReadBack() { programs_ = GetParam().programs; }
};

// The blocks after the restart.
void block2() { block(2, {{0, 3, 5001}, {1, 3, 11}}); }
void block3() { block(3, {{0, 3, 5002}, {1, 4, 1}}); }        // channel 2's step 4 ends: its lines are known
void block4() { block(4, {{0, 3, 5003}, {1, 3, 1, 2}}); }     // channel 2's cycle 1 ends
void block5() { block(5, {{1, 3, 2, 2}, {0, 4, 1}}); }        // channel 1's 5,000-record step ends
void block6() { block(6, {{0, 4, 2}, {1, 3, 3, 2}}); }

TEST_P(ReadBack, BlocksAreTakenWhileTheBuffersAreReadBackAndTheFilesEndAsWithoutTheRestart) {
  std::map<QString, QByteArray> straight;
  playStraight(
      [] {
        before();
        int n = 1;
        for (void (*next)() : {block2, block3, block4, block5, block6}) {
          ASSERT_TRUE(acknowledged(n++));
          next();
        }
        ASSERT_TRUE(CommitsEnded());
        ASSERT_EQ(AnlzKpPktNm, 6);
      },
      straight);
  if (HasFatalFailure()) return;
  restartOnTheShare(before);
  if (HasFatalFailure()) return;

  // The read-back waits on the storage; the blocks are taken meanwhile.
  for (plat::Memo* m : {MF->Results.MemoRw[0], MF->Results.MemoRw[1], MF->Results.MemoCk[0], MF->Results.MemoCk[1]})
    ASSERT_TRUE(m->isLoading());
  EXPECT_FALSE(takeUpHoldsBlocks()) << "blocks left to the device while the buffers are read back";
  block2();
  EXPECT_TRUE(acknowledged(2, 5000)) << "block 2 not acknowledged while the buffers are read back";
  const int clkLines = MF->Results.MemoCk[1]->endLines().size();
  // Channel 2's step ends within the lines the buffer knows: its scan is
  // made of them on a worker, and the block taken once it is in.
  block3();
  EXPECT_TRUE(takenWhenSentAgain(3, block3, 5000)) << "a step ending within the lines the buffer knows waited for the buffer";
  EXPECT_TRUE(MF->Results.MemoRw[1]->isLoading()) << "the buffer was read before the storage answered";
  EXPECT_EQ(MF->Results.MemoCk[1]->endLines().size(), clkLines + 2) << "no blank line and step line";
  // Channel 2's cycle ends: its buffer, still being read, goes on being
  // read as the previous cycle's.
  const QString cycle1 = RwFlPth[1];
  block4();
  EXPECT_TRUE(acknowledged(4, 5000)) << "a new cycle waited for the buffer";
  EXPECT_TRUE(MF->Results.MemoRw[21]->isLoading());
  EXPECT_NE(RwFlPth[1], cycle1);

  // Channel 1's step began before the lines its buffer knows: its end waits
  // for the buffer, its block left to the device meanwhile.
  block5();
  EXPECT_FALSE(acknowledged(5, 500)) << "a step's results made without its lines";
  EXPECT_TRUE(takeUpHoldsBlocks(0));
  EXPECT_FALSE(takeUpHoldsBlocks(1));
  block5();
  EXPECT_NE(AnlzKpPktNm, 5);
  ASSERT_TRUE(MF->Results.MemoRw[0]->isLoading()) << "the buffer was read before the storage answered";

  releaseTheShare();
  ASSERT_TRUE(plat::serveEventsUntil([] { return !takeUpHoldsBlocks(); }, 20000)) << "the buffer never came in";
  if (GetParam().programs) {
    EXPECT_GE(rawStepScan[0].firstRow, 0) << "the step's scan was not made where its file was read";
  }
  block5();
  EXPECT_TRUE(takenWhenSentAgain(5, block5));
  block6();
  EXPECT_TRUE(acknowledged(6));
  expectFilesOf(straight);
  // The buffers hold their files' lines, those added during the read-back
  // after them; channel 2's cycle 1 in its previous cycle's buffer.
  ASSERT_TRUE(plat::serveEventsUntil([] { return !MF->Results.MemoRw[21]->isLoading(); }, 20000));
  const auto fileLines = [](const QString& path) {
    QStringList lines;
    EXPECT_TRUE(plat::loadLines(path, lines, kRawFileMaxBytes)) << path.toStdString();
    return lines;
  };
  for (int ch : {0, 1}) {
    EXPECT_EQ(MF->Results.MemoRw[ch]->lines().toStringList(), fileLines(RwFlPth[ch])) << ch;
    EXPECT_EQ(MF->Results.MemoCk[ch]->lines().toStringList(), fileLines(CkFlPth[ch])) << ch;
  }
  EXPECT_EQ(MF->Results.MemoRw[21]->lines().toStringList(), fileLines(cycle1));
}

// A step that begins while its buffer's file is read back and ends after
// the file is in: its scan, kept as its lines came, goes on in the rows of
// the whole buffer, so its end goes through none of its lines; and the
// files end as without the restart. Channel 2's file is longer than the end
// the take-up reads, its last step short: block 2 ends that step (its lines
// known) and begins the next.
class ReadBackStep : public ReadBackFixture {
 protected:
  static void before() {
    std::vector<Rec> first;
    for (int t = 1; t <= 5000; ++t) first.push_back({0, 3, t});
    for (int t = 1; t <= 5000; ++t) first.push_back({1, 3, t});
    for (int t = 1; t <= 10; ++t) first.push_back({1, 4, t});
    block(1, first);
  }
  static void after(int n) {
    const std::vector<std::vector<Rec>> blocks = {
        {{0, 3, 5001}, {1, 5, 1}},
        {{0, 3, 5002}, {1, 5, 2}},
        {{0, 3, 5003}, {1, 5, 3}},
        {{0, 3, 5004}, {1, 3, 1, 2}},  // channel 2's cycle 1 ends with the step begun after the restart
    };
    block(static_cast<uint32_t>(n), blocks[static_cast<size_t>(n - 2)]);
  }
};

TEST_F(ReadBackStep, BegunWhileItsFileIsReadGoesOnInTheWholeBuffer) {
  std::map<QString, QByteArray> straight;
  playStraight(
      [] {
        before();
        for (int n = 2; n <= 5; ++n) {
          ASSERT_TRUE(acknowledged(n - 1));
          after(n);
        }
      },
      straight);
  if (HasFatalFailure()) return;
  restartOnTheShare(before);
  if (HasFatalFailure()) return;
  for (int n = 2; n <= 3; ++n) {
    after(n);
    EXPECT_TRUE(takenWhenSentAgain(n, [n] { after(n); }, 5000))
        << "block " << n << " not acknowledged while the buffers are read back";
  }
  ASSERT_TRUE(MF->Results.MemoRw[1]->isLoading()) << "the buffer was read before the storage answered";
  const RawStepScan whileRead = rawStepScan[1];
  ASSERT_TRUE(whileRead.firstRow >= 0 && whileRead.whileRead) << "no scan of the step begun while the file is read";
  releaseTheShare();
  ASSERT_TRUE(plat::serveEventsUntil([] { return !MF->Results.MemoRw[1]->isLoading(); }, 20000));
  // The step's first line is the first after the blank line that follows
  // the file's lines.
  const plat::Lines lines = MF->Results.MemoRw[1]->lines();
  const RawStepScan& s = rawStepScan[1];
  EXPECT_FALSE(s.whileRead);
  EXPECT_EQ(s.lastRow, lines.size() - 1);
  ASSERT_GE(s.firstRow, 1);
  EXPECT_TRUE(lines[s.firstRow - 1].isEmpty());
  EXPECT_EQ(s.lastRow - s.firstRow, whileRead.lastRow - whileRead.firstRow);
  EXPECT_EQ(s.esrSum, whileRead.esrSum);
  for (int n = 4; n <= 5; ++n) {
    after(n);
    EXPECT_TRUE(acknowledged(n));
  }
  expectFilesOf(straight);
}

// A start in the middle of a run without the block journal (none in the
// folder), the settings as their last save left them: each writer takes up
// its files from the files alone, from the ends the take-up read where they
// hold what it needs, while the rest is read back. Channel 1's settings
// know a record among its file's last lines (two records came after their
// save): its blocks are acknowledged while the read-back waits on the
// storage. Channel 2's know none there (a step of 5,000 records came after
// their save): its blocks wait for its buffers. Both then go on, their
// steps end, and the files end as the run played straight through has them
// (a line's Q and E to their last digit, which is all a writer taken up
// from its files knows of its running sums).
class ReadBackFromTheFiles : public ReadBackFixture {
 protected:
  static void before(bool save, ReadBackFixture& f) {
    std::vector<Rec> first;
    for (int ch : {0, 1})
      for (int t = 1; t <= 10; ++t) first.push_back({ch, 3, t});
    block(1, first);
    ASSERT_TRUE(CommitsEnded());
    if (save) static_cast<ReadBackFromTheFiles&>(f).saveSettings();
    std::vector<Rec> second = {{0, 3, 11}, {0, 3, 12}};
    for (int t = 11; t <= 5010; ++t) second.push_back({1, 3, t});
    ASSERT_TRUE(acknowledged(1));
    block(2, second);
  }
  // The blocks after the restart: channel 1's alone, channel 2's alone,
  // then both channels' steps end.
  static void after(int n) {
    const std::vector<std::vector<Rec>> blocks = {
        {{0, 3, 13}},
        {{1, 3, 5011}},
        {{0, 4, 1}, {1, 4, 1}},
        {{0, 4, 2}, {1, 4, 2}},
    };
    block(static_cast<uint32_t>(n), blocks[static_cast<size_t>(n - 3)]);
  }
  // The files of the folder are the straight run's, but for the last digit
  // of a running sum.
  static void expectSameLines(const std::map<QString, QByteArray>& got, const std::map<QString, QByteArray>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [name, bytes] : want) {
      SCOPED_TRACE(name.toStdString());
      ASSERT_TRUE(got.count(name));
      if (name.endsWith(QStringLiteral("-CLK.txt")))
        EXPECT_TRUE(runtest::SameLines(got.at(name), bytes, {4, 5}));
      else
        EXPECT_TRUE(runtest::SameLines(got.at(name), bytes));
    }
  }
};

TEST_F(ReadBackFromTheFiles, AChannelWhoseFileEndHoldsWhatItNeedsGoesOnWhileItIsReadBack) {
  std::map<QString, QByteArray> straight;
  playStraight(
      [this] {
        before(false, *this);
        for (int n = 3; n <= 6; ++n) {
          ASSERT_TRUE(acknowledged(n - 1));
          after(n);
        }
        ASSERT_TRUE(acknowledged(6));
      },
      straight);
  if (HasFatalFailure()) return;
  WrkDir = dir_.path();
  startRuns(fs_.path());
  if (HasFatalFailure()) return;
  before(true, *this);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(acknowledged(2));
  ASSERT_TRUE(CommitsEnded());
  guard_ = std::make_unique<ReleaseLater>(fs_, 30000);
  startAgain(true);
  if (HasFatalFailure()) return;

  // The read-back waits on the storage: channel 1 goes on from its file's
  // end, channel 2 waits for its buffers.
  ASSERT_TRUE(MF->Results.MemoRw[0]->isLoading() && MF->Results.MemoRw[1]->isLoading());
  after(3);
  EXPECT_TRUE(takenWhenSentAgain(3, [] { after(3); }, 5000)) << "channel 1's block waited for its buffers";
  EXPECT_FALSE(takeUpHoldsBlocks(0));
  after(4);
  EXPECT_FALSE(acknowledged(4, 500)) << "channel 2 went on from a file's end that lacks what it needs";
  EXPECT_TRUE(takeUpHoldsBlocks(1));
  ASSERT_TRUE(MF->Results.MemoRw[1]->isLoading()) << "the buffer was read before the storage answered";

  releaseTheShare();
  for (int n = 4; n <= 6; ++n) {
    if (n > 4) after(n);
    EXPECT_TRUE(takenWhenSentAgain(static_cast<uint32_t>(n), [n] { after(n); }, 20000)) << "block " << n;
  }
  ASSERT_TRUE(CommitsEnded());
  expectSameLines(files(fs_.path()), straight);
}

// A start from the files alone whose channel 2 RAW file ends in lines
// another program left (each a character wider than a record, so none is
// one the program takes for a record; more of them than the end the
// take-up reads): the next records are judged against the file's last
// record line, found where the file is read, so they go on with its step
// after those lines, and the files end as the run played straight through
// has them, with those lines where they were put.
TEST_F(ReadBackFromTheFiles, RecordsGoOnAfterLinesNoRecordAtAFilesEnd) {
  const auto first = [] {
    std::vector<Rec> records;
    for (int ch : {0, 1})
      for (int t = 1; t <= 10; ++t) records.push_back({ch, 3, t});
    block(1, records);
  };
  const auto next = [](uint32_t n) { block(n, {{0, 3, static_cast<int>(n) + 9}, {1, 3, static_cast<int>(n) + 9}}); };
  std::map<QString, QByteArray> straight;
  playStraight(
      [&] {
        first();
        for (uint32_t n = 2; n <= 3; ++n) {
          ASSERT_TRUE(acknowledged(n - 1));
          next(n);
        }
        ASSERT_TRUE(acknowledged(3));
      },
      straight);
  if (HasFatalFailure()) return;
  WrkDir = dir_.path();
  startRuns(fs_.path());
  if (HasFatalFailure()) return;
  first();
  ASSERT_TRUE(acknowledged(1));
  ASSERT_TRUE(CommitsEnded());
  saveSettings();
  QByteArray foreign;
  for (int k = 0; k < 5000; ++k) foreign += "      1  4CCC  note " + QByteArray::number(k).rightJustified(43, '.') + "\r\n";
  const QString raw = QFileInfo(runs_[1].raw).fileName();
  QFile file(fs_.backingFile(raw));
  ASSERT_TRUE(file.open(QIODevice::Append) && file.write(foreign) == foreign.size());
  file.close();
  guard_ = std::make_unique<ReleaseLater>(fs_, 30000);
  startAgain(true);
  if (HasFatalFailure()) return;
  releaseTheShare();
  // Once the file is in, the line the next record is judged against is its
  // last record line, at its row of the whole buffer.
  ASSERT_TRUE(plat::serveEventsUntil([] { return !MF->Results.MemoRw[1]->isLoading(); }, 20000)) << "the file never came in";
  const RawJudged& judged = rawJudged[1];
  EXPECT_TRUE(judged.text.startsWith(QStringLiteral("      1  4CCC 10.00000"))) << judged.text.toStdString();
  EXPECT_EQ(MF->Results.MemoRw[1]->lines()[judged.row], judged.text);
  for (uint32_t n = 2; n <= 3; ++n)
    EXPECT_TRUE(takenWhenSentAgain(n, [&next, n] { next(n); }, 20000)) << "block " << n;
  ASSERT_TRUE(CommitsEnded());
  // The straight run's file with those lines before the first record after
  // the restart.
  QByteArray& want = straight[raw];
  const qsizetype at = want.indexOf("      1  4CCC 11.00000");
  ASSERT_GT(at, 0);
  want.insert(at, foreign);
  expectSameLines(files(fs_.path()), straight);
}

INSTANTIATE_TEST_SUITE_P(Buffers, ReadBack, ::testing::Values(Case{"AsTheProgram", true}, Case{"Bare", false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
