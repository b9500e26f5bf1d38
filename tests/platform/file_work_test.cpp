// The files a person opens or saves, worked on off the window's thread
// (postFileWork): the work on one file runs in the order it was handed,
// however its path is written; work on another file never waits behind a
// file whose storage does not answer; the ends come back on the window's
// thread in the order the work ended, each told to the watch before its
// own end runs.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>
#include <chrono>
#include <memory>
#include <mutex>

#include "fakes/loopback_server.h"
#include "platform/storage_worker.h"
#include "support/held_filesystem.h"
#include "support/storage_off_thread.h"
#include "support/temp_dir.h"

namespace {

TEST(FileWork, OneFileInOrderAnotherNeverBehindAFileThatDoesNotAnswer) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  StorageOffThread offThread;
  ScopedWorkDir dir;
  struct Seen {
    std::mutex mutex;
    QStringList run;  // the jobs, as they ran
  };
  auto seen = std::make_shared<Seen>();
  QStringList ends, told;
  plat::setFileWorkWatch({[&](const QString& path) { told << QStringLiteral("begun ") + path; },
                          [&](const QString& path) { told << QStringLiteral("ended ") + path; }});
  const auto guard = qScopeGuard([] { plat::setFileWorkWatch({}); });
  const auto work = [&](const QString& name, const QString& path) {
    plat::postFileWork(
        path,
        [seen, name, path] {
          (void)QFileInfo::exists(path);  // a look at the file, held with its storage
          std::lock_guard lock(seen->mutex);
          seen->run << name;
        },
        [&ends, &told, name, path] {
          EXPECT_EQ(told.last(), QStringLiteral("ended ") + path) << "the watch not told first";
          ends << name;
        });
  };
  const QString held = fs.file(QStringLiteral("a.prg"));

  fs.holdCalls();
  const ReleaseLater atTheLatest(fs, 20000);
  work(QStringLiteral("first"), held);
  ASSERT_TRUE(fs.waitForHeld(1, std::chrono::milliseconds(10000))) << "the work did not look at the held file";
  work(QStringLiteral("same file"), fs.path() + QStringLiteral("/./a.prg"));
  work(QStringLiteral("another file"), dir.file(QStringLiteral("b.prg")));
  EXPECT_TRUE(fakes::waitUntil([&] { return !ends.isEmpty(); }, 10000)) << "the other file waited for the held one";
  EXPECT_EQ(ends, QStringList{QStringLiteral("another file")});
  EXPECT_EQ(plat::fileWorkUnderWay(), 2);
  fs.release();
  ASSERT_TRUE(fakes::waitUntil([&] { return ends.size() == 3; }));
  EXPECT_EQ(ends, (QStringList{QStringLiteral("another file"), QStringLiteral("first"), QStringLiteral("same file")}));
  EXPECT_EQ(seen->run, ends);
  EXPECT_EQ(plat::fileWorkUnderWay(), 0);
  EXPECT_EQ(told.size(), 6);
  EXPECT_EQ(told.filter(QStringLiteral("begun ")).size(), 3);
}

}  // namespace
