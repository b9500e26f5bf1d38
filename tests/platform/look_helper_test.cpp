// The helper process the file dialogs' looks are made in, when it answers
// nothing any more: killed while a look of it waits on a share that never
// answers (whose calls no kill interrupts: the system keeps the killed
// helper, its link open), or stopped. The next dialog opens at once where
// it was asked to and takes a local file; the looks the helper had not
// answered are asked again of a new one (a listing from where it was). A
// helper that cannot be had at all is said once, and the looks are made
// all the same.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QTreeView>
#include <cstring>

#include "fakes/open_boxes.h"
#include "fakes/open_file_dialog.h"
#include "platform/folder_look.h"
#include "platform/look_helper.h"
#include "support/fixture_files.h"
#include "support/held_filesystem.h"
#include "support/many_entries.h"
#include "support/storage_off_thread.h"
#include "support/temp_dir.h"
#include "support/thread_times.h"

namespace {

using fakes::showFileDialog;
using fakes::typeAndReturn;

// How long the window's thread may be held by the program (its time less
// what it waited for a processor): served, also on a loaded machine.
constexpr qint64 kHeldBoundMs = 1000;
// How long a dialog may take to open after its helper stopped answering:
// a new helper is had within about a second; a dialog that waits for the
// old one takes ten times its folder's bound (5 s) and opens elsewhere.
constexpr qint64 kOpensMs = 4000;

plat::FileDialogRequest openRequest(const QString& folder) {
  plat::FileDialogRequest request;
  request.title = QStringLiteral("Selecting the table");
  request.filter = QStringLiteral("Tables (*.csv)|*.csv");
  request.initialDir = folder;
  return request;
}

int rowCount(QDialog& dialog) {
  const auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  return view && view->model() ? view->model()->rowCount(view->rootIndex()) : 0;
}

QString statusLine(QDialog& dialog) {
  const auto* line = dialog.findChild<QLabel*>(QStringLiteral("statusLabel"));
  return line ? line->text() : QString();
}

// A helper up, its process.
pid_t helperUp(const QString& folder) {
  const auto look = plat::lookAtPath(folder);
  EXPECT_TRUE(QTest::qWaitFor([&] { return look->answered(); }, 10000)) << "no look answered";
  return plat::lookHelperNow();
}

TEST(LookHelper, AHelperKilledOrStoppedWhileItsLookWaitsOnAShareIsLeftForANewOne) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  fs.setKilledCallersHeld(true);
  ASSERT_TRUE(writeFixture(fs.backingFile(QStringLiteral("far.csv")), "1\r\n"));
  struct Case {
    const char* what;
    int signal;
  };
  for (const Case& c : {Case{"killed", SIGKILL}, Case{"stopped", SIGSTOP}}) {
    SCOPED_TRACE(c.what);
    ScopedWorkDir local;
    const QString table = local.file(QStringLiteral("tab.csv"));
    ASSERT_TRUE(writeFixture(table, "1\r\n"));
    const pid_t helper = helperUp(local.path());
    ASSERT_GT(helper, 0);
    fs.holdCalls();
    const ReleaseLater atTheLatest(fs, 60000);
    const auto waiting = plat::lookAtPath(fs.file(QStringLiteral("far.csv")));
    ASSERT_TRUE(fs.waitForHeld(1, std::chrono::seconds(10))) << "the look never reached the share";
    ASSERT_EQ(::kill(helper, c.signal), 0);
    // The old helper is left as it is; at the end it may go.
    const auto gone = qScopeGuard([&] {
      fs.release();
      ::kill(helper, SIGKILL);
    });

    // The next dialog, as the program opens one: its folder looked at
    // first (by the helper, as in the program), then the dialog there.
    const StorageOffThread offThread;
    QElapsedTimer opening;
    opening.start();
    bool answered = false;
    EXPECT_EQ(plat::folderThatAnswers({local.path(), QDir::homePath(), QDir::rootPath()}, 500, &answered), 0);
    EXPECT_TRUE(answered) << "the local folder was called not answering";
    EXPECT_LT(opening.elapsed(), kOpensMs);
    EXPECT_NE(plat::lookHelperNow(), helper);
    const WindowBeat window(20);
    bool saidNotAnswering = false;
    const auto answer = showFileDialog(openRequest(local.path()), [&](QDialog& dialog) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return rowCount(dialog) == 1; }, 10000)) << "the folder's rows never came";
      saidNotAnswering |= statusLine(dialog) == plat::FileDialogWords().notAnswering.arg(local.path());
      typeAndReturn(dialog, QStringLiteral("tab.csv"));
      EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 10000)) << "the local file was not taken";
    });
    EXPECT_EQ(answer, table);
    EXPECT_FALSE(saidNotAnswering);
    EXPECT_LT(window.longestHeldMs(), kHeldBoundMs);

    // The look that waited on the share was asked again: it answers once
    // the share does.
    EXPECT_FALSE(waiting->answered());
    fs.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return waiting->answered(); }, 10000)) << "the look of the helper left was never answered";
    EXPECT_EQ(waiting->facts().kind, plat::PathFacts::File);
  }
}

// A listing under way when its helper stops: the next helper goes on from
// where it was, each entry once.
TEST(LookHelper, AListingUnderWayGoesOnWithTheNextHelperEachEntryOnce) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  constexpr size_t kEntries = 20000;
  QString whyNot;
  ASSERT_TRUE(makeManyEntries(fs.backing(), kEntries, QStringLiteral("cell_"), &whyNot)) << whyNot.toStdString();
  const auto removed = qScopeGuard([&] { removeEntries(fs.backing()); });
  ScopedWorkDir local;
  const pid_t helper = helperUp(local.path());
  ASSERT_GT(helper, 0);
  // A listing that takes a while: each read of the folder waits first.
  fs.setCallDelay(5);
  const auto listing = plat::listFolder(fs.path());
  ASSERT_TRUE(QTest::qWaitFor([&] { return listing->count() > 0; }, 10000)) << "no part of the listing came";
  ASSERT_EQ(::kill(helper, SIGSTOP), 0);
  const auto gone = qScopeGuard([&] { ::kill(helper, SIGKILL); });
  const size_t before = listing->count();
  EXPECT_TRUE(QTest::qWaitFor([&] { return listing->listed(); }, 60000)) << "the listing stopped at " << listing->count();
  EXPECT_LT(before, kEntries) << "the listing was whole before the helper stopped";
  EXPECT_NE(plat::lookHelperNow(), helper);
  QSet<QString> names;
  for (const auto& e : listing->entries()) names.insert(e.name);
  EXPECT_EQ(listing->count(), kEntries);
  EXPECT_EQ(static_cast<size_t>(names.size()), kEntries);
  EXPECT_EQ(listing->error(), 0);
  fs.setCallDelay(0);
}

// No helper can be started: the dialogs work all the same (the looks made
// by the program itself), and the person is told once.
TEST(LookHelper, AHelperThatCannotBeHadIsSaidOnce) {
  ScopedWorkDir dir;
  const QString table = dir.file(QStringLiteral("tab.csv"));
  ASSERT_TRUE(writeFixture(table, "1\r\n"));
  const QString missing = dir.file(QStringLiteral("no-helper"));
  plat::setLookHelperProgram(missing);
  const auto usual = qScopeGuard([] { plat::setLookHelperProgram(QString()); });
  fakes::OpenBoxes boxes;
  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again);
    const auto answer = showFileDialog(openRequest(dir.path()), [&](QDialog& dialog) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return rowCount(dialog) == 1; }, 10000)) << "the folder's rows never came";
      (void)QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, 2000);
      typeAndReturn(dialog, QStringLiteral("tab.csv"));
      EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 10000)) << "the file was not taken";
    });
    EXPECT_EQ(answer, table);
  }
  EXPECT_EQ(boxes.texts, QStringList{plat::FileDialogWords().noHelper.arg(missing, QString::fromLocal8Bit(std::strerror(ENOENT)))});
  EXPECT_EQ(plat::lookHelperNow(), 0);
}

}  // namespace
