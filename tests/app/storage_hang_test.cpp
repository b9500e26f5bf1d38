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
//  - The edges of a run: a Start while the storage is held returns at once,
//    the window's timers run and the device is answered while its files
//    wait, the task locked; the start goes on once the storage answers. A
//    start-up whose run folder has files to bring to the journal, with
//    their syncs held, shows the window at once and answers the device
//    (its blocks left to it until the take-up ends), then the run goes on
//    as the straight run. A file choice on a held folder is taken at once,
//    and its warning comes once the storage answers.
// Needs /dev/fuse and root's rights; without them the tests skip and say
// why. The analyzers listen on 127.0.56.1 to 127.0.56.6, port 5003.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/window_events.h"
#include "crashed_run.h"
#include "lang/captions.h"
#include "run/result_output.h"
#include "run/result_state.h"
#include "run/writer_resume.h"
#include "settings/settings.h"
#include "support/child_program.h"
#include "support/held_filesystem.h"

namespace {

using namespace playedrun;

constexpr int kRecords = 30;
constexpr int kBeforeHang = 10;  // records acknowledged before the storage stops answering

// Lets the held calls go after `ms` at the latest, from a thread of its own:
// a window that waits on the storage (the fault these tests look for) ends
// its wait then, so the test fails instead of hanging.
class ReleaseLater {
 public:
  ReleaseLater(HeldFilesystem& fs, int ms)
      : thread_([this, &fs, ms] {
          std::unique_lock lock(mutex_);
          if (!ended_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; })) fs.release();
        }) {}
  ~ReleaseLater() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  ReleaseLater(const ReleaseLater&) = delete;
  ReleaseLater& operator=(const ReleaseLater&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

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

  // Counts the window's 200 ms ticks from now on.
  void countTicks() {
    const auto refresh = MF->TimerRdr->onTimer;
    MF->TimerRdr->onTimer = [this, refresh] {
      ++ticks;
      if (refresh) refresh();
    };
  }
  // Status frames for `ms`, each answered within the served bound.
  void statusFramesFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && !HasFailure()) {
      const int before = analyzer->answerCount();
      ASSERT_TRUE(analyzer->send(status()));
      EXPECT_TRUE(fakes::waitUntil([&] { return analyzer->answerCount() > before; }, fakes::kServedMs))
          << "a frame not answered within the served bound, " << clock.elapsed() << " ms into the hold";
      QTest::qWait(100);
    }
  }

  Model model_ = crashModel(false, "127.0.56.1");
  int ticks = 0;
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

// A Start while the storage holds every call: the click returns at once
// (its files are looked at and made off the window's thread), the timers
// run and every frame is answered while they wait, the task stays locked
// and no start request goes out; once the storage answers the start goes on
// and its files hold their headers.
TEST_F(StorageHang, AStartWhileTheStorageIsHeldHoldsNeitherTheWindowNorItsDevice) {
  model_ = crashModel(false, "127.0.56.4");
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  ASSERT_TRUE(onHeldStorage());
  analyzer = std::make_unique<fakes::FakeAnalyzer>(QString::fromLatin1(model().address));
  ASSERT_TRUE(analyzer->isListening());
  startWindow();
  if (HasFatalFailure()) return;
  const int ch = model().channels.front();
  TasksPage& t = MF->Tasks;
  t.RadioBCh[static_cast<size_t>(ch)]->setCheckedState(true);
  typeTask();
  chooseResultFile(ch);
  VldtChTsk();
  ASSERT_TRUE(t.BStart->enabled());
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));  // the choice's look at its file ended
  countTicks();
  dialogs.messages.clear();

  fs.holdCalls();
  {
    const ReleaseLater guard(fs, 20000);
    dialogs.answers.push_back(plat::MsgResult::Yes);
    QElapsedTimer clock;
    clock.start();
    t.BStart->click();
    EXPECT_LT(clock.elapsed(), fakes::kServedMs) << "the Start waited for the storage";
    statusFramesFor(3000);
    EXPECT_GT(fs.heldCalls(), 0) << "the start's files did not wait on the storage";
    EXPECT_GT(ticks, 5) << "the window's timers stood still";
    EXPECT_EQ(PrgSndCnt[static_cast<size_t>(ch)], 0) << "the start went on before its files were made";
    EXPECT_EQ(startPending[static_cast<size_t>(ch)], 1);
    EXPECT_FALSE(t.BStart->enabled()) << "the task was not locked";
    fs.release();
  }
  ASSERT_TRUE(waitUntil([ch] { return PrgSndCnt[static_cast<size_t>(ch)] == 50; }, 20000)) << "the start never went on";
  deviceRuns(ch);
  if (HasFatalFailure()) return;
  EXPECT_EQ(dialogs.texts().size(), 1u) << "a message beside the Start's question";
  for (const QString& path : {RwFlPth[static_cast<size_t>(ch)], CkFlPth[static_cast<size_t>(ch)]}) {
    QStringList lines;
    ASSERT_TRUE(plat::loadLines(path, lines, kRawFileMaxBytes)) << path.toStdString();
    EXPECT_GT(lines.size(), 3) << path.toStdString() << ": no header";
  }
}

// A start-up whose run folder has a block's lines to bring from the journal
// into the files, their syncs held: the window is built and shown at once,
// its title says what it does, its timers run, and the device is answered
// within the served bound, its blocks left to it (none acknowledged) until
// the take-up ends; once the storage answers the run goes on and its files
// equal the straight run's.
TEST_F(StorageHang, AStartUpWithARunFolderToRepairShowsTheWindowAndAnswersTheDevice) {
  model_ = crashModel(false, "127.0.56.5");
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const auto straight = runToTheHang();
  if (HasFailure()) return;
  killInFlight(kBeforeHang, Left::Record);  // its record in the journal, none of its lines in the files
  if (HasFatalFailure()) return;

  fs.holdSyncs();  // the settings are read; the files brought to the journal wait for their syncs
  {
    const ReleaseLater guard(fs, 20000);
    QElapsedTimer clock;
    clock.start();
    startWithTakeUpUnderWay();
    form->show();
    EXPECT_LT(clock.elapsed(), 10000) << "the start-up waited for the storage";
    EXPECT_TRUE(runFolderTakeUpUnderWay()) << "the run folder was taken up before the window showed";
    countTicks();
    awaitLink();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitUntil([] { return MF->windowTitle().endsWith(TakeUpCaption(messageLanguage())); }, 5000))
        << MF->windowTitle().toStdString();
    const uint16_t before = AnlzKpPktNm;
    QElapsedTimer held;
    held.start();
    for (uint8_t copy = 1; held.elapsed() < 3000 && !HasFailure(); ++copy) {
      const int answers = analyzer->answerCount();
      ASSERT_TRUE(analyzer->send(block(static_cast<uint16_t>(kBeforeHang + 1), copy, kBeforeHang)));
      EXPECT_TRUE(waitUntil([&] { return analyzer->answerCount() > answers; }, fakes::kServedMs))
          << "a frame not answered within the served bound, " << held.elapsed() << " ms into the hold";
      QTest::qWait(100);
    }
    EXPECT_EQ(AnlzKpPktNm, before) << "a block acknowledged before its channels were taken up";
    EXPECT_GT(fs.heldCalls(), 0) << "the take-up did not wait on the storage";
    EXPECT_GT(ticks, 5) << "the window's timers stood still";
    fs.release();
  }
  waitForResultFiles();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(waitUntil([] { return !MF->windowTitle().contains(TakeUpCaption(messageLanguage())); }, 5000))
      << "the title still says the run folder is being read";
  for (int k = kBeforeHang; k < kRecords; ++k) play(k);
  if (HasFatalFailure()) return;
  endRun();
  expectSameResults(straight, resultFiles());
}

// "File..." while the storage holds every call: the choice is taken at once
// (the recorder stands in for Qt's own dialog, which lists the folder on the
// window's thread and would wait), the RAW folder made and the chosen file
// looked at off the window's thread: the timers run and every frame is
// answered meanwhile, and the warning that the file holds data comes once
// the storage answers.
TEST_F(StorageHang, AFileChoiceOnAHeldFolderHoldsNeitherTheWindowNorItsDevice) {
  model_ = crashModel(false, "127.0.56.6");
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  ASSERT_TRUE(onHeldStorage());
  analyzer = std::make_unique<fakes::FakeAnalyzer>(QString::fromLatin1(model().address));
  ASSERT_TRUE(analyzer->isListening());
  startWindow();
  if (HasFatalFailure()) return;
  const int ch = model().channels.front();
  TasksPage& t = MF->Tasks;
  t.RadioBCh[static_cast<size_t>(ch)]->setCheckedState(true);
  typeTask();
  t.CheckB_RwFldr->setCheckedState(true);
  chooseResultFile(ch);  // the names, before the storage holds
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
  ASSERT_TRUE(QFileInfo(RwFlPth[static_cast<size_t>(ch)]).dir().exists()) << "the RAW folder was not made";
  writeFile(RwFlPth[static_cast<size_t>(ch)], "an earlier test's line\r\n", false);
  const QString chosen = QDir::current().filePath(QStringLiteral("cell%1.txt").arg(ch + 1));
  countTicks();
  dialogs.messages.clear();

  fs.holdCalls();
  {
    const ReleaseLater guard(fs, 20000);
    dialogs.fileAnswers.push_back(chosen);
    QElapsedTimer clock;
    clock.start();
    t.B_ChRstsFile->click();
    EXPECT_LT(clock.elapsed(), fakes::kServedMs) << "the file choice waited for the storage";
    statusFramesFor(2000);
    EXPECT_GT(fs.heldCalls(), 0) << "the choice's look at its file did not wait on the storage";
    EXPECT_GT(ticks, 3) << "the window's timers stood still";
    EXPECT_TRUE(dialogs.texts().empty()) << "a message before the storage answered";
    fs.release();
  }
  ASSERT_TRUE(waitUntil([this] { return !dialogs.texts().empty(); })) << "no warning that the file holds data";
  EXPECT_EQ(dialogs.texts().front(), MsgTxt[295]);
  EXPECT_EQ(dialogs.texts().size(), 1u);
}

}  // namespace
