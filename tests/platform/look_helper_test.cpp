// The helper process the file dialogs' looks are made in, when it answers
// nothing any more: killed while a look of it waits on a share that never
// answers (whose calls no kill interrupts: the system keeps the killed
// helper, its link open), or stopped. The next dialog opens at once where
// it was asked to and takes a local file; the looks the helper had not
// answered are asked again of a new one (a listing from where it was). A
// helper that cannot be had at all is said in each dialog itself, which
// takes a typed path at once, and the looks are made all the same.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstring>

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
// How long the test leaves a box over a dialog unanswered: far longer than
// a dialog that takes its keys takes a typed path on a loaded machine.
constexpr qint64 kBoxAnsweredMs = 15000;

plat::FileDialogRequest openRequest(const QString& folder) {
  plat::FileDialogRequest request;
  request.title = QStringLiteral("Selecting the table");
  request.filter = QStringLiteral("Tables (*.csv)|*.csv");
  request.initialDir = folder;
  return request;
}

int rowCount(QDialog& dialog) {
  const auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("treeView"));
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
// by the program itself), and each says so in itself, under its rows,
// never in a box over it: a path typed into it, as a person's keys come
// through its window, is taken at once, and the window's thread is held
// by nothing. A box over the dialog (modal, as a message box is) would
// leave those keys to the box, the dialog taking none until it went.
TEST(LookHelper, WithNoHelperTheDialogSaysSoInItselfAndTakesAPathTypedAtOnce) {
  ScopedWorkDir dir;
  const QString table = dir.file(QStringLiteral("tab.csv"));
  ASSERT_TRUE(writeFixture(table, "1\r\n"));
  const QString missing = dir.file(QStringLiteral("no-helper"));
  plat::setLookHelperProgram(missing);
  const auto usual = qScopeGuard([] { plat::setLookHelperProgram(QString()); });
  // The loss is known before the dialog comes: a look tried the helper.
  const auto look = plat::lookAtPath(dir.path());
  ASSERT_TRUE(QTest::qWaitFor([&] { return look->answered(); }, 10000)) << "the look without a helper never answered";
  ASSERT_NE(plat::lookHelperLost().number, 0);
  const QString said = plat::FileDialogWords().noHelper.arg(missing, QString::fromLocal8Bit(std::strerror(ENOENT)));

  // Any box that comes is noted, and answered long after (so that a box
  // that holds the dialog holds the test no longer).
  QStringList boxes;
  QTimer watch;
  QElapsedTimer boxUp;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      if (!boxUp.isValid()) {
        boxUp.start();
        boxes << box->text();
      } else if (boxUp.elapsed() > kBoxAnsweredMs) {
        boxUp.invalidate();
        box->accept();
      }
      return;
    }
  });
  watch.start(10);
  const WindowBeat window(20);
  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again);
    QString line;
    QElapsedTimer asked;
    asked.start();
    const auto answer = showFileDialog(openRequest(dir.path()), [&](QDialog& dialog) {
      const auto* helperLine = dialog.findChild<QLabel*>(QStringLiteral("helperLabel"));
      EXPECT_TRUE(QTest::qWaitFor([&] { return helperLine && helperLine->isVisible(); }, 5000)) << "the dialog does not say it";
      line = helperLine ? helperLine->text() : QString();
      // Typed as a person types: the keys come to the dialog's window.
      fakes::fileNameField(dialog).setFocus();
      QWindow* window = dialog.windowHandle();
      for (const QChar c : table) QTest::keyClick(window, c.toLatin1());
      QTest::keyClick(window, Qt::Key_Return);
      EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 10000)) << "the path typed was not taken";
    });
    EXPECT_EQ(answer, table);
    EXPECT_LT(asked.elapsed(), kBoxAnsweredMs) << "the dialog took the path only once the box over it was answered";
    EXPECT_EQ(line, said);
  }
  EXPECT_EQ(boxes, QStringList()) << "a box came over the dialog";
  EXPECT_LT(window.longestHeldMs(), kHeldBoundMs);
  EXPECT_EQ(plat::lookHelperNow(), 0);
}

}  // namespace
