#include "platform/folder_lock.h"

#include <QDir>
#include <gtest/gtest.h>

#include "support/folder_lock_holder.h"
#include "support/temp_dir.h"

namespace {

QStringList entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The lock is the folder's own: another process that holds it keeps this
// one out, and a crash of that process (SIGKILL) leaves nothing that would:
// no file is made in the folder either way.
TEST(FolderLock, AnotherProcessKeepsItUntilItsEndAndNothingIsLeftInTheFolder) {
  ScopedWorkDir dir;
  FolderLockHolder other(dir.path());
  ASSERT_TRUE(other.holding());
  EXPECT_EQ(plat::lockFolderForLife(dir.path()), plat::FolderLock::HeldElsewhere);
  other.kill();
  EXPECT_EQ(plat::lockFolderForLife(dir.path()), plat::FolderLock::Taken);
  EXPECT_EQ(plat::lockFolderForLife(dir.path()), plat::FolderLock::Taken);  // asked again: still ours
  EXPECT_FALSE(folderLockFree(dir.path()));  // and it keeps the others out
  EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(FolderLock, AFolderThatDoesNotOpenCannotBeLocked) {
  ScopedWorkDir dir;
  EXPECT_EQ(plat::lockFolderForLife(dir.file(QStringLiteral("missing"))), plat::FolderLock::NotPossible);
}

}  // namespace
