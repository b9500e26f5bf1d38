// A restart after a long run, as a user's PC does it, on the real window
// with a fake analyzer of twelve channels: the result files are big (each
// CLK file some megabytes of a long run's lines) and lie on a share (the
// tests' file system) that answers nothing for the restart's first seconds
// and then reads slowly, so reading the files back into the buffers takes
// seconds after the take-up has given the writers their state.
//  - With the block journal: once the take-up has given every channel its
//    state, the device's blocks are acknowledged within the served bound,
//    while the buffers are still being read; every frame is answered
//    within it throughout; the window's title says "Reading the result
//    files..." while, and only while, the blocks are left to the device;
//    and the files end as the run played straight through has them, line
//    for line.
//  - Without it (deleted after a kill; the settings name the runs), each
//    writer takes up its files from the files alone, from the ends the
//    take-up read: the blocks are acknowledged as soon, while the big
//    files are still being read back, every frame answered within the
//    served bound, the title saying so exactly while the blocks are left
//    to the device; and the files end as the run played straight through
//    has them (the device's resend of the block in flight at the kill
//    written twice at most, as the files alone cannot tell it).
// Needs /dev/fuse and root's rights; without them the tests skip and say
// why. The analyzers listen on 127.0.62.1 and 127.0.62.2, port 5003.
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <iostream>

#include "crashed_run.h"
#include "lang/captions.h"
#include "lang/language.h"
#include "run/restart/writer_resume.h"
#include "run/results/result_output.h"
#include "support/commits_ended.h"
#include "support/held_filesystem.h"
#include "support/thread_times.h"

namespace {

using namespace playedrun;

constexpr int kPerStep = 20;    // cycles of two steps of 20 records
constexpr int kRecords = 44;    // cycle 1 whole, the first records of cycle 2
constexpr int kRestartAt = 18;  // the first record after the restart (cycle 1's first step)
constexpr int kSyncedAt = 4;    // the files' sync round of the long run before it
// Lines put into each CLK file before its run's lines (as a long run's
// earlier cycles: some 10 MB, so each file's read-back takes ten reads
// one after another), how long the share answers nothing at the restart,
// and how long each read of it takes after the take-up.
constexpr int kFillerLines = 100000;
constexpr int kHeldMs = 2000;
constexpr int kReadDelayMs = 150;
const QByteArray kFiller = "  filler";

// What the test saw after each answer of the device's frames.
struct Seen {
  qint64 at;       // ms since the start
  bool taken;      // the block sent is acknowledged
  bool saysRead;   // the title says the result files are being read
  bool reading;    // a buffer is still being read back
};

class RestartReadBack : public CrashedRun {
 protected:
  const Model& model() const override { return model_; }
  int perStep() const override { return kPerStep; }
  QString resultFolder() const override { return onShare_ ? fs.path() : CrashedRun::resultFolder(); }

  void TearDown() override {
    fs.release();
    if (form) form->close();
    form.reset();
    analyzer.reset();
    CrashedRun::TearDown();
  }

  // The run played straight through, in a folder of its own: its files.
  std::map<QString, QStringList> straight() {
    ScopedWorkDir other;
    beginRun();
    if (HasFatalFailure()) return {};
    for (int k = 0; k < kRecords && !HasFatalFailure(); ++k) play(k);
    endRun();
    return resultFiles();
  }
  // The run on the share up to the restart, with a round of the files'
  // syncs on the way, as a long run makes them (at the latest every 15
  // minutes): the journal needs none of its records from before then.
  void runOnTheShare() {
    onShare_ = true;
    beginRun();
    for (int k = 0; k < kRestartAt && !HasFatalFailure(); ++k) {
      if (k == kSyncedAt) {
        ASSERT_TRUE(FilesSynced()) << "the files' sync round never ended";
      }
      play(k);
    }
  }
  // Each CLK file gets a long run's worth of lines after its first line,
  // where no journal record the restart takes says anything of it (its
  // lines before the restart are its header, written before the sync).
  void fillClkFiles() {
    QByteArray filler;
    filler.reserve(kFillerLines * 105);
    for (int n = 0; n < kFillerLines; ++n)
      filler += kFiller + QByteArray::number(n).rightJustified(10, ' ') + QByteArray(80, ' ') + "0.123\r\n";
    for (const QString& name : QDir(fs.backing()).entryList({QStringLiteral("cell*-CLK.txt")}, QDir::Files)) {
      const QString path = fs.backingFile(name);
      QByteArray bytes = fileBytes(path);
      const qsizetype header = bytes.indexOf("\r\n") + 2;
      bytes.insert(header, filler);
      writeFile(path, bytes, false);
    }
  }
  // The files without the lines fillClkFiles put in, which every CLK file
  // still holds.
  static std::map<QString, QStringList> withoutFiller(std::map<QString, QStringList> files) {
    for (auto& [name, lines] : files) {
      const qsizetype filler = lines.removeIf([](const QString& l) { return l.startsWith(QLatin1String(kFiller)); });
      EXPECT_EQ(filler, name.endsWith(QStringLiteral("-CLK.txt")) ? kFillerLines : 0) << name.toStdString();
    }
    return files;
  }

  static bool titleSaysRead() { return MF->windowTitle().endsWith(TakeUpCaption(messageLanguage())); }
  static bool buffersBeingRead() {
    for (auto* m : MF->Results.MemoRw)
      if (m->isLoading()) return true;
    for (auto* m : MF->Results.MemoCk)
      if (m->isLoading()) return true;
    return false;
  }

  // The program starts again while the share answers nothing (for
  // kHeldMs: the take-up waits for it); once the take-up has given the
  // writers their state, every read of the share takes its delay. The
  // device sends block k at its pace until it is acknowledged and for
  // `after` ms more: what the test saw after each answer, every frame
  // answered and the window's thread never held for the served bound
  // meanwhile. `takenUp`: when the take-up ended.
  std::vector<Seen> startAndSend(int k, int after, qint64& takenUp) {
    std::vector<Seen> seen;
    QElapsedTimer clock;
    clock.start();
    fs.holdCalls();
    const ReleaseLater guard(fs, 30000);
    takenUp = -1;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (takenUp >= 0 || runFolderTakeUpUnderWay()) return;
      takenUp = clock.elapsed();
      fs.setReadDelay(kReadDelayMs);
    });
    startWithTakeUpUnderWay();
    form->show();
    watch.start();
    awaitLink();
    if (HasFatalFailure()) return seen;
    const auto number = static_cast<uint16_t>(k + 1);
    qint64 takenAt = -1;
    bool held = true;
    const WindowBeat beat;
    const auto heldAtMost = qScopeGuard([&] {
      EXPECT_LT(beat.longestHeldMs(), fakes::kServedMs) << "the window's thread was held";
    });
    for (uint8_t copy = 1; clock.elapsed() < 60000 && (takenAt < 0 || clock.elapsed() < takenAt + after); ++copy) {
      if (held && clock.elapsed() >= kHeldMs) {
        fs.release();
        held = false;
      }
      const int answers = analyzer->answerCount();
      EXPECT_TRUE(analyzer->send(block(number, copy, k)));
      const bool served = waitUntil([&] { return analyzer->answerCount() > answers; }, fakes::kStalledMs);
      EXPECT_TRUE(served) << "a frame never answered, " << clock.elapsed() << " ms after the start";
      if (!served || HasFatalFailure()) break;
      const bool taken = AnlzKpPktNm == number;
      if (taken && takenAt < 0) takenAt = clock.elapsed();
      seen.push_back({clock.elapsed(), taken, titleSaysRead(), buffersBeingRead()});
      QTest::qWait(100);  // the device's pace between copies
    }
    return seen;
  }

  // The title said the files were being read exactly while the blocks were
  // left to the device: it said so while the take-up went on (once the
  // refresh had run), and no more a refresh's period after the block was
  // taken. Between the take-up's end and the block taken, the block went
  // its own way to its acknowledgement (its copies, its journal record).
  static void expectTitleFollowsTheBlocks(const std::vector<Seen>& seen, qint64 takenUp) {
    constexpr qint64 kRefreshMs = 1000;  // the refresh tick's period and then some
    const auto first = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.taken; });
    ASSERT_NE(first, seen.end()) << "no block taken";
    for (const Seen& s : seen) {
      if (!s.taken && s.at >= seen.front().at + kRefreshMs && s.at + kRefreshMs < takenUp) {
        EXPECT_TRUE(s.saysRead) << "the title does not say the files are read while the blocks are left to the device, at "
                                << s.at << " ms; the first block taken at " << first->at << " ms";
      }
      if (s.taken && s.at >= first->at + kRefreshMs) {
        EXPECT_FALSE(s.saysRead) << "the title says the files are read while the blocks are taken, at " << s.at
                                 << " ms; the first block taken at " << first->at << " ms";
      }
    }
  }

  // The run played straight through (its files in `want`), then on the
  // share up to the restart, ended by `end`; its CLK files filled, the
  // program started again: what the test saw, and when the take-up ended
  // and the first block was taken, in ms since the start.
  struct Restart {
    std::vector<Seen> seen;
    qint64 takenUp = -1, taken = -1;
    bool readingWhenTaken = false;
  };
  Restart restartAfter(std::map<QString, QStringList>& want, const std::function<void()>& end) {
    Restart r;
    want = straight();
    if (HasFatalFailure()) return r;
    runOnTheShare();
    if (HasFatalFailure()) return r;
    end();
    if (HasFatalFailure()) return r;
    fillClkFiles();
    if (HasFatalFailure()) return r;
    r.seen = startAndSend(kRestartAt, 2000, r.takenUp);
    const auto first = std::find_if(r.seen.begin(), r.seen.end(), [](const Seen& s) { return s.taken; });
    EXPECT_GE(r.takenUp, 0) << "the take-up never ended";
    EXPECT_NE(first, r.seen.end()) << "the block was never taken";
    if (first == r.seen.end()) return r;
    r.taken = first->at;
    r.readingWhenTaken = first->reading;
    std::cout << "[ figures  ] take-up ended " << r.takenUp << " ms, block taken " << r.taken
              << " ms after the start; buffers read back " << (r.readingWhenTaken ? "after it" : "before it") << std::endl;
    expectTitleFollowsTheBlocks(r.seen, r.takenUp);
    return r;
  }
  // The run goes on to its end while the rest is read back: its files,
  // without the filler.
  std::map<QString, QStringList> goOnToTheEnd() {
    for (int k = kRestartAt + 1; k < kRecords && !HasFatalFailure(); ++k) play(k);
    waitForResultFiles();
    fs.setReadDelay(0);
    endRun();
    return withoutFiller(resultFiles());
  }

  HeldFilesystem fs;
  Model model_;
  bool onShare_ = false;
};

TEST_F(RestartReadBack, TheDevicesBlocksAreTakenWhileTheBuffersAreReadBack) {
  model_ = Model{5, kQVMB12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "127.0.62.1"};
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  std::map<QString, QStringList> want;
  const Restart r = restartAfter(want, [this] {
    ASSERT_TRUE(form->close());
    form.reset();
  });
  if (HasFailure()) return;
  EXPECT_LE(r.taken, r.takenUp + fakes::kStalledMs)
      << "the block was left to the device for " << r.taken - r.takenUp << " ms after the take-up gave the state";
  EXPECT_TRUE(r.readingWhenTaken) << "the buffers were read back before the block was taken: no read-back to go on during";
  const auto got = goOnToTheEnd();
  if (HasFatalFailure()) return;
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(sameFiles(got, want));
}

TEST_F(RestartReadBack, WithoutTheJournalTheBlocksAreTakenWhileTheBuffersAreReadBack) {
  model_ = Model{5, kQVMB12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "127.0.62.2"};
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  std::map<QString, QStringList> want;
  const Restart r = restartAfter(want, [this] {
    ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
    crash();
    ASSERT_TRUE(QFile::remove(QString::fromLatin1(kJournalName)));
  });
  if (HasFailure()) return;
  EXPECT_TRUE(r.readingWhenTaken) << "the block was left to the device until the buffers were read back";
  const auto got = goOnToTheEnd();
  if (HasFatalFailure()) return;
  expectSameResults(want, got, Digits::LastDigit, Resent::MayBeTwice);
}

}  // namespace
