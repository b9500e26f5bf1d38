// Keeping a file beside its path: the name keeps the file's own before
// ".txt" and is no cycle's file; a name taken is passed over, never written
// over; the file's bytes go with it, and the path is free afterwards.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/kept_file.h"
#include "support/fixture_files.h"
#include "support/temp_dir.h"

namespace {

QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

TEST(KeptFile, NamesKeepTheNameAndItsCycle) {
  EXPECT_EQ(plat::keptFileName("/r/cell1-00000001.txt", 1), "/r/cell1-00000001-earlier1.txt");
  EXPECT_EQ(plat::keptFileName("/r/cell1-00000001.txt", 12), "/r/cell1-00000001-earlier12.txt");
  EXPECT_EQ(plat::keptFileName("/r/raw", 2), "/r/raw-earlier2");
  EXPECT_EQ(plat::keptFileName("/r/.txt", 1), "/r/.txt-earlier1");
}

TEST(KeptFile, ANameTakenIsPassedOverAndNothingIsWrittenOver) {
  ScopedWorkDir dir;
  const QString path = QDir::current().filePath(QStringLiteral("cell3-00000002.txt"));
  const QString first = QDir::current().filePath(QStringLiteral("cell3-00000002-earlier1.txt"));
  ASSERT_TRUE(writeFixture(first, "kept before\r\n"));
  ASSERT_TRUE(writeFixture(path, "header\r\n      2  3CCC lines of its own\r\n"));
  QByteArray kept;
  ASSERT_EQ(plat::keepFileBeside(QFile::encodeName(path), kept), 0);
  EXPECT_EQ(QFile::decodeName(kept), QDir::current().filePath(QStringLiteral("cell3-00000002-earlier2.txt")));
  EXPECT_EQ(bytesOf(QFile::decodeName(kept)), "header\r\n      2  3CCC lines of its own\r\n");
  EXPECT_EQ(bytesOf(first), "kept before\r\n");
  EXPECT_FALSE(QFile::exists(path));
  // Nothing at the path: nothing kept, and why.
  EXPECT_EQ(plat::keepFileBeside(QFile::encodeName(path), kept), ENOENT);
  EXPECT_TRUE(kept.isEmpty());
}

}  // namespace
