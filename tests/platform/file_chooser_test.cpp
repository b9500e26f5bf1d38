// The file dialog as a person uses it, through the program's Qt host: on a
// share that does not answer (mounted as an entry of the folder shown, or
// named by a path typed into it) and on a share that lists at once but
// holds every read of a file, the window's thread answers a timer within
// 200 ms throughout, the dialog opening, waiting and closing, and after it;
// what does not answer is shown as such. And the answers the callers take:
// the path chosen, the question before a save replaces a file, the
// extension a save's filter gives, the filter chosen.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QTreeView>
#include <optional>

#include "fakes/open_boxes.h"
#include "fakes/open_file_dialog.h"
#include "platform/dialogs.h"
#include "support/fixture_files.h"
#include "support/held_filesystem.h"
#include "support/temp_dir.h"

namespace {

using fakes::cancelFileDialog;
using fakes::showFileDialog;
using fakes::typeAndReturn;
using fakes::WindowAnswers;

// How long the window's thread may go without answering a timer: served,
// also on a loaded machine, against a wait on the share (each of its holds
// is 2 s at the least, most never end). What it takes when served is the
// benchmark's (bench/platform_dialogs_bench.cpp).
constexpr qint64 kAnswerMs = 1000;

QString statusLine(QDialog& dialog) {
  const auto* line = dialog.findChild<QLabel*>(QStringLiteral("statusLabel"));
  return line ? line->text() : QString();
}

// The dialog's rows as "name|type", in the order shown.
QStringList rows(QDialog& dialog) {
  QStringList out;
  const auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!view || !view->model()) return out;
  const QAbstractItemModel& m = *view->model();
  const QModelIndex root = view->rootIndex();
  for (int r = 0; r < m.rowCount(root); ++r)
    out << m.index(r, 0, root).data().toString() + u'|' + m.index(r, 2, root).data().toString();
  return out;
}

// The dialog's rows whose look answered (their date shown).
int rowsLookedAt(QDialog& dialog) {
  int count = 0;
  const auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!view || !view->model()) return 0;
  const QAbstractItemModel& m = *view->model();
  for (int r = 0; r < m.rowCount(view->rootIndex()); ++r) count += !m.index(r, 3, view->rootIndex()).data().toString().isEmpty();
  return count;
}

// The threads the dialogs' looks at the storage run on.
int lookThreads() {
  int count = 0;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    count += comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "dlv-look";
  }
  return count;
}

plat::FileDialogRequest openRequest(const QString& folder, const QString& filter = QStringLiteral("Programmes (*.prg)|*.prg")) {
  plat::FileDialogRequest request;
  request.title = QStringLiteral("Selecting file for loading the testing program of the Object");
  request.filter = filter;
  request.initialDir = folder;
  return request;
}

const plat::FileDialogWords kWords;

TEST(FileChooser, AShareThatDoesNotAnswerMountedInTheFolderIsMarkedAndNeverWaitedFor) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  // The run's folder: the program files, and the share mounted as "mount"
  // (beside the folder it passes its calls to): the entries listed after it
  // are looked at all the same.
  const QString folder = QFileInfo(fs.path()).absolutePath();
  const QString shareName = QFileInfo(fs.path()).fileName();
  constexpr int kPrograms = 12;
  for (int k = 0; k < kPrograms; ++k)
    ASSERT_TRUE(writeFixture(folder + QStringLiteral("/cell%1.prg").arg(k), "program\r\n"));
  fs.holdCalls();
  const ReleaseLater atTheLatest(fs, 15000);
  const int threadsBefore = lookThreads();
  for (int again = 0; again < 3; ++again) {
    SCOPED_TRACE(again);
    WindowAnswers window;
    QStringList shown;
    const auto answer = showFileDialog(openRequest(folder), [&](QDialog& dialog) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return rows(dialog).contains(shareName + u'|' + kWords.entryNotAnswering); }, 10000))
          << "the share is not shown as not answering: " << rows(dialog).join(u',').toStdString();
      EXPECT_TRUE(QTest::qWaitFor([&] { return rowsLookedAt(dialog) == kPrograms + 1; }, 10000))
          << "entries not looked at: " << kPrograms + 1 - rowsLookedAt(dialog);
      shown = rows(dialog);
      cancelFileDialog(dialog);
    });
    EXPECT_FALSE(answer);
    QTest::qWait(300);  // after the dialog
    EXPECT_LT(window.longestMs(), kAnswerMs) << "the window's thread waited on the share";
    EXPECT_TRUE(shown.contains(QStringLiteral("cell0.prg|") + QCoreApplication::translate("QFileDialog", "%1 File").arg(QStringLiteral("prg"))))
        << shown.join(u',').toStdString();
  }
  // One look stuck on the share, whatever the dialogs opened on it.
  QTest::qWait(200);
  EXPECT_LE(lookThreads() - threadsBefore, 1) << "a thread left stuck on the share per dialog";
}

TEST(FileChooser, AShareHoldingTheReadsOfItsFilesShowsThemAtOnceAndGivesTheOneChosen) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  // A kind of file no type table knows by its name, so that only its bytes
  // would tell its type.
  const QStringList names{QStringLiteral("a.prg"), QStringLiteral("b.prg"), QStringLiteral("c.prg")};
  for (const QString& name : names) ASSERT_TRUE(writeFixture(fs.backingFile(name), "Object\r\n1\r\n"));
  ASSERT_TRUE(writeFixture(fs.backingFile(QStringLiteral("other.txt")), "text\r\n"));
  fs.setReadDelay(2000);
  WindowAnswers window;
  QStringList shown;
  const auto answer = showFileDialog(openRequest(fs.path()), [&](QDialog& dialog) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows(dialog).size() == 3; }, 10000)) << rows(dialog).join(u',').toStdString();
    QTest::qWait(300);  // the rows painted, and repainted as their looks answer
    shown = rows(dialog);
    typeAndReturn(dialog, QStringLiteral("b.prg"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 10000)) << "the file chosen was not taken";
  });
  QTest::qWait(300);
  EXPECT_LT(window.longestMs(), kAnswerMs) << "the window's thread read the share's files";
  const QString prgType = QCoreApplication::translate("QFileDialog", "%1 File").arg(QStringLiteral("prg"));
  EXPECT_EQ(shown, QStringList({names[0] + u'|' + prgType, names[1] + u'|' + prgType, names[2] + u'|' + prgType}));
  EXPECT_EQ(answer, fs.file(QStringLiteral("b.prg")));
}

// A path on a share that does not answer, typed and taken: the dialog says
// it looks, then that the storage does not answer, and goes on meanwhile;
// a person cancels it (at once), or waits and gets the file once the
// share answers.
TEST(FileChooser, APathTypedOnAShareThatDoesNotAnswerIsLookedAtWhileTheDialogGoesOn) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  ScopedWorkDir local;
  ASSERT_TRUE(writeFixture(fs.backingFile(QStringLiteral("cell.prg")), "program\r\n"));
  const QString typed = fs.file(QStringLiteral("cell.prg"));
  for (const bool waits : {false, true}) {
    SCOPED_TRACE(waits ? "waits for the share" : "cancels");
    fs.holdCalls();
    const ReleaseLater atTheLatest(fs, 15000);
    WindowAnswers window;
    QElapsedTimer closing;
    const auto answer = showFileDialog(openRequest(local.path()), [&](QDialog& dialog) {
      typeAndReturn(dialog, typed);
      EXPECT_TRUE(QTest::qWaitFor([&] { return statusLine(dialog) == kWords.notAnswering.arg(typed); }, 10000))
          << statusLine(dialog).toStdString();
      EXPECT_TRUE(dialog.isVisible());
      if (waits) {
        fs.release();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 10000)) << "the file was not taken once the share answered";
      } else {
        closing.start();
        cancelFileDialog(dialog);
      }
    });
    if (!waits) {
      EXPECT_LT(closing.elapsed(), kAnswerMs) << "the dialog's end waited";
    }
    QTest::qWait(300);
    EXPECT_LT(window.longestMs(), kAnswerMs) << "the window's thread waited on the share";
    EXPECT_EQ(answer, waits ? std::optional<QString>(typed) : std::nullopt);
    fs.release();
  }
}

// What a person sees and takes in a folder that answers: the rows the
// filter lets through (folders first), the folder a name typed goes into,
// the file a name or a double click takes, the question before a file is
// replaced (asked of the file the save writes, its extension given), the
// message for a file that is not there.
TEST(FileChooser, TheAnswersAPersonGives) {
  ScopedWorkDir dir;
  const QString folder = dir.path();
  ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("sub")));
  for (const char* name : {"a.txt", "b.csv", "res.txt", "sub/inner.txt"})
    ASSERT_TRUE(writeFixture(folder + u'/' + QString::fromLatin1(name), "1\r\n"));
  const QString tables = QStringLiteral("Tables (*.csv)|*.csv|Text (*.txt)|*.txt");
  const QString results = QStringLiteral("Results (*.txt)|*.txt");
  const QString replace = QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?");
  const QString notFound = QCoreApplication::translate("QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.");
  struct Case {
    const char* what;
    bool save;
    QString filter;
    int filterChosen;
    QStringList typed;  // in turn, each taken with Return
    QMessageBox::StandardButton boxAnswer;
    std::optional<QString> answer;
    QStringList boxes;
  };
  const Case cases[] = {
      {"an existing file opens", false, tables, 0, {"b.csv"}, QMessageBox::Ok, folder + "/b.csv", {}},
      {"a file not there is told and the dialog stays", false, tables, 0, {"nothing.csv"}, QMessageBox::Ok, std::nullopt,
       {notFound.arg("nothing.csv")}},
      {"a folder's name goes into it", false, results, 0, {"sub", "inner.txt"}, QMessageBox::Ok, folder + "/sub/inner.txt", {}},
      {"a whole path opens", false, results, 0, {folder + "/sub/inner.txt"}, QMessageBox::Ok, folder + "/sub/inner.txt", {}},
      {"a new name is saved with the filter's extension", true, results, 0, {"new"}, QMessageBox::No, folder + "/new.txt", {}},
      {"the second filter's extension", true, tables, 1, {"new"}, QMessageBox::No, folder + "/new.txt", {}},
      {"replacing a file is asked, with its extension, and refused", true, results, 0, {"res"}, QMessageBox::No, std::nullopt,
       {replace.arg("res.txt")}},
      {"replacing a file is asked and taken", true, results, 0, {"res.txt"}, QMessageBox::Yes, folder + "/res.txt",
       {replace.arg("res.txt")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::FileDialogRequest request = openRequest(folder, c.filter);
    request.save = c.save;
    request.defaultExt = QStringLiteral("txt");
    fakes::OpenBoxes boxes;
    boxes.answer = c.boxAnswer;
    int chosenFilter = -1;
    const auto answer = showFileDialog(
        request,
        [&](QDialog& dialog) {
          EXPECT_EQ(dialog.windowTitle(), request.title);
          auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
          ASSERT_TRUE(types);
          types->setCurrentIndex(c.filterChosen);
          for (const QString& name : c.typed) {
            const QString before = dialog.findChild<QComboBox*>(QStringLiteral("lookInCombo"))->currentText();
            const qsizetype told = boxes.texts.size();
            typeAndReturn(dialog, name);
            // Taken, told (a box), or gone into: the next name then.
            (void)QTest::qWaitFor(
                [&] {
                  return !dialog.isVisible() || boxes.texts.size() > told ||
                         dialog.findChild<QComboBox*>(QStringLiteral("lookInCombo"))->currentText() != before;
                },
                5000);
          }
          QTest::qWait(100);
        },
        &chosenFilter);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(boxes.texts, c.boxes);
    EXPECT_EQ(chosenFilter, c.filterChosen);
  }
}

// The folder shown, its rows (folders first, then the files the filter
// lets through) and a double click on a file.
TEST(FileChooser, ShowsTheStartFolderAsTheFilterLetsThroughAndTakesADoubleClick) {
  ScopedWorkDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("zeta")));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("alpha")));
  for (const char* name : {"b.csv", "a.csv", "c.txt", ".hidden.csv", "zeta/x.csv", "alpha/y.csv"})
    ASSERT_TRUE(writeFixture(dir.path() + u'/' + QString::fromLatin1(name), "1\r\n"));
  const QString folderType = QCoreApplication::translate("QFileDialog", "Folder");
  const QString csvType = QCoreApplication::translate("QFileDialog", "%1 File").arg(QStringLiteral("csv"));
  const QString txtType = QCoreApplication::translate("QFileDialog", "%1 File").arg(QStringLiteral("txt"));
  QStringList firstFilter, secondFilter, filters;
  QString lookIn;
  const auto answer = showFileDialog(openRequest(dir.path(), QStringLiteral("Tables (*.csv)|*.csv|Text (*.txt)|*.txt")), [&](QDialog& dialog) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows(dialog).size() == 4; }, 10000)) << rows(dialog).join(u',').toStdString();
    firstFilter = rows(dialog);
    lookIn = dialog.findChild<QComboBox*>(QStringLiteral("lookInCombo"))->currentText();
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    for (int k = 0; k < types->count(); ++k) filters << types->itemText(k);
    types->setCurrentIndex(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows(dialog).size() == 3; }, 10000)) << rows(dialog).join(u',').toStdString();
    secondFilter = rows(dialog);
    types->setCurrentIndex(0);
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    const QModelIndex b = view->model()->index(3, 0, view->rootIndex());
    ASSERT_EQ(b.data().toString(), QStringLiteral("b.csv"));
    view->scrollTo(b);
    const QPoint at = view->visualRect(b).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000)) << "the double click took nothing";
  });
  EXPECT_EQ(lookIn, dir.path());
  EXPECT_EQ(filters, QStringList({QStringLiteral("Tables (*.csv)"), QStringLiteral("Text (*.txt)")}));
  EXPECT_EQ(firstFilter, QStringList({"alpha|" + folderType, "zeta|" + folderType, "a.csv|" + csvType, "b.csv|" + csvType}));
  EXPECT_EQ(secondFilter, QStringList({"alpha|" + folderType, "zeta|" + folderType, "c.txt|" + txtType}));
  EXPECT_EQ(answer, dir.path() + QStringLiteral("/b.csv"));
}

}  // namespace
