// The file dialog as a person uses it, through the program's Qt host: on a
// share that does not answer (mounted as an entry of the folder shown, or
// named by a path typed into it) and on a share that lists at once but
// holds every read of a file, the window's thread never waits on the share:
// it answers a timer throughout, the dialog opening, waiting and closing,
// and after it; what does not answer is shown as such; a folder of 200 000
// entries read slowly shows its first rows while it is read, whatever the
// order shown, rows that come while their looks answer stand in the order
// chosen, one too big to list shows its first entries by name and says so.
// And the answers the callers take: the path chosen (a path typed at the
// first Return, a name that is not UTF-8 with its own bytes), a file a save
// replaces without a question, the extension a save's filter gives, the
// filter chosen.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "fakes/open_boxes.h"
#include "fakes/open_file_dialog.h"
#include "platform/dialogs.h"
#include "platform/folder_look.h"
#include "platform/path_text.h"
#include "platform/qt_translation.h"
#include "platform/text_file.h"
#include "support/fixture_files.h"
#include "support/held_filesystem.h"
#include "support/thread_times.h"
#include "support/many_entries.h"
#include "support/temp_dir.h"

namespace {

using fakes::cancelFileDialog;
using fakes::showFileDialog;
using fakes::typeAndReturn;
using fakes::WindowAnswers;

// How long the share holds what it holds (every call, or every read of a
// file) before the test lets it go, and how long the window's thread may go
// without answering a timer before the test counts it as waiting on the
// share: a wait there stops the thread until the share is let go, tens of
// seconds; a loaded machine that does not give the thread the processor
// stops it for a second or two. What it takes when served is the
// benchmark's (bench/platform_dialogs_bench.cpp).
constexpr int kHeldMs = 40000;
constexpr qint64 kStalledMs = 10000;
// How long the window's thread may be held by the program's own work (its
// time less what it waited for a processor) while rows come: taking a
// large folder's rows at once holds it for seconds.
constexpr qint64 kHeldBoundMs = 1000;

// Waits until `done`, for as long as `state` keeps changing: a big folder
// read slowly on a loaded machine is waited for; one whose state stays the
// same for `stalledMs` is not. Whether it is done.
template <typename Done, typename State>
bool waitWhileItMoves(Done done, State state, qint64 stalledMs) {
  QElapsedTimer still;
  still.start();
  auto last = state();
  while (!done()) {
    QTest::qWait(20);
    auto now = state();
    if (now != last) {
      last = std::move(now);
      still.restart();
    } else if (still.elapsed() > stalledMs) {
      return done();
    }
  }
  return true;
}

QString statusLine(QDialog& dialog) {
  const auto* line = dialog.findChild<QLabel*>(QStringLiteral("statusLabel"));
  return line ? line->text() : QString();
}

// The dialog's rows as "name|type", in the order shown.
QStringList rows(QDialog& dialog) {
  QStringList out;
  const auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("treeView"));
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
  const auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("treeView"));
  if (!view || !view->model()) return 0;
  const QAbstractItemModel& m = *view->model();
  for (int r = 0; r < m.rowCount(view->rootIndex()); ++r) count += !m.index(r, 3, view->rootIndex()).data().toString().isEmpty();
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

// The folder the dialog shows (its "Look in").
QString shownFolder(QDialog& dialog) { return dialog.findChild<QComboBox*>(QStringLiteral("lookInCombo"))->currentText(); }

QToolButton& toolButton(QDialog& dialog, const char* name) { return *dialog.findChild<QToolButton*>(QString::fromLatin1(name)); }

QAbstractItemView& entryView(QDialog& dialog) { return *dialog.findChild<QAbstractItemView*>(QStringLiteral("treeView")); }

// The rows ordered by a column, as a click on its header orders them.
void sortRows(QDialog& dialog, int column, Qt::SortOrder order) {
  for (QHeaderView* header : entryView(dialog).findChildren<QHeaderView*>())
    if (header->orientation() == Qt::Horizontal) header->setSortIndicator(column, order);
}

// The dialog's rows' names, in the order shown.
QStringList names(QDialog& dialog) {
  QStringList out;
  for (const QString& row : rows(dialog)) out << row.section(u'|', 0, 0);
  return out;
}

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
  for (int again = 0; again < 3; ++again) {
    SCOPED_TRACE(again);
    const ReleaseLater atTheLatest(fs, kHeldMs);  // a window that waits on it waits until then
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
    EXPECT_LT(window.longestMs(), kStalledMs) << "the window's thread waited on the share";
    EXPECT_TRUE(shown.contains(QStringLiteral("cell0.prg|") + QCoreApplication::translate("QFileDialog", "%1 File").arg(QStringLiteral("prg"))))
        << shown.join(u',').toStdString();
  }
  // One look stuck on the share, whatever the dialogs opened on it.
  QTest::qWait(200);
  EXPECT_LE(fs.heldCalls(), 1) << "a look left stuck on the share per dialog";
}

TEST(FileChooser, AShareHoldingTheReadsOfItsFilesShowsThemAtOnceAndGivesTheOneChosen) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  // A kind of file no type table knows by its name, so that only its bytes
  // would tell its type.
  const QStringList names{QStringLiteral("a.prg"), QStringLiteral("b.prg"), QStringLiteral("c.prg")};
  for (const QString& name : names) ASSERT_TRUE(writeFixture(fs.backingFile(name), "Object\r\n1\r\n"));
  ASSERT_TRUE(writeFixture(fs.backingFile(QStringLiteral("other.txt")), "text\r\n"));
  fs.setReadDelay(kHeldMs);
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
  EXPECT_LT(window.longestMs(), kStalledMs) << "the window's thread read the share's files";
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
    const ReleaseLater atTheLatest(fs, kHeldMs);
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
      EXPECT_LT(closing.elapsed(), kStalledMs) << "the dialog's end waited";
    }
    QTest::qWait(300);
    EXPECT_LT(window.longestMs(), kStalledMs) << "the window's thread waited on the share";
    EXPECT_EQ(answer, waits ? std::optional<QString>(typed) : std::nullopt);
    fs.release();
  }
}

// What a person sees and takes in a folder that answers: the rows the
// filter lets through (folders first), the folder a name typed goes into,
// the file a name or a double click takes, a file a save replaces (no
// question: the file the save writes, its extension given), the message
// for a file that is not there.
TEST(FileChooser, TheAnswersAPersonGives) {
  ScopedWorkDir dir;
  const QString folder = dir.path();
  ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("sub")));
  for (const char* name : {"a.txt", "b.csv", "res.txt", "sub/inner.txt"})
    ASSERT_TRUE(writeFixture(folder + u'/' + QString::fromLatin1(name), "1\r\n"));
  const QString tables = QStringLiteral("Tables (*.csv)|*.csv|Text (*.txt)|*.txt");
  const QString results = QStringLiteral("Results (*.txt)|*.txt");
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
      {"a file there is replaced without a question, with its extension", true, results, 0, {"res"}, QMessageBox::No,
       folder + "/res.txt", {}},
      {"a file named whole is replaced without a question", true, results, 0, {"res.txt"}, QMessageBox::No, folder + "/res.txt", {}},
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
// lets through), End and Home in them, and a double click on a file.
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
  int endRow = -1, homeRow = -1;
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
    auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("treeView"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows(dialog).size() == 4; }, 10000)) << rows(dialog).join(u',').toStdString();
    // End and Home in the rows: the last and the first row.
    view->setFocus();
    view->setCurrentIndex(view->model()->index(1, 0, view->rootIndex()));
    QTest::keyClick(view, Qt::Key_End);
    endRow = view->currentIndex().row();
    QTest::keyClick(view, Qt::Key_Home);
    homeRow = view->currentIndex().row();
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
  EXPECT_EQ(endRow, 3);
  EXPECT_EQ(homeRow, 0);
  EXPECT_EQ(answer, dir.path() + QStringLiteral("/b.csv"));
}

// Going about as in Qt's dialog: Backspace in the rows goes to the parent
// folder, Alt+Left back and Alt+Right forward; Back, Forward and the parent
// folder's button go through the folders shown, a folder gone into (its row
// double-clicked, its name typed) dropping the ones Forward would give;
// "Look in" lists the folder, the ones above it, then every folder shown
// ("Recent Places"), the latest first.
TEST(FileChooser, GoesAboutTheFoldersAsQtsDialogDoes) {
  ScopedWorkDir dir;
  const QString root = dir.path();
  ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("one/two/three")));
  ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("other")));
  const QString one = root + QStringLiteral("/one"), two = one + QStringLiteral("/two"), other = root + QStringLiteral("/other");
  const QString three = two + QStringLiteral("/three");
  struct Step {
    const char* what;
    std::function<void(QDialog&)> act;
    QString folder;  // shown after it
    bool back, forward;
  };
  const auto click = [](const char* button) { return [button](QDialog& d) { QTest::mouseClick(&toolButton(d, button), Qt::LeftButton); }; };
  const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}) {
    return [k, m](QDialog& d) {
      entryView(d).setFocus();
      QTest::keyClick(&entryView(d), k, m);
    };
  };
  // A folder's row double-clicked, once the rows are there.
  const auto doubleClick = [](const QString& name) {
    return [name](QDialog& d) {
      QAbstractItemView& view = entryView(d);
      EXPECT_TRUE(QTest::qWaitFor([&] { return names(d).contains(name); }, 5000)) << names(d).join(u',').toStdString();
      const QModelIndex at = view.model()->index(static_cast<int>(names(d).indexOf(name)), 0, view.rootIndex());
      const QPoint point = view.visualRect(at).center();
      QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
      QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, point);
    };
  };
  const Step steps[] = {
      {"Backspace in the rows", key(Qt::Key_Backspace), one, true, false},
      {"the parent folder's button", click("toParentButton"), root, true, false},
      {"Back", click("backButton"), one, true, true},
      {"Alt+Left in the rows", key(Qt::Key_Left, Qt::AltModifier), two, false, true},
      {"Alt+Right in the rows", key(Qt::Key_Right, Qt::AltModifier), one, true, true},
      {"Forward", click("forwardButton"), root, true, false},
      {"Back twice", [&](QDialog& d) { click("backButton")(d); click("backButton")(d); }, two, false, true},
      {"a folder double-clicked goes in, and Forward has nothing more", doubleClick(QStringLiteral("three")), three, true, false},
      {"Back again", click("backButton"), two, false, true},
      {"a folder typed goes in, and Forward has nothing more", [&](QDialog& d) { typeAndReturn(d, other); }, other, true, false},
  };
  QStringList lookIn;
  (void)showFileDialog(openRequest(two), [&](QDialog& dialog) {
    for (const char* button : {"backButton", "forwardButton", "toParentButton"})
      ASSERT_TRUE(dialog.findChild<QToolButton*>(QString::fromLatin1(button))) << "no " << button;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      step.act(dialog);
      EXPECT_TRUE(QTest::qWaitFor([&] { return shownFolder(dialog) == step.folder; }, 5000)) << shownFolder(dialog).toStdString();
      EXPECT_EQ(toolButton(dialog, "backButton").isEnabled(), step.back);
      EXPECT_EQ(toolButton(dialog, "forwardButton").isEnabled(), step.forward);
    }
    const auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("lookInCombo"));
    for (int k = 0; k < combo->count(); ++k) lookIn << combo->itemText(k);
  });
  QStringList above;
  for (QString up = other; up != QLatin1String("/"); up = QFileInfo(up).path()) above << up;
  above << QStringLiteral("/");
  const QStringList recent{QCoreApplication::translate("QFileDialog", "Recent Places"), other, three, root, one, two};
  EXPECT_EQ(lookIn, above + recent);
}

// Hidden files are hidden at first and shown from the rows' context menu
// ("Show hidden files", in the language chosen), and hidden again from it.
TEST(FileChooser, HiddenFilesAreShownFromTheContextMenuInEitherLanguage) {
  ScopedWorkDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral(".keep")));
  for (const char* name : {"a.csv", ".hidden.csv", ".other.txt"}) ASSERT_TRUE(writeFixture(dir.path() + u'/' + QString::fromLatin1(name), "1\r\n"));
  const auto english = qScopeGuard([] { plat::setQtRussian(false); });
  for (const bool russian : {false, true}) {
    SCOPED_TRACE(russian ? "Russian" : "English");
    if (russian && !plat::setQtRussian(true)) GTEST_SKIP() << "no Russian translation of Qt here";
    const QString item = russian ? QStringLiteral("Показать ск&рытые файлы") : QStringLiteral("Show &hidden files");
    QStringList before, shownHidden, hiddenAgain, menuItems;
    (void)showFileDialog(openRequest(dir.path(), QStringLiteral("Tables (*.csv)|*.csv")), [&](QDialog& dialog) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return rows(dialog).size() == 1; }, 5000)) << rows(dialog).join(u',').toStdString();
      before = names(dialog);
      // The context menu as a right click opens it, its item clicked.
      const auto chooseFromMenu = [&] {
        QTimer::singleShot(0, [&] {
          EXPECT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 5000));
          auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
          if (!menu) return;
          menuItems.clear();
          for (QAction* a : menu->actions()) menuItems << a->text();
          for (QAction* a : menu->actions())
            if (a->text() == item) return QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
          menu->close();
        });
        QAbstractItemView& view = entryView(dialog);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view.viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(view.viewport(), &event);
      };
      chooseFromMenu();
      EXPECT_TRUE(QTest::qWaitFor([&] { return rows(dialog).size() == 3; }, 5000)) << rows(dialog).join(u',').toStdString();
      shownHidden = names(dialog);
      chooseFromMenu();
      EXPECT_TRUE(QTest::qWaitFor([&] { return rows(dialog).size() == 1; }, 5000)) << rows(dialog).join(u',').toStdString();
      hiddenAgain = names(dialog);
    });
    EXPECT_EQ(menuItems, QStringList{item});
    EXPECT_EQ(before, QStringList{"a.csv"});
    EXPECT_EQ(shownHidden, QStringList({".keep", ".hidden.csv", "a.csv"}));
    EXPECT_EQ(hiddenAgain, QStringList{"a.csv"});
  }
}

// A path typed is completed from its own folder's entries (folders, and
// the files the filter lets through), whole or relative to the folder
// shown, once its folder is listed off the window's thread; a name, from
// the folder shown.
TEST(FileChooser, ThePathTypedIsCompletedFromItsOwnFolder) {
  ScopedWorkDir dir;
  const QString root = dir.path();
  for (const char* folder : {"start", "alpha", "alps", "alpha/deep"}) ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(folder)));
  for (const char* file : {"alpha/inner.txt", "alpha/skipped.csv", "beta.txt", "alto.csv", "start/report2.txt", "start/report1.txt",
                           "start/report3.csv"})
    ASSERT_TRUE(writeFixture(root + u'/' + QString::fromLatin1(file), "1\r\n"));
  struct Case {
    QString typed;
    QStringList offered;
  };
  const Case cases[] = {
      {root + QStringLiteral("/al"), {root + QStringLiteral("/alpha"), root + QStringLiteral("/alps")}},
      {root + QStringLiteral("/alpha/"), {root + QStringLiteral("/alpha/deep"), root + QStringLiteral("/alpha/inner.txt")}},
      {QStringLiteral("../alp"), {QStringLiteral("../alpha"), QStringLiteral("../alps")}},
      // A name: from the folder shown.
      {QStringLiteral("rep"), {QStringLiteral("report1.txt"), QStringLiteral("report2.txt")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    QStringList offered;
    (void)showFileDialog(openRequest(root + QStringLiteral("/start"), QStringLiteral("Text (*.txt)|*.txt")), [&](QDialog& dialog) {
      QLineEdit& name = fakes::fileNameField(dialog);
      name.setFocus();
      QTest::keyClicks(&name, c.typed);
      QCompleter* completer = name.completer();
      const auto popupRows = [&] {
        QStringList out;
        if (!completer->popup()->isVisible()) return out;
        const QAbstractItemModel* m = completer->popup()->model();
        for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, completer->completionColumn()).data().toString();
        return out;
      };
      EXPECT_TRUE(QTest::qWaitFor([&] { return popupRows() == c.offered; }, 5000)) << popupRows().join(u',').toStdString();
      offered = popupRows();
      completer->popup()->hide();
    });
    EXPECT_EQ(offered, c.offered);
  }
}

// "Open" and "Save" are enabled only while a name is typed.
TEST(FileChooser, TheButtonTakesOnlyANameTyped) {
  ScopedWorkDir dir;
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "open");
    plat::FileDialogRequest request = openRequest(dir.path());
    request.save = save;
    std::vector<bool> enabled;
    (void)showFileDialog(request, [&](QDialog& dialog) {
      QPushButton* take = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                              ->button(save ? QDialogButtonBox::Save : QDialogButtonBox::Open);
      QLineEdit& name = fakes::fileNameField(dialog);
      enabled.push_back(take->isEnabled());
      QTest::keyClicks(&name, QStringLiteral("cell"));
      enabled.push_back(take->isEnabled());
      name.clear();
      enabled.push_back(take->isEnabled());
      QTest::keyClick(&name, Qt::Key_Return);  // nothing to take: the dialog stays
      enabled.push_back(dialog.isVisible());
    });
    EXPECT_EQ(enabled, std::vector<bool>({false, true, false, true}));
  }
}

// By size or by date, the rows whose looks have not answered (their
// storage does not answer) come after those known, whichever the order.
TEST(FileChooser, RowsNotLookedAtYetSortAfterThoseKnown) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  ScopedWorkDir dir;
  ASSERT_TRUE(writeFixture(dir.path() + QStringLiteral("/small.txt"), "1"));
  ASSERT_TRUE(writeFixture(dir.path() + QStringLiteral("/large.txt"), QByteArray(5000, 'x')));
  // The small file the older one.
  QFile small(dir.path() + QStringLiteral("/small.txt"));
  ASSERT_TRUE(small.open(QIODevice::ReadWrite));
  ASSERT_TRUE(small.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
  small.close();
  ASSERT_TRUE(writeFixture(fs.backingFile(QStringLiteral("far.txt")), QByteArray(50, 'x')));
  ASSERT_EQ(::symlink(QFile::encodeName(fs.file(QStringLiteral("far.txt"))).constData(),
                      QFile::encodeName(dir.path() + QStringLiteral("/far.txt")).constData()),
            0);
  fs.holdCalls();
  const ReleaseLater atTheLatest(fs, 20000);
  struct Order {
    int column;
    Qt::SortOrder order;
    QStringList names;
  };
  const Order orders[] = {
      {1, Qt::AscendingOrder, {"small.txt", "large.txt", "far.txt"}},
      {1, Qt::DescendingOrder, {"large.txt", "small.txt", "far.txt"}},
      {3, Qt::AscendingOrder, {"small.txt", "large.txt", "far.txt"}},
      {3, Qt::DescendingOrder, {"large.txt", "small.txt", "far.txt"}},
  };
  QStringList seen[std::size(orders)];
  (void)showFileDialog(openRequest(dir.path(), QStringLiteral("Text (*.txt)|*.txt")), [&](QDialog& dialog) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowsLookedAt(dialog) == 2 && rows(dialog).size() == 3; }, 5000))
        << rows(dialog).join(u',').toStdString();
    for (size_t k = 0; k < std::size(orders); ++k) {
      sortRows(dialog, orders[k].column, orders[k].order);
      seen[k] = names(dialog);
    }
  });
  fs.release();  // before the folder and its link go
  for (size_t k = 0; k < std::size(orders); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(seen[k], orders[k].names) << seen[k].join(u',').toStdString();
  }
}

}  // namespace

namespace {

// The rows shown, without reading them (a folder of many entries).
int rowCount(QDialog& dialog) {
  const QAbstractItemView& view = entryView(dialog);
  return view.model()->rowCount(view.rootIndex());
}

// A whole path typed is taken at the first Return, also while the
// completion offers the names of its folder (the offer goes), as in Qt's
// dialog.
TEST(FileChooser, APathTypedIsTakenAtTheFirstReturnWhileTheCompletionOffers) {
  ScopedWorkDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("start")));
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("tables")));
  for (const char* name : {"tables/cell1.csv", "tables/cell10.csv", "tables/cell2.csv"})
    ASSERT_TRUE(writeFixture(dir.path() + u'/' + QString::fromLatin1(name), "1\r\n"));
  const QString typed = dir.path() + QStringLiteral("/tables/cell1.csv");
  bool offered = false;
  const auto answer = showFileDialog(openRequest(dir.path() + QStringLiteral("/start"), QStringLiteral("Tables (*.csv)|*.csv")),
                                     [&](QDialog& dialog) {
                                       QLineEdit& name = fakes::fileNameField(dialog);
                                       name.setFocus();
                                       QTest::keyClicks(&name, typed);
                                       QWidget* popup = name.completer()->popup();
                                       offered = QTest::qWaitFor([&] { return popup->isVisible(); }, 5000);
                                       // The key goes where a person's would: to the offer while it shows.
                                       QTest::keyClick(popup->isVisible() ? popup : static_cast<QWidget*>(&name), Qt::Key_Return);
                                       EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000))
                                           << "the first Return did not take the path";
                                     });
  EXPECT_TRUE(offered) << "the completion offered nothing";
  EXPECT_EQ(answer, typed);
}

// A file whose name is not UTF-8 (written in cp1251, as files from a
// Windows share or archive are) is listed and taken, also in a folder
// named so: the path chosen gives its own bytes back, and the file opens.
TEST(FileChooser, AFileWhoseNameIsNotUtf8IsListedAndOpens) {
  ScopedWorkDir dir;
  const QByteArray folder = plat::pathBytes(dir.path());
  const QByteArray file = "\xD2\xE0\xE1\xEB\xE8\xF6\xE0.csv";  // "Таблица.csv" in cp1251
  const QByteArray inner = "\xCF\xE0\xEF\xEA\xE0";              // "Папка"
  // A long form of '/' (three bytes, which UTF-8 does not allow) beside a
  // cp1251 letter: no folder's parting, and not the file "b.csv" of "a\xD2".
  const QByteArray parted = "a\xD2\xE0\x80\xAF" "b.csv";
  ASSERT_EQ(::mkdir((folder + '/' + inner).constData(), 0755), 0);
  for (const QByteArray& path : {folder + '/' + file, folder + '/' + inner + '/' + file, folder + '/' + parted}) {
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, path.constData(), static_cast<size_t>(path.size())), path.size());
    ::close(fd);
  }
  // Its row double-clicked, once it is there.
  const auto doubleClick = [](QDialog& dialog, const QByteArray& name) {
    const QString shown = plat::pathText(name);
    EXPECT_TRUE(QTest::qWaitFor([&] { return names(dialog).contains(shown); }, 5000)) << "not listed";
    QAbstractItemView& view = entryView(dialog);
    const QModelIndex at = view.model()->index(static_cast<int>(names(dialog).indexOf(shown)), 0, view.rootIndex());
    const QPoint point = view.visualRect(at).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, point);
  };
  struct Case {
    const char* what;
    std::function<void(QDialog&)> take;
    QByteArray taken;
  };
  const Case cases[] = {
      {"double-clicked", [&](QDialog& d) { doubleClick(d, file); }, folder + '/' + file},
      {"chosen, then Return in the name field",
       [&](QDialog& d) {
         const QString shown = plat::pathText(file);
         EXPECT_TRUE(QTest::qWaitFor([&] { return names(d).contains(shown); }, 5000)) << "not listed";
         QAbstractItemView& view = entryView(d);
         view.setCurrentIndex(view.model()->index(static_cast<int>(names(d).indexOf(shown)), 0, view.rootIndex()));
         QLineEdit& name = fakes::fileNameField(d);
         name.setFocus();
         QTest::keyClick(&name, Qt::Key_Return);
       },
       folder + '/' + file},
      {"a long form of '/' in its name", [&](QDialog& d) { doubleClick(d, parted); }, folder + '/' + parted},
      {"in a folder so named",
       [&](QDialog& d) {
         doubleClick(d, inner);
         doubleClick(d, file);
       },
       folder + '/' + inner + '/' + file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::OpenBoxes boxes;
    const auto answer = showFileDialog(openRequest(dir.path(), QStringLiteral("Tables (*.csv)|*.csv")), [&](QDialog& dialog) {
      c.take(dialog);
      EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000)) << "not taken";
    });
    EXPECT_EQ(boxes.texts, QStringList());
    ASSERT_TRUE(answer);
    EXPECT_EQ(plat::pathBytes(*answer), c.taken);
    QByteArray bytes;
    EXPECT_EQ(plat::readWholeFile(*answer, 1024, bytes), plat::FileRead::Ok);
    EXPECT_EQ(bytes, c.taken);
  }
}

// A folder of 200 000 entries on a share that reads it slowly (each read of
// the folder, and each look at an entry, waits a little): its first rows
// come before the whole folder is read, nothing says it does not answer
// while it sends its names, and the window's thread, taking the rows a
// slice at a time, answers its timer within the bound throughout, whatever
// the order shown (by name, as it opens; by size backwards, where each
// entry's look moves its row); at the end every entry is a row.
TEST(FileChooser, AFolderOfManyEntriesShowsItsFirstRowsWhileItIsReadAndHoldsNoWindow) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  constexpr int kEntries = 200000;
  QString whyNot;
  ASSERT_TRUE(makeManyEntries(fs.backing(), kEntries, QStringLiteral("cell01_result_"), &whyNot)) << whyNot.toStdString();
  const auto removed = qScopeGuard([&] { removeEntries(fs.backing()); });
  const QString notAnswering = kWords.notAnswering.arg(fs.path());
  struct Order {
    const char* what;
    int column;
    Qt::SortOrder order;
  };
  for (const Order& o : {Order{"by name", 0, Qt::AscendingOrder}, Order{"by size backwards", 1, Qt::DescendingOrder}}) {
    SCOPED_TRACE(o.what);
    fs.setCallDelay(2);
    const WindowBeat window(20);
    int firstRows = 0, lastRows = 0;
    bool saidNotAnswering = false;
    (void)showFileDialog(openRequest(fs.path(), QStringLiteral("Results (*.csv)|*.csv")), [&](QDialog& dialog) {
      sortRows(dialog, o.column, o.order);
      // As long as rows keep coming: a loaded machine reads the folder
      // more slowly.
      (void)waitWhileItMoves(
          [&] {
            saidNotAnswering |= statusLine(dialog) == notAnswering;
            if (firstRows == 0) firstRows = rowCount(dialog);
            return rowCount(dialog) >= kEntries;
          },
          [&] { return rowCount(dialog); }, 60000);
      lastRows = rowCount(dialog);
      cancelFileDialog(dialog);
    });
    fs.setCallDelay(0);
    EXPECT_GT(firstRows, 0);
    EXPECT_LT(firstRows, kEntries) << "the rows came only once the whole folder was read";
    EXPECT_FALSE(saidNotAnswering) << "a folder sending its names was said not to answer";
    EXPECT_LT(window.longestHeldMs(), kHeldBoundMs)
        << "the window's thread was held " << window.longestHeldMs() << " ms while the rows came";
    EXPECT_EQ(lastRows, kEntries);
  }
}

// Rows that come in slices while the looks at their entries answer (each
// moving its row where the order is by what the look tells) stand in the
// order chosen once all is in, folders first, and the row a person chose
// meanwhile is still the one chosen.
TEST(FileChooser, RowsComingWhileTheirLooksAnswerStandInTheOrderChosen) {
  ScopedWorkDir dir;
  constexpr int kFiles = 3000, kFolders = 12;
  const qint64 base = QDateTime::currentSecsSinceEpoch() - 100000;
  struct Entry {
    QString name;
    bool folder;
    qint64 size, modified;
  };
  std::vector<Entry> made;
  const auto stamp = [&](const QString& path, qint64 modified) {
    const timespec times[2] = {{static_cast<time_t>(modified), 0}, {static_cast<time_t>(modified), 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
  };
  for (int k = 0; k < kFiles; ++k) {
    // Sizes and dates all different, in an order of their own.
    const Entry e{QStringLiteral("table%1.csv").arg(k, 4, 10, QLatin1Char('0')), false, (k * 7) % kFiles, base + (k * 13) % kFiles};
    ASSERT_TRUE(writeFixture(dir.file(e.name), QByteArray(static_cast<int>(e.size), 'x')));
    ASSERT_TRUE(stamp(dir.file(e.name), e.modified));
    made.push_back(e);
  }
  for (int k = 0; k < kFolders; ++k) {
    const Entry e{QStringLiteral("part%1").arg(k, 2, 10, QLatin1Char('0')), true, 0, base + (k * 5) % kFolders};
    ASSERT_TRUE(QDir(dir.path()).mkdir(e.name));
    ASSERT_TRUE(stamp(dir.file(e.name), e.modified));
    made.push_back(e);
  }
  struct Order {
    const char* what;
    int column;
    Qt::SortOrder order;
  };
  for (const Order& o : {Order{"by size backwards", 1, Qt::DescendingOrder}, Order{"by date", 3, Qt::AscendingOrder},
                         Order{"by name backwards", 0, Qt::DescendingOrder}}) {
    SCOPED_TRACE(o.what);
    // The order by hand: folders first; by the column (a folder's size is
    // none the dialog shows: folders by name), then by name; backwards all
    // but the folders' place.
    std::vector<Entry> expected = made;
    std::sort(expected.begin(), expected.end(), [&](const Entry& a, const Entry& b) {
      if (a.folder != b.folder) return a.folder;
      const qint64 l = o.column == 1 && !a.folder ? a.size : o.column == 3 ? a.modified : 0;
      const qint64 r = o.column == 1 && !b.folder ? b.size : o.column == 3 ? b.modified : 0;
      const int c = l != r ? (l < r ? -1 : 1) : a.name.compare(b.name);
      return o.order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    QStringList names;
    for (const Entry& e : expected) names << e.name;
    QStringList shown;
    QString chosen, stillChosen;
    (void)showFileDialog(openRequest(dir.path(), QStringLiteral("Tables (*.csv)|*.csv")), [&](QDialog& dialog) {
      QAbstractItemView& view = entryView(dialog);
      sortRows(dialog, o.column, o.order);
      // A row chosen while the rest come.
      EXPECT_TRUE(QTest::qWaitFor([&] { return rowCount(dialog) > 0; }, 10000)) << "no rows came";
      const QModelIndex first = view.model()->index(rowCount(dialog) - 1, 0, view.rootIndex());
      view.setCurrentIndex(first);
      chosen = first.data().toString();
      EXPECT_TRUE(QTest::qWaitFor([&] { return rowCount(dialog) == kFiles + kFolders && rowsLookedAt(dialog) == kFiles + kFolders; }, 60000))
          << rowCount(dialog) << " rows, " << rowsLookedAt(dialog) << " looked at";
      shown = ::names(dialog);
      stillChosen = view.currentIndex().data().toString();
    });
    qsizetype apart = 0;
    while (apart < shown.size() && apart < names.size() && shown[apart] == names[apart]) ++apart;
    EXPECT_TRUE(shown == names) << "first apart at row " << apart << ": "
                                << shown.mid(apart, 3).join(u',').toStdString() << " where "
                                << names.mid(apart, 3).join(u',').toStdString() << " belong";
    EXPECT_EQ(stillChosen, chosen);
  }
}

// A folder of more entries than a dialog lists (300 000; it lists 250 000)
// shows the first of them by name, whatever order the folder gives them in
// (made here so that neither the order they were made in nor its reverse
// begins with them), says that it shows only these, offers them all for a
// path into it that they begin with without holding the window (an offer
// that measured each of its rows held it a second and more) and without
// reading the folder again, and takes a name typed that is not among them
// all the same.
TEST(FileChooser, AFolderOfMoreEntriesThanListedShowsItsFirstByNameAndTakesAnyNameTyped) {
  ScopedWorkDir dir;
  constexpr int kEntries = 300000, kListed = 250000;
  ASSERT_EQ(plat::mostListed(), static_cast<size_t>(kListed));
  QString whyNot;
  ASSERT_TRUE(makeManyEntries(dir.path(), kEntries / 2, QStringLiteral("cell_"), &whyNot, kEntries / 2)) << whyNot.toStdString();
  ASSERT_TRUE(makeManyEntries(dir.path(), kEntries / 2, QStringLiteral("cell_"), &whyNot)) << whyNot.toStdString();
  const auto removed = qScopeGuard([&] { removeEntries(dir.path()); });
  const auto nameOf = [](int k) { return QStringLiteral("cell_%1.csv").arg(k, 7, 10, QLatin1Char('0')); };
  QStringList shown;
  QString line;
  bool saidNotAnswering = false;
  const auto answer = showFileDialog(openRequest(dir.path(), QStringLiteral("Tables (*.csv)|*.csv")), [&](QDialog& dialog) {
    // Until the line says why not every entry shows (the folder read whole
    // and its first by name chosen); never that the storage does not answer,
    // however long the last part's choice takes on a loaded machine.
    const QString tooMany = kWords.tooMany.arg(dir.path()).arg(kListed);
    EXPECT_TRUE(waitWhileItMoves(
        [&] {
          saidNotAnswering |= statusLine(dialog) == kWords.notAnswering.arg(dir.path());
          return rowCount(dialog) == kListed && statusLine(dialog) == tooMany;
        },
        [&] { return std::make_pair(rowCount(dialog), statusLine(dialog)); }, 60000))
        << rowCount(dialog) << " rows, " << statusLine(dialog).toStdString();
    EXPECT_FALSE(saidNotAnswering) << "said the storage does not answer while the folder was read";
    line = statusLine(dialog);
    shown = names(dialog);
    // A path into the folder that every entry listed begins with: all of
    // them offered, the window held by none.
    const WindowBeat window(20);
    QLineEdit& field = fakes::fileNameField(dialog);
    field.setFocus();
    QTest::keyClicks(&field, dir.path() + QStringLiteral("/cell_0"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.completer()->popup()->isVisible(); }, 30000)) << "nothing offered";
    EXPECT_EQ(field.completer()->completionCount(), kListed);
    EXPECT_LT(window.longestHeldMs(), kHeldBoundMs) << "the window's thread was held " << window.longestHeldMs() << " ms by the offer";
    field.completer()->popup()->hide();
    typeAndReturn(dialog, nameOf(kEntries - 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 10000)) << "the name typed was not taken";
  });
  EXPECT_EQ(line, kWords.tooMany.arg(dir.path()).arg(kListed));
  ASSERT_EQ(shown.size(), kListed);
  int apart = 0;
  while (apart < kListed && shown[apart] == nameOf(apart)) ++apart;
  EXPECT_EQ(apart, kListed) << "the rows are not the first by name from row " << apart << ": " << shown[apart].toStdString();
  EXPECT_EQ(answer, dir.file(nameOf(kEntries - 1)));
}

}  // namespace
