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
//  - The notice stops nothing: no modal window while it is shown, the
//    window's close works under it; its text speaks of acknowledgements only
//    while a run is going.
//  - The window's close during the hang keeps its bounds, and the next start
//    goes on where the journal says.
//  - SIGTERM to the real program during the hang: its window's end keeps its
//    bounds, and the process stays until the storage answers and the
//    settings save the end began is in place.
// Needs /dev/fuse and root's rights; without them the tests skip and say
// why. The analyzers listen on 127.0.56.1 to .3, .11 and .12, port 5003.
#include <signal.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "app/window_events.h"
#include "crashed_run.h"
#include "lang/captions.h"
#include "platform/dialogs.h"
#include "platform/window_close.h"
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
  // for `ms` (or until `until` holds): each answered within the served
  // bound; the answers that came.
  int keepSending(int k, int ms, const std::function<bool()>& until = {}) {
    QElapsedTimer clock;
    clock.start();
    int answered = 0;
    for (uint8_t copy = 1; clock.elapsed() < ms && !HasFatalFailure() && !(until && until()); ++copy) {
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
    runOnHeldStorage();
    return straight;
  }
  // This run on the held storage up to the records acknowledged before the
  // hang.
  void runOnHeldStorage() {
    ASSERT_TRUE(onHeldStorage());
    beginRun();
    for (int k = 0; k < kBeforeHang && !HasFatalFailure(); ++k) play(k);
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
  EXPECT_EQ(notice.texts[0], StorageWaitMessage(0, path, true));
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
  EXPECT_LT(clock.elapsed(), 5000 + 5000 + fakes::kServedMs) << "the close waited past its bounds";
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
  // Its result files read back and taken up: it acknowledges the next block.
  playToProgram(kBeforeHang);
  if (HasFailure()) return;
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
  EXPECT_TRUE(waitUntil([&] { return !analyzer->hasClient(); }, 5000 + fakes::kServedMs)) << "the link stayed";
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
  EXPECT_EQ(QDir(fs.backing()).entryList({QStringLiteral("Settings.bi*.tmp*")}, QDir::Files | QDir::Hidden), QStringList())
      << "a temporary file of the save is left";
}

}  // namespace
