#pragma once
// A folder on a file system of its own a few dozen kilobytes large (a tmpfs
// mounted for the test, in the test program's own mount namespace:
// mount_namespace.h), so a test can fill it up and free it again. Mounting
// needs root's rights: available() says whether the folder could be made and
// whyNot() why not, for the test to skip with.
#include <QString>
#include <QTemporaryDir>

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

 private:
  QTemporaryDir mountPoint_;
  bool mounted_ = false;
  QString whyNot_;
};
