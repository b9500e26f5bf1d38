// The window closed while a block is on its way, the real program in a
// process of its own (its end as the window's close ends it: SIGTERM runs
// the same close), then started again while the device sends on: every
// record is in its file once, as the run played straight through writes it.
// The moments of the block's way, made by the tests' held file system
// (HeldFilesystem) holding the storage past the close's bounds:
//  - received: its copies taken, its journal record waiting for its sync
//    (the whole folder on the held storage);
//  - in the journal: its record durable, none of its lines in their files
//    (the result files on the held storage, which takes no write);
//  - written to its file: its lines in the files of channels 1 and 2, not in
//    those of channels 7 and 12 (only their folder on the held storage);
//  - acknowledged: its answer gone out.
// And the close while the result files' storage is slow (every call on it
// taking 300 ms): the program ends after its bounds with lines in the
// journal only; the next start, with no device linked, writes them into
// their files.
// The device is QVMB12 with channels 1, 2, 7 and 12 running; the result
// files' names are those of an earlier test whose files lie in the folder
// (its cycle 1 files: the file choice warns of them, and the Start writes
// them anew). Block 31 is in cycle 1.
//
// Needs /dev/fuse and root's rights; without them the tests skip and say
// why. The analyzers listen on 127.0.92.1 to 127.0.92.5, port 5003.
#include <signal.h>

#include <QTest>

#include "crashed_run.h"
#include "run/results/result_output.h"
#include "settings/settings.h"
#include "support/child_program.h"
#include "support/held_filesystem.h"

namespace {

using namespace playedrun;

constexpr int kPerStep = 20;  // 40 records a cycle
constexpr int kRecords = 45;
constexpr int kClosedAt = 30;  // block 31 (record 30) on its way at the close

enum class Moment { Received, InTheJournal, WrittenToSome, Acknowledged, SlowStorageNoDevice };

struct Case {
  const char* name;
  Moment moment;
  const char* address;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// An earlier test's RAW file of a cycle under the same name.
QByteArray earlierFile(int cycle) {
  QByteArray bytes = "An earlier test's file\r\n";
  for (int k = 1; k <= 40; ++k)
    bytes += QString::asprintf("%7d  4CCC %8.5f 3.5010 1.0000 25.0 .02000 .00028 .00097\r\n", cycle, double(k)).toLatin1();
  return bytes;
}

class RunCloseInFlight : public CrashedRun, public ::testing::WithParamInterface<Case> {
 protected:
  const Model& model() const override { return model_; }
  int perStep() const override { return kPerStep; }
  QString resultFolderOf(int ch) const override {
    if (held.isEmpty()) return resultFolder();
    const Moment m = GetParam().moment;
    return m == Moment::InTheJournal || m == Moment::SlowStorageNoDevice || (m == Moment::WrittenToSome && (ch == 6 || ch == 11))
               ? held
               : resultFolder();
  }
  void TearDown() override {
    fs.release();
    program.reset();
    if (form) form->close();
    form.reset();
    analyzer.reset();
    if (!previous.isEmpty()) QDir::setCurrent(previous);
    CrashedRun::TearDown();
  }

  // The result files of every folder the run writes, by name.
  std::map<QString, QStringList> allResultFiles() {
    std::map<QString, QStringList> files;
    QStringList folders{resultFolder()};
    if (!held.isEmpty()) folders << held;
    for (const QString& folder : folders)
      for (const QString& name : QDir(folder).entryList({QStringLiteral("cell*")}, QDir::Files)) {
        QStringList lines;
        EXPECT_TRUE(plat::loadLines(QDir(folder).filePath(name), lines, kRawFileMaxBytes)) << name.toStdString();
        lines.removeIf([](const QString& line) { return line.startsWith(MsgTxt[312]); });
        files[name] = lines;
      }
    return files;
  }
  static uint16_t acknowledged(const QByteArray& answer) {
    return static_cast<uint16_t>(static_cast<uint8_t>(answer[10]) << 8 | static_cast<uint8_t>(answer[11]));
  }
  // The program in its process of its own links by itself.
  void programLinks() {
    ASSERT_TRUE(waitUntil([&] { return analyzer->connectionCount() > connections && analyzer->hasClient(); }, kStorageWaitMs))
        << program->errorOutput().toStdString();
    connections = analyzer->connectionCount();
    exchange(status());
  }
  void startProgram() {
    program = std::make_unique<ChildProgram>(QStringLiteral(DLV_PROGRAM_PATH), QStringList(), QDir::currentPath(),
                                             std::vector<std::pair<QByteArray, QByteArray>>{{"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_TRUE(program->started()) << program->whyNot().toStdString();
    programLinks();
  }
  // Block k's copies until an answer acknowledges it, as the device sends
  // them.
  void playToProgram(int k) {
    const auto number = static_cast<uint16_t>(k + 1);
    for (uint8_t copy = 1; copy < 250; ++copy) {
      exchange(block(number, copy, k));
      if (HasFatalFailure() || acknowledged(analyzer->answers().back()) == number) return;
      QTest::qWait(copy < 3 ? 0 : 20);
    }
    FAIL() << "block " << number << " never acknowledged";
  }
  // The program's end as the window's close ends it, the storage let go
  // once its bounds have passed.
  void closeProgram(bool holding) {
    program->signal(SIGTERM);
    if (holding) {
      // The close's waits (5 s for the result files, 5 s for the settings)
      // pass while the storage holds.
      EXPECT_TRUE(waitUntil([&] { return !analyzer->hasClient(); }, kStorageWaitMs)) << "the link stayed";
      QTest::qWait(5000 + 5000 + 1000);
      fs.release();
    }
    ASSERT_TRUE(program->waitForEnd(kStorageWaitMs)) << "the program did not end";
    EXPECT_TRUE(program->exited() && program->exitCode() == 0) << program->errorOutput().toStdString();
    program.reset();
  }

  Model model_{5, kQVMB12, {0, 1, 6, 11}, GetParam().address};
  HeldFilesystem fs;
  QString held;      // the held storage's folder of result files, when the case has one
  QString previous;  // the working folder before the held one
  std::unique_ptr<ChildProgram> program;
};

TEST_P(RunCloseInFlight, EveryRecordIsInItsFileOnce) {
  const Moment m = GetParam().moment;
  if (m != Moment::Acknowledged && !fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const auto straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  if (m == Moment::Received) {
    previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(fs.path()));
  } else if (m != Moment::Acknowledged) {
    held = fs.path();
  }
  // The earlier test's files of the same names: the choice warns of them.
  for (int ch : model().channels)
    writeFile(QDir(resultFolderOf(ch)).filePath(QStringLiteral("cell%1-00000001.txt").arg(ch + 1)), earlierFile(1), false);
  if (HasFatalFailure()) return;
  dialogs.answers.assign(2 * model().channels.size(), plat::MsgResult::Yes);
  beginRun();
  if (HasFatalFailure()) return;
  // The test goes on in the real program.
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy() && !settingsSaveUnderWay(); }, kStorageWaitMs));
  crash();
  startProgram();
  if (HasFatalFailure()) return;
  const int before = m == Moment::SlowStorageNoDevice ? 15 : kClosedAt;
  for (int k = 0; k < before && !HasFatalFailure(); ++k) playToProgram(k);
  if (HasFatalFailure()) return;
  if (m == Moment::SlowStorageNoDevice) {
    // The result files' storage slow from block 16 on: the journal holds
    // their lines meanwhile, and the close ends with lines in it alone.
    fs.setCallDelay(300);
    for (int k = before; k < kRecords && !HasFatalFailure(); ++k) playToProgram(k);
    if (HasFatalFailure()) return;
    closeProgram(false);
    if (HasFatalFailure()) return;
    fs.setCallDelay(0);
    ASSERT_NE(allResultFiles(), straight) << "the close wrote every line: nothing was left to the journal alone";
    // Started again with no device linked: its start brings every file up
    // to date.
    analyzer.reset();
    start();
    if (HasFatalFailure()) return;
    waitForResultFiles();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }, kStorageWaitMs));
    expectSameResults(straight, allResultFiles());
    return;
  }
  // Block 31 on its way as the case says, then the close.
  switch (m) {
    case Moment::Received: fs.holdSyncs(); break;
    case Moment::InTheJournal:
    case Moment::WrittenToSome: fs.holdWrites(); break;
    default: break;
  }
  if (m == Moment::Acknowledged) {
    playToProgram(kClosedAt);
  } else {
    deliver(kClosedAt);
    ASSERT_TRUE(fs.waitForHeld(1, std::chrono::milliseconds(kStorageWaitMs))) << "nothing waited on the storage";
  }
  if (HasFatalFailure()) return;
  closeProgram(m != Moment::Acknowledged);
  if (HasFatalFailure()) return;
  // Started again; the device sends on from its block.
  startProgram();
  if (HasFatalFailure()) return;
  for (int k = m == Moment::Acknowledged ? kClosedAt + 1 : kClosedAt; k < kRecords && !HasFatalFailure(); ++k) playToProgram(k);
  if (HasFatalFailure()) return;
  closeProgram(false);
  if (HasFatalFailure()) return;
  expectSameResults(straight, allResultFiles());
}

INSTANTIATE_TEST_SUITE_P(Moments, RunCloseInFlight,
                         ::testing::Values(Case{"Received", Moment::Received, "127.0.92.1"},
                                           Case{"InTheJournal", Moment::InTheJournal, "127.0.92.2"},
                                           Case{"WrittenToSome", Moment::WrittenToSome, "127.0.92.3"},
                                           Case{"Acknowledged", Moment::Acknowledged, "127.0.92.4"},
                                           Case{"SlowStorageNoDevice", Moment::SlowStorageNoDevice, "127.0.92.5"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
