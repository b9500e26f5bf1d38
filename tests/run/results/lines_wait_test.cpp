// A channel whose result file's syncs fail on the tests' held file system
// (storage that takes every write and says what is wrong only at the sync,
// with a chosen error), or whose disk or folder cannot take its lines:
// what the person is told of it and of its end.
//  - The message of the failure names the system's cause in the window's
//    language and the remedy that fits that cause alone.
//  - One trouble of the storage is one box, however many channels it
//    reaches: one it reaches while the box is on screen joins it there, one
//    it reaches after the box was closed opens no other.
//  - The channel counts as waiting from the failure until every line that
//    waited is durable in its file, also after its test ended and while its
//    lines are written but not yet synced; then one notice says that all
//    its lines are written, naming the files, never while another file of
//    the channel still waits.
// Needs root's rights (FUSE in the test program's mount namespace); without
// them the tests skip and say why.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <cerrno>
#include <iostream>

#include "comm/link_state.h"
#include "fakes/dialog_recorder.h"
#include "fakes/loopback_server.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "lang/storage_words.h"
#include "platform/file_sync.h"
#include "platform/folder_place.h"
#include "run/journal/block_journal.h"
#include "run/results/lines_wait.h"
#include "run/results/result_judging.h"
#include "run/record_writer.h"
#include "run/results/result_output.h"
#include "run/result_state.h"
#include "run/writer_state.h"
#include "run/run_fixture.h"
#include "settings/settings_state.h"
#include "support/commits_ended.h"
#include "support/held_filesystem.h"
#include "support/listed_files.h"
#include "support/small_filesystem.h"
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
  void addRecords(int count, int ch = 0) {
    for (int k = 0; k < count; ++k, ++records_) SvSmplRecT(ch, 1, 3, 25, 1, 3.5 + 1e-4 * records_, 0, records_ + 1, 10);
    ASSERT_TRUE(CommitsEnded());
  }
  // Channel ch's file on the share fails its sync: its lines wait.
  void failChannel(int ch) {
    addRecords(3, ch);
    syncResultFiles();
    ASSERT_TRUE(fakes::waitUntil([ch] { return resultLinesHeld(ch); }, 20000)) << "the sync never failed";
  }
  // The notices that all lines of channels are written.
  int writtenNotices() const {
    const QString head = LinesWrittenMessage(messageLanguage(), {{1, QStringLiteral("/f")}}).left(12);
    int n = 0;
    for (const RecordedNotice& notice : dialogs.notices) n += notice.texts.back().startsWith(head) ? 1 : 0;
    return n;
  }
  // The lines go to the file and a sync of it is asked for: it fails.
  void failTheSync(HeldFilesystem& share, int error) {
    share.setSyncsFailUnder(QString(), error);
    addRecords(3);
    syncResultFiles();
    ASSERT_TRUE(fakes::waitUntil([] { return resultLinesHeld(0); }, 20000)) << "the sync never failed";
  }

  // A test on channel ch with its RAW and CLK files in `folder`, its
  // first lines written and synced.
  void startInFolder(int ch, const QString& folder) {
    WrkDir = dir_.path();
    ASSERT_TRUE(QDir().mkpath(folder));
    ClearWriterChannel(ch);
    StpMd[ch][3] = 1;
    RwSvOn[ch] = 1;
    ChResF[ch] = 1;
    TstRnFlg[ch] = 1;
    RwFlPth[ch] = folder + QStringLiteral("/c%1.txt").arg(ch + 1);
    RwFlNmSt(ch);
    CkFlPth[ch] = folder + QStringLiteral("/c%1-CLK.txt").arg(ch + 1);
    ASSERT_TRUE(RunFilesStarted(ch, true, true, QDateTime::currentDateTime()));
    RunId[ch] = newRunId();
    addRecords(3, ch);
    ASSERT_TRUE(FilesSynced());
  }
  // The files of a folder, by name.
  static std::map<QString, QByteArray> filesIn(const QString& folder) {
    std::map<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) files[name] = runtest::ReadBytes(QDir(folder).filePath(name));
    return files;
  }
  // A message that says result files were found changed from outside (an
  // older copy put in their place, cut, deleted) and mended, and one that
  // says their storage lost lines.
  static QString mendedHead(bool byStorage) {
    const QString probe = QStringLiteral("/a/result/file.txt");
    const QString text = ResultFilesMendedMessage(messageLanguage(), {MendedResultFile{probe, false, {}, {}, byStorage}});
    return text.left(text.indexOf(probe));
  }
  static std::string all(const std::vector<QString>& texts) {
    std::string s;
    for (const QString& t : texts) s += t.toStdString() + "\n--\n";
    return s;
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
      ASSERT_TRUE(TroublesSaid());
      const std::vector<QString> shown = dialogs.texts();
      ASSERT_EQ(shown.size(), 1u);
      const QString& text = shown.front();
      EXPECT_TRUE(text.contains(u'(' + QString::fromUtf8(c.cause[language]) + u')')) << text.toStdString();
      EXPECT_TRUE(listsFile(text, 1, RwFlPth[0])) << text.toStdString();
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
    EXPECT_TRUE(listsFile(notice.texts.front(), 1, path)) << notice.texts.front().toStdString();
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

// A sync that fails once and goes when it is tried again: the trouble ends
// while its box still gathers the failures that come with it. Its box
// comes all the same, and the notice that its lines are written only once
// that box is closed.
TEST_F(LinesWait, ATroubleThatEndsWhileItsBoxGathersIsSaidBeforeItsLinesAreSaidWritten) {
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  beginOn(share.path() + QStringLiteral("/c1.txt"), 5);
  if (HasFatalFailure()) return;
  dialogs.messages.clear();
  int noticesAtBox = -1;
  dialogs.whileShown = [&] { noticesAtBox = writtenNotices(); };
  failTheSync(share, ENOSPC);
  if (HasFatalFailure()) return;
  share.setSyncsFailUnder(QString(), 0);
  // Tried again as soon as a failed sync may be (a second after it), not at
  // the next turn of the tries, which may come as late as the box.
  (void)fakes::waitUntil([] { return false; }, 1100);
  writeHeldLines(0);
  ASSERT_TRUE(fakes::waitUntil([] { return channelsWithLinesWaiting() == 0; }, 20000)) << "the lines never went to their file";
  // On a machine this busy the try came after the box: the order holds
  // all the same, but says nothing of a trouble that ended first.
  if (!resultTroubleBoxDue()) std::cout << "the trouble ended after its box came\n";
  ASSERT_TRUE(TroublesSaid());
  ASSERT_TRUE(fakes::waitUntil([&] { return writtenNotices() > 0; }, 20000)) << "the end of the wait was never said";
  dialogs.whileShown = nullptr;
  ASSERT_EQ(dialogs.messages.size(), 1u) << all(dialogs.texts());
  EXPECT_EQ(dialogs.messages.front().text,
            runtest::WaitMessage(ResultFileSyncFailedHead(messageLanguage(), false, QStringLiteral("1")), 0, RwFlPth[0], ENOSPC, false));
  EXPECT_EQ(noticesAtBox, 0) << "the notice that its lines are written came before the box of its trouble";
  EXPECT_EQ(writtenNotices(), 1);
}

// Channel 1's file waits for its sync on one share; channel 2's file, on
// another, is found cut short from outside and is being mended (its writes
// held) when channel 1's lines reach their drive. The box that says the
// file was mended tells of what came first: it comes, and the notice that
// channel 1's lines are written only once it is closed.
TEST_F(LinesWait, TheNoticeOfLinesWrittenWaitsForAMendingUnderWay) {
  HeldFilesystem share, other;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  if (!other.available()) GTEST_SKIP() << other.whyNot().toStdString();
  WrkDir = dir_.path();
  runtest::StartRawFile(0, share.file(QStringLiteral("c1.txt")));
  runtest::StartRawFile(1, other.file(QStringLiteral("c2.txt")));
  for (int ch : {0, 1}) {
    RunId[ch] = newRunId();
    addRecords(3, ch);
  }
  ASSERT_TRUE(FilesSynced());
  // One line of channel 1 waits: the try that writes it again writes all.
  share.setSyncsFailUnder(QString(), ENOSPC);
  addRecords(1, 0);
  syncResultFiles();
  ASSERT_TRUE(fakes::waitUntil([] { return resultLinesHeld(0); }, 20000)) << "the sync never failed";
  ASSERT_TRUE(TroublesSaid());
  dialogs.messages.clear();
  int noticesAtMended = -1;
  dialogs.whileShown = [&] {
    if (dialogs.messages.back().text.startsWith(mendedHead(false))) noticesAtMended = writtenNotices();
  };

  // Channel 1's lines written again, their sync held.
  share.setSyncsFailUnder(QString(), 0);
  share.holdSyncs();
  ASSERT_TRUE(fakes::waitUntil([&] { return share.heldCalls() > 0; }, 20000)) << "channel 1's lines were never synced again";
  // Channel 2's file cut short, its mending held at its write.
  const QString backing = other.backingFile(QFileInfo(RwFlPth[1]).fileName());
  const QByteArray before = runtest::ReadBytes(backing);
  ASSERT_GT(before.count('\n'), 1);
  ASSERT_TRUE(QFile::resize(backing, before.lastIndexOf('\n', before.size() - 2) + 1));
  other.holdWrites();
  SvSmplRecT(1, 1, 3, 25, 1, 3.5 + 1e-4 * records_, 0, records_ + 1, 10);
  ++records_;
  recordResultLines();
  ASSERT_TRUE(fakes::waitUntil([&] { return resultFilesMending() && other.heldCalls() > 0; }, 20000))
      << "channel 2's file was never mended";

  // Channel 1's lines on their drive while the mending is under way.
  share.release();
  ASSERT_TRUE(fakes::waitUntil([] { return channelsWithLinesWaiting() == 0; }, 20000)) << "channel 1's lines never went";
  ASSERT_TRUE(resultFilesMending());
  other.release();
  ASSERT_TRUE(fakes::waitUntil([&] { return noticesAtMended >= 0 && writtenNotices() > 0; }, 20000))
      << "no box said the file was mended, or the end of the wait was never said\n" << all(dialogs.texts());
  dialogs.whileShown = nullptr;
  EXPECT_EQ(noticesAtMended, 0) << "the notice came before the box of the file being mended\n" << all(dialogs.texts());
  EXPECT_EQ(writtenNotices(), 1);
  EXPECT_TRUE(listsFile(dialogs.notices.back().texts.back(), 1, RwFlPth[0])) << dialogs.notices.back().texts.back().toStdString();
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

// The share of four channels' files has no room: one trouble. Its box
// comes once the failures that come with it have joined it (channels 1
// and 2); channel 3 reached while it is on screen joins it there, and
// channel 4 reached after it was closed opens no other. Once there is room
// one notice names every file.
TEST_F(LinesWait, OneTroubleOfSeveralChannelsIsOneBoxAndOneNotice) {
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  WrkDir = dir_.path();
  for (int ch = 0; ch < 4; ++ch) {
    runtest::StartRawFile(ch, share.path() + QStringLiteral("/c%1.txt").arg(ch + 1));
    RunId[ch] = newRunId();
    addRecords(2, ch);
  }
  ASSERT_TRUE(FilesSynced());
  dialogs.messages.clear();
  share.setSyncsFailUnder(QString(), ENOSPC);
  for (int ch : {0, 1}) addRecords(3, ch);
  syncResultFiles();
  ASSERT_TRUE(fakes::waitUntil([] { return resultLinesHeld(0) && resultLinesHeld(1); }, 20000)) << "the syncs never failed";
  dialogs.whileShown = [&] {
    if (dialogs.messages.size() == 1 && !resultLinesHeld(2)) failChannel(2);
  };
  ASSERT_TRUE(TroublesSaid());
  dialogs.whileShown = nullptr;
  failChannel(3);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(TroublesSaid());
  // What failed said once for the three channels.
  QList<ResultFileWait> named;
  for (int ch = 0; ch < 3; ++ch)
    named.push_back({ch + 1, RwFlPth[ch], ENOSPC, ResultFileSyncFailedHead(messageLanguage(), false, QStringLiteral("1, 2, 3"))});
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{ResultFilesWaitMessage(messageLanguage(), QString(), named, true)});

  share.setSyncsFailUnder(QString(), 0);
  ASSERT_TRUE(fakes::waitUntil([] { return channelsWithLinesWaiting() == 0; }, 20000)) << "the lines never went to their files";
  (void)fakes::waitUntil([] { return false; }, 500);
  ASSERT_EQ(writtenNotices(), 1);
  const QString& notice = dialogs.notices.back().texts.back();
  QList<ResultFileWait> all;
  for (int ch = 0; ch < 4; ++ch) all.push_back({ch + 1, RwFlPth[ch]});
  EXPECT_EQ(notice, LinesWrittenMessage(messageLanguage(), all));
  EXPECT_EQ(dialogs.messages.size(), 1u);
}

// Channel 1's RAW file waits for room on the share and its CLK file for
// its folder, taken away: two troubles. Room on the share ends the RAW
// file's wait, but not the channel's: no notice says all its lines are
// written while the CLK file's still wait. The folder back, one notice
// names both files.
TEST_F(LinesWait, NoNoticeSaysAChannelsLinesAreWrittenWhileAnotherOfItsFilesWaits) {
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  WrkDir = dir_.path();
  const QString folder = file(QStringLiteral("clk")), away = folder + QStringLiteral("-away");
  ASSERT_TRUE(QDir().mkpath(folder));
  ClearWriterChannel(0);
  StpMd[0][3] = 1;
  RwSvOn[0] = 1;
  ChResF[0] = 1;
  RwFlPth[0] = share.path() + QStringLiteral("/c1.txt");
  RwFlNmSt(0);
  CkFlPth[0] = folder + QStringLiteral("/c1-CLK.txt");
  ASSERT_TRUE(RunFilesStarted(0, true, true, QDateTime::currentDateTime()));
  RunId[0] = newRunId();
  const QString raw = RwFlPth[0], clk = CkFlPth[0];
  addRecords(3);
  ASSERT_TRUE(FilesSynced());

  share.setSyncsFailUnder(QString(), ENOSPC);
  ASSERT_TRUE(QDir().rename(folder, away));
  addRecords(2);
  SvSmplRecT(0, 1, 4, 25, 1, 3.6, 0, 1, 10);  // the step's end: a line of the CLK file
  ASSERT_TRUE(CommitsEnded());
  syncResultFiles();
  ASSERT_TRUE(fakes::waitUntil([] { return resultFileHeld(0, ResultFile::Raw) && resultFileHeld(0, ResultFile::Clk); }, 20000))
      << "the files never failed";
  ASSERT_TRUE(TroublesSaid());
  EXPECT_EQ(dialogs.messages.size(), 2u) << "one box for each trouble";

  share.setSyncsFailUnder(QString(), 0);
  ASSERT_TRUE(fakes::waitUntil([&raw] { return !resultFiles.value(raw).waited; }, 20000)) << "the RAW file's lines never went";
  (void)fakes::waitUntil([] { return false; }, 1000);
  EXPECT_EQ(writtenNotices(), 0) << "said while the CLK file's lines still wait";
  EXPECT_EQ(channelsWithLinesWaiting(), 1);

  ASSERT_TRUE(QDir().rename(away, folder));
  ASSERT_TRUE(fakes::waitUntil([] { return channelsWithLinesWaiting() == 0; }, 20000)) << "the CLK file's lines never went";
  (void)fakes::waitUntil([] { return false; }, 500);
  ASSERT_EQ(writtenNotices(), 1);
  for (const QString& path : {raw, clk})
    EXPECT_TRUE(listsFile(dialogs.notices.back().texts.back(), 1, path)) << dialogs.notices.back().texts.back().toStdString();
}

// A full disk under channel 1's file: its lines wait. Room again, they are
// written, and the channel still waits (its panel says "Lines wait") until
// a sync has made them durable: until then a person must not take the
// drive away. Then the wait is over, and one notice says so.
TEST_F(LinesWait, AChannelWaitsUntilItsLinesWrittenAgainAreSynced) {
  SmallFilesystem disk(1024 * 1024);
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  beginOn(disk.file(QStringLiteral("w.txt")), 5);
  if (HasFatalFailure()) return;
  const QString name = QFileInfo(RwFlPth[0]).fileName();
  ASSERT_TRUE(disk.fill(0));
  // The lines fill what is left of the file's last page first.
  for (int k = 0; k < 20 && !resultLinesHeld(0) && !HasFatalFailure(); ++k) addRecords(50);
  ASSERT_TRUE(resultLinesHeld(0)) << "the write never failed";
  ASSERT_EQ(channelsWithLinesWaiting(), 1);

  plat::holdSyncsOf(name, true);
  const auto released = qScopeGuard([&name] { plat::holdSyncsOf(name, false); });
  disk.release();
  ASSERT_TRUE(fakes::waitUntil([] { return !resultLinesHeld(0); }, 20000)) << "the lines were never written again";
  (void)fakes::waitUntil([] { return false; }, 1000);
  EXPECT_EQ(channelsWithLinesWaiting(), 1) << "the wait ended before the lines were synced";
  EXPECT_EQ(writtenNotices(), 0);

  plat::holdSyncsOf(name, false);
  ASSERT_TRUE(fakes::waitUntil([] { return channelsWithLinesWaiting() == 0; }, 20000)) << "the wait never ended";
  // The notice comes after the trouble's box.
  ASSERT_TRUE(TroublesSaid());
  ASSERT_TRUE(fakes::waitUntil([this] { return writtenNotices() > 0; }, 20000)) << "no notice";
  (void)fakes::waitUntil([] { return false; }, 500);
  EXPECT_EQ(writtenNotices(), 1);
}

// Channel 1's RAW and CLK files on a drive that goes (its mount point left
// as the empty folder on the disk below): the sync round that follows
// judges the CLK file, which has nothing to write, at its path and finds it
// gone, and it cannot be mended there, so the channel waits. The drive put
// back as it went, the RAW file's lines are written and synced: that round
// finds the CLK file whole, and the wait ends and the notice comes then,
// not with the CLK file's next line.
TEST_F(LinesWait, AFileWithNothingToWriteFoundWholeAgainEndsItsWaitWithTheRound) {
  SmallFilesystem drive(1024 * 1024);
  if (!drive.available()) GTEST_SKIP() << drive.whyNot().toStdString();
  WrkDir = dir_.path();
  ClearWriterChannel(0);
  StpMd[0][3] = 1;
  RwSvOn[0] = 1;
  ChResF[0] = 1;
  TstRnFlg[0] = 1;
  RwFlPth[0] = drive.file(QStringLiteral("c1.txt"));
  RwFlNmSt(0);
  CkFlPth[0] = drive.file(QStringLiteral("c1-CLK.txt"));
  ASSERT_TRUE(RunFilesStarted(0, true, true, QDateTime::currentDateTime()));
  RunId[0] = newRunId();
  const QString raw = RwFlPth[0], clk = CkFlPth[0];
  addRecords(3);
  ASSERT_TRUE(FilesSynced());
  addRecords(2);  // written, not yet synced
  std::map<QString, QByteArray> went;
  for (const QString& path : {raw, clk}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    went[QFileInfo(path).fileName()] = f.readAll();
  }

  ASSERT_TRUE(drive.takeAway());
  syncResultFiles();
  ASSERT_TRUE(fakes::waitUntil([&clk] { return resultFiles.value(clk).waited; }, 20000)) << "the CLK file's check never failed";
  addRecords(2);  // the RAW file's lines wait too
  ASSERT_TRUE(fakes::waitUntil([] { return resultFileHeld(0, ResultFile::Raw); }, 20000)) << "the RAW file's lines never waited";
  ASSERT_TRUE(TroublesSaid());
  EXPECT_EQ(QDir(drive.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

  ASSERT_TRUE(drive.putBack(went));
  ASSERT_TRUE(fakes::waitUntil([&raw] { return !resultFiles.value(raw).waited; }, 20000)) << "the RAW file's lines never went";
  EXPECT_TRUE(fakes::waitUntil([] { return channelsWithLinesWaiting() == 0; }, 20000)) << "the CLK file still waits";
  (void)fakes::waitUntil([] { return false; }, 500);
  EXPECT_EQ(writtenNotices(), 1);
}

// A Start whose folder's drive went (its mount point left as the empty
// folder on the disk below) is refused, naming both its files and saying
// to put the drive back, and makes nothing there; once the drive is back at
// its place it starts.
TEST_F(LinesWait, AStartUnderThePlaceOfADriveThatWentIsRefused) {
  SmallFilesystem drive(1024 * 1024);
  if (!drive.available()) GTEST_SKIP() << drive.whyNot().toStdString();
  WrkDir = dir_.path();
  const auto start = [&drive] {
    ClearWriterChannel(0);
    RwSvOn[0] = 1;
    ChResF[0] = 1;
    RwFlPth[0] = drive.file(QStringLiteral("c1.txt"));
    RwFlNmSt(0);
    CkFlPth[0] = drive.file(QStringLiteral("c1-CLK.txt"));
    return RunFilesStarted(0, true, true, QDateTime::currentDateTime());
  };
  ASSERT_TRUE(start());
  ASSERT_TRUE(FilesSynced());
  ASSERT_TRUE(drive.takeAway());
  dialogs.messages.clear();
  EXPECT_FALSE(start());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages.front().text,
            runtest::StartMessageBoth(0, CkFlPth[0], plat::kDriveGone, RwFlPth[0], plat::kDriveGone));
  EXPECT_EQ(QDir(drive.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

  ASSERT_TRUE(drive.putBack({}));
  EXPECT_TRUE(start());
  EXPECT_TRUE(QFileInfo::exists(CkFlPth[0]));
}

// Two channels' files on a stick that is pulled while the writer has them
// (its mount point left as the empty folder on the disk below): their next
// lines cannot be written. The box says so once for both channels, in the
// words of a failed write: a file the program was writing is never said to
// be a file that "could not be opened!". Each file is listed by its
// channel, the folder once.
TEST_F(LinesWait, AFileTheWriterHadIsSaidToFailAtItsWriteNotAtItsOpenWhenItsDriveGoes) {
  SmallFilesystem drive(1024 * 1024);
  if (!drive.available()) GTEST_SKIP() << drive.whyNot().toStdString();
  for (int ch : {0, 1}) {
    startInFolder(ch, drive.path());
    if (HasFatalFailure()) return;
  }
  dialogs.messages.clear();
  const std::map<QString, QByteArray> went = filesIn(drive.path());
  ASSERT_TRUE(drive.takeAway());
  for (int ch : {0, 1}) addRecords(2, ch);
  ASSERT_TRUE(fakes::waitUntil([] { return resultFileHeld(0, ResultFile::Raw) && resultFileHeld(1, ResultFile::Raw); }, 20000))
      << "the files never failed";
  ASSERT_TRUE(TroublesSaid());
  const std::vector<QString> shown = dialogs.texts();
  ASSERT_EQ(shown.size(), 1u) << all(shown);
  const QString& box = shown.front();
  EXPECT_TRUE(box.startsWith(MsgTxt[291] + QStringLiteral("1, 2!\n"))) << box.toStdString();
  EXPECT_FALSE(box.contains(MsgTxt[290])) << box.toStdString();
  for (int ch : {0, 1}) EXPECT_TRUE(listsFile(box, ch + 1, RwFlPth[ch])) << box.toStdString();
  ASSERT_TRUE(drive.putBack(went));
}

// The result folder is put back as an older copy (older than what the
// program knew durable in its files): the box that says the files were
// mended tells of the lines the notice says are written, so it comes
// first; the notice only once it is closed, though the lines are on the
// drive while the box is still on screen.
TEST_F(LinesWait, AFolderPutBackOlderIsSaidBeforeTheNoticeThatItsLinesAreWritten) {
  SmallFilesystem drive(1024 * 1024);
  if (!drive.available()) GTEST_SKIP() << drive.whyNot().toStdString();
  startInFolder(0, drive.path());
  if (HasFatalFailure()) return;
  const std::map<QString, QByteArray> older = filesIn(drive.path());
  addRecords(3);
  ASSERT_TRUE(FilesSynced());
  ASSERT_TRUE(drive.takeAway());
  addRecords(2);
  ASSERT_TRUE(fakes::waitUntil([] { return resultFileHeld(0, ResultFile::Raw); }, 20000)) << "the file never failed";
  ASSERT_TRUE(TroublesSaid());
  dialogs.messages.clear();

  // The notices while the box of the mended files is on screen: a person
  // reads it, its event loop serving the program meanwhile, until every
  // line is on the drive.
  int noticesThen = -1;
  dialogs.whileShown = [&] {
    if (!dialogs.messages.back().text.startsWith(mendedHead(false))) return;
    (void)fakes::waitUntil([] { return channelsWithLinesWaiting() == 0 && !resultStorageBusy(); }, 20000);
    (void)fakes::waitUntil([] { return false; }, 300);
    noticesThen = writtenNotices();
  };
  ASSERT_TRUE(drive.putBack(older));
  ASSERT_TRUE(fakes::waitUntil([] { return channelsWithLinesWaiting() == 0 && !resultFilesMending(); }, 20000))
      << "the lines never went to their file";
  ASSERT_TRUE(FilesSynced());
  (void)fakes::waitUntil([] { return false; }, 500);
  plat::showQueuedMessages();
  dialogs.whileShown = nullptr;
  const std::vector<QString> shown = dialogs.texts();
  ASSERT_EQ(shown.size(), 1u) << all(shown);
  EXPECT_TRUE(shown.front().startsWith(mendedHead(false))) << all(shown);
  EXPECT_EQ(noticesThen, 0) << "the notice came before the box of the mended files";
  EXPECT_EQ(writtenNotices(), 1);
}

// A share whose process died (every call answering "Transport endpoint is
// not connected") lost what it had not passed on: the lines not yet synced,
// or even those it had said it kept (its syncs passed on to nothing). It
// comes back, and the file is found short of what the program wrote: it is
// mended in words that say its storage lost the lines. Nobody put anything
// in its place, so no box says so or tells not to replace it. The file ends
// with every line.
TEST_F(LinesWait, AShareWhoseProcessDiedIsMendedInWordsThatSayItLostTheLines) {
  for (const bool keptNothing : {false, true}) {
    SCOPED_TRACE(keptNothing ? "its syncs kept nothing" : "it lost what was not synced");
    ResetAll();
    runtest::UseModel(kQVMB12);
    records_ = 0;
    dialogs.messages.clear();
    dialogs.notices.clear();
    HeldFilesystem share;
    if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
    share.setFailedSyncsLoseWrites(true);
    beginOn(share.path() + QStringLiteral("/c1.txt"), 5);
    if (HasFatalFailure()) return;
    const QString backing = share.backingFile(QFileInfo(RwFlPth[0]).fileName());
    share.setSyncsPassNothing(keptNothing);
    addRecords(5);
    if (keptNothing) {
      ASSERT_TRUE(FilesSynced());
    }
    const QByteArray before = runtest::ReadBytes(backing);
    dialogs.messages.clear();

    share.setShareDead(ENOTCONN);
    addRecords(3);
    ASSERT_TRUE(fakes::waitUntil([] { return resultLinesHeld(0); }, 20000)) << "the write never failed";
    ASSERT_TRUE(TroublesSaid());
    ASSERT_EQ(dialogs.texts().size(), 1u) << all(dialogs.texts());
    EXPECT_TRUE(dialogs.texts().front().contains(u'(' + StorageCauseText(messageLanguage(), ENOTCONN) + u')'))
        << all(dialogs.texts());

    share.setSyncsPassNothing(false);
    share.setShareDead(0);
    ASSERT_TRUE(fakes::waitUntil([] { return channelsWithLinesWaiting() == 0 && !resultFilesMending(); }, 20000))
        << "the lines never went to their file";
    ASSERT_TRUE(FilesSynced());
    (void)fakes::waitUntil([] { return false; }, 500);
    plat::showQueuedMessages();
    const QByteArray after = runtest::ReadBytes(backing);
    EXPECT_TRUE(after.startsWith(before));
    EXPECT_EQ(after.count(" 4CCC"), records_);
    std::vector<QString> shown = dialogs.texts();
    shown.erase(shown.begin());  // the share's trouble
    for (const QString& text : shown) {
      EXPECT_FALSE(text.startsWith(mendedHead(false))) << all(shown);
      EXPECT_FALSE(text.contains(messageLanguage() == 1 ? QStringLiteral("Не удаляйте, не заменяйте")
                                                        : QStringLiteral("Do not delete, replace")))
          << all(shown);
    }
    ASSERT_EQ(shown.size(), 1u) << all(shown);
    EXPECT_TRUE(shown.front().startsWith(mendedHead(true))) << all(shown);
    EXPECT_TRUE(shown.front().contains(u'\n' + RwFlPth[0] + u'\n')) << all(shown);
  }
}

// Three channels' files in three folders of one share. Channel 1's syncs
// fail with an I/O error; while its box is on screen channel 2's folder is
// moved away: one trouble of one drive, one box naming both causes and
// both remedies. Channel 3's folder, another, is moved away once that box
// was closed: that trouble's drive and cause, so it joins it unsaid.
// Channels 1's and 3's storage back: no notice says their lines are
// written while channel 2's still wait; channel 2's folder back, one
// notice names every file.
TEST_F(LinesWait, OneDriveIsOneTroubleWhateverTheFoldersAndNoNoticeComesWhileAFileOfItWaits) {
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  WrkDir = dir_.path();
  const QStringList folders{share.file(QStringLiteral("a")), share.file(QStringLiteral("b")), share.file(QStringLiteral("c"))};
  for (int ch = 0; ch < 3; ++ch) {
    ASSERT_TRUE(QDir().mkpath(folders[ch]));
    runtest::StartRawFile(ch, folders[ch] + QStringLiteral("/c%1.txt").arg(ch + 1));
    RunId[ch] = newRunId();
    addRecords(2, ch);
  }
  ASSERT_TRUE(FilesSynced());
  const auto away = [](const QString& folder) { return folder + QStringLiteral("-away"); };
  dialogs.messages.clear();
  share.setSyncsFailUnder(QStringLiteral("a"), EIO);
  failChannel(0);
  if (HasFatalFailure()) return;
  dialogs.whileShown = [&] {
    if (dialogs.messages.size() != 1 || resultLinesHeld(1)) return;
    ASSERT_TRUE(QDir().rename(folders[1], away(folders[1])));
    addRecords(2, 1);
    ASSERT_TRUE(fakes::waitUntil([] { return resultLinesHeld(1); }, 20000)) << "channel 2's write never failed";
  };
  ASSERT_TRUE(TroublesSaid());
  dialogs.whileShown = nullptr;
  ASSERT_TRUE(resultLinesHeld(1));
  ASSERT_TRUE(QDir().rename(folders[2], away(folders[2])));
  addRecords(2, 2);
  ASSERT_TRUE(fakes::waitUntil([] { return resultLinesHeld(2); }, 20000)) << "channel 3's write never failed";
  ASSERT_TRUE(TroublesSaid());
  const std::vector<QString> shown = dialogs.texts();
  ASSERT_EQ(shown.size(), 1u) << all(shown);
  const QString& box = shown.front();
  for (int error : {EIO, ENOENT}) {
    EXPECT_TRUE(box.contains(StorageCauseText(messageLanguage(), error))) << box.toStdString();
    EXPECT_TRUE(box.contains(StorageRemedy(messageLanguage(), {error}))) << box.toStdString();
  }
  for (int ch : {0, 1}) EXPECT_TRUE(listsFile(box, ch + 1, RwFlPth[ch])) << box.toStdString();

  share.setSyncsFailUnder(QString(), 0);
  ASSERT_TRUE(QDir().rename(away(folders[2]), folders[2]));
  ASSERT_TRUE(fakes::waitUntil([] { return (channelsWithLinesWaiting() & 5) == 0; }, 20000))
      << "the lines of channels 1 and 3 never went";
  (void)fakes::waitUntil([] { return false; }, 1500);
  EXPECT_EQ(writtenNotices(), 0) << "said while channel 2's lines still wait";
  EXPECT_EQ(channelsWithLinesWaiting(), 2);

  ASSERT_TRUE(QDir().rename(away(folders[1]), folders[1]));
  ASSERT_TRUE(fakes::waitUntil([] { return channelsWithLinesWaiting() == 0; }, 20000)) << "channel 2's lines never went";
  (void)fakes::waitUntil([] { return false; }, 500);
  ASSERT_EQ(writtenNotices(), 1);
  for (int ch = 0; ch < 3; ++ch)
    EXPECT_TRUE(listsFile(dialogs.notices.back().texts.back(), ch + 1, RwFlPth[ch])) << dialogs.notices.back().texts.back().toStdString();
  EXPECT_EQ(dialogs.messages.size(), 1u) << all(dialogs.texts());
}

}  // namespace
