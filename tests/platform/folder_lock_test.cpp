#include "platform/folder_lock.h"

#include <QDir>
#include <cerrno>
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

// A holder whose end has begun marks the folder so, and is told apart from
// one that runs; so is one that has ended but not gone (killed while a
// thread of it waits on storage that does not answer: it marked nothing,
// and its process is a zombie that keeps its files open). Once it is gone
// the folder is free, the mark with it.
TEST(FolderLock, AHolderWhoseEndHasBegunIsToldApartFromOneThatRuns) {
  using Stands = FolderLockHolder::Stands;
  ScopedWorkDir dir;
  for (const Stands stands : {Stands::Running, Stands::Ending, Stands::Running, Stands::EndedNotGone, Stands::Running}) {
    SCOPED_TRACE(static_cast<int>(stands));
    FolderLockHolder other(dir.path(), stands);
    ASSERT_TRUE(other.holding());
    EXPECT_EQ(plat::lockFolderForLife(dir.path()),
              stands == Stands::Running ? plat::FolderLock::HeldElsewhere : plat::FolderLock::EndingElsewhere);
  }
  EXPECT_FALSE(plat::markFolderEnding(dir.path())) << "marked a folder it does not hold";
  EXPECT_EQ(plat::lockFolderForLife(dir.path()), plat::FolderLock::Taken);
  EXPECT_TRUE(plat::markFolderEnding(dir.path()));
  EXPECT_FALSE(folderLockFree(dir.path()));  // the mark leaves the folder's lock held
  EXPECT_TRUE(entries(dir.path()).isEmpty());
}

// A file system that takes no lock (some network shares) refuses flock with
// one of these: the folder is not taken, and the caller may go on; only
// another process's lock says the folder is held.
TEST(FolderLock, AFileSystemThatTakesNoLockIsNoHolder) {
  for (const int error : {ENOLCK, EOPNOTSUPP, ENOSYS}) {
    SCOPED_TRACE(error);
    ScopedWorkDir dir;
    plat::setFolderLocksFail(error);
    const plat::FolderLock lock = plat::lockFolderForLife(dir.path());
    plat::setFolderLocksFail(0);
    EXPECT_EQ(lock, plat::FolderLock::NotPossible);
    EXPECT_TRUE(folderLockFree(dir.path()));
  }
}

TEST(FolderLock, AFolderThatDoesNotOpenCannotBeLocked) {
  ScopedWorkDir dir;
  EXPECT_EQ(plat::lockFolderForLife(dir.file(QStringLiteral("missing"))), plat::FolderLock::NotPossible);
}

}  // namespace
