// The program's end while a share does not answer, one whose calls no kill
// interrupts (a network share whose server is gone: the system keeps a
// process whose call waits there, and all it holds, until the call returns).
//  - A file dialog that looked at the share keeps neither the program's end
//    nor its next start: the program ended, it is gone while the look still
//    waits, and a program started in its folder meanwhile comes up and
//    serves its analyzer (127.0.57.1, port 5003).
//  - A file of a page (a table the settings name) whose read waits on the
//    share does keep the ended program: a start in its folder meanwhile is
//    refused, and its message says what waits, not what an end does.
// Needs /dev/fuse and root's rights; without them the tests skip and say
// why.
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include "fakes/fake_analyzer.h"
#include "lang/captions.h"
#include "run/result_state.h"
#include "run/table_state.h"
#include "startup_fixture.h"
#include "support/child_program.h"
#include "support/fixture_files.h"
#include "support/held_filesystem.h"

namespace {

constexpr int kItemQVMB12 = 5;
const QString kAddress = QStringLiteral("127.0.57.1");

using ShareEnd = StartupTest;

TEST_F(ShareEnd, TheNextStartComesUpWhileTheDialogsLookStillWaitsOnTheShare) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  // The settings both programs start from: a QVMB12 that links by itself.
  start();
  MF->Settings.ComboBoxDTp->setItemIndex(kItemQVMB12);
  MF->Settings.Edit_QVM_IP->setText(kAddress);
  MF->Settings.CheckBoxQVMAutoConnect->setCheckedState(true);
  SvSttngs();
  form.reset();
  // The share, mounted as an entry of the run folder the dialog opens in.
  ASSERT_EQ(::symlink(QFile::encodeName(fs.path()).constData(), QFile::encodeName(dir.file(QStringLiteral("share"))).constData()), 0);
  fakes::FakeAnalyzer analyzer(kAddress);
  ASSERT_TRUE(analyzer.isListening());
  fs.setKilledCallersHeld(true);
  fs.holdCalls();

  ChildProgram first(QStringLiteral(DLV_DIALOG_PROGRAM_PATH), QStringList(), dir.path(), {{"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_TRUE(first.started()) << first.whyNot().toStdString();
  std::unique_ptr<ChildProgram> second;
  // Before the programs end: what waits on the share is let go first.
  const auto releaseFirst = qScopeGuard([&] { fs.release(); });
  ASSERT_TRUE(fakes::waitUntil([&] { return first.errorOutput().contains("dialog closed"); }, 60000))
      << "the dialog never showed the share as not answering: " << first.errorOutput().toStdString();
  ASSERT_GE(fs.heldCalls(), 1) << "nothing waits on the share";
  first.signal(SIGTERM);
  EXPECT_TRUE(first.waitForEnd(30000)) << "the program that ended stays while its dialog's look waits on the share";

  const int connections = analyzer.connectionCount();
  second = std::make_unique<ChildProgram>(QStringLiteral(DLV_PROGRAM_PATH), QStringList(), dir.path(),
                                          std::vector<std::pair<QByteArray, QByteArray>>{{"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_TRUE(second->started()) << second->whyNot().toStdString();
  ASSERT_TRUE(fakes::waitUntil([&] { return analyzer.connectionCount() > connections && analyzer.hasClient(); }, 60000))
      << "the next start did not come up: " << second->errorOutput().toStdString();
  fakes::StatusB status;
  status.model = kQVMB12;
  status.clock = 100;
  status.chState.fill(1);
  const int before = analyzer.answerCount();
  ASSERT_TRUE(analyzer.send(status.encode()));
  EXPECT_TRUE(fakes::waitUntil([&] { return analyzer.answerCount() > before; }, 60000)) << second->errorOutput().toStdString();
  EXPECT_GE(fs.heldCalls(), 1) << "the share answered meanwhile";

  second->signal(SIGTERM);
  EXPECT_TRUE(second->waitForEnd(30000)) << "the next start did not end";
  EXPECT_EQ(second->exitCode(), 0) << second->errorOutput().toStdString();
}

// The process `pid` has ended but the system keeps it: its main thread a
// zombie while another thread of it still waits in a call.
bool endedButKept(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray s = stat.readAll();
  const qsizetype name = s.lastIndexOf(')');
  return name >= 0 && name + 2 < s.size() && s[name + 2] == 'Z';
}

// Whether a thread of process `pid` whose name begins with `name` waits in
// a call on storage as the system shows it (its uninterruptible wait, or a
// user-space file system's wait for its answer). A thread woken by its
// process's end goes back to that wait only once it gets the processor.
bool threadWaitsOnStorage(pid_t pid, const QByteArray& name) {
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const auto read = [&](const char* file) {
      QFile f(tasks + u'/' + task + u'/' + QLatin1String(file));
      return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    };
    if (!read("comm").startsWith(name)) continue;
    const QByteArray stat = read("stat"), wchan = read("wchan");
    const qsizetype end = stat.lastIndexOf(')');
    const char state = end >= 0 && end + 2 < stat.size() ? stat[end + 2] : '?';
    if (state == 'D' || wchan.contains("fuse") || wchan == "request_wait_answer") return true;
  }
  return false;
}

TEST_F(ShareEnd, AStartWhileAPagesFileOfTheEndedProgramWaitsOnTheShareSaysWhatWaits) {
  HeldFilesystem fs;
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  ASSERT_TRUE(writeFixture(fs.backingFile(QStringLiteral("u.tbl")), "Time\tU\r\n0\t1\r\n10\t2\r\n"));
  // The settings: a table on the share, read as the program starts.
  start([&] { TblRec[kTblU].Pth = fs.file(QStringLiteral("u.tbl")); });
  SvSttngs();
  form.reset();
  fs.setKilledCallersHeld(true);
  fs.holdCalls();
  ChildProgram first(QStringLiteral(DLV_PROGRAM_PATH), QStringList(), dir.path(), {{"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_TRUE(first.started()) << first.whyNot().toStdString();
  std::unique_ptr<ChildProgram> second;
  const auto releaseFirst = qScopeGuard([&] { fs.release(); });
  ASSERT_TRUE(fs.waitForHeld(1, std::chrono::milliseconds(60000))) << "the table was never read: " << first.errorOutput().toStdString();
  first.signal(SIGTERM);
  ASSERT_TRUE(fakes::waitUntil([&] { return endedButKept(first.pid()) && threadWaitsOnStorage(first.pid(), "dlv-files-"); }, 60000))
      << "the program did not end with its page's file waiting on the share: " << first.errorOutput().toStdString();

  second = std::make_unique<ChildProgram>(QStringLiteral(DLV_PROGRAM_PATH), QStringList(), dir.path(),
                                          std::vector<std::pair<QByteArray, QByteArray>>{{"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_TRUE(second->started()) << second->whyNot().toStdString();
  const QByteArray said = EndingProgramMessage(0, QDir::toNativeSeparators(dir.path()), {EndingWorkName(0, EndingWork::PageFile)})
                              .trimmed()
                              .toLocal8Bit();
  EXPECT_TRUE(fakes::waitUntil([&] { return second->errorOutput().contains(said); }, 60000))
      << "said: " << second->errorOutput().toStdString();
}

}  // namespace
