// A Start's new files: made on the result files' writer after every write
// handed before and after the lines an ended run still owes them, each
// created and written whole; one that cannot be made has the files the
// work brought into being removed again, so a refused Start leaves none,
// and the files after it looked at (never made), so the refusal names each
// file that cannot be made with its own cause. A file of an earlier test at
// a name (the person was warned its data goes) is not emptied before the
// start goes out: it is kept beside its name (plat::keepFileBeside) while
// the new one is made, put back over it when the start is refused or
// dropped, and removed only once the start's request goes out
// (startedFilesGoOut); a power cut meanwhile leaves it under its kept name.
// A Start dropped once its files are made (a Stop while its request waits
// for the journal's room) has them forgotten and those it brought into
// being removed the same way (dropStartedFiles): which those are, and where
// an earlier file is kept, is kept here from their make.
#include "run/results/result_output.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/cp1251.h"
#include "platform/file_sync.h"
#include "platform/kept_file.h"
#include "platform/storage_worker.h"
#include "run/result_state.h"
#include "run/results/lines_wait.h"
#include "run/results/result_output_parts.h"

namespace resultOutput {

namespace {

// Makes the file anew with the lines, written whole (any thread): 0, or
// the system's error number when it could not be, and then nothing of it
// is kept.
int makeResultFile(const QByteArray& name, const QStringList& lines) {
  const int fd =
      ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = 0;
  for (const QString& line : lines) {
    QByteArray bytes = plat::toCp1251(line);
    bytes += "\r\n";
    if ((error = appendWhole(fd, bytes)) != 0) break;
  }
  ::close(fd);
  if (error != 0) (void)::truncate(name.constData(), 0);
  return error;
}

// Why the file at `name` could not be made, looked at without making it
// (any thread): its folder's drive gone from its place, or the file neither
// creatable nor open for writing (a new one is created and removed again,
// an existing one is left as it is); a file on the drive of an earlier file
// of the same work that found no room (or failed at a write) takes that
// file's cause. 0: nothing found against it.
int newFileFailure(const QByteArray& name, dev_t fullDrive, int fullError) {
  if (const int gone = noteFolderPlace(name); gone != 0) return gone;
  struct stat st {};
  const bool existed = ::lstat(name.constData(), &st) == 0;
  const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (existed ? O_APPEND : O_CREAT | O_EXCL);
  const int fd = ::open(name.constData(), flags, 0666);
  if (fd < 0) return errno;
  struct stat made {};
  const bool known = plat::lookAtOpened(fd, name.constData(), &made);
  ::close(fd);
  if (!existed) (void)::unlink(name.constData());
  return fullError != 0 && known && made.st_dev == fullDrive ? fullError : 0;
}

// Whether a failed make says the drive itself has no room or fails, so
// every file of the work on that drive is refused by the same cause.
bool driveWide(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO; }

// The files the last Start's work made and kept (by path): the state's
// generation they were made in, whether the work brought them into being
// (a dropped start removes them again), and where the earlier file at the
// name is kept meanwhile (a dropped start puts it back; empty: none).
struct MadeFile {
  uint64_t generation = 0;
  bool anew = false;
  QString earlier;
};
QHash<QString, MadeFile> gMadeAnew;

// Puts the earlier file kept at `kept` back at `name` (over the file the
// start made there, which holds nothing else), the folder synced (any
// thread): the file is as it was before the Start.
void putEarlierBack(const QByteArray& kept, const QByteArray& name) {
  if (::rename(kept.constData(), name.constData()) == 0) (void)plat::SyncTarget::ofFolderOf(QFile::decodeName(name)).sync();
}

// A file made anew with the lines: what it held before is gone, and so are
// its pieces; the lines go on as written ones.
void takeMadeFile(int ch, bool clk, const QString& path, const QStringList& lines, const QByteArray& drive) {
  ResultFileState& f = fileFor(ch, clk, path);
  knowDrive(path, f, drive);
  f.endUnknown = false;
  f.failing = f.syncFailed = false;
  f.cutTo = -1;
  f.error = 0;
  linesWaitForgotten(f);
  f.heldSince = f.carriedOut = f.carriedIn = 0;
  f.pieces.clear();
  f.written = 0;
  f.keepEarlier = false;
  ++f.epoch;
  bool first = true;
  for (const QString& line : lines) {
    addPiece(ch, clk, path, line, first, true);
    first = false;
  }
}

}  // namespace

}  // namespace resultOutput

using namespace resultOutput;

void createResultFiles(std::vector<NewResultFile> files, std::function<void(const std::vector<int>& errors)> done,
                       std::function<bool()> wanted) {
  // Dropped meanwhile (a Stop while the files waited): no file is touched.
  if (wanted && !wanted()) return;
  // A run that has just ended may still owe one of these files its last
  // lines (their record not yet durable, or their write under way): the
  // files are made once those lines are in, never under them.
  for (const NewResultFile& f : files)
    if (validChannel(f.ch) && !f.path.isEmpty() && !linesEndedTheirWay(f.path)) {
      const QString path = f.path;
      filesAwaited.push_back({path, resultGeneration,
                              [files = std::move(files), done = std::move(done), wanted = std::move(wanted)]() mutable {
                                createResultFiles(std::move(files), std::move(done), std::move(wanted));
                              }});
      return;
    }
  // A file whose lines are held after a failed write, or of no channel,
  // is refused untried (by its own failure), and the files after it are
  // only looked at.
  size_t tried = 0;
  while (tried < files.size() && validChannel(files[tried].ch) && !files[tried].path.isEmpty() &&
         !linesOnTheirWay(files[tried].path))
    ++tried;
  auto errors = std::make_shared<std::vector<int>>(files.size(), 0);
  if (tried < files.size()) {
    const ResultFileState* f = files[tried].path.isEmpty() ? nullptr : fileOf(files[tried].path);
    (*errors)[tried] = f && f->error != 0 ? f->error : files[tried].path.isEmpty() ? ENOENT : EIO;
  }
  std::vector<std::pair<QString, QStringList>> work;
  for (const NewResultFile& f : files) work.emplace_back(f.path, f.lines);
  const uint64_t generation = resultGeneration;
  // Of the files, those the work made and kept, those it brought into
  // being, and where each one's drive is mounted.
  auto made = std::make_shared<std::vector<bool>>(work.size(), false);
  auto anew = std::make_shared<std::vector<bool>>(work.size(), false);
  auto earlier = std::make_shared<std::vector<QByteArray>>(work.size());
  auto drives = std::make_shared<std::vector<QByteArray>>(work.size());
  writerPost(
      [work = std::move(work), errors, made, anew, earlier, drives, generation, tried] {
        // A start that cannot make all its files leaves none behind that it
        // brought into being (a file of an earlier test at a name stays,
        // as its make left it).
        bool failed = false;
        dev_t fullDrive = 0;
        int fullError = 0;
        for (size_t k = 0; k < work.size(); ++k) {
          const auto& [path, lines] = work[k];
          if (k == tried) {
            failed = true;
            continue;
          }
          if (path.isEmpty()) continue;
          plat::storageJobOn(path);
          const QByteArray name = QFile::encodeName(path);
          if (failed) {
            (*errors)[k] = newFileFailure(name, fullDrive, fullError);
            continue;
          }
          forgetWriterFile(name, generation);
          // The run's files lie on the drive they are made on; none is
          // made under the place of a drive that went.
          int& error = (*errors)[k];
          if ((error = noteFolderPlace(name, &(*drives)[k])) != 0) {
            failed = true;
            continue;
          }
          struct stat st {};
          (*anew)[k] = ::lstat(name.constData(), &st) != 0;
          // A file that holds something (an earlier test's) stays whole
          // beside its name until the start goes out.
          if (!(*anew)[k] && S_ISREG(st.st_mode) && st.st_size > 0) {
            error = plat::keepFileBeside(name, (*earlier)[k]);
            if (error != 0 && (*earlier)[k].isEmpty()) {
              failed = true;
              continue;
            }
          }
          if ((error = makeResultFile(name, lines)) != 0) {
            failed = true;
            const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
            if (driveWide(error) && ::stat(folder.constData(), &st) == 0) {
              fullDrive = st.st_dev;
              fullError = error;
            }
            continue;
          }
          writerFiles().known.insert(name);
          (*made)[k] = true;
        }
        if (!failed) return;
        for (size_t k = 0; k < work.size(); ++k) {
          const QByteArray name = QFile::encodeName(work[k].first);
          if (!(*earlier)[k].isEmpty()) {
            putEarlierBack((*earlier)[k], name);
            (*earlier)[k].clear();
            (*made)[k] = false;
          } else if ((*anew)[k] && ::unlink(name.constData()) == 0) {
            (*made)[k] = false;
          }
        }
      },
      [files = std::move(files), errors, made, anew, earlier, drives, generation, done = std::move(done)] {
        if (generation == resultGeneration)
          for (size_t k = 0; k < files.size(); ++k) {
            if (!(*made)[k]) continue;
            takeMadeFile(files[k].ch, files[k].kind == ResultFile::Clk, files[k].path, files[k].lines, (*drives)[k]);
            if ((*anew)[k] || !(*earlier)[k].isEmpty())
              gMadeAnew.insert(files[k].path, {generation, (*anew)[k], QFile::decodeName((*earlier)[k])});
            else
              gMadeAnew.remove(files[k].path);
          }
        if (done) done(*errors);
      });
}

void dropStartedFiles(const QStringList& paths) {
  // Each file, as the Start's work made it.
  std::vector<std::pair<QString, MadeFile>> dropped;
  for (const QString& path : paths) {
    if (path.isEmpty()) continue;
    if (ResultFileState* f = fileOf(path)) {
      linesWaitForgotten(*f);
      for (const ResultPiece& p : f->pieces)
        if (p.record == 0 && gUnrecorded > 0) --gUnrecorded;
      resultFiles.remove(path);
    }
    const auto it = gMadeAnew.constFind(path);
    dropped.emplace_back(path, it != gMadeAnew.cend() && it->generation == resultGeneration ? *it : MadeFile{});
    gMadeAnew.remove(path);
  }
  // The journal no longer waits for their lines to be synced.
  tellJournal();
  writerPost([dropped, generation = resultGeneration] {
    for (const auto& [path, made] : dropped) {
      plat::storageJobOn(path);
      const QByteArray name = QFile::encodeName(path);
      forgetWriterFile(name, generation);
      if (!made.earlier.isEmpty())
        putEarlierBack(QFile::encodeName(made.earlier), name);
      else if (made.anew)
        (void)::unlink(name.constData());
    }
  });
}

void startedFilesGoOut(const QStringList& paths) {
  QStringList earlier;
  for (const QString& path : paths) {
    const auto it = gMadeAnew.constFind(path);
    if (it == gMadeAnew.cend()) continue;
    if (it->generation == resultGeneration && !it->earlier.isEmpty()) earlier << it->earlier;
    gMadeAnew.erase(it);
  }
  if (earlier.isEmpty()) return;
  // The person was warned: the earlier files' data goes now.
  writerPost([earlier] {
    for (const QString& kept : earlier) {
      plat::storageJobOn(kept);
      (void)::unlink(QFile::encodeName(kept).constData());
    }
  });
}
