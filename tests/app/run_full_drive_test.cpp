// What a person is told of a result drive that has no room, on the real
// window with a fake analyzer (QVMB12):
//  - a Start whose first file cannot be written names the channel, the
//    file, why (the system's words) and what to do, and starts nothing;
//  - a close while a channel's files wait for room (their syncs failing:
//    storage that says it has no room only at the sync) shows no box of a
//    write: nothing of them holds the program's end, which ends within its
//    bound (the journal keeps what the files lack for the next start).
// Needs root's rights (mounts, FUSE); without them the tests skip and say
// why. Loopback addresses 127.0.64.1 and 127.0.64.2.
#include <QDir>
#include <cerrno>
#include <cstring>

#include "crashed_run.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "support/held_filesystem.h"
#include "support/small_filesystem.h"

namespace {

using namespace playedrun;

QString systemWords(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

class FullDrive : public CrashedRun {
 protected:
  void TearDown() override {
    CrashedRun::TearDown();
    (void)QDir::setCurrent(dir.path());  // off the test's file systems before they go
  }
  const Model& model() const override { return model_; }
  QString resultFolderOf(int) const override { return folder_.isEmpty() ? resultFolder() : folder_; }

  Model model_{5, kQVMB12, {0}, "127.0.64.1"};
  QString folder_;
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
  EXPECT_TRUE(text.contains(QStringLiteral(" 1: %1 (%2)").arg(CkFlPth[0], systemWords(ENOSPC)))) << text.toStdString();
  EXPECT_TRUE(text.contains(messageLanguage() == 1 ? QStringLiteral("Пуск") : QStringLiteral("Start"))) << text.toStdString();
  EXPECT_EQ(PrgSndCnt[0], 0);
  EXPECT_EQ(RunId[0], 0u);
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
