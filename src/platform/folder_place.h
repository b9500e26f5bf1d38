#pragma once
// Where a folder lies, as the system says it: the mount it is on and the
// place that mount is mounted at. A drive mounted at a fixed place (a
// share, a stick, a tmpfs) that goes leaves its mount point behind as the
// empty folder on the disk below, and a folder there is then on another
// mount at another place; a drive mounted there again is on a mount of its
// own at the same place. The looks ask the storage: never on the window's
// thread.
#include <QByteArray>
#include <cerrno>
#include <cstdint>
#include <optional>

namespace plat {

struct FolderPlace {
  uint64_t mount = 0;     // the mount's number (where the system gives none, its device's; an
                          // older system may give a number again to a later mount)
  QByteArray mountedAt;   // the root of that mount: the folder itself or one above it
};

// The mount number of a place known by where its mount is mounted alone
// (kept from an earlier run of the program: a mount's number is not kept
// over a remount, its place is); no mount has it.
inline constexpr uint64_t kPlaceOnly = 0;

// The place of the folder at `folder` (an absolute path); none when it
// cannot be looked at (gone, or its storage fails: the caller's own call
// on it says why).
std::optional<FolderPlace> folderPlaceOf(const QByteArray& folder);

// Whether a folder that lay at `then` lies there still: on the same mount,
// or on a mount at the same place (its drive mounted there again).
inline bool samePlace(const FolderPlace& then, const FolderPlace& now) {
  return then.mount == now.mount || then.mountedAt == now.mountedAt;
}

// Whether the mount a folder lay on at `then` is gone from its place: the
// folder found at `now` lies on a mount above it (its mount point shows
// the disk below).
bool mountGone(const FolderPlace& then, const FolderPlace& now);

// The error number the program gives a file whose folder lies elsewhere
// than it lay (its drive gone: "No medium found").
inline constexpr int kDriveGone = ENOMEDIUM;

}  // namespace plat
