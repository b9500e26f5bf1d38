// Storage that stops answering in the middle of a run (a share gone, a stick
// pulled half way): the program's working folder, with its settings, its
// block journal and the result files, is on the tests' file system that
// holds every call for as long as the test chooses (HeldFilesystem).
//  - For two minutes of hang the window goes on: every frame of the analyzer
//    is answered within the served bound (without acknowledgement: the
//    device keeps its block and sends it again), the window's timers run, a
//    settings save falls due and blocks nothing, and one message says the
//    storage does not answer. Once it answers again the run goes on without
//    a reconnect, the held settings save is written, and the files equal
//    those of the run played straight through, line for line.
//  - The window's close during the hang keeps its bounds, and the next start
//    goes on where the journal says.
//  - SIGTERM to the real program during the hang: it ends within the
//    close's bounds, the system letting it go.
// Needs /dev/fuse and root's rights; without them the tests skip and say
// why. The analyzers listen on 127.0.56.1 to 127.0.56.3, port 5003.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include "app/window_events.h"
#include "crashed_run.h"
#include "lang/captions.h"
#include "run/result_output.h"
#include "settings/settings.h"
#include "support/child_program.h"
#include "support/held_filesystem.h"

namespace {

using namespace playedrun;

constexpr int kRecords = 30;
constexpr int kBeforeHang = 10;  // records acknowledged before the storage stops answering

class StorageHang : public CrashedRun {
 protected:
  const Model& model() const override { return model_; }
  // The working folder on the held file system, as a person starts the
  // program in a folder on a share.
  bool onHeldStorage() {
    if (!fs.available()) return false;
    previous = QDir::currentPath();
    return QDir::setCurrent(fs.path());
  }
  void TearDown() override {
    fs.release();
    if (form) form->close();
    form.reset();
    analyzer.reset();
    if (!previous.isEmpty()) QDir::setCurrent(previous);
    CrashedRun::TearDown();
  }
  // Block k's copies, as the device sends them while it is not acknowledged,
  // for `ms`: each answered within the served bound; the answers that came.
  int keepSending(int k, int ms) {
    QElapsedTimer clock;
    clock.start();
    int answered = 0;
    for (uint8_t copy = 1; clock.elapsed() < ms && !HasFatalFailure(); ++copy) {
      const int before = analyzer->answerCount();
      EXPECT_TRUE(analyzer->send(block(static_cast<uint16_t>(k + 1), copy, k)));
      const bool served = fakes::waitUntil([&] { return analyzer->answerCount() > before; }, fakes::kServedMs);
      EXPECT_TRUE(served) << "a frame not answered within the served bound, " << clock.elapsed() << " ms into the hang";
      if (!served) break;
      ++answered;
      QTest::qWait(200);  // the device's own pace
    }
    return answered;
  }

  // The number an answer of the analyzer's link acknowledges (form B).
  static uint16_t acknowledged(const QByteArray& answer) {
    return static_cast<uint16_t>(static_cast<uint8_t>(answer[10]) << 8 | static_cast<uint8_t>(answer[11]));
  }
  // Block k's copies until an answer acknowledges it, as the device sends
  // them: for a program in a process of its own, whose state the test does
  // not see.
  void playToProgram(int k) {
    const auto number = static_cast<uint16_t>(k + 1);
    for (uint8_t copy = 1; copy < 100; ++copy) {
      exchange(block(number, copy, k));
      if (HasFatalFailure() || acknowledged(analyzer->answers().back()) == number) return;
      QTest::qWait(20);
    }
    ADD_FAILURE() << "block " << number << " never acknowledged";
  }

  // The run played straight through in a folder of its own, then this run
  // on the held storage up to the records acknowledged before the hang.
  std::map<QString, QStringList> runToTheHang() {
    auto straight = straightRun(kRecords);
    if (HasFatalFailure()) return {};
    EXPECT_TRUE(onHeldStorage());
    beginRun();
    for (int k = 0; k < kBeforeHang && !HasFatalFailure(); ++k) play(k);
    return straight;
  }

  Model model_ = crashModel(false, "127.0.56.1");
  HeldFilesystem fs;
  QString previous;
};

TEST_F(StorageHang, TwoMinutesOfHangHoldNothingAndTheRunGoesOn) {
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const auto straight = runToTheHang();
  if (HasFailure()) return;
  int ticks = 0;
  const auto refresh = MF->TimerRdr->onTimer;
  MF->TimerRdr->onTimer = [&] {
    ++ticks;
    if (refresh) refresh();
  };
  const QByteArray settingsBefore = fileBytes(fs.backingFile(QStringLiteral("Settings.bi1")));
  dialogs.messages.clear();

  fs.holdCalls();
  SvSttngsCnt = 5;  // a timed save falls due during the hang
  const int answered = keepSending(kBeforeHang, 120000);
  EXPECT_GT(answered, 100);
  EXPECT_EQ(AnlzKpPktNm, kBeforeHang) << "a block acknowledged while the storage did not answer";
  EXPECT_GT(fs.heldCalls(), 0) << "nothing waited on the storage";
  EXPECT_GT(ticks, 200) << "the window's timers stood still";
  EXPECT_TRUE(settingsSaveUnderWay()) << "the timed save did not fall due";
  ASSERT_EQ(dialogs.texts().size(), 1u);
  EXPECT_TRUE(dialogs.texts()[0].startsWith(QStringLiteral("  The storage of\n"))) << dialogs.texts()[0].toStdString();

  fs.release();
  for (int k = kBeforeHang; k < kRecords; ++k) play(k);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(waitUntil([] { return !settingsSaveUnderWay(); }));
  EXPECT_NE(fileBytes(fs.backingFile(QStringLiteral("Settings.bi1"))), settingsBefore) << "the held save was never written";
  EXPECT_EQ(analyzer->connectionCount(), connections) << "the link was made anew";
  endRun();
  expectSameResults(straight, resultFiles());
}

// The window's close while the storage does not answer: each of its waits
// keeps its bound (nothing to bring to rest, the result files' work, the
// settings' save), and the next start, once the storage answers, goes on
// where the journal says: the files equal the straight run's.
TEST_F(StorageHang, TheCloseDuringTheHangKeepsItsBounds) {
  model_ = crashModel(false, "127.0.56.2");
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const auto straight = runToTheHang();
  if (HasFailure()) return;
  fs.holdCalls();
  deliver(kBeforeHang);  // a block's record on its way when the storage stops
  ASSERT_TRUE(fs.waitForHeld(1, std::chrono::milliseconds(10000)));
  QElapsedTimer clock;
  clock.start();
  form->close();
  EXPECT_LT(clock.elapsed(), 5000 + 5000 + fakes::kServedMs) << "the close waited past its bounds";
  form.reset();
  fs.release();
  startAgain();
  if (HasFatalFailure()) return;
  waitForResultFiles();
  for (int k = kBeforeHang; k < kRecords; ++k) play(k);
  if (HasFatalFailure()) return;
  endRun();
  expectSameResults(straight, resultFiles());
}

// SIGTERM to the real program while its storage does not answer: it ends
// within the close's bounds (the system lets it go: the file system answers
// a dying caller at once), with status 0.
TEST_F(StorageHang, ASignalDuringTheHangEndsTheProgramWithinItsBounds) {
  model_ = crashModel(false, "127.0.56.3");
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  ASSERT_TRUE(onHeldStorage());
  beginRun();
  if (HasFatalFailure()) return;
  for (int k = 0; k < kBeforeHang; ++k) play(k);
  if (HasFatalFailure()) return;
  // The window ends as a crash ends it; the real program goes on in the
  // folder, its link made anew by itself.
  crash();
  ChildProgram program(QStringLiteral(DLV_PROGRAM_PATH), QStringList(), fs.path(), {{"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_TRUE(program.started()) << program.whyNot().toStdString();
  ASSERT_TRUE(waitUntil([&] { return analyzer->connectionCount() > connections && analyzer->hasClient(); }, 60000))
      << program.errorOutput().toStdString();
  connections = analyzer->connectionCount();
  exchange(status());
  // Its result files read back and taken up: it acknowledges the next block.
  playToProgram(kBeforeHang);
  if (HasFailure()) return;
  fs.holdCalls();
  for (int k = kBeforeHang + 1; k < kBeforeHang + 4; ++k) deliver(k);
  ASSERT_TRUE(fs.waitForHeld(1, std::chrono::milliseconds(10000))) << "the program made no call on the storage";
  QElapsedTimer clock;
  clock.start();
  program.signal(SIGTERM);
  ASSERT_TRUE(program.waitForEnd(60000)) << "the program did not end";
  EXPECT_LT(clock.elapsed(), 5000 + 5000 + 5000 + 2 * fakes::kServedMs) << "the end waited past its bounds";
  EXPECT_TRUE(program.exited()) << "the program died of signal " << program.endSignal();
  EXPECT_EQ(program.exitCode(), 0) << program.errorOutput().toStdString();
}

}  // namespace
