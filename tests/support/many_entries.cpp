#include "support/many_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Names per file: below ext4's limit of links to one inode.
constexpr size_t kNamesPerFile = 60000;

}  // namespace

bool makeManyEntries(const QString& folder, size_t count, const QString& prefix, QString* whyNot, size_t first) {
  const std::string in = QFile::encodeName(folder).toStdString() + '/';
  const std::string start = QFile::encodeName(prefix).toStdString();
  std::string seed;
  char number[24];
  for (size_t k = 0; k < count; ++k) {
    std::snprintf(number, sizeof number, "%07zu", first + k);
    const std::string name = in + start + number + ".csv";
    if (k % kNamesPerFile == 0) {
      seed = name;
      const int fd = ::open(seed.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
      if (fd < 0 || ::close(fd) != 0) {
        if (whyNot) *whyNot = QStringLiteral("%1: %2").arg(QFile::decodeName(name.c_str()), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
      }
      continue;
    }
    if (::link(seed.c_str(), name.c_str()) != 0) {
      if (whyNot) *whyNot = QStringLiteral("%1: %2").arg(QFile::decodeName(name.c_str()), QString::fromLocal8Bit(std::strerror(errno)));
      return false;
    }
  }
  return true;
}

void removeEntries(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  DIR* dir = ::opendir(path.constData());
  if (!dir) return;
  const int fd = ::dirfd(dir);
  // Names removed while the folder is read may be read again or not at all:
  // read to the end, then again, until none is left.
  for (bool removed = true; removed;) {
    removed = false;
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (::unlinkat(fd, e->d_name, 0) == 0 || (errno == EISDIR && ::unlinkat(fd, e->d_name, AT_REMOVEDIR) == 0)) removed = true;
    }
  }
  ::closedir(dir);
}
