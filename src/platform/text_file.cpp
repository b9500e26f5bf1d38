// What is here: cp1251 text files: read whole into lines (split at CR LF, LF
// or CR), saved whole through a temporary file in the same folder renamed
// over the old one, and written line by line with CR LF (result files); every
// write and close is checked. A reader takes only a regular file (a pipe, a
// device or a folder fails at once: the path is looked at before anything is
// opened, and the file is opened without blocking) of at most the size its
// caller names (openRegularFile, which readWholeFile, loadLines and the
// memo's openLineFile share; the limits per kind are in core/file_limits.h).
// saveStoreAtomic saves the lines of a LineStore (a memo's, shared with a
// worker: Memo::sharedLines) the same way, byte for byte as saveLinesAtomic
// saves their texts. A save keeps a file the user may not write (made
// read-only) as it is, and first removes the temporary files an earlier save
// of that file killed half way left beside it (removeStaleTemporaries, which
// the settings load calls too). A result line that could not be written whole
// is cut off again, so a result file always ends on a whole line; opening one
// never waits on a pipe. A result file's data reaches stable storage through
// syncData (fdatasync of a descriptor; descriptor() gives the open file's)
// and a new file's name through an fsync of its folder (openFolderFor);
// cutFile cuts a file back by its path.
#include "platform/text_file.h"

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp1251.h"
#include "platform/file_sync.h"
#include "platform/line_store.h"
#include "platform/path_text.h"

namespace plat {

namespace {

// Writes all of data to fd, going on after interruptions; done counts the
// bytes that did reach the file, also when the write fails part way.
bool writeAll(int fd, const char* data, size_t size, size_t& done) {
  done = 0;
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    done += static_cast<size_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  return writeAll(fd, data, size, done);
}

// The characters saveLinesAtomic puts after ".tmp" in a temporary name.
constexpr char kTempLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempRandomChars = 6;

// Creates a new file beside target under a name nobody uses yet. The mode
// 0666 lets the umask decide, as for any new file.
int createTempBeside(const QByteArray& target, QByteArray& tempName) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempName = target + ".tmp";
    for (int i = 0; i < kTempRandomChars; ++i)
      tempName += kTempLetters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kTempLetters) - 1)];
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

// The folder that holds the file at target.
QByteArray folderOf(const QByteArray& target) {
  const int slash = target.lastIndexOf('/');
  return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
}

// Removes the temporaries a save of target left when the program ended
// inside it: regular files in its folder named as saveLinesAtomic names
// them (the file's name, ".tmp" and six of kTempLetters).
void removeStaleBeside(const QByteArray& target) {
  const int slash = target.lastIndexOf('/');
  const QByteArray folder = folderOf(target);
  const QByteArray prefix = target.mid(slash + 1) + ".tmp";
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArrayView name(entry->d_name);
    if (name.size() != prefix.size() + kTempRandomChars || !name.startsWith(prefix)) continue;
    bool ours = true;
    for (const char c : name.sliced(prefix.size()))
      ours = ours && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    struct stat st {};
    if (!ours || ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

int openFolderFor(const QByteArray& target) {
  return ::open(folderOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool syncData(int fd) {
  int r;
  do r = ::fdatasync(fd);
  while (r != 0 && errno == EINTR);
  return r == 0;
}

FileRead openRegularFile(const QString& path, qint64 maxBytes, int& fd, qint64& size) {
  if (path.isEmpty()) return FileRead::Failed;
  const QByteArray name = pathBytes(path);
  struct stat st {};
  if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return FileRead::Failed;
  if (st.st_size > maxBytes) return FileRead::TooLarge;
  const int opened = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) return FileRead::Failed;
  FileRead result = FileRead::Ok;
  if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode))
    result = FileRead::Failed;
  else if (st.st_size > maxBytes)
    result = FileRead::TooLarge;
  if (result != FileRead::Ok) {
    ::close(opened);
    return result;
  }
  fd = opened;
  size = static_cast<qint64>(st.st_size);
  return FileRead::Ok;
}

FileRead readWholeFile(const QString& path, qint64 maxBytes, QByteArray& bytes) {
  int fd = -1;
  qint64 size = 0;
  FileRead result = openRegularFile(path, maxBytes, fd, size);
  if (result != FileRead::Ok) return result;
  QByteArray out;
  // The size is only a hint: a file that grows, or one of the system's
  // own that tells no size, is read to its end, but never past the limit.
  qint64 capacity = std::max<qint64>(size + 1, 4096);
  out.resize(static_cast<qsizetype>(std::min(capacity, maxBytes + 1)));
  qint64 got = 0;
  for (;;) {
    if (got == out.size()) {
      if (got > maxBytes) {
        result = FileRead::TooLarge;
        break;
      }
      capacity = std::min(got * 2, maxBytes + 1);
      out.resize(static_cast<qsizetype>(capacity));
    }
    const ssize_t n = ::read(fd, out.data() + got, static_cast<size_t>(out.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = FileRead::Failed;
      break;
    }
    if (n == 0) break;
    got += n;
  }
  if (result == FileRead::Ok && got > maxBytes) result = FileRead::TooLarge;
  out.truncate(static_cast<qsizetype>(got));
  ::close(fd);
  if (result == FileRead::Ok) bytes = std::move(out);
  return result;
}

bool loadLines(const QString& path, QStringList& lines, qint64 maxBytes) {
  QByteArray bytes;
  if (readWholeFile(path, maxBytes, bytes) != FileRead::Ok) return false;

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

namespace {

// Writes a file's bytes in chunks of about 64 KiB, each write checked.
class ChunkWriter {
 public:
  explicit ChunkWriter(int fd) : fd_(fd) { chunk_.reserve(kChunk + 256); }
  // A line's bytes and CR LF; false once a write failed.
  bool line(QByteArrayView bytes) {
    chunk_ += bytes;
    chunk_ += "\r\n";
    if (chunk_.size() >= kChunk) return flush();
    return true;
  }
  bool flush() {
    const bool ok = chunk_.isEmpty() || writeAll(fd_, chunk_.constData(), static_cast<size_t>(chunk_.size()));
    chunk_.clear();
    return ok;
  }

 private:
  static constexpr qsizetype kChunk = 64 * 1024;
  int fd_;
  QByteArray chunk_;
};

// The save of saveLinesAtomic, the file's lines written by `writeLines`
// (false when a write failed).
bool saveAtomic(const QString& path, const std::function<bool(ChunkWriter&)>& writeLines) {
  if (path.isEmpty()) return false;
  const QByteArray target = followLinks(pathBytes(path));

  // A file the user made read-only keeps its content: renaming over it would
  // need no write right on the file itself.
  if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) return false;

  // What an earlier save of this file left when the program ended inside it
  // goes first. The saves of one file run one after another (the settings
  // on their worker, a person's file through postFileWork), so no other save
  // of this process is writing one of its temporaries now.
  removeStaleBeside(target);
  QByteArray tempName;
  const int fd = createTempBeside(target, tempName);
  if (fd < 0) return false;

  // A file that already exists keeps its permissions.
  struct stat old {};
  if (::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);

  ChunkWriter out(fd);
  bool ok = writeLines(out) && out.flush();
  if (ok) ok = SyncTarget::ofDescriptor(fd).sync();
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(tempName.constData(), target.constData()) == 0;
  if (!ok) {
    ::unlink(tempName.constData());
    return false;
  }
  // The rename itself is made durable too (a folder the user may write but
  // not read cannot be synced, which is no failure of the disk); a failure
  // here loses nothing already written, so it is not reported.
  (void)SyncTarget::ofFolderOf(pathText(target)).sync();
  return true;
}

}  // namespace

bool saveLinesAtomic(const QString& path, const QStringList& lines) {
  return saveAtomic(path, [&lines](ChunkWriter& out) {
    for (const QString& line : lines)
      if (!out.line(toCp1251(line))) return false;
    return true;
  });
}

bool saveStoreAtomic(const QString& path, const LineStore& lines) {
  return saveAtomic(path, [&lines](ChunkWriter& out) {
    LineStore::Reader reader(lines, 0);
    while (reader.next())
      if (!out.line(QByteArrayView(reader.bytes().data(), static_cast<qsizetype>(reader.bytes().size())))) return false;
    return true;
  });
}

std::optional<int64_t> modifiedNs(const QString& path) {
  struct stat st {};
  if (path.isEmpty() || ::stat(pathBytes(path).constData(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void removeStaleTemporaries(const QString& path) {
  if (!path.isEmpty()) removeStaleBeside(followLinks(pathBytes(path)));
}

TextFile::~TextFile() { close(); }

bool TextFile::open(const QString& path, Mode mode) {
  close();
  failed_ = false;
  // Every write goes to the end, so cutting back a failed line leaves the
  // next one right after the last whole line. A path naming a pipe fails at
  // once instead of waiting for a reader.
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (mode == Mode::Create ? O_TRUNC : 0);
  fd_ = ::open(pathBytes(path).constData(), flags, 0666);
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
  size_t done = 0;
  if (!writeAll(fd_, bytes.constData(), static_cast<size_t>(bytes.size()), done)) {
    // What of the line did fit is cut off again: the file ends on the last
    // whole line, and a later line does not glue onto a torn one.
    struct stat st {};
    if (done > 0 && ::fstat(fd_, &st) == 0 && st.st_size >= static_cast<off_t>(done))
      (void)::ftruncate(fd_, st.st_size - static_cast<off_t>(done));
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

qint64 TextFile::size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<qint64>(st.st_size);
}

bool cutFile(const QString& path, qint64 size) {
  return size >= 0 && ::truncate(pathBytes(path).constData(), static_cast<off_t>(size)) == 0;
}

}  // namespace plat
