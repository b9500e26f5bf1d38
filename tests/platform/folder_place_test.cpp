// Where a folder lies: a drive mounted at a fixed place (a tmpfs of the
// test's own), taken away lazily so its mount point shows again on the
// disk below, and mounted there again. Needs root's rights to mount;
// without them the test skips and says why.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/folder_place.h"
#include "support/small_filesystem.h"
#include "support/temp_dir.h"

namespace {

TEST(FolderPlace, AFolderLiesWhereItLayUntilItsDriveGoesAndAgainOnceItIsBackThere) {
  SmallFilesystem drive(1024 * 1024);
  if (!drive.available()) GTEST_SKIP() << drive.whyNot().toStdString();
  ScopedWorkDir disk;
  ASSERT_TRUE(QDir(drive.path()).mkpath(QStringLiteral("run/deep")));
  const QByteArray top = QFile::encodeName(drive.path());
  const QByteArray deep = top + "/run/deep/";

  const auto mounted = plat::folderPlaceOf(top);
  ASSERT_TRUE(mounted);
  EXPECT_EQ(mounted->mountedAt, top);
  const auto below = plat::folderPlaceOf(deep);
  ASSERT_TRUE(below);
  EXPECT_EQ(below->mountedAt, top) << "a folder on the drive lies at the drive's place";
  EXPECT_TRUE(plat::samePlace(*mounted, *below));
  const auto local = plat::folderPlaceOf(QFile::encodeName(disk.path()));
  ASSERT_TRUE(local);
  EXPECT_FALSE(plat::samePlace(*mounted, *local)) << "the disk's folder lies on the drive";

  // Gone: the mount point is a folder of the disk below, the folders on
  // the drive are not there.
  ASSERT_TRUE(drive.takeAway());
  const auto bare = plat::folderPlaceOf(top);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(plat::samePlace(*mounted, *bare));
  EXPECT_TRUE(plat::mountGone(*mounted, *bare));
  EXPECT_NE(bare->mountedAt, top);
  EXPECT_FALSE(plat::folderPlaceOf(deep));

  // Back at its place: another mount, the same place.
  ASSERT_TRUE(drive.putBack({}));
  const auto back = plat::folderPlaceOf(top);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->mountedAt, top);
  EXPECT_TRUE(plat::samePlace(*mounted, *back));
  EXPECT_FALSE(plat::mountGone(*mounted, *back));
  EXPECT_FALSE(plat::mountGone(*bare, *back)) << "a drive mounted over a folder is no drive gone";
}

}  // namespace
