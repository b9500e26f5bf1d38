#pragma once
// What the fuzz targets of the file readers share: the program's main window,
// started as the program starts (offscreen, in a temporary working folder,
// no settings file), a dialog host that answers every box at once (OK, Yes)
// and every file dialog with the path the target sets, and the seed files.
//
// Seeds: with DLV_FUZZ_SEEDS=<folder> in the environment, a target writes the
// files its reader takes, made by the program's own line writers (the ones
// the tests build their fixtures with), into that folder and exits; the fuzz
// script does this once for an empty corpus. The replay of the normal build
// takes the same files (writtenSeeds) as its valid inputs.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/main_form_build.h"
#include "form/main_form.h"
#include "platform/dialogs.h"
#include "platform/text_file.h"
#include "seeds.h"
#include "platform/storage_worker.h"

namespace fuzzsupport {

class AnswerAll : public plat::DialogHost {
 public:
  QString fileAnswer;
  plat::MsgResult message(const QString&, const QString&, plat::MsgButtons buttons, plat::MsgIcon) override {
    return buttons == plat::MsgButtons::YesNo ? plat::MsgResult::Yes : plat::MsgResult::Ok;
  }
  std::optional<QString> fileDialog(const plat::FileDialogRequest&) override {
    if (fileAnswer.isEmpty()) return std::nullopt;
    return fileAnswer;
  }
  std::optional<plat::Colour> colourDialog(plat::Colour) override { return std::nullopt; }
};

inline AnswerAll& host() {
  static AnswerAll h;
  return h;
}

// The folder the program runs in (its working directory).
inline QString& workDir() {
  static QString d;
  return d;
}

inline QString file(const QString& name) { return workDir() + QLatin1Char('/') + name; }

// Starts the program's window once. The application and the window live
// until the process ends and are never destroyed: libFuzzer ends the process
// with exit(), when Qt's own globals may already be gone.
inline void startProgram() {
  static TMF* form = nullptr;
  if (form) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  char pattern[] = "/tmp/dlv-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  workDir() = QString::fromLocal8Bit(pattern);
  QDir::setCurrent(workDir());
  static std::string folder = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  plat::setDialogHost(&host());
  // The file work runs in line, so each input's files are written when the
  // call that writes them returns (the readers are what the targets try).
  plat::setStorageInline(true);
  form = createMainForm().release();
}

inline void writeBytes(const QString& path, const uint8_t* data, std::size_t size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
}

// The folder seeds are written into; empty when none are asked for.
inline QString& seedFolder() {
  static QString folder = QString::fromLocal8Bit(qgetenv("DLV_FUZZ_SEEDS"));
  return folder;
}

inline void writeSeed(const QString& name, const QStringList& lines) {
  const QString path = seedFolder() + QLatin1Char('/') + name;
  if (!plat::saveLinesAtomic(path, lines)) std::abort();
}

inline void copySeed(const QString& from, const QString& name) {
  QFile::remove(seedFolder() + QLatin1Char('/') + name);
  if (!QFile::copy(from, seedFolder() + QLatin1Char('/') + name)) std::abort();
}

}  // namespace fuzzsupport

namespace fuzzsupport {

inline void writeSeedBytes(const QString& name, const QByteArray& bytes) {
  QFile f(seedFolder() + QLatin1Char('/') + name);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  f.write(bytes);
}

inline QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace fuzzsupport

namespace fuzzsupport {

// The target's seed writer.
inline void (*&seedWriter())() {
  static void (*writer)() = nullptr;
  return writer;
}

// The body of a target's LLVMFuzzerInitialize: starts the program; when seeds
// are asked for, writes them with `writeSeeds` and ends the process.
inline int startOrWriteSeeds(void (*writeSeeds)()) {
  startProgram();
  seedWriter() = writeSeeds;
  if (!seedFolder().isEmpty()) {
    writeSeeds();
    std::exit(0);
  }
  return 0;
}

// The files the target's seed writer makes (in the started program, which
// goes on with what writing them left), read back in the order of their names.
inline fuzzseeds::Seeds writtenSeeds() {
  seedFolder() = file(QStringLiteral("seeds"));
  if (!QDir().mkpath(seedFolder()) || !seedWriter()) std::abort();
  seedWriter()();
  QDir dir(seedFolder());
  fuzzseeds::Seeds seeds;
  for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) seeds.push_back({name, fileBytes(dir.filePath(name))});
  dir.removeRecursively();
  seedFolder().clear();
  return seeds;
}

}  // namespace fuzzsupport
