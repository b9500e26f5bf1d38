#pragma once
// A folder on a file system of its own a few dozen kilobytes large (a tmpfs
// mounted for the test, in the test program's own mount namespace:
// mount_namespace.h), so a test can fill it up and free it again. Mounting
// needs root's rights: available() says whether the folder could be made and
// whyNot() why not, for the test to skip with.
#include <QString>
#include <QByteArray>
#include <QTemporaryDir>
#include <map>

class SmallFilesystem {
 public:
  explicit SmallFilesystem(qint64 bytes);
  ~SmallFilesystem();
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;

  bool available() const { return mounted_; }
  const QString& whyNot() const { return whyNot_; }
  QString path() const { return mountPoint_.path(); }
  QString file(const QString& name) const { return mountPoint_.filePath(name); }

  // Fills the file system with a filler file up to about `leave` free bytes
  // (whole pages); false when it could not.
  bool fill(qint64 leave);
  // Removes the filler: the space is free again.
  void release();

  // The drive taken away as the system ends a mount it cannot end at once
  // (a share gone, a stick pulled): detached lazily, so its mount point
  // shows again as the empty folder on the disk below; what it held goes
  // once no file is open on it any more. False when it could not be.
  bool takeAway();
  // A drive put back at the same place with `files` (by name) on it, all
  // there at once: a fresh tmpfs of the same size, filled aside and then
  // moved to the mount point.
  bool putBack(const std::map<QString, QByteArray>& files);

 private:
  bool mount(const QString& at);

  QTemporaryDir mountPoint_;
  qint64 bytes_ = 0;
  bool mounted_ = false;
  QString whyNot_;
};
