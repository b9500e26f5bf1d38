#pragma once
// A folder on a disk that keeps only what was synced, as a disk does after a
// power cut: an ext4 file system made in an image file, on a loop device,
// mounted in the test program's own mount namespace (mount_namespace.h).
// What the file system holds only in memory (written, not synced) has not
// reached the image.
// cutPower() copies the image as it is at that moment and mounts the copy
// read-only (the journal replayed, as a start after a power cut does), so the
// test reads the files a power cut leaves; cutPowerAndRestart() puts such a
// copy in the disk's place, writable, for the program to start again on.
//
// Needs root's rights (loop devices, mounting) and mkfs.ext4 (e2fsprogs):
// available() says whether the disk could be made and whyNot() why not, for
// the test to skip with. The mounts go and the loop devices are detached when
// the object goes, also after a failed test; should the process die, its
// mount namespace goes with it and the loop devices detach themselves.
#include <QString>
#include <QTemporaryDir>

class SyncedOnlyDisk {
 public:
  enum class Journal { With, Without };

  // A disk of `bytes` (16 MiB unless said). The image lives in a temporary
  // folder unless imageFolder names one (a small tmpfs the test fills, to
  // make the disk fail its writes). Without a journal a failed write of file
  // data leaves the file system usable, so the test can go on after it. The
  // disk's statistics (/sys/dev/block/MAJOR:MINOR/stat of the device that
  // holds path()) count only what is done on it.
  explicit SyncedOnlyDisk(const QString& imageFolder = QString(), Journal journal = Journal::With,
                          qint64 bytes = 16 * 1024 * 1024);
  ~SyncedOnlyDisk();
  SyncedOnlyDisk(const SyncedOnlyDisk&) = delete;
  SyncedOnlyDisk& operator=(const SyncedOnlyDisk&) = delete;

  bool available() const { return diskMounted_; }
  const QString& whyNot() const { return whyNot_; }
  QString path() const { return work_.filePath(QStringLiteral("disk")); }
  QString file(const QString& name) const { return path() + u'/' + name; }

  // Gives the disk's free blocks back to the image's folder (FITRIM: the
  // loop device punches them out of the image file), so that once that
  // folder is full every new block of data the file system writes fails,
  // not only those that land where the image was never written. False,
  // with whyNot(), when the system does not trim it.
  bool trimFreeSpace();

  // Cuts the power: the disk as it is now is mounted read-only in place of
  // the previous cut's. False, with whyNot(), when that could not be done.
  bool cutPower();
  // Where a file on the disk (a path under path()) is after the last cut.
  QString afterCut(const QString& pathOnDisk) const;

  // Cuts the power and starts again: the disk as it is now takes the live
  // disk's place at path(), writable, as a PC finds its disk after a power
  // cut (the journal replayed). False, with whyNot(), when that could not
  // be done; the live disk is gone either way.
  bool cutPowerAndRestart();

 private:
  QString cutPath() const { return work_.filePath(QStringLiteral("cut")); }
  bool fail(const QString& why);

  QTemporaryDir work_;
  QString image_;
  QString cutImage_;  // the copy the last cut mounted
  int cuts_ = 0;
  bool diskMounted_ = false;
  bool cutMounted_ = false;
  QString whyNot_;
};
