#pragma once
#include <QString>
#include <QTemporaryDir>

// A fresh temporary folder that is also the working directory while the
// object lives; the previous working directory comes back afterwards.
class ScopedWorkDir {
 public:
  ScopedWorkDir();
  ~ScopedWorkDir();
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
  QString previous_;
};
