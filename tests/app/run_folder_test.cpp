// One program per run folder: a second start in a folder whose program runs,
// or has begun its end and not gone yet, says which and ends, changing
// nothing there; the first goes on. A folder whose file system takes no lock
// is taken unguarded.
#include "app/run_folder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QThread>
#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "fakes/dialog_recorder.h"
#include "platform/folder_lock.h"
#include "settings/settings_lines.h"
#include "support/child_program.h"
#include "support/fixture_files.h"
#include "support/folder_lock_holder.h"
#include "support/temp_dir.h"
#include "startup_fixture.h"

namespace {

// Every entry under a folder with its size, time and bytes.
QMap<QString, QString> snapshot(const QString& folder) {
  QMap<QString, QString> out;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    QString what = QString::number(info.size()) + u' ' +
                   QString::number(info.lastModified().toMSecsSinceEpoch());
    QFile f(info.filePath());
    if (info.isFile() && f.open(QIODevice::ReadOnly))
      what += u' ' + QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    out.insert(info.filePath(), what);
  }
  return out;
}

// A settings file of `lineCount` lines (one an earlier build saved ends
// sooner) keeping `language`.
void writeSettingsWithLanguage(const QString& path, int language, int lineCount = kSttngsLines) {
  QByteArray lines;
  for (int line = 0; line < lineCount; ++line)
    lines += (line == kSttngsLanguageLine ? QByteArray::number(language) : QByteArray("0")) + "\r\n";
  ASSERT_TRUE(writeFixture(path, lines));
}

// In the program: the message names the folder, in the language the
// settings keep (a file an earlier build saved as well: it ends after the
// drives, after the run identities or after the ten sections), says whether
// the program there runs or has begun its end, and the claim fails without
// a change to the folder.
TEST(RunFolder, ASecondStartSaysSoInTheSettingsLanguageAndChangesNothing) {
  using Stands = FolderLockHolder::Stands;
  struct Case {
    Stands first;
    int language;
    const char* says;
    int lines = kSttngsLines;
  };
  for (const Case& c : {Case{Stands::Running, 0, "already running"}, Case{Stands::Running, 1, "уже работает"},
                        Case{Stands::Ending, 0, "still ending"}, Case{Stands::Ending, 1, "ещё завершается"},
                        Case{Stands::EndedNotGone, 0, "still ending"},
                        Case{Stands::Running, 1, "уже работает", kSttngsLinesWithDrives},
                        Case{Stands::Running, 1, "уже работает", kSttngsLinesWithRuns},
                        Case{Stands::Ending, 1, "ещё завершается", kSttngsLanguageLine + 1}}) {
    SCOPED_TRACE(std::string(c.says) + ", settings of " + std::to_string(c.lines) + " lines");
    ScopedWorkDir dir;
    writeSettingsWithLanguage(dir.file(QStringLiteral("Settings.bi1")), c.language, c.lines);
    const auto before = snapshot(dir.path());
    FolderLockHolder first(dir.path(), c.first);
    ASSERT_TRUE(first.holding());
    DialogRecorder recorder;
    EXPECT_FALSE(claimRunFolder());
    ASSERT_EQ(recorder.messages.size(), 1u);
    const QString& text = recorder.messages[0].text;
    EXPECT_TRUE(text.contains(dir.path())) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << text.toStdString();
    EXPECT_EQ(recorder.messages[0].buttons, plat::MsgButtons::Ok);
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_TRUE(first.holding());
  }
}

// A folder on a file system that takes no lock (some network shares refuse
// flock so) starts as any other: unguarded, without a word.
TEST(RunFolder, AFolderWhoseFileSystemTakesNoLockIsTakenWithoutAWord) {
  for (const int error : {ENOLCK, EOPNOTSUPP, ENOSYS}) {
    SCOPED_TRACE(error);
    ScopedWorkDir dir;
    DialogRecorder recorder;
    plat::setFolderLocksFail(error);
    const bool claimed = claimRunFolder();
    plat::setFolderLocksFail(0);
    EXPECT_TRUE(claimed);
    EXPECT_TRUE(recorder.messages.empty());
  }
}

TEST(RunFolder, AFolderNobodyRunsInIsTakenWithoutAWord) {
  ScopedWorkDir dir;
  DialogRecorder recorder;
  EXPECT_TRUE(claimRunFolder());
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_FALSE(folderLockFree(dir.path()));
}

// The folder's lock as /proc/locks shows it: held by the process `pid`.
bool lockedBy(qint64 pid, const QString& folder) {
  struct stat st {};
  if (::stat(QFile::encodeName(folder).constData(), &st) != 0) return false;
  QFile locks(QStringLiteral("/proc/locks"));
  if (!locks.open(QIODevice::ReadOnly)) return false;
  const QByteArray inode = ':' + QByteArray::number(static_cast<qulonglong>(st.st_ino)) + ' ';
  for (const QByteArray& line : locks.readAll().split('\n'))
    if (line.contains("FLOCK") && line.contains(' ' + QByteArray::number(pid) + ' ') && line.contains(inode)) return true;
  return false;
}

// The real program in `folder`, on the offscreen platform.
std::unique_ptr<ChildProgram> startProgram(const QString& folder) {
  return std::make_unique<ChildProgram>(QStringLiteral(DLV_PROGRAM_PATH), QStringList(), folder,
                                        std::vector<std::pair<QByteArray, QByteArray>>{{"QT_QPA_PLATFORM", "offscreen"}});
}

// The real program twice in one folder: the second says so on its standard
// error (and in a box) and changes nothing; the first goes on holding it.
TEST(RunFolder, TheRealProgramStartedTwiceInOneFolder) {
  ScopedWorkDir dir;
  const auto first = startProgram(dir.path());
  ASSERT_TRUE(first->started()) << first->whyNot().toStdString();
  const QDeadlineTimer deadline(60000);
  while (!lockedBy(first->pid(), dir.path()) && !deadline.hasExpired() && first->running()) QThread::msleep(20);
  ASSERT_TRUE(lockedBy(first->pid(), dir.path())) << first->errorOutput().toStdString();
  const auto before = snapshot(dir.path());

  const auto second = startProgram(dir.path());
  ASSERT_TRUE(second->started()) << second->whyNot().toStdString();
  while (!second->errorOutput().contains("already running") && !deadline.hasExpired() && second->running())
    second->errorOutput(100);
  const QByteArray said = second->errorOutput();
  EXPECT_TRUE(said.contains("already running")) << said.toStdString();
  EXPECT_TRUE(said.contains(QFile::encodeName(dir.path()))) << said.toStdString();
  second->signal(SIGKILL);  // its box waits for a person: the program does nothing more
  EXPECT_TRUE(second->waitForEnd(30000));
  EXPECT_EQ(snapshot(dir.path()), before);
  EXPECT_TRUE(first->running());
  EXPECT_TRUE(lockedBy(first->pid(), dir.path()));
}

// The real program started in a folder whose program has begun its end and
// not gone yet (here the test's own process: its run folder claimed, its
// window closed, the process still there, as a program waiting for a disk
// that does not answer lingers): it says the program there is ending, not
// that one runs, and changes nothing.
using RunFolderEnding = StartupTest;

TEST_F(RunFolderEnding, TheRealProgramStartedThereSaysSo) {
  ASSERT_TRUE(claimRunFolder());
  start();
  ASSERT_TRUE(form->close());
  const auto before = snapshot(dir.path());
  const auto second = startProgram(dir.path());
  ASSERT_TRUE(second->started()) << second->whyNot().toStdString();
  const QDeadlineTimer deadline(60000);
  while (!second->errorOutput().contains("still ending") && !deadline.hasExpired() && second->running())
    second->errorOutput(100);
  const QByteArray said = second->errorOutput();
  EXPECT_TRUE(said.contains("still ending")) << said.toStdString();
  EXPECT_FALSE(said.contains("already running")) << said.toStdString();
  EXPECT_TRUE(said.contains(QFile::encodeName(dir.path()))) << said.toStdString();
  second->signal(SIGKILL);  // its box waits for a person: the program does nothing more
  EXPECT_TRUE(second->waitForEnd(30000));
  EXPECT_EQ(snapshot(dir.path()), before);
}

}  // namespace
