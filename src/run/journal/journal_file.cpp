// The file on the journal's worker: opened with its room taken or made anew,
// written, synced and read back through its path; readAt, the reader of a
// file's bytes at a place, which its start and its overflow use too.
//
// The journal the program writes is the one at its path and holds what it
// wrote, judged by what it holds: after each write and sync its writer opens
// the path anew and reads back the records a restart needs (from the oldest
// one still needed to the newest just written: each one's header and checksum
// where it put them, and all its bytes as written, by a sum of them kept
// beside its place, taken eight bytes at a time: a restart's checksum, a byte
// a step, cost a block more than its own write once megabytes were needed),
// and checks the file is no shorter than it made it (a size short of it is
// asked of the file system itself, statx forcing a fresh look, before it
// counts: on a share that gives a lookup a new inode number the kernel
// answers a look at the path from what it kept of a lookup a while ago, a
// file dialog's, from before the program's last writes); before a write it
// reads them back through its own descriptor when the file's attributes
// (size, times, links, inode) changed since it last found them whole, so its
// own sync never makes someone else's change durable unlooked at. Times,
// modes, owners, link counts, a share's inode numbers and cached attributes
// never judge the file (a touch, a chmod, a hard-link copy of the folder, a
// file dialog listing a user-space share's folder, one that numbers its files
// anew at every lookup with its attributes cached, cost a read-back, not a
// renewal); a file the program may no longer open for reading is read through
// its own descriptor. What is found changed makes the journal anew
// (block_journal.cpp).
//
// A start that finds a whole Blocks.jrn.new (a cut between its sync and the
// rename) finishes the rename and reads it; one whose records are not whole
// (a cut inside its write or sync) is left, and the journal at the path read.
#include "run/journal/journal_file.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/file_sync.h"
#include "run/journal/block_journal.h"
#include "run/journal/journal_record.h"

namespace journal {

plat::StorageWorker& journalWorker() {
  static plat::StorageWorker* const w = new plat::StorageWorker("dlv-journal");  // never freed
  return *w;
}

namespace {

// What the file's own attributes said when its records were last found
// whole in it. A change of them (a write by anyone, but as well a touch, a
// chmod, a link, a share's attributes refreshed or its inode numbers given
// anew) only has the records read back before the next write goes into the
// file, so the program's own sync never makes someone else's change
// durable unlooked at; it never judges the file.
struct Looks {
  bool known = false;
  uint64_t dev = 0, ino = 0, links = 0;
  int64_t size = 0;
  int64_t modifiedSec = 0, modifiedNsec = 0, changedSec = 0, changedNsec = 0;
  bool operator==(const Looks&) const = default;
};

Looks looksOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return {true,
          static_cast<uint64_t>(st.st_dev),
          static_cast<uint64_t>(st.st_ino),
          static_cast<uint64_t>(st.st_nlink),
          static_cast<int64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec),
          static_cast<int64_t>(st.st_mtim.tv_nsec),
          static_cast<int64_t>(st.st_ctim.tv_sec),
          static_cast<int64_t>(st.st_ctim.tv_nsec)};
}

// The journal open for writing on its worker's thread.
struct JournalFile {
  int fd = -1;
  QByteArray path;
  uint64_t generation = 0;  // the program's state it was opened for (a reset, in tests, begins anew)
  Looks looks;              // the file when its records were last read back whole
  int64_t size = 0;         // what the program made of it: its room, or (made anew) as far as its records go
};
JournalFile& journalFile() {
  static JournalFile* const f = new JournalFile;  // never freed, as the worker
  return *f;
}

// The most bytes one read of the records takes.
constexpr int64_t kReadSpan = 1 << 20;
// How many times a record's write opens the journal at its path anew while
// the descriptors it opens say their file is gone.
constexpr int kOpenTries = 3;

// What a look at a file says of the records: it holds them as written, it
// does not (other bytes, or too short), or it could not be read (errno
// says why: a read that fails tells nothing of what the file holds).
enum class Holds { Yes, No, Unread };

// Whether the file open on fd holds the records as the program wrote them:
// each one's header and checksum at its place, and all its bytes as written
// (their sum: what a restart reads, whose checksum then matches), nothing
// else. Records that follow one another are read together.
Holds holdsRecords(int fd, std::vector<JournalPlaced> records) {
  std::sort(records.begin(), records.end(), [](const JournalPlaced& a, const JournalPlaced& b) { return a.at < b.at; });
  QByteArray span;
  for (size_t k = 0; k < records.size();) {
    const int64_t from = records[k].at;
    int64_t to = from + records[k].length;
    size_t next = k + 1;
    while (next < records.size() && records[next].at >= to && records[next].at - to < kJournalPage &&
           records[next].at + records[next].length - from <= kReadSpan)
    {
      to = records[next].at + records[next].length;
      ++next;
    }
    errno = 0;
    if (!readAt(fd, from, span, static_cast<qsizetype>(to - from))) return errno != 0 ? Holds::Unread : Holds::No;
    for (; k < next; ++k) {
      const JournalPlaced& r = records[k];
      const char* bytes = span.constData() + (r.at - from);
      if (r.length < kHeaderBytes + kCheckBytes || QByteArrayView(bytes, kHeaderBytes) != QByteArrayView(r.head))
        return Holds::No;
      uint64_t check = 0;
      std::memcpy(&check, bytes + r.length - kCheckBytes, kCheckBytes);
      if (check != r.check || sumOf(bytes, static_cast<size_t>(r.length)) != r.sum) return Holds::No;
    }
  }
  return Holds::Yes;
}

// Whether the file open on fd is a regular file no shorter than size. On a
// share the kernel answers a look at a file from the attributes it kept
// from a lookup of its path a while ago (a file dialog's, say), and a share
// that numbers its files anew makes that lookup a file of its own, which
// the program's writes since did not move on: a size short of what the
// program wrote is asked of the file system itself before it counts (which
// also lets a read reach what lies past the size kept). A look that fails
// tells nothing (errno says why).
Holds regularOfSize(int fd, int64_t size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Holds::Unread;
  if (!S_ISREG(st.st_mode)) return Holds::No;
  if (st.st_size >= size) return Holds::Yes;
  struct statx now {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &now) != 0) return Holds::Unread;
  return (now.stx_mask & STATX_SIZE) != 0 && static_cast<int64_t>(now.stx_size) >= size ? Holds::Yes : Holds::No;
}

// Whether the file at path now (opened anew: whatever file is there, on a
// share whose inode numbers say nothing as well) is the journal the program
// writes: no shorter than the program made it, holding the records as
// written. Missing, or another kind of entry there: it is not. A file the
// program may not open for reading any more (its mode changed) says
// nothing: the file open on fd is read instead. A look or a read that fails
// tells nothing (Unread, errno saying why).
Holds pathHolds(const QByteArray& path, int fd, int64_t size, const std::vector<JournalPlaced>& records) {
  // A look through the path first: where the kernel still names the path by
  // a number the share no longer answers (it gave the file a new one), that
  // look has the kernel ask the share for the path again (ESTALE), so the
  // file opened next is the one the path names now.
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Holds::No;
    if (plat::saysFileGone(errno)) return Holds::Unread;
  } else if (!S_ISREG(st.st_mode)) {
    return Holds::No;
  }
  const int there = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (there < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return Holds::No;
    if (plat::saysFileGone(errno)) return Holds::Unread;
    return holdsRecords(fd, records);
  }
  Holds holds = regularOfSize(there, size);
  if (holds == Holds::Yes) holds = holdsRecords(there, records);
  const int error = errno;
  ::close(there);
  errno = error;
  return holds;
}

// Gives the open journal its full size, its new room written with zeros
// where the file system cannot set room aside, so that a later write in it
// changes no more than its data. 0 on success, else the error number.
int takeRoom(int fd, int64_t size) {
  int reserved = size >= kJournalBytes ? 0 : ::fallocate(fd, 0, 0, kJournalBytes);
  if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return plat::errorNumber(errno);
  if (reserved == 0) return {};
  const QByteArray zeros(1 << 20, '\0');
  for (int64_t at = size; at < kJournalBytes;) {
    const int64_t n = std::min<int64_t>(zeros.size(), kJournalBytes - at);
    const ssize_t w = ::pwrite(fd, zeros.constData(), static_cast<size_t>(n), at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return plat::errorNumber(w < 0 ? errno : ENOSPC);
    at += w;
  }
  return {};
}

// Opens (or makes) the journal at path at its full size. 0 on success,
// else the error number. `needed`: the records a restart needs from the file now
// (those the start read, before the first write), which it must hold as
// written; when it is missing or does not (deleted, renamed, replaced, written
// over, cut), nothing is opened and `gone` says so. A file already open is
// read back only when its attributes changed since its records were last
// found whole in it, or cannot be looked at. One that cannot be looked at or
// read back through its descriptor is judged by what the file at the path
// holds, opened anew (`reopened`): a descriptor that says its file is gone
// (ENOENT, ESTALE) tells of the descriptor alone, since a share that gives
// its files new inode numbers (at a listing, a file dialog's, or now and
// then) may forget the number the file was opened under, and the file at
// the path is then the journal still, holding every record as written; a
// journal deleted or replaced is missing there or lacks them.
int ensureOpen(const QByteArray& path, uint64_t generation, const std::vector<JournalPlaced>& needed, bool& created,
               bool& gone, bool& roomRefused, bool& reopened) {
  JournalFile& f = journalFile();
  created = false;
  gone = false;
  roomRefused = false;
  if (f.fd >= 0 && (f.generation != generation || f.path != path)) {
    ::close(f.fd);
    f.fd = -1;
  }
  if (f.fd >= 0) {
    // Its attributes as they were, or its records read back whole through
    // it; a descriptor whose look fails is not read (a share that no longer
    // answers the number it was opened under would be asked at every
    // record): the file at the path is opened anew.
    const Looks now = looksOf(f.fd);
    if (now.known && (now == f.looks || holdsRecords(f.fd, needed) == Holds::Yes)) return {};
    ::close(f.fd);
    f.fd = -1;
    reopened = true;
  }
  struct stat st {};
  const bool existed = ::lstat(path.constData(), &st) == 0;
  // A look that fails but for want of the file tells nothing: it fails as
  // a write does.
  if (!existed && errno != ENOENT && errno != ENOTDIR) return plat::errorNumber(errno);
  if (!existed && !needed.empty()) {
    gone = true;
    return {};
  }
  if (existed && !S_ISREG(st.st_mode)) return plat::errorNumber(EINVAL);
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return plat::errorNumber(errno);
  const bool looked = plat::lookAtOpened(fd, path.constData(), &st, true);
  if (!looked || !S_ISREG(st.st_mode)) {
    const int error = looked ? EINVAL : plat::errorNumber(errno);
    ::close(fd);
    return error;
  }
  if (const Holds holds = holdsRecords(fd, needed); holds != Holds::Yes) {
    const int error = plat::errorNumber(errno);
    ::close(fd);
    // A read that failed tells nothing: it fails as a write does.
    if (holds == Holds::Unread) return error;
    gone = true;
    return {};
  }
  if (const int room = takeRoom(fd, st.st_size); room != 0) {
    ::close(fd);
    roomRefused = true;
    return room;
  }
  f.fd = fd;
  f.path = path;
  f.generation = generation;
  f.looks = Looks{};
  f.size = kJournalBytes;
  created = !existed;
  return {};
}

// Writes the records at their places; 0 on success, else the error number.
int writeRecords(int fd, const std::vector<std::pair<int64_t, QByteArray>>& records) {
  for (const auto& [at, bytes] : records) {
    for (int64_t done = 0; done < bytes.size();) {
      const ssize_t w = ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), at + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return plat::errorNumber(w < 0 ? errno : EIO);
      done += w;
    }
  }
  return 0;
}

// Makes the journal anew at path: a new file beside it (`Blocks.jrn.new`)
// holding its records alone, synced; then renamed over whatever is at the
// path, and the folder synced, so the rename outlives a power cut (a start
// finds a whole new file that a cut left before its rename, and takes it:
// readJournalInto). Its room is not taken: a file system that cannot set
// room aside (a stick's FAT, a share) would write all of it, and a power
// cut meanwhile would find neither journal whole; the file grows as
// records go into it, and the next start takes the room. 0 on success,
// else the error number.
int makeAnew(const QByteArray& path, uint64_t generation, const std::vector<std::pair<int64_t, QByteArray>>& records,
                 bool sync) {
  JournalFile& f = journalFile();
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  const QByteArray fresh = path + ".new";
  (void)::unlink(fresh.constData());
  const int fd = ::open(fresh.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return plat::errorNumber(errno);
  int failure = writeRecords(fd, records);
  if (failure == 0 && sync && !plat::SyncTarget::ofDescriptor(fd).sync()) failure = plat::errorNumber(errno);
  if (failure == 0 && ::rename(fresh.constData(), path.constData()) != 0) failure = plat::errorNumber(errno);
  if (failure == 0 && sync && !plat::SyncTarget::ofFolderOf(QFile::decodeName(path)).sync())
    failure = plat::errorNumber(errno);
  if (failure != 0) {
    ::close(fd);
    (void)::unlink(fresh.constData());
    return failure;
  }
  f.fd = fd;
  f.path = path;
  f.generation = generation;
  f.looks = Looks{};
  f.size = 0;
  for (const auto& [at, bytes] : records) f.size = std::max<int64_t>(f.size, at + bytes.size());
  return {};
}

}  // namespace

void runWrite(WriteJob& job) {
  JournalFile& f = journalFile();
  if (job.anew) {
    job.failure = makeAnew(job.path, job.generation, job.records, job.sync);
    if (job.failure != 0) return;
  } else {
    bool created = false, roomRefused = false, reopened = false;
    int error = 0;
    for (int tries = 1;; ++tries) {
      job.failure = ensureOpen(job.path, job.generation, job.needed, created, job.gone, roomRefused, reopened);
      if (roomRefused && (job.failure == ENOSPC || job.failure == EDQUOT))
        job.room = journalRoomAt(QFile::decodeName(job.path));
      error = job.failure;
      if (error == 0 && !job.gone) {
        error = writeRecords(f.fd, job.records);
        for (const auto& [at, bytes] : job.records) f.size = std::max<int64_t>(f.size, at + bytes.size());
        if (error == 0 && job.sync && !plat::SyncTarget::ofDescriptor(f.fd).sync()) error = plat::errorNumber(errno);
      }
      // A descriptor that says its file is gone (a write, a sync or the
      // room's making through it: a share that removed the file at once,
      // or forgot the inode number it was opened under) tells of the
      // descriptor: the file at the path is judged by what it holds, and
      // the records go into it when it is still the journal. A journal
      // deleted or replaced meanwhile is missing there or lacks the
      // records, and is made anew (a local disk keeps the file open whole,
      // and the look at the path below finds it gone). A share that
      // forgets its numbers faster than a record is written is tried a few
      // times, then fails as any write does (tried again a second later).
      if (job.gone || !plat::saysFileGone(error) || tries == kOpenTries) break;
      if (f.fd >= 0) ::close(f.fd);
      f.fd = -1;
      reopened = true;
      job.failure = 0;
    }
    if (job.gone || job.failure != 0) return;
    // A file made, or opened anew at the path (another file may stand
    // there, put in place by a rename the folder has not made durable yet,
    // holding the same records): its folder is synced too, so the path
    // names it after a power cut.
    if (error == 0 && job.sync && (created || reopened) &&
        !plat::SyncTarget::ofFolderOf(QFile::decodeName(job.path)).sync())
      error = plat::errorNumber(errno);
    if (error != 0) {
      job.failure = error;
      // The failed write changed the file itself: the next one reads its
      // records back first (a descriptor that said its file is gone, at
      // its path).
      f.looks = Looks{};
      if (plat::saysFileGone(error) && f.fd >= 0) {
        ::close(f.fd);
        f.fd = -1;
      }
      return;
    }
  }
  // What the file at the path holds now, read back: a change by someone
  // else while the records were written and synced (over the records a
  // restart needs, or the file gone from the path or put there anew)
  // leaves them not durable, and nothing waiting for them goes on. Its
  // attributes are taken before the look, so a change after it is looked at
  // before the next write.
  // A look that could not be made (a share that forgot the inode number
  // the file was opened under while it was read) is made again; one that
  // still cannot be leaves the records not known durable, as a failed
  // sync does (tried again a second later).
  const Looks looks = looksOf(f.fd);
  Holds holds = Holds::Unread;
  for (int tries = 1;; ++tries) {
    holds = pathHolds(job.path, f.fd, f.size, job.neededAfter);
    if (holds != Holds::Unread || !plat::saysFileGone(errno) || tries == kOpenTries) break;
  }
  if (holds != Holds::Yes) {
    if (holds == Holds::Unread) job.failure = plat::errorNumber(errno);
    else job.gone = true;
    ::close(f.fd);
    f.fd = -1;
    return;
  }
  f.looks = looks;
  for (const WrittenFile& w : job.files) {
    struct stat st {};
    if (::stat(QFile::encodeName(w.path).constData(), &st) != 0)
      (errno == ENOENT || errno == ENOTDIR ? job.goneFiles : job.shorter) << w.path;
    else if (st.st_size < w.size)
      job.shorter << w.path;
  }
}

JournalRoom lookAtRoom(const QString& path, uint64_t generation) {
  plat::storageJobOn(path);
  JournalFile& f = journalFile();
  if (f.fd >= 0 && (f.generation != generation || f.path != QFile::encodeName(path))) {
    ::close(f.fd);
    f.fd = -1;
  }
  return journalRoomAt(path);
}

bool readAt(int fd, int64_t at, QByteArray& out, int64_t size) {
  out.resize(static_cast<qsizetype>(size));
  for (int64_t got = 0; got < size;) {
    const ssize_t n = ::pread(fd, out.data() + got, static_cast<size_t>(size - got), at + got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

int writeAllAt(int fd, QByteArrayView data, int64_t at) {
  for (int64_t done = 0; done < data.size();) {
    const ssize_t n = ::pwrite(fd, data.data() + done, static_cast<size_t>(data.size() - done), at + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += n;
  }
  return 0;
}

}  // namespace journal

JournalRoom journalRoomAt(const QString& path) {
  JournalRoom room;
  if (path.isEmpty()) return room;
  room.needed = kJournalBytes;
  // What the file holds already counts: its room taken (blocks given to it),
  // or, where a file system sets none aside, its bytes written.
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
    room.needed = std::max<int64_t>(0, kJournalBytes - std::min<int64_t>(st.st_size, static_cast<int64_t>(st.st_blocks) * 512));
  struct statvfs fs {};
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  if (::statvfs(folder.constData(), &fs) == 0)
    room.free = static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
  return room;
}
