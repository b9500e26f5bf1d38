// What a person is told of a result drive that has no room or is gone, on
// the real window with a fake analyzer (QVMB12):
//  - a Start whose first file cannot be written names the channel, the
//    file, why (the system's words) and what to do, and starts nothing;
//  - a close while a channel's files wait for room (their syncs failing:
//    storage that says it has no room only at the sync) shows no box of a
//    write: nothing of them holds the program's end, which ends within its
//    bound (the journal keeps what the files lack for the next start);
//  - while a channel's lines wait, its panel says so, in the window's
//    language, also once its test has ended; once they are on the drive a
//    notice says all of them are written;
//  - a restart with the result drive gone says so in one message naming
//    the files of the channels that ran, and nothing of a channel whose
//    Start had been refused.
// Needs root's rights (mounts, FUSE); without them the tests skip and say
// why. Loopback addresses 127.0.64.1 to 127.0.64.6.
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>

#include "crashed_run.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "lang/storage_words.h"
#include "run/result_state.h"
#include "run/results/result_output.h"
#include "settings/settings.h"
#include "settings/settings_state.h"
#include "support/listed_files.h"
#include "support/held_filesystem.h"
#include "support/small_filesystem.h"

namespace {

using namespace playedrun;

class FullDrive : public CrashedRun {
 protected:
  void TearDown() override {
    CrashedRun::TearDown();
    (void)QDir::setCurrent(dir.path());  // off the test's file systems before they go
  }
  const Model& model() const override { return model_; }
  QString resultFolderOf(int ch) const override {
    if (refused_.contains(ch)) return QDir(folder_).filePath(QStringLiteral("missing"));
    return folder_.isEmpty() ? resultFolder() : folder_;
  }

  // Channel ch's lines wait while its files' syncs fail, until room comes,
  // the window in `language`.
  void panelShowsTheWait(int language);

  Model model_{5, kQVMB12, {0}, "127.0.64.1"};
  QString folder_;
  QList<int> refused_;  // channels whose files are chosen in a folder that is not there
};

TEST_F(FullDrive, AStartWhoseFileHasNoRoomNamesTheChannelTheFileAndWhyAndStartsNothing) {
  SmallFilesystem small(256 * 1024);
  if (!small.available()) GTEST_SKIP() << small.whyNot().toStdString();
  folder_ = small.path();
  analyzer = std::make_unique<fakes::FakeAnalyzer>(QString::fromLatin1(model().address));
  ASSERT_TRUE(analyzer->isListening());
  startWindow();
  if (HasFatalFailure()) return;
  TasksPage& t = MF->Tasks;
  t.RadioBCh[0]->setCheckedState(true);
  typeTask();
  chooseResultFile(0);
  VldtChTsk();
  ASSERT_TRUE(t.BStart->enabled());
  ASSERT_TRUE(small.fill(0));
  dialogs.messages.clear();
  dialogs.answers.push_back(plat::MsgResult::Yes);
  t.BStart->click();
  ASSERT_TRUE(waitUntil([] { return startPending[0] == 0; }, kStorageWaitMs)) << "the start never ended";
  plat::showQueuedMessages();
  const std::vector<QString> shown = dialogs.texts();
  ASSERT_EQ(shown.size(), 2u) << "the question, then one message";
  // The task keeps a CLK file: it is made first, and fails first.
  const QString& text = shown[1];
  EXPECT_TRUE(text.startsWith(MsgTxt[314])) << text.toStdString();
  EXPECT_TRUE(text.contains(CkFlPth[0])) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(" 1: %1 (%2)").arg(CkFlPth[0], StorageCauseText(messageLanguage(), ENOSPC)))) << text.toStdString();
  EXPECT_TRUE(text.contains(messageLanguage() == 1 ? QStringLiteral("Пуск") : QStringLiteral("Start"))) << text.toStdString();
  EXPECT_EQ(PrgSndCnt[0], 0);
  EXPECT_EQ(RunId[0], 0u);
}

void FullDrive::panelShowsTheWait(int language) {
  HeldFilesystem held;
  if (!held.available()) GTEST_SKIP() << held.whyNot().toStdString();
  folder_ = held.path();
  beginRun();
  if (HasFatalFailure()) return;
  int k = 0;
  for (; k < 5 && !HasFatalFailure(); ++k) play(k);
  ASSERT_TRUE(awaitResultStorage(kStorageWaitMs));
  MF->Settings.ComboBLng->setItemIndex(language);
  ComboBLngChange();
  plat::Label* line = MF->LabelChWait[0];
  const QString waiting = language == 1 ? QStringLiteral("Строки ждут") : QStringLiteral("Lines wait");
  const QString written = language == 1 ? QStringLiteral("  Все строки канала № 1 теперь записаны")
                                        : QStringLiteral("  All lines of channel no. 1 are written");
  EXPECT_TRUE(line->isHidden());

  held.setSyncsFailUnder(QString());
  for (; k < 10 && !HasFatalFailure(); ++k) play(k);
  syncResultFiles();
  ASSERT_TRUE(waitUntil([&] { return !line->isHidden(); }, kStorageWaitMs)) << "the panel never showed the wait";
  EXPECT_EQ(line->caption(), waiting);
  // The test ends: the device reports the channel at rest. Its lines still
  // wait, and the panel says so.
  running.clear();
  exchange(status());
  waitUntil([] { return false; }, 1000);
  EXPECT_FALSE(line->isHidden());
  EXPECT_EQ(line->caption(), waiting);
  const auto notices = [&] {
    int n = 0;
    for (const RecordedNotice& notice : dialogs.notices)
      for (const QString& text : notice.texts) n += text.startsWith(written) ? 1 : 0;
    return n;
  };
  EXPECT_EQ(notices(), 0);

  // Room: once the lines are on the drive the line goes and one notice
  // names the files.
  held.setSyncsFailUnder(QString(), 0);
  ASSERT_TRUE(waitUntil([&] { return line->isHidden(); }, kStorageWaitMs)) << "the panel never stopped showing the wait";
  EXPECT_FALSE(resultLinesHeld(0));
  ASSERT_TRUE(waitUntil([&] { return notices() > 0; }, kStorageWaitMs)) << "the end of the wait was never said";
  for (const RecordedNotice& notice : dialogs.notices)
    for (const QString& text : notice.texts)
      if (text.startsWith(written)) {
        EXPECT_TRUE(text.contains(RwFlPth[0])) << text.toStdString();
      }
  waitUntil([] { return false; }, 1000);
  EXPECT_EQ(notices(), 1);
  endRun();
}

TEST_F(FullDrive, APanelShowsItsChannelsLinesWaitingUntilTheyAreWritten) {
  model_.address = "127.0.64.3";
  panelShowsTheWait(0);
}

TEST_F(FullDrive, APanelShowsItsChannelsLinesWaitingUntilTheyAreWrittenInRussian) {
  model_.address = "127.0.64.4";
  panelShowsTheWait(1);
}

// Channels 1 and 2 run with their files on a drive; channel 3's Start is
// refused (its folder is not there). The program is killed, the drive taken
// away, and the program starts again: one message names every file of
// channels 1 and 2 with its cause and what to do, whether the journal
// holds their run (their repair waits) or is gone too (their buffers could
// not be read; the journal's own message says what that means); nothing is
// said of channel 3, and no file gets a box of its own.
TEST_F(FullDrive, ARestartWithTheResultDriveGoneSaysSoOnceAndNothingOfARefusedStart) {
  const struct {
    const char* name;
    bool journalGone;
    const char* address;
  } cases[] = {{"the journal there", false, "127.0.64.5"}, {"the journal gone too", true, "127.0.64.6"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_.address = c.address;
    model_.channels = {0, 1};
    // Each case in a run folder of its own.
    const QString runFolder = QDir(dir.path()).filePath(QString::fromLatin1(c.address));
    ASSERT_TRUE(QDir().mkpath(runFolder));
    ASSERT_TRUE(QDir::setCurrent(runFolder));
    folder_ = QDir::current().filePath(QStringLiteral("stick"));
    ASSERT_TRUE(QDir().mkpath(folder_));
    refused_ = {2};
    beginRun();
    if (HasFatalFailure()) return;
    for (int k = 0; k < 8 && !HasFatalFailure(); ++k) play(k);
    TasksPage& t = MF->Tasks;
    t.RadioBCh[2]->setCheckedState(true);
    typeTask();
    chooseResultFile(2);
    VldtChTsk();
    ASSERT_TRUE(t.BStart->enabled());
    dialogs.answers.push_back(plat::MsgResult::Yes);
    t.BStart->click();
    ASSERT_TRUE(waitUntil([] { return startPending[2] == 0; }, kStorageWaitMs)) << "the start never ended";
    ASSERT_EQ(PrgSndCnt[2], 0) << "the start went out";
    const QStringList ran{RwFlPth[0], CkFlPth[0], RwFlPth[1], CkFlPth[1]};
    const QStringList refused{RwFlPth[2], CkFlPth[2]};
    // The settings name the refused channel's files, as a timed save leaves them.
    SvSttngsCnt = 1;
    ASSERT_TRUE(waitUntil([] { return SvSttngsCnt == -1 && !settingsSaveUnderWay(); }, kStorageWaitMs));
    crash();
    ASSERT_TRUE(QDir().rename(folder_, folder_ + QStringLiteral("-away")));
    if (c.journalGone) {
      ASSERT_TRUE(QFile::remove(QStringLiteral("Blocks.jrn")));
    }

    // Started again, and once more after a kill, the drive still gone: what
    // the first start saved (an identity it gave) changes nothing of it.
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(start == 1 ? "the first start" : "the next start");
      dialogs.messages.clear();
      startAgain();
      if (HasFatalFailure()) return;
      ASSERT_TRUE(waitUntil([] { return !runFolderTakeUpUnderWay(); }, kStorageWaitMs));
      ASSERT_TRUE(waitUntil(
          [] {
            return std::all_of(runIdUnsaved.begin(), runIdUnsaved.end(), [](uint64_t id) { return id == 0; }) &&
                   !settingsSaveUnderWay();
          },
          kStorageWaitMs));
      waitUntil([] { return false; }, 500);
      plat::showQueuedMessages();
      std::vector<QString> shown = dialogs.texts();
      for (const QString& text : shown) {
        EXPECT_FALSE(text.startsWith(MsgTxt[269]) || text.startsWith(MsgTxt[270])) << text.toStdString();
        for (const QString& path : refused) EXPECT_FALSE(listsFile(text, 0, path)) << text.toStdString();
      }
      const QString lost = JournalLostMessage(messageLanguage(), QString(), {}, {}).section(u'\n', 0, 0);
      const auto lostShown = std::erase_if(shown, [&](const QString& text) { return text.startsWith(lost); });
      if (start == 1) {
        EXPECT_EQ(lostShown, c.journalGone ? 1u : 0u);
      }
      ASSERT_EQ(shown.size(), 1u) << (shown.empty() ? std::string() : shown.back().toStdString());
      const QString& text = shown.front();
      const bool ru = messageLanguage() == 1;
      const QString cause = ru ? QStringLiteral("нет такого файла или папки") : QStringLiteral("No such file or directory");
      const QString remedy = ru ? QStringLiteral("подключите носитель снова") : QStringLiteral("put the drive back in");
      EXPECT_TRUE(text.contains(u'(' + cause + u')')) << text.toStdString();
      for (const QString& path : ran) EXPECT_TRUE(listsFile(text, 0, path)) << text.toStdString();
      EXPECT_TRUE(text.contains(remedy)) << text.toStdString();
      crash();
    }
    analyzer.reset();
  }
}

TEST_F(FullDrive, ACloseWhileAChannelsFilesWaitShowsNoBoxOfAWriteAndEnds) {
  model_.address = "127.0.64.2";
  HeldFilesystem held;
  if (!held.available()) GTEST_SKIP() << held.whyNot().toStdString();
  folder_ = held.path();
  beginRun();
  if (HasFatalFailure()) return;
  for (int k = 0; k < 5 && !HasFatalFailure(); ++k) play(k);
  ASSERT_TRUE(awaitResultStorage(kStorageWaitMs));
  // Its syncs fail from now on: the next sync of the files, the close's,
  // finds what it was given since (both files: a step ends meanwhile).
  held.setSyncsFailUnder(QString());
  dialogs.messages.clear();
  for (int k = 5; k < 15 && !HasFatalFailure(); ++k) play(k);
  plat::showQueuedMessages();
  ASSERT_TRUE(dialogs.messages.empty());
  form->close();
  EXPECT_FALSE(form->isVisible());
  plat::showQueuedMessages();
  for (const QString& text : dialogs.texts()) ADD_FAILURE() << "a box at the close: " << text.toStdString();
  form.reset();
  analyzer.reset();
}

}  // namespace
