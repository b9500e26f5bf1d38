// The result files' writer: the storage worker that writes them, in order,
// and what it keeps of each file on its own thread (the descriptors it holds
// open, the files whose writes failed), each write judged against what the
// file ends in; and the storage's watch, which tells when storage work has
// waited so long that its storage does not answer.
//
// A file begun afresh where an earlier one lies (ResultFileState::
// keepEarlier: a new cycle's file, whatever the cycle) keeps that one beside
// it when it holds lines of its own (journal::holdsOwnLines: not the new
// one's own beginning, nor nothing but a header), under the name its
// journal record gave (keepEarlierFile: synced, renamed to that name or,
// when that is taken, the next free one, plat::keepFileBeside, its folder
// synced, before the new one is made); the name it is kept under goes back
// with the job, for the one message that names it and for the journal.
//
// resultFileWork runs the file work a person's action waits for (a Start's
// look at its files, the file choice's checks, the start-up's take-up) on
// this writer too, its end on the window's thread; each job names the file it
// works on as it comes to it (plat::storageJobOn: the start's CLK and RAW
// files and the journal it reads, each folder made and the chosen file, each
// channel's RAW file at a take-up, each buffer's file), for the storage's
// notice.
//
// A result folder lies on the file system it lay on: the writer notes where
// each folder lies when a file of it is first opened or a Start makes one
// there (its mount and that mount's place, plat::folderPlaceOf), and before
// it opens or makes a file by its path (a write, a new cycle's file, a
// mending) it looks again: a folder now on another mount at another place (a
// drive mounted at a fixed place gone, also lazily, its mount point showing
// as the empty folder on the disk below, or another drive there) is a drive
// gone (plat::kDriveGone, "put the drive back where it was mounted"), and
// nothing is made or written under it; its files wait as after a failed sync
// (a drive that went may have taken what they were given since with it), and
// once a mount is at that place again (the drive back, as it went or as its
// last good sync left it) they are cut back to what is known durable and
// completed there. A Start whose folder's drive is gone from its place so is
// refused (its message says to put the drive back) and makes nothing there;
// another drive mounted at the folder is the person's choice.
//
// The place of the drive a channel's files lie on (where it is mounted) is
// kept in the settings (resultDrives, set once the writer made or first wrote
// a file of the run there), so a take-up at a restart while that drive is
// gone (resultFolderGone: the folder now on a mount at another place, or
// missing below that place) reads, makes and writes nothing there: the
// journal's lines of those files wait, said in the start's one message, and
// are written once the drive is mounted there again. A file missing from a
// folder still where it lay is a file deleted, mended (result_judging.h).
//
// The storage's notice follows each piece of storage work by its file,
// whatever else goes on: every job of the storage workers that write (the
// journal's, dlv-journal, naming Blocks.jrn; the result files' writer,
// dlv-results, naming the file of each write, cut-back and close, and each
// file a Start makes; the syncs, dlv-syncs, naming each file as its sync
// comes; the settings'), waiting from its post until it returns (a job queued
// behind a held one waits for that storage too), and work others report by
// its file (storageWorkBegun/storageWorkEnded, on the window's thread, as it
// is handed and as its end comes back: a person's file work; a job handed to
// a worker of one's own that names its file is watched after
// watchStorageWork), with or without a run going.
//
// A look every second (plat::longestStorageWait): once the work that has
// waited longest has waited 10 s, its storage does not answer (a share gone),
// and a notice says so (StorageWaitMessage through plat::showNotice, which
// stops nothing: the window takes clicks and its close while it is shown),
// naming that work's file and saying what waits: the acknowledgements while a
// test runs (a channel the device or the PC runs) and they do wait (the
// journal's own work has waited a second, records wait for the journal's
// room, or a take-up leaves the blocks to the device; a result file that
// waits alone holds none, the journal keeping its lines), a Start's files
// while one is made, the end once the window's close has begun (programEnd,
// which the close sets), else the writing. A journal record that becomes
// durable meanwhile changes nothing of it, so a result file held on a share
// beside a local journal is named once its write has waited 10 s, and stays
// named while it is held. It names the next file whose work has waited as
// long once that work ends, and goes by itself when none has; it goes with
// the window too. A notice a person closed stays closed while its text holds.
// A journal that refuses its writes answers, with a refusal: its own message
// says so, not this one.
#include "run/results/result_output.h"

#include <QCoreApplication>
#include <QFile>
#include <QMultiHash>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "comm/link_state.h"
#include "core/channels.h"
#include "lang/captions.h"
#include "platform/dialogs.h"
#include "platform/file_sync.h"
#include "platform/kept_file.h"
#include "platform/storage_worker.h"
#include "run/journal/block_journal.h"
#include "run/journal/earlier_files.h"
#include "run/journal/journal_file.h"
#include "run/pc_run_state.h"
#include "run/result_state.h"
#include "run/results/result_judging.h"
#include "run/results/result_output_parts.h"
#include "run/writer_state.h"

namespace resultOutput {

namespace {

// Storage work that has waited this long means storage that does not answer.
constexpr int kStorageWaitMs = 10000;

// Acknowledgements wait for the storage: the journal's own work has waited
// a while (a record's write and sync take milliseconds, a slow stick's up to
// half a second), records wait for the journal's room (which the files'
// syncs give back), or the writers' take-up leaves the blocks to the
// device. A result file that waits alone holds none: the journal keeps its
// lines meanwhile.
constexpr int kJournalWaitMs = 1000;
bool acknowledgementsWait() {
  const QString journal = journalState.path.isEmpty() ? journalPathNow() : journalState.path;
  return plat::storageWaitOn(journal) >= kJournalWaitMs || !journalState.waiting.empty() ||
         (resultTakeUpHook.holdsBlocks && resultTakeUpHook.holdsBlocks());
}

// What waits for the storage, as the notice tells it: records wait for
// their acknowledgement only while a test runs (a channel the device runs,
// a group the PC runs) and the acknowledgements wait; a Start making its
// files waits for them; once the window's close has begun nothing goes on
// but the end; else what waits is the writing.
StorageWait waitingFor() {
  if (programEnd != ProgramEnd::None) return StorageWait::Ending;
  bool starting = false, running = false;
  for (int ch = 0; ch < kChannels; ++ch) {
    running |= TstRnFlg[ch] || PcRun[ch];
    starting |= startPending[ch] != 0;
  }
  if (running && acknowledgementsWait()) return StorageWait::Running;
  return starting ? StorageWait::Starting : StorageWait::Writing;
}

// While storage work is under way, a look every second: when a piece of it
// (a worker's job, by the file it works on, or work reported by
// storageWorkBegun) has waited kStorageWaitMs, its storage does not answer
// (a share gone), whatever else goes on meanwhile: a notice says so, which
// stops nothing (the window takes clicks and its close), naming the file of
// the work that has waited longest and saying what waits for it. It stays
// while that file's work waits, names the next file that has waited as long
// once that work ends, and goes by itself when none has; it goes with the
// window too. Records wait meanwhile only where the journal does; the frames
// are answered as ever.
const QString kStorageNotice = QStringLiteral("storage does not answer");
QString gWaitText;  // the notice's text while it is shown

void lookAtStorage(QTimer* watch) {
  const bool windowGone = programEnd == ProgramEnd::WindowGone;
  const std::optional<plat::StorageWaitSeen> seen = windowGone ? std::nullopt : plat::longestStorageWait();
  if (!seen || seen->waitedMs < kStorageWaitMs) {
    if (windowGone || !plat::storageWaitsUnderWay()) watch->stop();
    if (!gWaitText.isEmpty()) plat::withdrawNotice(kStorageNotice);
    gWaitText.clear();
    return;
  }
  const QString text = StorageWaitMessage(messageLanguage(), seen->path, waitingFor());
  if (text == gWaitText) return;  // a notice a person closed stays closed while it holds
  gWaitText = text;
  plat::showNotice(kStorageNotice, text);
}

// The waits storageWorkBegun reported, by file, oldest first.
QMultiHash<QString, uint64_t> gReported;

}  // namespace

plat::StorageWorker& fileWriter() {
  static plat::StorageWorker* const w = new plat::StorageWorker("dlv-results");  // never freed
  return *w;
}

// Work for the result files' writer, watched: `file` is what it works on
// (a job on several files names each as it comes to it, plat::storageJobOn).
void writerPost(std::function<void()> job, std::function<void()> done, const QString& file) {
  watchStorage();
  // Files kept beside their new ones are said once the writer has nothing
  // more of what was handed with them (tellKeptOnceIdle).
  fileWriter().post(
      std::move(job),
      [done = std::move(done)] {
        if (done) done();
        tellKeptOnceIdle();
      },
      file);
}

// Never freed: a job stuck on storage that does not answer may still reach
// it while the program ends.
WriterFiles& writerFiles() {
  static WriterFiles* const f = new WriterFiles;
  return *f;
}

// Writes all of data, going on after interruptions; what of a failed write
// did reach the file is cut off again, so the file ends on a whole line. 0,
// or the system's error number.
int appendWhole(int fd, const QByteArray& data) {
  const char* p = data.constData();
  size_t left = static_cast<size_t>(data.size()), done = 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      struct stat st {};
      if (done > 0 && ::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(done))
        (void)::ftruncate(fd, st.st_size - static_cast<off_t>(done));
      return error;
    }
    p += n;
    done += static_cast<size_t>(n);
    left -= static_cast<size_t>(n);
  }
  return 0;
}

int keepEarlierFile(const QByteArray& path, const QByteArray& beginning, int from, QByteArray& kept, int* number) {
  kept.clear();
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0) return errno == ENOENT ? 0 : errno;  // nothing there to keep
  if (!S_ISREG(st.st_mode)) return 0;  // no file: its open says why as ever
  // Lines of its own (journal::holdsOwnLines) keep it: not the new file's
  // own beginning, nor nothing but a header. One far longer than a header
  // holds records; a file the program may only write, or cannot read
  // whole, is kept.
  constexpr int64_t kLookBytes = 1 << 20;
  bool own = st.st_size > beginning.size() + kLookBytes;
  if (!own && st.st_size > 0) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      if (errno != EACCES) return errno;
      own = true;
    } else {
      QByteArray have;
      own = !journal::readAt(fd, 0, have, st.st_size) || journal::holdsOwnLines(have, beginning);
      ::close(fd);
    }
  }
  return own ? plat::keepFileBeside(path, kept, from, number) : 0;
}

namespace {

QByteArray folderOfFile(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

}  // namespace

int folderLeftItsPlace(const QByteArray& path, QByteArray* drive) {
  std::map<QByteArray, plat::FolderPlace>& places = writerFiles().places;
  const QByteArray folder = folderOfFile(path);
  const auto it = places.find(folder);
  const std::optional<plat::FolderPlace> now = plat::folderPlaceOf(folder);
  if (it == places.end()) {
    if (!now) return 0;
    if (drive) *drive = now->mountedAt;
    places.emplace(folder, *now);
    return 0;
  }
  if (drive) *drive = it->second.mountedAt;
  if (!now) {
    // Not there: a folder below the drive's place went with its drive when
    // that place shows another mount now; else the call on the file says
    // why.
    if (it->second.mountedAt == folder) return 0;
    const std::optional<plat::FolderPlace> top = plat::folderPlaceOf(it->second.mountedAt);
    return top && !plat::samePlace(it->second, *top) ? plat::kDriveGone : 0;
  }
  // On another mount at the same place: its drive put back.
  if (!plat::samePlace(it->second, *now)) return plat::kDriveGone;
  it->second = *now;
  return 0;
}

int noteFolderPlace(const QByteArray& path, QByteArray* drive) {
  std::map<QByteArray, plat::FolderPlace>& places = writerFiles().places;
  const QByteArray folder = folderOfFile(path);
  const std::optional<plat::FolderPlace> now = plat::folderPlaceOf(folder);
  const auto it = places.find(folder);
  if (!now) {
    if (it != places.end()) places.erase(it);
    return 0;
  }
  if (it != places.end() && plat::mountGone(it->second, *now)) return plat::kDriveGone;
  places[folder] = *now;
  if (drive) *drive = now->mountedAt;
  return 0;
}

void runWrite(WriteJob& job) {
  WriterFiles& w = writerFiles();
  w.sameState(job.generation);
  if (job.retry) w.failed.erase(job.path);
  if (w.failed.count(job.path)) {
    job.failure = Failure::Refused;
    return;
  }
  job.hadFile = w.known.count(job.path) > 0;
  // A file moved or removed since it was opened (its folder renamed, say)
  // is not written behind the path's back: it is opened again by its path.
  if (const auto it = w.opened.find(job.path); it != w.opened.end()) {
    struct stat there {};
    if (::stat(job.path.constData(), &there) != 0 || it->second != std::pair<dev_t, ino_t>(there.st_dev, there.st_ino))
      w.close(job.path);
  }
  // Every write goes to the end, so a line cut back leaves the next right
  // after the last whole one; a path naming a pipe fails at once. Opened
  // for reading too, so the file is judged by its bytes (a file the program
  // may only write is judged by its size).
  auto openFile = [&job, &w](bool create) {
    w.close(job.path);
    // A folder whose drive went (its mount point left as the empty folder
    // on the disk below) is no place for the file: made there, it would
    // take lines under the place the drive comes back to.
    if (const int gone = folderLeftItsPlace(job.path, &job.drive); gone != 0) {
      job.error = gone;
      job.failure = Failure::Open;
      w.failed.insert(job.path);
      return w.open.end();
    }
    const int flags = O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_TRUNC : 0);
    int fd = ::open(job.path.constData(), O_RDWR | flags, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(job.path.constData(), O_WRONLY | flags, 0666);
    struct stat here {};
    if (fd < 0 || !plat::lookAtOpened(fd, job.path.constData(), &here)) {
      job.error = errno;
      if (fd >= 0) ::close(fd);
      job.failure = Failure::Open;
      w.failed.insert(job.path);
      return w.open.end();
    }
    w.opened[job.path] = {here.st_dev, here.st_ino};
    w.known.insert(job.path);
    return w.open.emplace(job.path, fd).first;
  };
  if (!job.pieces.empty() && !job.pieces.front().create) {
    auto it = w.open.find(job.path);
    if ((it == w.open.end() || job.cutTo >= 0) && (it = openFile(false)) == w.open.end()) return;
    // What the file holds past what is known durable in it (its sync
    // failed, or a restart found it so) goes before its lines follow; a
    // file shorter than that is left as it is, for the judging below.
    struct stat st {};
    if (job.cutTo >= 0 && plat::lookAtOpened(it->second, job.path.constData(), &st) && st.st_size > job.cutTo && ::ftruncate(it->second, job.cutTo) != 0) {
      job.error = errno;
      job.failure = plat::saysFileGone(job.error) ? Failure::Judged : Failure::Write;
      w.failed.insert(job.path);
      w.close(job.path);
      return;
    }
    // The file must end as the program wrote it before more goes after it:
    // one put back from a copy, cut short, deleted or written over is
    // mended first, and its pieces wait for that.
    if (!fileEndsAs(it->second, job.expect, true)) {
      job.failure = Failure::Judged;
      w.failed.insert(job.path);
      w.close(job.path);
      return;
    }
  }
  for (auto at = job.pieces.begin(); at != job.pieces.end(); ++at) {
    const WriteJob::Piece& piece = *at;
    // An earlier file at the path that holds lines of its own is kept
    // beside it before the new one takes the path: judged against what the
    // new one begins with (this piece and those after it in the job).
    if (piece.create && job.keepEarlier) {
      w.close(job.path);
      if ((job.error = folderLeftItsPlace(job.path, &job.drive)) != 0) {
        job.failure = Failure::Open;
        w.failed.insert(job.path);
        return;
      }
      QByteArray beginning = piece.bytes;
      for (auto next = at + 1; next != job.pieces.end() && !next->create; ++next) beginning += next->bytes;
      QByteArray kept;
      int number = 0;
      const int error = keepEarlierFile(job.path, beginning, piece.earlierAs, kept, &number);
      if (!kept.isEmpty()) {
        job.kept = kept;
        job.keptAs = number;
        job.keptFor = piece.id;
      }
      if (error != 0) {
        job.error = error;
        job.failure = Failure::Write;
        w.failed.insert(job.path);
        return;
      }
    }
    auto it = w.open.find(job.path);
    if ((piece.create || it == w.open.end()) && (it = openFile(piece.create)) == w.open.end()) return;
    if (const int error = appendWhole(it->second, piece.bytes); error != 0) {
      // A file a share removed at once (deleted, or another renamed over
      // it) says so of its descriptor: it is gone, and mended as a file
      // gone from a local disk is.
      job.failure = plat::saysFileGone(error) ? Failure::Judged : Failure::Write;
      job.error = error;
      w.failed.insert(job.path);
      w.close(job.path);
      return;
    }
    ++job.written;
  }
}

// On the writer's thread: what it holds open of that path is an older file,
// and earlier failures of it tell nothing of the new one.
void forgetWriterFile(const QByteArray& name, uint64_t generation) {
  WriterFiles& w = writerFiles();
  w.sameState(generation);
  w.close(name);
  w.failed.erase(name);
}

void watchStorage() {
  static QPointer<QTimer> watch;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || plat::storageInline() || programEnd == ProgramEnd::WindowGone) return;
  if (!watch) {
    watch = new QTimer(app);
    watch->setInterval(1000);
    QObject::connect(watch, &QTimer::timeout, [] { lookAtStorage(watch); });
  }
  if (!watch->isActive()) watch->start();
}

}  // namespace resultOutput

using namespace resultOutput;

void resultFileWork(std::function<void()> job, std::function<void()> done, const QString& file) {
  writerPost(std::move(job), std::move(done), file);
}

void closeResultFileHandles() {
  const uint64_t generation = resultGeneration;
  writerPost([generation] {
    WriterFiles& w = writerFiles();
    w.sameState(generation);
    // A close gives the file system its last say on what was written (a
    // share's flush): each is watched as the work on its file.
    for (const auto& [path, fd] : w.open) {
      plat::storageJobOn(QFile::decodeName(path));
      ::close(fd);
    }
    w.open.clear();
    w.opened.clear();
  });
}

ResultTakeUpHook resultTakeUpHook;

void watchStorageWork() { watchStorage(); }

void storageWorkBegun(const QString& path) {
  gReported.insert(path, plat::storageWaitBegun(path));
  watchStorage();
}

void storageWorkEnded(const QString& path) {
  // The oldest wait reported for the file ends (QMultiHash keeps the newest
  // first).
  const QList<uint64_t> ids = gReported.values(path);
  if (ids.isEmpty()) return;
  plat::storageWaitEnded(ids.back());
  gReported.remove(path, ids.back());
}

int resultFolderGone(const QString& path, const QString& drive, uint64_t generation) {
  if (path.isEmpty()) return 0;
  WriterFiles& w = writerFiles();
  w.sameState(generation);
  const QByteArray name = QFile::encodeName(path);
  const QByteArray folder = folderOfFile(name);
  // Only a place the folder could lie on: the folder itself or one above it.
  const QByteArray at = QFile::encodeName(drive);
  if (at.startsWith('/') && (at == "/" || folder == at || folder.startsWith(at + '/')))
    w.places.try_emplace(folder, plat::FolderPlace{plat::kPlaceOnly, at});
  return folderLeftItsPlace(name);
}
