// The driver of a fuzz target in the normal build (no libFuzzer): starts the
// target as libFuzzer would, then feeds it its seed inputs (fuzz/seeds/) one
// after another, each named on standard error before it runs, so a target
// that stops on a seed (a crash, a sanitizer report, a check of the target)
// names it. Files or folders given as arguments (a libFuzzer corpus or the
// input a long run saved) are replayed after the seeds.
//   <target> [file or folder...]
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
// Defined by the targets that start something first.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

void run(const QString& name, const QByteArray& bytes) {
  std::fprintf(stderr, "%s (%lld bytes)\n", qPrintable(name), static_cast<long long>(bytes.size()));
  std::fflush(stderr);
  // A copy of its own, so a read past the input's end is a read past a heap
  // block, as under libFuzzer.
  const QByteArray input(bytes.constData(), bytes.size());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()), static_cast<std::size_t>(input.size()));
}

bool runFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
    return false;
  }
  run(path, f.readAll());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The files named, before a target that starts the program moves into a
  // working folder of its own.
  QStringList files;
  for (int k = 1; k < argc; ++k) {
    const QFileInfo path(QString::fromLocal8Bit(argv[k]));
    if (path.isDir()) {
      const QDir dir(path.absoluteFilePath());
      for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) files << dir.absoluteFilePath(name);
    } else {
      files << path.absoluteFilePath();
    }
  }
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  int count = 0;
  for (const fuzzseeds::Seed& seed : fuzzseeds::seeds()) {
    run(seed.name, seed.bytes);
    ++count;
  }
  for (const QString& file : files) {
    if (!runFile(file)) return 1;
    ++count;
  }
  std::printf("%d inputs replayed\n", count);
  return count > 0 ? 0 : 1;
}
