// The file dialog's longest wait on the window's thread, shown through the
// program's Qt host and used as a person uses it, on a share that does not
// answer: mounted as an entry of the folder shown (the dialog opened, left
// open a while, cancelled, and the window served a while after it); a
// share's folder that lists at once but holds every read of its files (the
// program files, a kind of file no type table knows by its name); a path on
// a share that does not answer typed into it, then Return. Beside them the
// same dialog on a local folder, the baseline: what the dialog's own work
// and painting take. Each figure is `longest_wait_ms`, the longest a 20 ms
// timer of the window's thread waited between two ticks; a share holds for
// kHeldMs at most (a wait that long is one that lasts while the share does).
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "fakes/open_file_dialog.h"
#include "platform/folder_look.h"
#include "support/fixture_files.h"
#include "support/held_filesystem.h"
#include "support/many_entries.h"
#include "support/mount_namespace.h"
#include "support/thread_times.h"
#include "widget_bench_main.h"

namespace {

constexpr int kHeldMs = 10000;  // how long a share that does not answer holds, at most
constexpr int kOpenMs = 1500;   // how long the dialog stays open
constexpr int kReadDelayMs = 2000;
constexpr int kFiles = 5;

plat::FileDialogRequest programOpen(const QString& folder) {
  plat::FileDialogRequest request;
  request.title = QStringLiteral("Selecting file for loading the testing program of the Object");
  request.filter = QStringLiteral("Programmes (*.prg)|*.prg");
  request.initialDir = folder;
  return request;
}

void writePrograms(const QString& folder) {
  for (int k = 0; k < kFiles; ++k) (void)writeFixture(folder + QStringLiteral("/cell%1.prg").arg(k), "Object\r\n1\r\n");
}

// The dialog of `request` shown, `act` done in it, left open until kOpenMs,
// cancelled; the window served a while after it. The longest wait.
void measure(benchmark::State& state, const plat::FileDialogRequest& request,
             const std::function<void(QDialog&)>& act = {}) {
  for (auto _ : state) {
    fakes::WindowAnswers window;
    QElapsedTimer open;
    (void)fakes::showFileDialog(request, [&](QDialog& dialog) {
      open.start();
      if (act) act(dialog);
      QTest::qWait(std::max<int>(0, kOpenMs - static_cast<int>(open.elapsed())));
      if (dialog.isVisible()) fakes::cancelFileDialog(dialog);
    });
    QTest::qWait(300);
    state.counters["longest_wait_ms"] = static_cast<double>(window.longestMs());
  }
}

void BM_DialogOnALocalFolder(benchmark::State& state) {
  QTemporaryDir dir;
  writePrograms(dir.path());
  measure(state, programOpen(dir.path()));
}
BENCHMARK(BM_DialogOnALocalFolder)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DialogOnAFolderHoldingAHeldShare(benchmark::State& state) {
  HeldFilesystem fs;
  if (!fs.available()) return state.SkipWithError(qPrintable(fs.whyNot()));
  const QString folder = QFileInfo(fs.path()).absolutePath();
  writePrograms(folder);
  fs.holdCalls();
  const ReleaseLater atTheLatest(fs, kHeldMs);
  measure(state, programOpen(folder));
}
BENCHMARK(BM_DialogOnAFolderHoldingAHeldShare)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DialogOnAShareHoldingItsReads(benchmark::State& state) {
  HeldFilesystem fs;
  if (!fs.available()) return state.SkipWithError(qPrintable(fs.whyNot()));
  writePrograms(fs.backing());
  fs.setReadDelay(kReadDelayMs);
  measure(state, programOpen(fs.path()));
}
BENCHMARK(BM_DialogOnAShareHoldingItsReads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DialogTakingAPathOnAHeldShare(benchmark::State& state) {
  HeldFilesystem fs;
  if (!fs.available()) return state.SkipWithError(qPrintable(fs.whyNot()));
  QTemporaryDir local;
  writePrograms(local.path());
  writePrograms(fs.backing());
  fs.holdCalls();
  const ReleaseLater atTheLatest(fs, kHeldMs);
  measure(state, programOpen(local.path()),
          [&](QDialog& dialog) { fakes::typeAndReturn(dialog, fs.file(QStringLiteral("cell0.prg"))); });
}
BENCHMARK(BM_DialogTakingAPathOnAHeldShare)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A folder of kManyFiles files on a local disk: the time from its listing
// asked until every entry's look (its size and date) has answered, made
// where the dialogs' looks are made (a helper process, each look a call
// and an answer on its link); the baseline is the same looks made one
// after another on one thread of the benchmark's own.
constexpr int kManyFiles = 20000;

QString manyFiles(QTemporaryDir& dir) {
  for (int k = 0; k < kManyFiles; ++k) (void)writeFixture(dir.path() + QStringLiteral("/r%1.txt").arg(k), "1\r\n");
  return dir.path();
}

void BM_EveryEntryOfABigFolderLookedAt(benchmark::State& state) {
  QTemporaryDir dir;
  const QString folder = manyFiles(dir);
  for (auto _ : state) {
    const auto listing = plat::listFolder(folder);
    const auto allAnswered = [&] {
      if (!listing->listed()) return false;
      for (const auto& e : listing->entries())
        if (!e.look->answered()) return false;
      return true;
    };
    while (!allAnswered()) QThread::msleep(1);
  }
  state.counters["entries"] = kManyFiles;
}
BENCHMARK(BM_EveryEntryOfABigFolderLookedAt)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EveryEntryOfABigFolderStatedOnOneThread(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string folder = manyFiles(dir).toStdString();
  for (auto _ : state) {
    const plat::LookFound names = plat::lookNow(plat::LookKind::Names, folder);
    for (const plat::ListedName& n : names.names) benchmark::DoNotOptimize(plat::lookNow(plat::LookKind::Facts, folder + '/' + n.name));
  }
  state.counters["entries"] = kManyFiles;
}
BENCHMARK(BM_EveryEntryOfABigFolderStatedOnOneThread)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The dialog on a folder of very many files on a local disk, left open
// until the folder is read whole and its rows have stopped coming for a
// while (or kWholeMs passed), as
// it opens or used meanwhile (Use, below): `first_rows_ms`, from the dialog
// asked for until it shows its first rows (-1: none came); `all_rows_ms`,
// until the last of them came (a folder of more entries than a dialog lists
// shows its first read, then its first by name); `rows`, how many it shows
// then; `longest_wait_ms`, as above, the whole time; `longest_held_ms`, the
// longest the window's thread was held between two ticks of that timer
// (the wait less the time the thread waited for a processor: what the
// dialog's own work took, on a busy machine too); `said_not_answering`,
// whether its line ever said the folder does not answer; `helper_peak_mb`
// the peak memory of the process that makes the looks (the helper),
// `program_peak_mb` the benchmark's own (the rows). The folder is made in
// $DLV_BENCH_DIR (a tmpfs, say), else in the system's temporary folder, of
// names of a few empty files, or with $DLV_BENCH_EMPTY_FILES set of as many
// empty files; it is removed at the end.
constexpr int kQuietAfterRowsMs = 4000;
constexpr int kWholeMs = 90000;

QString benchFolder() {
  const QByteArray under = qgetenv("DLV_BENCH_DIR");
  return (under.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(under)) + QStringLiteral("/dlv-bench-XXXXXX");
}

// A small file of /proc whole ("" when its process is gone).
std::string procFile(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string all;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) all.append(chunk, static_cast<size_t>(n));
  ::close(fd);
  return all;
}

// The peak resident memory (VmHWM) of a process, in MB; 0 when it is gone.
double processPeakMb(pid_t pid) {
  const std::string status = procFile(pid, "status");
  const size_t at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::strtod(status.c_str() + at + 6, nullptr) / 1024.0;
}

// The helpers this process started (children named dlv-look).
std::vector<pid_t> lookHelpers() {
  std::vector<pid_t> out;
  QDir proc(QStringLiteral("/proc"));
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const pid_t pid = static_cast<pid_t>(entry.toInt(&number));
    if (!number) continue;
    const std::string all = procFile(pid, "stat");
    const size_t open = all.find('('), close = all.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    if (std::sscanf(all.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid() &&
        all.substr(open + 1, close - open - 1) == "dlv-look")
      out.push_back(pid);
  }
  return out;
}

// Keeps the highest peak memory of every helper seen while it lives.
class HelperMemory {
 public:
  HelperMemory()
      : thread_([this] {
          while (!done_) {
            for (const pid_t pid : lookHelpers()) peak_ = std::max(peak_.load(), processPeakMb(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~HelperMemory() {
    done_ = true;
    thread_.join();
  }
  double peakMb() const { return peak_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<double> peak_{0};
  std::thread thread_;
};

void resetPeaks() {
  const auto reset = [](pid_t pid) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/clear_refs").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) (void)!::write(fd, "5", 1);
    if (fd >= 0) ::close(fd);
  };
  reset(::getpid());
  for (const pid_t pid : lookHelpers()) reset(pid);
}

// How the dialog on a folder of many files is used while its rows come:
// as it opens (by name); sorted by another column (a click on its header,
// each entry's look moving its row); by name backwards; with a name typed
// that none of the folder's names begins with; or, once all its rows are
// in, sorted by size (a person's click, which orders every row anew:
// `sort_ms`, from the click until the rows stand in the new order;
// `sort_held_ms`, the longest the window's thread was held from the click
// until half a second after that).
enum Use : int64_t { kAsOpened, kBySize, kByType, kByDate, kByNameBackwards, kNameTyped, kSortedWhenIn };

// `count` empty files (an inode each), named as makeManyEntries names them.
bool makeEmptyFiles(const QString& folder, size_t count, const QString& prefix, QString* whyNot) {
  const std::string in = QFile::encodeName(folder).toStdString() + '/' + QFile::encodeName(prefix).toStdString();
  char number[32];
  for (size_t k = 0; k < count; ++k) {
    std::snprintf(number, sizeof number, "%07zu.csv", k);
    const std::string name = in + number;
    const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0 || ::close(fd) != 0) {
      if (whyNot) *whyNot = QStringLiteral("%1: %2").arg(QFile::decodeName(name.c_str()), QString::fromLocal8Bit(std::strerror(errno)));
      return false;
    }
  }
  return true;
}

// Serves the window's event loop for `ms` (a wait that, unlike qWait's
// sleep between two passes, holds nothing of the window's thread).
void serveFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void BM_DialogOnAFolderOfManyFiles(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  const auto use = static_cast<Use>(state.range(1));
  QTemporaryDir dir(benchFolder());
  QString whyNot;
  const bool made = qEnvironmentVariableIsSet("DLV_BENCH_EMPTY_FILES")
                        ? makeEmptyFiles(dir.path(), count, QStringLiteral("cell01_result_file_"), &whyNot)
                        : makeManyEntries(dir.path(), count, QStringLiteral("cell01_result_file_"), &whyNot);
  if (!made) {
    removeEntries(dir.path());
    return state.SkipWithError(qPrintable(whyNot));
  }
  plat::FileDialogRequest request = programOpen(dir.path());
  request.filter = QStringLiteral("Results (*.csv)|*.csv");
  const QString notAnswering = plat::FileDialogWords().notAnswering.arg(dir.path());
  const QString looking = plat::FileDialogWords().looking.arg(dir.path());
  for (auto _ : state) {
    resetPeaks();
    HelperMemory helper;
    fakes::WindowAnswers window;
    const WindowBeat beat(20);
    QElapsedTimer clock;
    clock.start();
    qint64 firstRows = -1, lastRows = -1;
    int shown = 0;
    bool saidNotAnswering = false;
    (void)fakes::showFileDialog(request, [&](QDialog& dialog) {
      auto* view = dialog.findChild<QTableView*>(QStringLiteral("treeView"));
      auto* line = dialog.findChild<QLabel*>(QStringLiteral("statusLabel"));
      switch (use) {
        case kBySize: view->sortByColumn(1, Qt::AscendingOrder); break;
        case kByType: view->sortByColumn(2, Qt::AscendingOrder); break;
        case kByDate: view->sortByColumn(3, Qt::DescendingOrder); break;
        case kByNameBackwards: view->sortByColumn(0, Qt::DescendingOrder); break;
        case kNameTyped: {
          QLineEdit& name = fakes::fileNameField(dialog);
          name.setFocus();
          QTest::keyClicks(&name, QStringLiteral("zz"));
          break;
        }
        case kAsOpened:
        case kSortedWhenIn: break;
      }
      // Until the folder is read whole (the line no longer says it is looked
      // at) and its rows have stopped coming a while.
      while (clock.elapsed() < kWholeMs && ((line && line->text() == looking) || firstRows < 0 ||
                                            clock.elapsed() - (lastRows < 0 ? firstRows : lastRows) < kQuietAfterRowsMs)) {
        serveFor(10);
        saidNotAnswering |= line && line->text() == notAnswering;
        const int now = view->model()->rowCount(view->rootIndex());
        if (now != shown) {
          if (firstRows < 0) firstRows = clock.elapsed();
          lastRows = clock.elapsed();
          shown = now;
        }
      }
      if (use == kSortedWhenIn) {
        // By size, the largest first (the files being alike in size: by
        // name backwards, every row moved), served until the rows stand in
        // that order, then a while more.
        const WindowBeat sorting(20);
        QElapsedTimer sortClock;
        sortClock.start();
        bool inOrder = false;
        const QMetaObject::Connection moved =
            QObject::connect(view->model(), &QAbstractItemModel::layoutChanged, [&] { inOrder = true; });
        view->sortByColumn(1, Qt::DescendingOrder);
        while (!inOrder && sortClock.elapsed() < kWholeMs) serveFor(10);
        state.counters["sort_ms"] = inOrder ? static_cast<double>(sortClock.elapsed()) : -1;
        serveFor(500);
        QObject::disconnect(moved);
        state.counters["sort_held_ms"] = static_cast<double>(sorting.longestHeldMs());
      }
      fakes::cancelFileDialog(dialog);
    });
    QTest::qWait(300);
    state.counters["first_rows_ms"] = static_cast<double>(firstRows);
    state.counters["all_rows_ms"] = static_cast<double>(lastRows);
    state.counters["rows"] = shown;
    state.counters["longest_wait_ms"] = static_cast<double>(window.longestMs());
    state.counters["longest_held_ms"] = static_cast<double>(beat.longestHeldMs());
    state.counters["said_not_answering"] = saidNotAnswering;
    state.counters["helper_peak_mb"] = helper.peakMb();
    state.counters["program_peak_mb"] = processPeakMb(::getpid());
  }
  removeEntries(dir.path());
}
BENCHMARK(BM_DialogOnAFolderOfManyFiles)
    ->ArgNames({"entries", "use"})
    ->Args({200000, kAsOpened})
    ->Args({300000, kAsOpened})
    ->Args({300000, kBySize})
    ->Args({300000, kByType})
    ->Args({300000, kByDate})
    ->Args({300000, kByNameBackwards})
    ->Args({300000, kNameTyped})
    ->Args({300000, kSortedWhenIn})
    ->Args({3000000, kAsOpened})
    ->Args({3000000, kBySize})
    ->Args({3000000, kSortedWhenIn})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const QString ownNamespace = enterOwnMountNamespace();  // before any thread
  if (!ownNamespace.isEmpty()) std::fprintf(stderr, "no mount namespace of its own: %s\n", qPrintable(ownNamespace));
  return runWidgetBenchmarks(argc, argv);
}
