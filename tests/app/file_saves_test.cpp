// The files the user saves whole (a calibration report, a program file, the
// settings) after a save of each was killed half way; a program file saved
// over one that is there.
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <string>

#include "core/file_limits.h"
#include "editor/program_files.h"
#include "fakes/open_boxes.h"
#include "fakes/open_file_dialog.h"
#include "form/page_settings.h"
#include "form/page_tasks.h"
#include "platform/text_file.h"
#include "startup_fixture.h"
#include "support/fixture_files.h"

namespace {

// The files of a folder by name, as one text.
std::string filesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(QStringLiteral(", ")).toStdString();
}

}  // namespace

// A save killed half way (a crash, a power cut) leaves its temporary file
// beside the file it was writing; the next save of that file removes it.
// Each kind is saved once with such files beside it: only the saved files
// stay, and files whose names merely look alike are not touched.
TEST_F(StartupTest, EachSaveRemovesWhatKilledSavesOfItsFileLeft) {
  start();
  ASSERT_TRUE(QDir().mkdir(dir.file(QStringLiteral("reports"))));
  const QStringList left{"reports/report.txt.tmpa1b2c3", "reports/report.txt.tmpzz99zz", "cell.prg.tmpq1w2e3",
                         "Settings.bi1.tmpk3x9q2", "Settings.bi2.tmp000aaa"};
  const QStringList alike{"reports/report.txt.tmpA1B2C3", "reports/report.txt.tmpa1b2c", "reports/report.txt.tmp",
                          "reports/other.txt.tmpa1b2c3", "cell.prg.tmpq1w2e3x", "cell.prg.bak"};
  for (const QString& name : left + alike) {
    ASSERT_TRUE(writeFixture(dir.file(name), "half a save"));
  }

  MF->Settings.Memo_ClRprt->addLine(QStringLiteral("Канал №1 откалиброван!"));
  dialogs.fileAnswers.push_back(dir.file(QStringLiteral("reports/report.txt")));
  MF->Settings.Button_ClRprtSv->onClick();
  dialogs.fileAnswers.push_back(dir.file(QStringLiteral("cell.prg")));
  MF->Tasks.B_PrgSave->onClick();
  SvSttngs();

  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(filesIn(dir.path()), "Settings.bi1, Settings.bi2, cell.prg, cell.prg.bak, cell.prg.tmpq1w2e3x");
  EXPECT_EQ(filesIn(dir.file(QStringLiteral("reports"))),
            "other.txt.tmpa1b2c3, report.txt, report.txt.tmp, report.txt.tmpA1B2C3, report.txt.tmpa1b2c");
}

// The program file's "Save..." through the program's own file dialog onto a
// file that is there (the name typed without its extension): the file is
// replaced with the task, and nothing is asked first, as the system's own
// dialogs, which set no further option, do not.
TEST_F(StartupTest, AProgramSavedOverAFileThereReplacesItWithoutAQuestion) {
  start();
  const QString path = dir.file(QStringLiteral("cell.prg"));
  ASSERT_TRUE(writeFixture(path, "an older program\r\n"));
  fakes::OpenBoxes boxes(&dialogs);  // the program's Qt host, its boxes answered
  boxes.answer = QMessageBox::Yes;   // a question, were one asked, would not keep the dialog
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QDialog* dialog = fakes::openFileDialog();
    if (!dialog) return;
    poll.stop();
    fakes::typeAndReturn(*dialog, QStringLiteral("cell"));
  });
  poll.start(10);
  MF->Tasks.B_PrgSave->onClick();
  EXPECT_EQ(boxes.texts, QStringList());
  QStringList saved;
  ASSERT_TRUE(plat::loadLines(path, saved, kProgramFileMaxBytes));
  EXPECT_EQ(saved, ProgramFileLines(ChSlct));
}
