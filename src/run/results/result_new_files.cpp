// A Start's new files: made on the result files' writer after every write
// handed before and after the lines an ended run still owes them, each
// created and written whole; one that cannot be made has the files the
// work brought into being removed again, so a refused Start leaves none.
#include "run/results/result_output.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/cp1251.h"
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

void createResultFiles(std::vector<NewResultFile> files, std::function<void(size_t made, int error)> done,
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
  // ends the files here, untried.
  size_t tried = 0;
  while (tried < files.size() && validChannel(files[tried].ch) && !files[tried].path.isEmpty() &&
         !linesOnTheirWay(files[tried].path))
    ++tried;
  auto made = std::make_shared<size_t>(0);
  auto error = std::make_shared<int>(0);
  std::vector<std::pair<QString, QStringList>> work;
  for (size_t k = 0; k < tried; ++k) work.emplace_back(files[k].path, files[k].lines);
  const bool whole = tried == files.size();
  // The untried file's own failure.
  int untried = 0;
  if (!whole)
    if (const ResultFileState* f = fileOf(files[tried].path)) untried = f->error;
  const uint64_t generation = resultGeneration;
  // Of the files made, those the work took away again, and where each
  // one's drive is mounted.
  auto removed = std::make_shared<std::vector<bool>>();
  auto drives = std::make_shared<std::vector<QByteArray>>(work.size());
  writerPost(
      [work = std::move(work), made, error, removed, drives, generation, whole] {
        // A start that cannot make all its files leaves none behind that it
        // brought into being (a file of an earlier test at a name stays,
        // as its make left it).
        std::vector<bool> anew;
        for (size_t k = 0; k < work.size(); ++k) {
          const auto& [path, lines] = work[k];
          plat::storageJobOn(path);
          const QByteArray name = QFile::encodeName(path);
          forgetWriterFile(name, generation);
          // The run's files lie on the drive they are made on; none is
          // made under the place of a drive that went.
          if ((*error = noteFolderPlace(name, &(*drives)[k])) != 0) break;
          struct stat st {};
          anew.push_back(::lstat(name.constData(), &st) != 0);
          if ((*error = makeResultFile(name, lines)) != 0) break;
          ++*made;
        }
        removed->assign(anew.size(), false);
        if (*error == 0 && whole) return;
        for (size_t k = 0; k < anew.size(); ++k)
          if (anew[k]) (*removed)[k] = ::unlink(QFile::encodeName(work[k].first).constData()) == 0;
      },
      [files = std::move(files), made, error, removed, drives, untried, generation, done = std::move(done)] {
        if (generation == resultGeneration)
          for (size_t k = 0; k < *made; ++k)
            if (!(*removed)[k])
              takeMadeFile(files[k].ch, files[k].kind == ResultFile::Clk, files[k].path, files[k].lines, (*drives)[k]);
        if (done) done(*made, *error != 0 ? *error : untried);
      });
}
