// What is here: where a folder lies as the system says it (folderPlaceOf: the
// mount it is on, by the mount's number, and the place that mount is mounted
// at, the folder's own or one above it, from statx), and whether a folder
// still lies where it lay (samePlace: the same mount, or a mount at the same
// place, its drive mounted there again); kDriveGone, the error number of a
// folder whose drive went from its place (ENOMEDIUM).
#include "platform/folder_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

// A mount's number that no later mount takes again (Linux 6.8); the
// system's headers may not name it yet.
#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif

namespace plat {

namespace {

struct Look {
  uint64_t mount = 0;
  bool root = false;  // the system says the path is a mount's root
};

std::optional<Look> lookAt(const QByteArray& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.constData(), 0, STATX_MNT_ID | STATX_MNT_ID_UNIQUE, &sx) != 0) return std::nullopt;
  Look look;
  look.mount = (sx.stx_mask & (STATX_MNT_ID | STATX_MNT_ID_UNIQUE)) != 0 ? sx.stx_mnt_id
                                                                        : makedev(sx.stx_dev_major, sx.stx_dev_minor);
  look.root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return look;
}

QByteArray parentOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash <= 0 ? QByteArray("/") : path.left(slash);
}

}  // namespace

std::optional<FolderPlace> folderPlaceOf(const QByteArray& folder) {
  QByteArray at = folder;
  while (at.size() > 1 && at.endsWith('/')) at.chop(1);
  const std::optional<Look> here = lookAt(at);
  if (!here) return std::nullopt;
  FolderPlace place{here->mount, at};
  // Up to the mount's root: the system names it, or the last folder on the
  // way up that is on the same mount.
  for (bool root = here->root; !root && place.mountedAt != "/";) {
    const QByteArray up = parentOf(place.mountedAt);
    const std::optional<Look> above = lookAt(up);
    if (!above || above->mount != here->mount) break;
    place.mountedAt = up;
    root = above->root;
  }
  return place;
}

bool mountGone(const FolderPlace& then, const FolderPlace& now) {
  if (samePlace(then, now) || now.mountedAt == then.mountedAt) return false;
  return now.mountedAt == "/" || then.mountedAt.startsWith(now.mountedAt + '/');
}

}  // namespace plat
