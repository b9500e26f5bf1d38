// A full disk under the tests' files is named as the cause: the files a test
// prepares, the offscreen platform's screen file the test main writes, and
// the disk image that keeps only what was synced. Each case fills a small
// file system of its own (a tmpfs; without root's rights to mount one the
// cases skip).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <memory>

#include "support/child_program.h"
#include "support/fixture_files.h"
#include "support/small_filesystem.h"
#include "support/synced_only_disk.h"

namespace {

const QString kFull = QStringLiteral("the disk is full");

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The temporary folder (TMPDIR) is `path` while the object lives.
class TemporaryFolderAt {
 public:
  explicit TemporaryFolderAt(const QString& path)
      : had_(qEnvironmentVariableIsSet("TMPDIR")), before_(qgetenv("TMPDIR")) {
    qputenv("TMPDIR", QFile::encodeName(path));
  }
  ~TemporaryFolderAt() {
    if (had_) qputenv("TMPDIR", before_);
    else qunsetenv("TMPDIR");
  }

 private:
  bool had_;
  QByteArray before_;
};

TEST(FullDisk, AFixtureThatCannotBeWrittenWholeFailsWithTheReason) {
  SmallFilesystem fs(64 * 1024);
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const QByteArray bytes(16 * 1024, 'x');
  struct Case {
    const char* what;
    qint64 leave;  // bytes left free
    FixtureWrite mode;
  };
  const Case cases[] = {
      {"nothing goes in", 0, FixtureWrite::Replace},
      {"the file is cut short", 8 * 1024, FixtureWrite::Replace},
      {"an append is cut short", 8 * 1024, FixtureWrite::Append},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = fs.file(QStringLiteral("fixture.txt"));
    QFile::remove(path);
    ASSERT_TRUE(fs.fill(c.leave));
    const ::testing::AssertionResult written = writeFixture(path, bytes, c.mode);
    EXPECT_FALSE(written);
    EXPECT_NE(QString::fromStdString(written.message()).indexOf(kFull), -1) << written.message();
    EXPECT_NE(QString::fromStdString(written.message()).indexOf(QStringLiteral("of 16384 bytes written")), -1)
        << written.message();
    fs.release();
    // With room again the same write goes in whole.
    QFile::remove(path);
    EXPECT_TRUE(writeFixture(path, bytes, c.mode));
    EXPECT_EQ(readAll(path), bytes);
  }
  EXPECT_TRUE(writeFixture(fs.file(QStringLiteral("fixture.txt")), "more", FixtureWrite::Append));
  EXPECT_EQ(readAll(fs.file(QStringLiteral("fixture.txt"))), bytes + "more");
}

// A test program whose temporary folder is full stops before its first test
// and says why (Qt would stop at the screen file cut short, naming no cause).
TEST(FullDisk, ATestProgramOnAFullTemporaryFolderNamesTheCause) {
  SmallFilesystem fs(64 * 1024);
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  ASSERT_TRUE(fs.fill(0));
  ChildProgram program(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_list_tests")}, QString(),
                       {{"TMPDIR", QFile::encodeName(fs.path())}, {"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_TRUE(program.started()) << program.whyNot().toStdString();
  ASSERT_TRUE(program.waitForEnd(60000));
  const QString said = QString::fromLocal8Bit(program.errorOutput());
  EXPECT_TRUE(program.exited()) << said.toStdString();
  EXPECT_NE(program.exitCode(), 0);
  EXPECT_NE(said.indexOf(QStringLiteral("screen file")), -1) << said.toStdString();
  EXPECT_NE(said.indexOf(kFull), -1) << said.toStdString();
  fs.release();
}

// The disk that keeps only what was synced, in a temporary folder that fills
// up: the copy a power cut makes cannot be written, and the reason given is
// the full disk, not what an earlier call left in errno.
TEST(FullDisk, TheSyncedOnlyDiskNamesAFullTemporaryFolder) {
  SmallFilesystem fs(8 * 1024 * 1024);
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  std::unique_ptr<SyncedOnlyDisk> disk;
  {
    const TemporaryFolderAt tmp(fs.path());
    disk = std::make_unique<SyncedOnlyDisk>(QString(), SyncedOnlyDisk::Journal::Without);
  }
  if (!disk->available()) GTEST_SKIP() << disk->whyNot().toStdString();
  ASSERT_TRUE(writeFixture(disk->file(QStringLiteral("cell.txt")), QByteArray(64 * 1024, 'r')));
  // Room for part of the image's copy only: a write that takes part of its
  // bytes comes first.
  ASSERT_TRUE(fs.fill(8 * 1024));
  errno = ENOENT;  // as calls inside Qt leave it
  EXPECT_FALSE(disk->cutPower());
  EXPECT_NE(disk->whyNot().indexOf(kFull), -1) << disk->whyNot().toStdString();
  fs.release();
  EXPECT_TRUE(disk->cutPower()) << disk->whyNot().toStdString();
}

}  // namespace
