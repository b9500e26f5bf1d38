// A channel whose result file's syncs fail on the tests' held file system
// (storage that takes every write and says what is wrong only at the sync,
// with a chosen error): what the person is told of it and of its end.
//  - The message of the failure names the system's cause in the window's
//    language and the remedy that fits that cause alone.
//  - The channel counts as waiting from the failure until every line that
//    waited is durable in its file, also after its test ended; then one
//    notice says that all its lines are written, naming the file.
// Needs root's rights (FUSE in the test program's mount namespace); without
// them the tests skip and say why.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "fakes/dialog_recorder.h"
#include "fakes/loopback_server.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "run/block_journal.h"
#include "run/lines_wait.h"
#include "run/result_judging.h"
#include "run/record_writer.h"
#include "run/result_output.h"
#include "run/result_state.h"
#include "run/writer_state.h"
#include "run_fixture.h"
#include "settings/settings_state.h"
#include "support/commits_ended.h"
#include "support/held_filesystem.h"
#include "support/storage_off_thread.h"

namespace {

class LinesWait : public runtest::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    runtest::UseModel(kQVMB12);
  }
  void TearDown() override {
    (void)awaitResultStorage(10000);
    RunFixture::TearDown();
  }
  // A run of the program's own records on channel 1 into `path`, its
  // journal in the test's folder, `records` of them written and synced.
  void beginOn(const QString& path, int records) {
    WrkDir = dir_.path();
    runtest::StartRawFile(0, path);
    RunId[0] = newRunId();
    addRecords(records);
    ASSERT_TRUE(FilesSynced());
  }
  void addRecords(int count) {
    for (int k = 0; k < count; ++k, ++records_) SvSmplRecT(0, 1, 3, 25, 1, 3.5 + 1e-4 * records_, 0, records_ + 1, 10);
    ASSERT_TRUE(CommitsEnded());
  }
  // The lines go to the file and a sync of it is asked for: it fails.
  void failTheSync(HeldFilesystem& share, int error) {
    share.setSyncsFailUnder(QString(), error);
    addRecords(3);
    syncResultFiles();
    ASSERT_TRUE(fakes::waitUntil([] { return resultLinesHeld(0); }, 20000)) << "the sync never failed";
  }

  StorageOffThread offThread;
  DialogRecorder dialogs;
  int records_ = 0;
};

// Each cause of a failed sync, in both languages: the message names it in
// the window's words and says what to do about that cause, and no other
// cause's remedy ("make room" only where there is no room). A sync that
// answers "no such file" says the file was removed under it (a share that
// removes a deleted file at once): that file is mended, no wait, so the
// folder that is gone is a cause of the open, not of the sync.
TEST_F(LinesWait, AFailedSyncIsSaidWithItsCauseAndItsOwnRemedyInTheWindowsLanguage) {
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  enum Kind { Room, Io, Gone, Write, Kinds };
  const char* const remedy[Kinds][2] = {
      {"make room on the drive", "освободите место на носителе"},
      {"check the drive and how it is connected", "проверьте носитель и его подключение"},
      {"put the drive back in", "подключите носитель снова"},
      {"let the folder be written", "разрешите запись в папку"},
  };
  const struct {
    int error;
    Kind kind;
    const char* cause[2];
  } cases[] = {
      {ENOSPC, Room, {"No space left on device", "на носителе нет места"}},
      {EDQUOT, Room, {"Disk quota exceeded", "превышена дисковая квота"}},
      {EIO, Io, {"Input/output error", "ошибка ввода-вывода"}},
      {EACCES, Write, {"Permission denied", "доступ запрещён"}},
      {EROFS, Write, {"Read-only file system", "файловая система только для чтения"}},
  };
  for (int language : {0, 1}) {
    SCOPED_TRACE(language == 1 ? "Russian" : "English");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.cause[0]);
      ResetAll();
      runtest::UseModel(kQVMB12);
      if (language == 1) SetMsgTxtRussian();
      records_ = 0;
      const QString path = share.path() + QStringLiteral("/c%1-%2.txt").arg(language).arg(c.error);
      beginOn(path, 5);
      if (HasFatalFailure()) return;
      dialogs.messages.clear();
      failTheSync(share, c.error);
      if (HasFatalFailure()) return;
      plat::showQueuedMessages();
      const std::vector<QString> shown = dialogs.texts();
      ASSERT_EQ(shown.size(), 1u);
      const QString& text = shown.front();
      EXPECT_TRUE(text.contains(RwFlPth[0] + QStringLiteral(" (") + QString::fromUtf8(c.cause[language]) + u')'))
          << text.toStdString();
      for (int k = 0; k < Kinds; ++k)
        EXPECT_EQ(text.contains(QString::fromUtf8(remedy[k][language])), k == c.kind) << "remedy " << k << ": " << text.toStdString();
      share.setSyncsFailUnder(QString(), 0);
      ASSERT_TRUE(fakes::waitUntil([] { return !resultLinesHeld(0); }, 20000)) << "the lines never went to their file";
    }
  }
}

// The wait of a channel whose sync failed: shown from the failure, also
// after its test ended (no more records come), until every line that
// waited is durable in its file; then one notice, in the window's
// language, says all its lines are written and names the file, and the
// channel no longer waits. A new wait takes the notice away.
TEST_F(LinesWait, AChannelWaitsUntilItsLinesAreOnTheDriveAndOneNoticeSaysSo) {
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  const struct {
    int language;
    const char* head;
  } cases[] = {{0, "  All lines of channel no. 1 are written"}, {1, "  Все строки канала № 1 теперь записаны"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    ResetAll();
    runtest::UseModel(kQVMB12);
    if (c.language == 1) SetMsgTxtRussian();
    records_ = 0;
    dialogs.notices.clear();
    beginOn(share.path() + QStringLiteral("/w%1.txt").arg(c.language), 5);
    if (HasFatalFailure()) return;
    const QString path = RwFlPth[0];
    EXPECT_EQ(channelsWithLinesWaiting(), 0);
    failTheSync(share, ENOSPC);
    if (HasFatalFailure()) return;
    EXPECT_EQ(channelsWithLinesWaiting(), 1);
    // The test ends meanwhile: nothing more comes, the channel still waits.
    fakes::waitUntil([] { return false; }, 1500);
    EXPECT_EQ(channelsWithLinesWaiting(), 1);
    EXPECT_TRUE(dialogs.notices.empty());

    const uint64_t syncsBefore = share.syncsDone();
    share.setSyncsFailUnder(QString(), 0);
    ASSERT_TRUE(fakes::waitUntil([&] { return !dialogs.notices.empty(); }, 20000)) << "the end of the wait was never said";
    EXPECT_GT(share.syncsDone(), syncsBefore) << "said before a sync made the lines durable";
    EXPECT_EQ(channelsWithLinesWaiting(), 0);
    EXPECT_FALSE(resultLinesHeld(0));
    ASSERT_EQ(dialogs.notices.size(), 1u);
    const RecordedNotice& notice = dialogs.notices.front();
    ASSERT_EQ(notice.texts.size(), 1u);
    EXPECT_TRUE(notice.texts.front().startsWith(QString::fromUtf8(c.head))) << notice.texts.front().toStdString();
    EXPECT_TRUE(notice.texts.front().contains(u'\n' + path + u'\n')) << notice.texts.front().toStdString();
    EXPECT_EQ(runtest::ReadBytes(share.backingFile(path.section(u'/', -1))).count(" 4CCC"), records_);
    fakes::waitUntil([] { return false; }, 1500);
    EXPECT_EQ(dialogs.notices.size(), 1u) << "said more than once";

    // Waiting again: the notice of the last wait goes.
    failTheSync(share, ENOSPC);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(dialogs.notices.front().withdrawn);
    share.setSyncsFailUnder(QString(), 0);
    ASSERT_TRUE(fakes::waitUntil([] { return !resultLinesHeld(0) && channelsWithLinesWaiting() == 0; }, 20000));
  }
}

// A kill while a channel's file holds lines not yet synced, on a share
// whose failed sync drops what it had not written; the start after it
// finds the file ending as the journal says and leaves it as it is, and
// the share has no room yet: what the start took as the file's lines must
// be known durable before the journal lets go of them. Once there is room
// the file holds every line, and no box says it was changed from outside.
TEST_F(LinesWait, AStartOnAShareThatLosesAFailedWriteBackKeepsTheLinesUntilTheyAreDurable) {
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  runtest::UseModel(kQVMB12);
  const QString path = share.path() + QStringLiteral("/c1.txt");
  beginOn(path, 5);
  if (HasFatalFailure()) return;
  const QString file = RwFlPth[0];
  const QString backing = share.backingFile(QFileInfo(file).fileName());
  share.setFailedSyncsLoseWrites(true);
  addRecords(10);
  if (HasFatalFailure()) return;
  const QByteArray written = runtest::ReadBytes(backing);
  const uint64_t run = RunId[0];
  share.setSyncsFailUnder(QString(), ENOSPC);

  // The kill: the program's state is gone, the file keeps what was written.
  ResetAll();
  runtest::UseModel(kQVMB12);
  WrkDir = dir_.path();
  runtest::TakeUpRun(0, file, run);
  if (HasFatalFailure()) return;
  // The files' syncs fail for a while, each dropping what it could not
  // write.
  syncResultFiles();
  (void)fakes::waitUntil([] { return false; }, 3000);

  plat::showQueuedMessages();
  const std::vector<QString> waiting = dialogs.texts();
  dialogs.messages.clear();
  share.setSyncsFailUnder(QString(), 0);
  ASSERT_TRUE(fakes::waitUntil([] { return !resultLinesHeld(0) && !resultFilesMending(); }, 20000));
  ASSERT_TRUE(FilesSynced());
  EXPECT_EQ(runtest::ReadBytes(backing), written);
  const QString probe = QStringLiteral("/a/result/file.txt");
  const QString mended = ResultFilesMendedMessage(messageLanguage(), {MendedResultFile{probe, false, {}, {}}});
  int boxes = 0;
  for (const std::vector<QString>& shown : {waiting, dialogs.texts()})
    for (const QString& text : shown) boxes += text.startsWith(mended.left(mended.indexOf(probe))) ? 1 : 0;
  EXPECT_EQ(boxes, 0) << "boxes saying the file was changed from outside";
}

}  // namespace
