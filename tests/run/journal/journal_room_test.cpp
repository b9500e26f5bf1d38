// A working folder whose disk cannot take the block journal (8 MiB): the
// program says so once, naming the journal, what it needs and what waits
// (no record block is acknowledged, no test starts), whether the start-up's
// look finds the disk short or the first record does; the journal's writes
// tried every second meanwhile say nothing more. Once there is room the
// device's block is acknowledged. A disk with room, or one that already
// holds the whole journal, says nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <unistd.h>

#include "comm/link_state.h"
#include "fakes/dialog_recorder.h"
#include "fakes/loopback_server.h"
#include "lang/captions.h"
#include "platform/dialogs.h"
#include "run/journal/block_journal.h"
#include "run/record_writer.h"
#include "run/result_state.h"
#include "run/results/result_output.h"
#include "run/run_fixture.h"
#include "support/commits_ended.h"
#include "support/run_start.h"
#include "support/small_filesystem.h"
#include "support/storage_off_thread.h"

namespace {

constexpr int64_t kMiB = 1 << 20;

class JournalRoom : public runtest::RunFixture {
 protected:
  void TearDown() override {
    (void)awaitResultStorage(10000);
    RunFixture::TearDown();
  }
  QString journal() const { return QDir(WrkDir).filePath(QString::fromLatin1(kJournalName)); }
  // The messages that say the journal's disk has no room for it, and those
  // that say only that it cannot be written.
  int said(const QString& text) const {
    const QString head = text.section(u'\n', 0, 1);
    const std::vector<QString> texts = dialogs_.texts();
    return static_cast<int>(std::count_if(texts.begin(), texts.end(), [&](const QString& t) { return t.section(u'\n', 0, 1) == head; }));
  }
  int noRoomSaid() const { return said(JournalNoRoomMessage(messageLanguage(), journal(), 8, 0)); }
  int failureSaid() const { return said(JournalFailedMessage(messageLanguage(), journal(), ENOSPC)); }
  // Channel 1 records into a file on the test's own disk; its block 1.
  void sendBlock() {
    AnlzRecBlkNm = 1;
    const RecordBlockAck ack(1);
    SvSmplRecT(0, 1, 3, 25, 1.0, 3.5, 0, 1, 10);
  }
  void beginRun() {
    runtest::UseModel(kQVMB12);
    runtest::StartRawFile(0, file(QStringLiteral("cell1.txt")));
    RunId[0] = newRunId();
  }

  DialogRecorder dialogs_;
  StorageOffThread offThread_;
};

TEST_F(JournalRoom, ADiskThatCannotTakeTheJournalIsSaidOnceAndTheRunGoesOnOnceThereIsRoom) {
  const struct {
    const char* name;
    bool shortAtStart;  // short when the start-up looks, else filled after it
  } cases[] = {{"short at the start-up", true}, {"short by the first record", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmallFilesystem disk(12 * kMiB);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
    dialogs_.messages.clear();
    WrkDir = disk.path();
    if (c.shortAtStart) {
      ASSERT_TRUE(disk.fill(5800 * 1024));
    }
    ASSERT_TRUE(RunFolderTakenUp());
    EXPECT_EQ(noRoomSaid(), c.shortAtStart ? 1 : 0) << "at the start-up";
    if (!c.shortAtStart) {
      ASSERT_TRUE(disk.fill(5800 * 1024));
    }

    // The device's block waits: its record cannot be journaled, and the
    // write tried every second says nothing more.
    beginRun();
    sendBlock();
    ASSERT_FALSE(fakes::waitUntil([] { return AnlzKpPktNm == 1; }, 2500)) << "acknowledged without a journal";
    plat::showQueuedMessages();
    EXPECT_EQ(noRoomSaid(), 1);
    EXPECT_EQ(failureSaid(), 0);

    // Room: the device's next copy is acknowledged.
    disk.release();
    ASSERT_TRUE(fakes::waitUntil([&] {
      if (AnlzKpPktNm == 1) return true;
      sendBlock();
      return false;
    }, 20000)) << "never acknowledged once there was room";
    ASSERT_TRUE(CommitsEnded());
    EXPECT_EQ(noRoomSaid(), 1);
    EXPECT_EQ(QFileInfo(journal()).size(), kJournalBytes);
    (void)awaitResultStorage(10000);
    ResetAll();
  }
}

TEST_F(JournalRoom, ADiskWithRoomOrTheWholeJournalSaysNothing) {
  const struct {
    const char* name;
    bool journalThere;  // the whole journal is there already, the disk full
  } cases[] = {{"room for it", false}, {"the whole journal there", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmallFilesystem disk(12 * kMiB);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
    dialogs_.messages.clear();
    WrkDir = disk.path();
    if (c.journalThere) {
      const int fd = ::open(QFile::encodeName(journal()).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::posix_fallocate(fd, 0, kJournalBytes), 0);
      ::close(fd);
      ASSERT_TRUE(disk.fill(0));
    }
    ASSERT_TRUE(RunFolderTakenUp());
    beginRun();
    sendBlock();
    ASSERT_TRUE(fakes::waitUntil([] { return AnlzKpPktNm == 1; }, 20000));
    ASSERT_TRUE(CommitsEnded());
    EXPECT_EQ(noRoomSaid(), 0);
    EXPECT_EQ(failureSaid(), 0);
    (void)awaitResultStorage(10000);
    ResetAll();
  }
}

}  // namespace
