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

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "fakes/open_file_dialog.h"
#include "platform/folder_look.h"
#include "support/fixture_files.h"
#include "support/held_filesystem.h"
#include "support/mount_namespace.h"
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

}  // namespace

int main(int argc, char** argv) {
  const QString ownNamespace = enterOwnMountNamespace();  // before any thread
  if (!ownNamespace.isEmpty()) std::fprintf(stderr, "no mount namespace of its own: %s\n", qPrintable(ownNamespace));
  return runWidgetBenchmarks(argc, argv);
}
