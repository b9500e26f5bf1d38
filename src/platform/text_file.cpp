#include "platform/text_file.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp1251.h"
#include "platform/line_store.h"

namespace plat {

namespace {

// Writes all of data to fd, going on after interruptions.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Creates a new file beside target under a name nobody uses yet. The mode
// 0666 lets the umask decide, as for any new file.
int createTempBeside(const QByteArray& target, QByteArray& tempName) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempName = target + ".tmp";
    for (int i = 0; i < 6; ++i) tempName += kLetters[QRandomGenerator::global()->bounded(36)];
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The file a path names once symbolic links are followed, so a save through
// a link replaces the file it points to and leaves the link a link. A link to
// a missing file resolves to that file's path (the save creates it). Gives up
// (returning the path as it is) after 40 links, as the system does.
QByteArray followLinks(QByteArray path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    QByteArray target(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
    const ssize_t n = ::readlink(path.constData(), target.data(), static_cast<size_t>(target.size()));
    if (n <= 0 || n >= target.size()) return path;
    target.truncate(n);
    if (!target.startsWith('/')) {
      // A relative target counts from the link's own folder.
      const int slash = path.lastIndexOf('/');
      if (slash >= 0) target.prepend(path.left(slash + 1));
    }
    path = target;
  }
  return path;
}

// Makes the rename itself durable; a failure here loses nothing already
// written, so it is not reported.
void syncFolderOf(const QByteArray& target) {
  const int slash = target.lastIndexOf('/');
  const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool loadLines(const QString& path, QStringList& lines) {
  if (path.isEmpty()) return false;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) return false;

  QStringList result;
  LineSplitter splitter;
  auto onLine = [&result](std::string_view line) {
    result.append(fromCp1251(QByteArrayView(line.data(), static_cast<qsizetype>(line.size()))));
  };
  splitter.feed(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), onLine);
  splitter.finish(onLine);
  lines = std::move(result);
  return true;
}

bool saveLinesAtomic(const QString& path, const QStringList& lines) {
  if (path.isEmpty()) return false;
  const QByteArray target = followLinks(QFile::encodeName(path));

  QByteArray tempName;
  const int fd = createTempBeside(target, tempName);
  if (fd < 0) return false;

  // A file that already exists keeps its permissions.
  struct stat old {};
  if (::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);

  bool ok = true;
  QByteArray chunk;
  constexpr qsizetype kChunk = 64 * 1024;
  chunk.reserve(kChunk + 256);
  for (const QString& line : lines) {
    chunk += toCp1251(line);
    chunk += "\r\n";
    if (chunk.size() >= kChunk) {
      if (!writeAll(fd, chunk.constData(), static_cast<size_t>(chunk.size()))) {
        ok = false;
        break;
      }
      chunk.clear();
    }
  }
  if (ok && !chunk.isEmpty()) ok = writeAll(fd, chunk.constData(), static_cast<size_t>(chunk.size()));
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(tempName.constData(), target.constData()) == 0;
  if (!ok) {
    ::unlink(tempName.constData());
    return false;
  }
  syncFolderOf(target);
  return true;
}

TextFile::~TextFile() { close(); }

bool TextFile::open(const QString& path, Mode mode) {
  close();
  failed_ = false;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Create ? O_TRUNC : O_APPEND);
  fd_ = ::open(QFile::encodeName(path).constData(), flags, 0666);
  if (fd_ < 0) return false;
  path_ = path;
  return true;
}

bool TextFile::writeLine(const QString& line) {
  if (fd_ < 0) return false;
  QByteArray bytes = toCp1251(line);
  bytes += "\r\n";
  // Straight to the system: a line reported written is out of the program's
  // buffers, and a full disk fails the very line that did not fit.
  if (!writeAll(fd_, bytes.constData(), static_cast<size_t>(bytes.size()))) {
    failed_ = true;
    return false;
  }
  return true;
}

bool TextFile::close() {
  if (fd_ < 0) return !failed_;
  bool ok = !failed_;
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  failed_ = !ok;
  return ok;
}

}  // namespace plat
