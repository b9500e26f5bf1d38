// Test main shared by every test program: widgets need a QApplication, and the
// offscreen platform keeps the run headless. Its screen is 1920 x 1080, the
// screen the window was laid out for (the platform's own is 800 x 800,
// smaller than the window's minimum size).
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/storage_worker.h"
#include "support/fixture_files.h"
#include "support/mount_namespace.h"
#include "support/network_namespace.h"

namespace {

// A configuration file of the offscreen platform naming its one screen;
// removed once the application has read it. Null, with the reason in `why`,
// when it could not be written whole: Qt stops at a file cut short
// ("Platform config file parse error") without naming the cause, such as a
// full disk under the temporary folder.
std::unique_ptr<QTemporaryFile> offscreenScreen(QString& why) {
  auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/dlv-screen-XXXXXX.json"));
  if (!file->open()) {
    why = QStringLiteral("cannot make it in %1: %2").arg(QDir::tempPath(), file->errorString());
    return nullptr;
  }
  file->close();
  why = writeWhole(file->fileName(), R"({"screens": [{"name": "design", "x": 0, "y": 0, "width": 1920, "height": 1080,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  if (!why.isEmpty()) return nullptr;
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, so every thread of the program sees what its
  // tests mount; where the system does not allow it (no root's rights) the
  // fixtures that mount say why and their tests skip.
  (void)enterOwnMountNamespace();
  // Also before any thread: the link tests' fixed loopback addresses are
  // this run's own, so several runs of one test program at once never meet
  // on them; the program a test starts as a child shares them. Where the
  // system does not allow it the tests run on the machine's loopback.
  (void)enterOwnNetworkNamespace();
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::unique_ptr<QTemporaryFile> screen;
  if (QByteArray(std::getenv("QT_QPA_PLATFORM")) == "offscreen") {
    QString why;
    screen = offscreenScreen(why);
    if (!screen) {
      std::fprintf(stderr, "The offscreen platform's screen file: %s\n", why.toLocal8Bit().constData());
      return 1;
    }
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen->fileName().toLocal8Bit()).constData(), 1);
  }
  QApplication app(argc, argv);  // also applies the user's locale to the C library
  if (screen) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);  // for programs a test starts
    screen.reset();
  }
  // The result files' and the journal's work runs on the calling thread, so
  // a test reads what the writers did as soon as they return; the tests of
  // the work off the window's thread turn it off (StorageOffThread in
  // support/commits_ended.h).
  plat::setStorageInline(true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
