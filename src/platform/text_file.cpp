#include "platform/text_file.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp1251.h"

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
  const qsizetype n = bytes.size();
  qsizetype start = 0;
  qsizetype i = 0;
  while (i < n) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    result.append(fromCp1251(QByteArrayView(bytes).sliced(start, i - start)));
    i += (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  // Text after the last line end is a line; a final line end adds none.
  if (start < n) result.append(fromCp1251(QByteArrayView(bytes).sliced(start)));
  lines = std::move(result);
  return true;
}

bool saveLinesAtomic(const QString& path, const QStringList& lines) {
  const QByteArray target = QFile::encodeName(path);
  if (target.isEmpty()) return false;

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
  // Binary mode: the line ends are written as CR LF explicitly.
  f_ = std::fopen(QFile::encodeName(path).constData(), mode == Mode::Create ? "wb" : "ab");
  if (!f_) return false;
  path_ = path;
  return true;
}

bool TextFile::writeLine(const QString& line) {
  if (!f_) return false;
  QByteArray bytes = toCp1251(line);
  bytes += "\r\n";
  if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f_) != static_cast<size_t>(bytes.size())) {
    failed_ = true;
    return false;
  }
  return true;
}

bool TextFile::close() {
  if (!f_) return !failed_;
  bool ok = !failed_;
  if (std::fflush(f_) != 0) ok = false;
  if (std::ferror(f_)) ok = false;
  if (std::fclose(f_) != 0) ok = false;
  f_ = nullptr;
  failed_ = !ok;
  return ok;
}

}  // namespace plat
