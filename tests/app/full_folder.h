#pragma once
// A folder of one channel's result files that cannot take its lines when a
// test says so, in one of the ways storage says it is full:
//  - AtTheWrite: a small file system that fills up, so its writes fail;
//  - AtTheSync: storage that takes every write and says it has no room only
//    when a file is to be made durable (a share, a thin volume, a user-space
//    file system): the tests' held file system, its syncs failing with
//    ENOSPC. What the program wrote there since stays readable, but a power
//    cut takes it (cutPower);
//  - AtTheSyncLosing: the same, but a failed sync drops what it had not
//    written (a share or a thin volume whose write-back found no room):
//    each file back to what its last good sync left;
//  - Flaky: a share that fails every other write and every other sync
//    (with `error`: ENOSPC, EIO), taking the rest; "full" while it is so.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cerrno>
#include <map>
#include <memory>

#include "support/held_filesystem.h"
#include "support/small_filesystem.h"

class FullFolder {
 public:
  enum class Says { AtTheWrite, AtTheSync, AtTheSyncLosing, Flaky };

  explicit FullFolder(Says says, int error = ENOSPC) : says_(says), error_(error) {
    if (says == Says::AtTheWrite)
      small_ = std::make_unique<SmallFilesystem>(1024 * 1024);
    else
      held_ = std::make_unique<HeldFilesystem>();
  }

  bool available() const { return small_ ? small_->available() : held_->available(); }
  QString whyNot() const { return small_ ? small_->whyNot() : held_->whyNot(); }
  QString path() const { return small_ ? small_->path() : held_->path(); }

  // It says full from now on. At the sync: what its files hold now counts
  // as durable (the program has synced them all before).
  bool fill() {
    if (small_) return small_->fill(0);
    durable_.clear();
    for (QDirIterator it(held_->backing(), QDir::Files); it.hasNext();) {
      const QString file = it.next();
      durable_[file] = QFileInfo(file).size();
    }
    if (says_ == Says::Flaky) {
      held_->setEveryOtherCallFails(error_);
      return true;
    }
    if (says_ == Says::AtTheSyncLosing) held_->setFailedSyncsLoseWrites(true);
    held_->setSyncsFailUnder(QString());
    return true;
  }
  // Room again.
  void release() {
    if (small_)
      small_->release();
    else if (says_ == Says::Flaky)
      held_->setEveryOtherCallFails(0);
    else
      held_->setSyncsFailUnder(QString(), 0);
  }
  // A power cut while it is full: at the sync, each file is left as it was
  // durable (cut back), one made since is gone; a full file system keeps
  // what it took.
  bool cutPower() {
    if (small_) return true;
    for (QDirIterator it(held_->backing(), QDir::Files); it.hasNext();) {
      const QString file = it.next();
      const auto was = durable_.find(file);
      if (!(was == durable_.end() ? QFile::remove(file) : QFile::resize(file, was->second))) return false;
    }
    return true;
  }

 private:
  Says says_;
  int error_;
  std::unique_ptr<SmallFilesystem> small_;
  std::unique_ptr<HeldFilesystem> held_;
  std::map<QString, qint64> durable_;
};
