// Storage that stops answering in the middle of a run (a share gone, a stick
// pulled half way): the program's working folder, with its settings, its
// block journal and the result files, is on the tests' file system that
// holds every call for as long as the test chooses (HeldFilesystem).
//  - For two minutes of hang the window goes on: every frame of the analyzer
//    is answered within the served bound (without acknowledgement: the
//    device keeps its block and sends it again), the window's timers run, a
//    settings save falls due and blocks nothing, and one notice (no box)
//    says the storage does not answer. Once it answers again the notice
//    goes, the run goes on without a reconnect, the held settings save is
//    written, and the files equal those of the run played straight through,
//    line for line.
//  - When the storage answers after a long hang (thousands of copies of the
//    block in flight answered meanwhile, each waiting for its
//    acknowledgement) the window stays served: frames, timers, clicks.
//  - The notice stops nothing: no modal window while it is shown, the
//    window's close works under it; it covers a settings save with no run
//    going too; its text says what waits (acknowledgements only while a run
//    is going, the start while a Start makes its files, the end during the
//    close); one a person closed stays closed while the storage holds.
//  - The window's close during the hang keeps its bounds, and the next start
//    goes on where the journal says.
//  - SIGTERM to the real program during the hang: its window's end keeps its
//    bounds, and the process stays until the storage answers and the
//    settings save the end began is in place; so does the end the display's
//    loss runs (without the event loop).
//  - The program's folder local and only the result files on the share:
//    while the share holds, the journal goes on and the blocks are
//    acknowledged, and the notice names the result file its writer waits
//    on, stays while the share holds and goes once it answers; at a Start
//    it names the start's file that waits, not the local journal.
//  - The edges of a run: a Start while the storage is held returns at once,
//    the window's timers run and the device is answered while its files
//    wait, the task locked; the start goes on once the storage answers. A
//    start-up whose run folder has files to bring to the journal, with
//    their syncs held, shows the window at once and answers the device
//    (its blocks left to it until the take-up ends), then the run goes on
//    as the straight run. A file choice on a held folder is taken at once,
//    and its warning comes once the storage answers; its dialog, which
//    lists the folder it opens in, opens where the storage answers and
//    says why.
// Needs /dev/fuse and root's rights; without them the tests skip and say
// why. The analyzers listen on 127.0.56.1 to .6, .11 and .12, and on
// 127.0.64.1 and up, port 5003.
//
// SIGTERM to the real program during a hang after its device ended the tests:
// the link closes at once, the process stays until the storage answers, then
// exits with status 0, the settings holding the end's save, no temporary file
// left. The notice says no word of acknowledgements once the device ended its
// tests, and goes by itself once the storage answers.
#include <fcntl.h>
#include <signal.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/window_events.h"
#include "crashed_run.h"
#include "lang/captions.h"
#include "platform/dialogs.h"
#include "platform/program_end.h"
#include "platform/window_close.h"
#include "run/restart/writer_resume.h"
#include "run/result_state.h"
#include "run/results/result_output.h"
#include "run/writer_state.h"
#include "settings/settings.h"
#include "support/child_program.h"
#include "support/event_loops.h"
#include "support/held_filesystem.h"
#include "support/thread_times.h"

namespace {

using namespace playedrun;

constexpr int kRecords = 30;
constexpr int kBeforeHang = 10;  // records acknowledged before the storage stops answering

// The program of process `pid` has no result file open for reading: its
// start-up has read its buffers back (the device's blocks are acknowledged
// while it does).
bool readsNoResultFile(pid_t pid) {
  const QDir fds(QStringLiteral("/proc/%1/fdinfo").arg(pid));
  for (const QString& fd : fds.entryList(QDir::Files)) {
    const QString target = QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd)).symLinkTarget();
    if (!QFileInfo(target).fileName().startsWith(QLatin1String("cell"))) continue;
    QFile info(fds.filePath(fd));
    if (!info.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : info.readAll().split('\n'))
      if (line.startsWith("flags:") && (line.mid(6).trimmed().toInt(nullptr, 8) & O_ACCMODE) == O_RDONLY) return false;
  }
  return true;
}

class StorageHang : public CrashedRun {
 protected:
  const Model& model() const override { return model_; }
  QString resultFolder() const override { return results.isEmpty() ? CrashedRun::resultFolder() : results; }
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
  // for `ms` (or until `until` holds): each answered before the bound that
  // tells a window held by the storage; the answers that came.
  int keepSending(int k, int ms, const std::function<bool()>& until = {}) {
    QElapsedTimer clock;
    clock.start();
    int answered = 0;
    for (uint8_t copy = 1; clock.elapsed() < ms && !HasFatalFailure() && !(until && until()); ++copy) {
      const int before = analyzer->answerCount();
      EXPECT_TRUE(analyzer->send(block(static_cast<uint16_t>(k + 1), copy, k)));
      const bool served = fakes::waitUntil([&] { return analyzer->answerCount() > before; }, fakes::kStalledMs);
      EXPECT_TRUE(served) << "a frame never answered, " << clock.elapsed() << " ms into the hang";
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
    QElapsedTimer sending;
    sending.start();
    for (uint8_t copy = 1; sending.elapsed() < kStorageWaitMs; copy = static_cast<uint8_t>(copy % 255 + 1)) {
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
    runOnHeldStorage();
    return straight;
  }
  // The window in a folder on the held storage, linked to a fresh analyzer,
  // the model's first channel chosen and its task typed.
  void windowWithTask() {
    ASSERT_TRUE(onHeldStorage());
    analyzer = std::make_unique<fakes::FakeAnalyzer>(QString::fromLatin1(model().address));
    ASSERT_TRUE(analyzer->isListening());
    startWindow();
    if (HasFatalFailure()) return;
    MF->Tasks.RadioBCh[static_cast<size_t>(model().channels.front())]->setCheckedState(true);
    typeTask();
  }
  // The run goes on from the records acknowledged before the hang to its
  // end: its files equal the straight run's.
  void goOnToTheEnd(const std::map<QString, QStringList>& straight) {
    for (int k = kBeforeHang; k < kRecords && !HasFatalFailure(); ++k) play(k);
    if (HasFatalFailure()) return;
    endRun();
    expectSameResults(straight, resultFiles());
  }
  // This run on the held storage up to the records acknowledged before the
  // hang.
  void runOnHeldStorage() {
    ASSERT_TRUE(onHeldStorage());
    beginRun();
    for (int k = 0; k < kBeforeHang && !HasFatalFailure(); ++k) play(k);
  }

  // The temporary files of a settings save left beside the settings.
  QStringList settingsTemporaries() const {
    return QDir(fs.backing()).entryList({QStringLiteral("Settings.bi*.tmp*")}, QDir::Files | QDir::Hidden);
  }

  // Counts the window's 200 ms ticks from now on.
  void countTicks() {
    const auto refresh = MF->TimerRdr->onTimer;
    MF->TimerRdr->onTimer = [this, refresh] {
      ++ticks;
      if (refresh) refresh();
    };
  }
  // Status frames for `ms` (or until `until` holds), each answered before the
  // bound that tells a window held by the storage.
  void statusFramesFor(int ms, const std::function<bool()>& until = {}) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && !HasFailure() && !(until && until())) {
      const int before = analyzer->answerCount();
      ASSERT_TRUE(analyzer->send(status()));
      EXPECT_TRUE(fakes::waitUntil([&] { return analyzer->answerCount() > before; }, fakes::kStalledMs))
          << "a frame never answered, " << clock.elapsed() << " ms into the hold";
      QTest::qWait(100);
    }
  }

  Model model_ = crashModel(false, "127.0.56.1");
  int ticks = 0;
  HeldFilesystem fs;
  QString previous;
  QString results;  // where the result files go; empty: the working folder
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
  dialogs.notices.clear();

  fs.holdCalls();
  SvSttngsCnt = 5;  // a timed save falls due during the hang
  const int answered = keepSending(kBeforeHang, 120000);
  EXPECT_GT(answered, 100);
  EXPECT_EQ(AnlzKpPktNm, kBeforeHang) << "a block acknowledged while the storage did not answer";
  EXPECT_GT(fs.heldCalls(), 0) << "nothing waited on the storage";
  EXPECT_GT(ticks, 200) << "the window's timers stood still";
  EXPECT_TRUE(settingsSaveUnderWay()) << "the timed save did not fall due";
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_TRUE(dialogs.notices[0].texts[0].startsWith(QStringLiteral("  The storage of\n"))) << dialogs.notices[0].texts[0].toStdString();

  fs.release();
  for (int k = kBeforeHang; k < kRecords; ++k) play(k);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(waitUntil([&] { return dialogs.notices[0].withdrawn; })) << "the message stayed";
  EXPECT_TRUE(waitUntil([] { return !settingsSaveUnderWay(); }));
  EXPECT_NE(fileBytes(fs.backingFile(QStringLiteral("Settings.bi1"))), settingsBefore) << "the held save was never written";
  EXPECT_EQ(analyzer->connectionCount(), connections) << "the link was made anew";
  endRun();
  expectSameResults(straight, resultFiles());
}

// The storage answers after a long hang. Every copy of its block the device
// sent meanwhile was answered, not acknowledged, and waits for the
// acknowledgement: some 18,000 after an hour of a device that sends five a
// second (sent here in bursts). Across the moment the storage answers the
// window stays served: its thread is never held for the served bound
// (working, or sleeping outside its event loop; the time a loaded machine
// leaves it without the processor is not held), every frame is answered and
// a click on a page's tab is handled; the block is acknowledged once its
// record is durable.
TEST_F(StorageHang, TheWindowIsServedWhenTheStorageAnswersAfterALongHang) {
  model_ = crashModel(false, "127.0.64.1");
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  runOnHeldStorage();
  if (HasFatalFailure()) return;
  form->show();
  const auto number = static_cast<uint16_t>(kBeforeHang + 1);
  int copies = 0;
  auto copy = [&] { return block(number, static_cast<uint8_t>(1 + copies++ % 255), kBeforeHang); };
  fs.holdCalls();
  constexpr int kCopies = 18000, kBurst = 20;
  while (copies < kCopies && !HasFailure()) {
    const int before = analyzer->answerCount();
    for (int k = 0; k < kBurst; ++k) ASSERT_TRUE(analyzer->send(copy()));
    ASSERT_TRUE(waitUntil([&] { return analyzer->answerCount() >= before + kBurst; }, 30000)) << copies << " copies sent";
  }
  ASSERT_EQ(AnlzKpPktNm, kBeforeHang) << "a block acknowledged while the storage did not answer";
  ASSERT_GT(fs.heldCalls(), 0) << "nothing waited on the storage";

  // The window's thread measured from inside: how long it was held between
  // two ticks of a timer of its own, and clicks on the tabs of two pages,
  // each posted as a person's click comes.
  QElapsedTimer clock;
  clock.start();
  WindowBeat beat(20);
  QTabBar* tabs = MF->PageControl->tabBar();
  int clickedPage = -1;
  qint64 clickedAt = 0, longestClick = 0, clicksHandled = 0;
  auto click = [&] {
    const int page = MF->PageControl->currentIndex() == TMF::kPgTasks ? TMF::kPgSettings : TMF::kPgTasks;
    const QPoint at = tabs->tabRect(page).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
      QCoreApplication::postEvent(tabs, new QMouseEvent(type, at, tabs->mapToGlobal(at), Qt::LeftButton,
                                                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
    clickedPage = page;
    clickedAt = clock.elapsed();
  };
  QTimer clicks;
  QObject::connect(&clicks, &QTimer::timeout, [&] {
    if (MF->PageControl->currentIndex() != clickedPage) return;
    longestClick = std::max(longestClick, clock.elapsed() - clickedAt);
    ++clicksHandled;
    click();
  });
  click();
  clicks.start(10);

  // A frame on its way when the storage answers, and the storage's ends
  // waiting for the window's thread beside it.
  qint64 longestAnswer = 0;
  {
    const int before = analyzer->answerCount();
    QElapsedTimer answer;
    answer.start();
    ASSERT_TRUE(analyzer->send(copy()));
    fs.release();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The test's own wait is no wait of the window's.
    beat.restart();
    clickedAt = clock.elapsed();
    ASSERT_TRUE(waitUntil([&] { return analyzer->answerCount() > before; }));
    longestAnswer = answer.elapsed() - 200;
  }
  while ((clock.elapsed() < 3000 || AnlzKpPktNm != number) && clock.elapsed() < 20000 && !HasFailure()) {
    const int before = analyzer->answerCount();
    QElapsedTimer answer;
    answer.start();
    ASSERT_TRUE(analyzer->send(copy()));
    ASSERT_TRUE(waitUntil([&] { return analyzer->answerCount() > before; }));
    longestAnswer = std::max(longestAnswer, answer.elapsed());
  }
  clicks.stop();
  longestClick = std::max(longestClick, MF->PageControl->currentIndex() == clickedPage ? 0 : clock.elapsed() - clickedAt);
  RecordProperty("longest_answer_ms", static_cast<int>(longestAnswer));
  RecordProperty("longest_timer_gap_ms", static_cast<int>(beat.longestGapMs()));
  RecordProperty("longest_held_ms", static_cast<int>(beat.longestHeldMs()));
  RecordProperty("longest_click_ms", static_cast<int>(longestClick));
  EXPECT_EQ(AnlzKpPktNm, number) << "the block was never acknowledged once the storage answered";
  EXPECT_LT(beat.longestHeldMs(), fakes::kServedMs) << "the window's thread was held for " << beat.longestHeldMs() << " ms";
  EXPECT_LT(longestAnswer, fakes::kStalledMs) << "a frame waited " << longestAnswer << " ms";
  EXPECT_LT(longestClick, fakes::kStalledMs) << "a click waited " << longestClick << " ms";
  EXPECT_GT(clicksHandled, 5) << "the clicks on the page tabs were not handled";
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
  EXPECT_LT(clock.elapsed(), 5000 + 5000 + fakes::kStalledMs) << "the close waited past its bounds";
  form.reset();
  fs.release();
  startAgain();
  if (HasFatalFailure()) return;
  waitForResultFiles();
  goOnToTheEnd(straight);
}

// The storage message stops nothing: a notice with no event loop of its
// own, not a box (nothing modal comes up), whose text follows what it tells
// (the acknowledgements only while a run is going: once the device has
// ended the tests, nothing waits for one) and which goes by itself as soon
// as the storage answers, the window staying.
TEST_F(StorageHang, TheStorageMessageStopsNothingAndGoesWhenTheStorageAnswers) {
  model_ = crashModel(false, "127.0.56.11");
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  runOnHeldStorage();
  if (HasFatalFailure()) return;
  dialogs.messages.clear();
  dialogs.notices.clear();
  fs.holdCalls();
  keepSending(kBeforeHang, 60000, [&] { return !dialogs.notices.empty(); });
  ASSERT_EQ(dialogs.notices.size(), 1u) << "no notice that the storage does not answer";
  const RecordedNotice& notice = dialogs.notices[0];
  EXPECT_TRUE(dialogs.messages.empty()) << "a box came up: " << dialogs.messages[0].text.toStdString();
  ASSERT_FALSE(notice.withdrawn);
  const QString path = notice.texts[0].section(u'\n', 1, 1);
  EXPECT_EQ(notice.texts[0], StorageWaitMessage(0, path, StorageWait::Running));
  // The device ends its tests: no run is going.
  running.clear();
  exchange(status());
  EXPECT_TRUE(waitUntil([&] { return notice.texts.back().contains(QStringLiteral("does not answer")) &&
                                     notice.texts.back() != notice.texts[0]; }))
      << notice.texts.back().toStdString();
  EXPECT_FALSE(notice.texts.back().contains(QStringLiteral("acknowledged"))) << notice.texts.back().toStdString();
  EXPECT_FALSE(notice.withdrawn) << "gone while the storage still did not answer";
  fs.release();
  EXPECT_TRUE(waitUntil([&] { return notice.withdrawn; })) << "the message stayed after the storage answered";
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.notices.size(), 1u);
}

// The storage message as the program shows it (Qt's own host): while it is
// on screen no modal window blocks the main window, so the window takes
// clicks and the window system's close (which Qt drops, and the program
// only keeps for later, while a box blocks the window); the window's close
// then ends within its bounds and the message goes with the window.
TEST_F(StorageHang, TheWindowsCloseWorksWhileTheStorageMessageIsShown) {
  model_ = crashModel(false, "127.0.56.12");
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  runOnHeldStorage();
  if (HasFatalFailure()) return;
  form->show();  // a message is shown over the window
  // The program's own host from here on; the recorder again at the end.
  struct QtHost {
    explicit QtHost(DialogRecorder* r) : recorder(r) { plat::setDialogHost(nullptr); }
    ~QtHost() { plat::setDialogHost(recorder); }
    DialogRecorder* recorder;
  } qtHost(&dialogs);
  auto storageBox = [] () -> QMessageBox* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text().startsWith(QStringLiteral("  The storage of\n")))
        return box;
    return nullptr;
  };
  // Looked at from a timer, so a box with an event loop of its own is seen
  // from inside it too (and answered, so the test goes on).
  bool seen = false, blocked = false, closeKept = false;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    QMessageBox* box = storageBox();
    if (!box || seen) return;
    seen = true;
    blocked = QApplication::activeModalWidget() != nullptr;
    plat::closeAskedByWindowSystem(MF);
    closeKept = plat::closeWaiting(MF);
    if (blocked) box->button(QMessageBox::Ok)->click();
  });
  look.start(20);
  fs.holdCalls();
  keepSending(kBeforeHang, 60000, [&] { return seen; });
  ASSERT_TRUE(seen) << "no message that the storage does not answer";
  EXPECT_FALSE(blocked) << "the message blocks the window (modal)";
  EXPECT_FALSE(closeKept) << "the window system's close was kept for after the message";
  ASSERT_TRUE(storageBox()) << "the message went while the storage did not answer";
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(form->close());
  EXPECT_LT(clock.elapsed(), 5000 + 5000 + fakes::kStalledMs) << "the close waited past its bounds";
  EXPECT_FALSE(form->isVisible());
  QCoreApplication::processEvents();
  EXPECT_FALSE(storageBox()) << "the message outlived the window";
  form.reset();
}

// SIGTERM to the real program while its storage does not answer, after the
// device ended its tests: its window's end keeps its bounds (the link closes
// at once), but the process stays until the settings save the end began is
// written; once the storage answers it ends with status 0, the settings
// holding that save (the ended tests' files no more named) renamed into
// place and no temporary file left beside them.
TEST_F(StorageHang, ASignalDuringTheHangEndsTheProgramAndItsSettingsSave) {
  model_ = crashModel(false, "127.0.56.3");
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  runOnHeldStorage();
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
  // Its result files taken up: it acknowledges the next block; and read
  // back, what they ask for on the way asked.
  playToProgram(kBeforeHang);
  if (HasFailure()) return;
  ASSERT_TRUE(waitUntil([&] { return readsNoResultFile(program.pid()); }, 20000)) << "the result files never read back";
  statusFramesFor(300);
  const QString settings = fs.backingFile(QStringLiteral("Settings.bi1"));
  ASSERT_TRUE(fileBytes(settings).contains("-CLK.txt")) << "the running tests' files are not in the settings";
  fs.holdCalls();
  for (int k = kBeforeHang + 1; k < kBeforeHang + 4; ++k) deliver(k);
  ASSERT_TRUE(fs.waitForHeld(1, std::chrono::milliseconds(10000))) << "the program made no call on the storage";
  // The device ends its tests (its channels idle, nothing kept): the
  // program ends them too, and its end's save no more names their files.
  running.clear();
  exchange(status());
  QElapsedTimer clock;
  clock.start();
  program.signal(SIGTERM);
  EXPECT_TRUE(waitUntil([&] { return !analyzer->hasClient(); }, 5000 + fakes::kStalledMs)) << "the link stayed";
  // The end's waits over (their bounds passed), the save it began still
  // waits for the storage: the process with it.
  EXPECT_FALSE(program.waitForEnd(5000 + 5000 + 5000 + 2 * fakes::kServedMs - static_cast<int>(clock.elapsed())))
      << "the program ended before its settings save was written";
  fs.release();
  ASSERT_TRUE(program.waitForEnd(60000)) << "the program did not end once the storage answered";
  EXPECT_TRUE(program.exited()) << "the program died of signal " << program.endSignal();
  EXPECT_EQ(program.exitCode(), 0) << program.errorOutput().toStdString();
  const QByteArray saved = fileBytes(settings);
  EXPECT_FALSE(saved.isEmpty());
  EXPECT_FALSE(saved.contains("-CLK.txt")) << "the settings do not hold the end's save";
  EXPECT_EQ(settingsTemporaries(), QStringList())
      << "a temporary file of the save is left";
}

// A Start while the storage holds every call: the click returns at once
// (its files are looked at and made off the window's thread), the timers
// run and every frame is answered while they wait, the task stays locked
// and no start request goes out; once the storage answers the start goes on
// and its files hold their headers.
TEST_F(StorageHang, AStartWhileTheStorageIsHeldHoldsNeitherTheWindowNorItsDevice) {
  model_ = crashModel(false, "127.0.56.4");
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  windowWithTask();
  if (HasFatalFailure()) return;
  const int ch = model().channels.front();
  TasksPage& t = MF->Tasks;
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
    EXPECT_LT(clock.elapsed(), fakes::kStalledMs) << "the Start waited for the storage";
    statusFramesFor(3000);
    statusFramesFor(fakes::kStalledMs, [&] { return ticks > 5; });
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
    // The start-up's own work takes seconds on a loaded machine; a wait for
    // the held syncs would hold its thread until the storage is let go.
    const HeldSince starting;
    startWithTakeUpUnderWay();
    form->show();
    EXPECT_LT(starting.ms(), fakes::kStalledMs) << "the start-up waited for the storage";
    EXPECT_TRUE(runFolderTakeUpUnderWay()) << "the run folder was taken up before the window showed";
    countTicks();
    awaitLink();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitUntil([] { return MF->windowTitle().endsWith(TakeUpCaption(messageLanguage())); }, 20000))
        << MF->windowTitle().toStdString();
    const uint16_t before = AnlzKpPktNm;
    QElapsedTimer held;
    held.start();
    for (uint8_t copy = 1; held.elapsed() < 3000 && !HasFailure(); ++copy) {
      const int answers = analyzer->answerCount();
      ASSERT_TRUE(analyzer->send(block(static_cast<uint16_t>(kBeforeHang + 1), copy, kBeforeHang)));
      EXPECT_TRUE(waitUntil([&] { return analyzer->answerCount() > answers; }, fakes::kStalledMs))
          << "a frame never answered, " << held.elapsed() << " ms into the hold";
      QTest::qWait(100);
    }
    statusFramesFor(fakes::kStalledMs, [&] { return ticks > 5; });
    EXPECT_EQ(AnlzKpPktNm, before) << "a block acknowledged before its channels were taken up";
    EXPECT_GT(fs.heldCalls(), 0) << "the take-up did not wait on the storage";
    EXPECT_GT(ticks, 5) << "the window's timers stood still";
    fs.release();
  }
  waitForResultFiles();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(waitUntil([] { return !MF->windowTitle().contains(TakeUpCaption(messageLanguage())); }, 20000))
      << "the title still says the run folder is being read";
  goOnToTheEnd(straight);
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
  windowWithTask();
  if (HasFatalFailure()) return;
  const int ch = model().channels.front();
  TasksPage& t = MF->Tasks;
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
    EXPECT_LT(clock.elapsed(), fakes::kStalledMs) << "the file choice waited for the storage";
    statusFramesFor(2000);
    statusFramesFor(fakes::kStalledMs, [&] { return ticks > 3; });
    EXPECT_GT(fs.heldCalls(), 0) << "the choice's look at its file did not wait on the storage";
    EXPECT_GT(ticks, 3) << "the window's timers stood still";
    EXPECT_TRUE(dialogs.texts().empty()) << "a message before the storage answered";
    fs.release();
  }
  ASSERT_TRUE(waitUntil([this] { return !dialogs.texts().empty(); })) << "no warning that the file holds data";
  EXPECT_EQ(dialogs.texts().front(), MsgTxt[295]);
  EXPECT_EQ(dialogs.texts().size(), 1u);
}

// A settings save while no test runs (a timed one falls due), on storage
// that stops answering: the storage's notice comes as for a run's files,
// within its bound, naming the settings file and speaking of nothing but
// the writing; the device is answered meanwhile. A person closes it: it
// stays closed while the storage holds. Once the storage answers the notice
// is withdrawn and the save is in place.
TEST_F(StorageHang, ASettingsSaveWithNoRunGoingShowsTheNoticeUntilTheStorageAnswers) {
  model_ = crashModel(false, "127.0.64.3");
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  windowWithTask();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy() && !settingsSaveUnderWay(); }));
  const QString settings = fs.backingFile(QStringLiteral("Settings.bi1"));
  const QByteArray before = fileBytes(settings);
  dialogs.messages.clear();
  dialogs.notices.clear();

  fs.holdCalls();
  SvSttngsCnt = 2;  // the timed save falls due
  QElapsedTimer clock;
  clock.start();
  statusFramesFor(30000, [&] { return !dialogs.notices.empty(); });
  ASSERT_EQ(dialogs.notices.size(), 1u) << "no notice that the storage does not answer";
  EXPECT_LT(clock.elapsed(), 2000 + 10000 + 1000 + fakes::kStalledMs) << "the notice came late";
  EXPECT_TRUE(settingsSaveUnderWay());
  const RecordedNotice& notice = dialogs.notices[0];
  EXPECT_EQ(notice.texts.back().toStdString(),
            StorageWaitMessage(messageLanguage(), WrkDir + QStringLiteral("/Settings.bi1"), StorageWait::Writing).toStdString());
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
  statusFramesFor(2000);
  EXPECT_FALSE(notice.withdrawn) << "gone while the storage still did not answer";
  dialogs.closeNotice(notice.key);
  statusFramesFor(3000);
  EXPECT_EQ(dialogs.notices.size(), 1u) << "the notice a person closed came back";

  fs.release();
  EXPECT_TRUE(waitUntil([&] { return notice.withdrawn; }, 20000)) << "the notice stayed after the storage answered";
  ASSERT_TRUE(waitUntil([] { return !settingsSaveUnderWay(); }));
  EXPECT_NE(fileBytes(settings), before) << "the held save was never written";
  EXPECT_EQ(dialogs.notices.size(), 1u);
}

// What the storage's notice says is what is true when it says it: while a
// Start makes its files no test runs yet, so it speaks of the start going
// on (not of record blocks); once the window's close has begun, of the end
// (not of a run going on); the notice goes with the window.
TEST_F(StorageHang, TheStorageNoticeSaysWhatWaitsAtAStartAndAtTheEnd) {
  model_ = crashModel(false, "127.0.64.4");
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  windowWithTask();
  if (HasFatalFailure()) return;
  const int ch = model().channels.front();
  chooseResultFile(ch);
  VldtChTsk();
  ASSERT_TRUE(MF->Tasks.BStart->enabled());
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy() && !settingsSaveUnderWay(); }));
  dialogs.messages.clear();
  dialogs.notices.clear();

  fs.holdCalls();
  dialogs.answers.push_back(plat::MsgResult::Yes);
  MF->Tasks.BStart->click();
  statusFramesFor(30000, [&] { return !dialogs.notices.empty(); });
  ASSERT_EQ(dialogs.notices.size(), 1u) << "no notice that the storage does not answer";
  ASSERT_EQ(startPending[static_cast<size_t>(ch)], 1) << "the start did not wait for its files";
  const RecordedNotice& notice = dialogs.notices[0];
  const QString path = notice.texts[0].section(u'\n', 1, 1);
  const int language = messageLanguage();
  const std::string starting = StorageWaitMessage(language, path, StorageWait::Starting).toStdString();
  EXPECT_EQ(notice.texts[0].toStdString(), starting);

  QElapsedTimer clock;
  clock.start();
  form->close();
  EXPECT_LT(clock.elapsed(), 5000 + 5000 + fakes::kStalledMs) << "the close waited past its bounds";
  std::vector<std::string> texts;
  for (const QString& text : notice.texts) texts.push_back(text.toStdString());
  EXPECT_EQ(texts, (std::vector<std::string>{starting, StorageWaitMessage(language, path, StorageWait::Ending).toStdString()}));
  EXPECT_TRUE(notice.withdrawn) << "the notice outlived the window";
  EXPECT_EQ(dialogs.notices.size(), 1u);
  form.reset();
  fs.release();
  EXPECT_TRUE(waitUntil([] { return !resultStorageBusy() && !settingsSaveUnderWay(); })) << "the held work never ended";
}

// The display lost while the storage does not answer: the end runs as the
// display's loss runs it (no event loop any more; the process exits as
// soon as it returns), its waits keep their bounds, and it returns only
// once the settings save the close began is renamed into place (the
// storage answers here past the close's bounds), no temporary file left.
TEST_F(StorageHang, WithTheDisplayGoneTheEndsSettingsSaveIsInPlaceBeforeTheExit) {
  model_ = crashModel(false, "127.0.64.5");
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  windowWithTask();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy() && !settingsSaveUnderWay(); }));
  const QString settings = fs.backingFile(QStringLiteral("Settings.bi1"));
  QFile::remove(settings);  // what the end writes, and nothing before it
  ASSERT_FALSE(QFileInfo::exists(settings));
  fs.holdCalls();
  {
    const ReleaseLater guard(fs, 5000 + 5000 + 3000);  // past the close's waits
    plat::setEventLoopGone(true);
    endProgram();
    plat::setEventLoopGone(false);
    EXPECT_TRUE(QFileInfo::exists(settings)) << "the end returned, and the program exits, before its settings save was in place";
    EXPECT_EQ(settingsTemporaries(), QStringList())
        << "a temporary file of the save is left";
  }
  runEventLoopsAgain();
  form.reset();
}

// "File..." while the storage holds every call, the last choice (and the
// working folder) on it. Qt's dialog lists the folder it opens in on the
// window's thread (the recorder does too, here): the folder is looked at
// first, off that thread, and when it has not answered within a short
// bound the dialog opens in a folder that answers, saying why. The window is
// served throughout (every frame of the device answered within the served
// bound, its timers running), and the file chosen where the storage answers
// is taken.
TEST_F(StorageHang, AFileChoiceOnHeldStorageOpensWhereTheStorageAnswers) {
  model_ = crashModel(false, "127.0.64.2");
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  windowWithTask();
  if (HasFatalFailure()) return;
  const int ch = model().channels.front();
  chooseResultFile(ch);  // the last choice, in the working folder
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
  countTicks();
  dialogs.messages.clear();
  dialogs.fileRequests.clear();
  dialogs.listsFolder = true;
  const QString chosen = dir.file(QStringLiteral("elsewhere%1.txt").arg(ch + 1));  // a folder that answers

  // The device's status frames, each sent once the one before is answered,
  // from a timer: they go on while the click waits.
  QElapsedTimer sent;
  int awaited = -1;
  qint64 longestAnswer = 0;
  QTimer device;
  QObject::connect(&device, &QTimer::timeout, [&] {
    if (awaited >= 0 && analyzer->answerCount() < awaited) {
      longestAnswer = std::max(longestAnswer, sent.elapsed());
      return;
    }
    if (awaited >= 0) longestAnswer = std::max(longestAnswer, sent.elapsed());
    awaited = analyzer->answerCount() + 1;
    sent.start();
    EXPECT_TRUE(analyzer->send(status()));
  });
  device.start(20);

  fs.holdCalls();
  {
    const ReleaseLater guard(fs, 20000);
    dialogs.fileAnswers.push_back(chosen);
    QElapsedTimer clock;
    clock.start();
    MF->Tasks.B_ChRstsFile->click();
    EXPECT_LT(clock.elapsed(), fakes::kStalledMs) << "the file choice waited for the storage";
    ASSERT_EQ(dialogs.fileRequests.size(), 1u) << "no dialog";
    const plat::FileDialogRequest& request = dialogs.fileRequests[0];
    EXPECT_FALSE(request.initialDir.isEmpty()) << "the dialog opens in the folder that does not answer";
    EXPECT_FALSE(request.initialDir.startsWith(fs.path())) << request.initialDir.toStdString();
    EXPECT_EQ(request.note.toStdString(), FolderNotAnsweringNote(messageLanguage(), fs.path(), request.initialDir).toStdString());
    EXPECT_EQ(request.fileName.toStdString(), QStringLiteral("cell%1.txt").arg(ch + 1).toStdString())
        << "the last choice's name is not suggested";
    EXPECT_EQ(RwFlPth[static_cast<size_t>(ch)].left(chosen.size() - 4), chosen.chopped(4)) << "the choice was not taken";
    const qint64 waited = clock.elapsed();
    ASSERT_TRUE(waitUntil([&] { return clock.elapsed() > waited + 1000 && ticks > 3; }, fakes::kStalledMs));
    EXPECT_GT(fs.heldCalls(), 0) << "the look at the folder did not wait on the storage";
    EXPECT_GT(ticks, 3) << "the window's timers stood still";
    fs.release();
  }
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
  device.stop();
  EXPECT_LT(longestAnswer, fakes::kStalledMs) << "a frame waited " << longestAnswer << " ms";
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().front().toStdString();
}

// The program's folder local, with its settings and its block journal, and
// only the result files on a share (as the README advises), the device
// recording: the share stops answering. The journal goes on, so every block
// is still acknowledged, while the result files' writer waits on the share:
// the notice names the result file it waits on within 15 s, speaks of the
// writing only (no block waits for the share), and stays while the share
// holds, whatever the journal does meanwhile; it goes once the share
// answers.
TEST_F(StorageHang, AHungResultsShareIsNamedWhileTheJournalGoesOn) {
  model_ = crashModel(false, "127.0.64.21");
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  results = fs.path();
  beginRun();
  for (int k = 0; k < kBeforeHang && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
  ASSERT_FALSE(journalState.path.startsWith(fs.path())) << "the journal is on the share";
  dialogs.messages.clear();
  dialogs.notices.clear();

  fs.holdCalls();
  const ReleaseLater guard(fs, 60000);
  QElapsedTimer clock;
  clock.start();
  int k = kBeforeHang;
  // The device's blocks go on, each acknowledged.
  auto recordUntil = [&](int ms, const std::function<bool()>& until) {
    while (clock.elapsed() < ms && !HasFatalFailure() && !until()) {
      play(k++);
      QTest::qWait(200);
    }
  };
  recordUntil(30000, [&] { return !dialogs.notices.empty(); });
  if (HasFatalFailure()) return;
  ASSERT_EQ(dialogs.notices.size(), 1u) << "no notice in " << clock.elapsed() << " ms of the share's hang";
  EXPECT_LT(clock.elapsed(), 15000) << "the notice came late";
  EXPECT_GT(fs.heldCalls(), 0) << "nothing waited on the share";
  const RecordedNotice& notice = dialogs.notices[0];
  const QString path = notice.texts[0].section(u'\n', 1, 1);
  EXPECT_TRUE(path.startsWith(fs.path() + QStringLiteral("/cell"))) << "not a result file on the share: " << path.toStdString();
  EXPECT_EQ(notice.texts[0].toStdString(), StorageWaitMessage(messageLanguage(), path, StorageWait::Writing).toStdString());

  // Ten more seconds of blocks, each acknowledged: the notice stays as it is.
  const qint64 shown = clock.elapsed();
  recordUntil(shown + 10000, [] { return false; });
  if (HasFatalFailure()) return;
  EXPECT_GT(k, kBeforeHang + 20) << "the blocks were not acknowledged while the share held";
  EXPECT_FALSE(notice.withdrawn) << "gone while the share still held";
  EXPECT_EQ(notice.texts.size(), 1u) << "the notice changed while the share held: " << notice.texts.back().toStdString();
  EXPECT_EQ(dialogs.notices.size(), 1u);

  fs.release();
  EXPECT_TRUE(waitUntil([&] { return notice.withdrawn; }, 20000)) << "the notice stayed after the share answered";
  EXPECT_TRUE(waitUntil([] { return !resultStorageBusy(); }, 20000));
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
}

// A Start with the program's folder local and the result files on a share
// that holds every call: the notice names the file the start waits on, one
// of the start's own files on the share (not the local journal), says the
// start goes on once the storage answers, and stays as it is while the
// share holds; once the share answers the start goes on and the notice
// goes.
TEST_F(StorageHang, AStartWithTheResultsOnAHungShareNamesTheHeldFile) {
  model_ = crashModel(false, "127.0.64.22");
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  results = fs.path();
  analyzer = std::make_unique<fakes::FakeAnalyzer>(QString::fromLatin1(model().address));
  ASSERT_TRUE(analyzer->isListening());
  startWindow();
  if (HasFatalFailure()) return;
  const int ch = model().channels.front();
  MF->Tasks.RadioBCh[static_cast<size_t>(ch)]->setCheckedState(true);
  typeTask();
  chooseResultFile(ch);
  VldtChTsk();
  ASSERT_TRUE(MF->Tasks.BStart->enabled());
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy() && !settingsSaveUnderWay(); }));
  const QStringList startFiles{CkFlPth[static_cast<size_t>(ch)], RwFlPth[static_cast<size_t>(ch)]};
  ASSERT_TRUE(startFiles[0].startsWith(fs.path())) << startFiles[0].toStdString();
  dialogs.messages.clear();
  dialogs.notices.clear();

  fs.holdCalls();
  {
    const ReleaseLater guard(fs, 60000);
    dialogs.answers.push_back(plat::MsgResult::Yes);
    MF->Tasks.BStart->click();
    QElapsedTimer clock;
    clock.start();
    statusFramesFor(30000, [&] { return !dialogs.notices.empty(); });
    ASSERT_EQ(dialogs.notices.size(), 1u) << "no notice that the storage does not answer";
    EXPECT_LT(clock.elapsed(), 15000) << "the notice came late";
    const RecordedNotice& notice = dialogs.notices[0];
    const QString path = notice.texts[0].section(u'\n', 1, 1);
    EXPECT_TRUE(startFiles.contains(path)) << "not a file of the start: " << path.toStdString();
    EXPECT_EQ(notice.texts[0].toStdString(), StorageWaitMessage(messageLanguage(), path, StorageWait::Starting).toStdString());
    statusFramesFor(5000);
    EXPECT_FALSE(notice.withdrawn) << "gone while the share still held";
    EXPECT_EQ(notice.texts.size(), 1u) << notice.texts.back().toStdString();
    EXPECT_EQ(dialogs.notices.size(), 1u);
    EXPECT_EQ(startPending[static_cast<size_t>(ch)], 1) << "the start did not wait for its files";
    fs.release();
  }
  ASSERT_TRUE(waitUntil([ch] { return PrgSndCnt[static_cast<size_t>(ch)] == 50; }, 20000)) << "the start never went on";
  EXPECT_TRUE(waitUntil([&] { return dialogs.notices[0].withdrawn; }, 20000)) << "the notice stayed after the share answered";
}

}  // namespace
