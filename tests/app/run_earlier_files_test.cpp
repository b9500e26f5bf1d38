// A test started with the same result names as an earlier, longer test whose
// RAW files of cycles 2 to 4 still lie in the folder, modified later than
// anything this run writes (the PC's clock was set back since, or the files
// were copied from a PC whose clock ran ahead). After a restart, whether the
// program was killed or closed, the run goes on in its own files: they end
// as the straight run's; the earlier file of a cycle the run reaches is
// kept beside its new one, byte for byte (never appended to, never
// emptied), and the one of a cycle it does not reach stays as it was.
//
// The block journal of an earlier test of the same result names put back
// (the folder restored from a backup taken while that test ran) is never
// taken for this run's: it names that test's files and state under that
// test's identity. After the kill the start changes none of this run's
// files, and the run goes on in them from what they hold (no journal of
// its own: Q and E to one unit of their last digit).
//
// These tests use the loopback addresses 127.0.4.17 to 127.0.4.20,
// 127.0.6.55 to 127.0.6.56, 127.0.9.5 to 127.0.9.6 and 127.0.9.13 to
// 127.0.9.16, port 5003.
#include <QDir>

#include "crashed_run.h"
#include "run/journal/block_journal.h"

namespace {

using namespace playedrun;

constexpr int kPerStep = 10;  // 20 records a cycle
constexpr int kRecords = 50;  // cycles 1 and 2 whole, half of cycle 3

struct Case {
  const char* name;
  bool formA;  // QVMA8 channels 1, 2, 3, 8; else QVMB12 channels 1, 2, 3, 12
  bool close;  // the program closed as the user closes it, else killed
  const char* address;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The earlier test's RAW file of a cycle: a header line and records of that
// cycle, as a writer leaves them.
QByteArray earlierFile(int cycle) {
  QByteArray bytes = "An earlier test's file\r\n";
  for (int k = 1; k <= 40; ++k)
    bytes += QString::asprintf("%7d  4CCC %8.5f 3.5010 1.0000 25.0 .02000 .00028 .00097\r\n", cycle, double(k)).toLatin1();
  return bytes;
}

class RunEarlierFiles : public CrashedRunOf<Case, kPerStep> {
 protected:
  static QString rawName(int ch, int cycle) { return QStringLiteral("cell%1-%2.txt").arg(ch + 1).arg(cycle, 8, 10, QLatin1Char('0')); }

  // The earlier test's files of cycles 2 to 4, a day later than now.
  void leaveEarlierFiles() {
    for (int ch : model().channels)
      for (int cycle = 2; cycle <= 4; ++cycle) {
        const QString path = QDir::current().filePath(rawName(ch, cycle));
        writeFile(path, earlierFile(cycle), false);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) &&
                    f.setFileTime(QDateTime::currentDateTime().addDays(1), QFileDevice::FileModificationTime));
      }
  }
};

TEST_P(RunEarlierFiles, AreNeverTakenUpOrAppendedTo) {
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  ASSERT_EQ(straight.size(), 4 * model().channels.size());
  leaveEarlierFiles();
  if (HasFatalFailure()) return;
  beginRun();
  if (HasFatalFailure()) return;
  int k = 0;
  for (; k < 15 && !HasFatalFailure(); ++k) play(k);
  if (GetParam().close) {
    form->close();
    form.reset();
  } else {
    crash();
  }
  startAgain();
  if (HasFatalFailure()) return;
  for (; k < kRecords && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  endRun();

  std::map<QString, QStringList> files = resultFiles();
  std::map<QString, QByteArray> reached;
  for (int ch : model().channels) {
    const QString name = rawName(ch, 4);
    EXPECT_EQ(fileBytes(name), earlierFile(4)) << name.toStdString();
    files.erase(name);
    for (int cycle : {2, 3}) reached[rawName(ch, cycle)] = earlierFile(cycle);
  }
  expectKeptBeside(files, reached);
  expectSameResults(straight, files);
}

INSTANTIATE_TEST_SUITE_P(Ends, RunEarlierFiles,
                         ::testing::Values(Case{"QVMB12Killed", false, false, "127.0.4.17"},
                                           Case{"QVMB12Closed", false, true, "127.0.4.18"},
                                           Case{"QVMA8Killed", true, false, "127.0.4.19"},
                                           Case{"QVMA8Closed", true, true, "127.0.4.20"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

using RunEarlierJournal = CrashedRunOf<Case, kPerStep>;

TEST_P(RunEarlierJournal, IsNeverTakenForThisRuns) {
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  ASSERT_EQ(straight.size(), 4 * model().channels.size());
  // The earlier test, into its second cycle; its journal as a backup took it.
  beginRun();
  if (HasFatalFailure()) return;
  int k = 0;
  for (; k < 30 && !HasFatalFailure(); ++k) play(k);
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
  const QByteArray earlier = fileBytes(QString::fromLatin1(kJournalName));
  for (; k < 35 && !HasFatalFailure(); ++k) play(k);
  endRun();
  if (HasFatalFailure()) return;
  // The earlier test's cycle-2 files, which this one keeps beside its own.
  std::map<QString, QByteArray> left;
  for (int ch : model().channels) {
    const QString name = QStringLiteral("cell%1-00000002.txt").arg(ch + 1);
    left[name] = fileBytes(name);
  }

  // This test, of the same names, killed in its first cycle; the backup's
  // journal put back.
  beginRun();
  if (HasFatalFailure()) return;
  for (k = 0; k < 15 && !HasFatalFailure(); ++k) play(k);
  crash();
  writeFile(QString::fromLatin1(kJournalName), earlier, false);
  const std::map<QString, QStringList> killed = resultFiles();
  startAgain();
  if (HasFatalFailure()) return;
  waitForResultFiles();
  EXPECT_TRUE(sameFiles(resultFiles(), killed)) << "the start changed this run's files by the earlier journal";
  for (; k < kRecords && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  endRun();
  std::map<QString, QStringList> files = resultFiles();
  expectKeptBeside(files, left);
  expectSameResults(straight, files, Digits::LastDigit);
}

INSTANTIATE_TEST_SUITE_P(Models, RunEarlierJournal,
                         ::testing::Values(Case{"QVMB12", false, false, "127.0.6.55"},
                                           Case{"QVMA8", true, false, "127.0.6.56"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The earlier test of the same names ran other records, and its journal,
// put back, was taken before its first step ended: every line of it
// follows from the files it created, as this run's files do, though with
// other contents. Only the identity tells that it is not this run's: the
// start changes none of this run's files by it.
class RunEarlierJournalOther : public CrashedRunOf<Case, kPerStep> {
 protected:
  fakes::RecA recordA(int ch, int k) const override {
    fakes::RecA r = CrashedRunOf::recordA(ch, k);
    if (earlier_) r.u = static_cast<int16_t>(r.u + 500);
    return r;
  }
  fakes::RecB recordB(int ch, int k) const override {
    fakes::RecB r = CrashedRunOf::recordB(ch, k);
    if (earlier_) r.u += 500000;
    return r;
  }
  bool earlier_ = false;
};

TEST_P(RunEarlierJournalOther, IsNeverTakenForThisRuns) {
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  ASSERT_EQ(straight.size(), 4 * model().channels.size());
  // The earlier test, killed in its first step; its journal as a backup
  // took it, after five blocks.
  earlier_ = true;
  beginRun();
  if (HasFatalFailure()) return;
  int k = 0;
  for (; k < 5 && !HasFatalFailure(); ++k) play(k);
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
  const QByteArray earlier = fileBytes(QString::fromLatin1(kJournalName));
  for (; k < 8 && !HasFatalFailure(); ++k) play(k);
  endRun();
  if (HasFatalFailure()) return;

  // This test, of the same names, killed in its first step too; the
  // backup's journal put back.
  earlier_ = false;
  beginRun();
  if (HasFatalFailure()) return;
  for (k = 0; k < 8 && !HasFatalFailure(); ++k) play(k);
  crash();
  writeFile(QString::fromLatin1(kJournalName), earlier, false);
  const Folder killed = folderNow();
  startAgain();
  if (HasFatalFailure()) return;
  waitForResultFiles();
  for (const auto& [name, bytes] : folderNow())
    if (name.startsWith(QStringLiteral("cell"))) {
      EXPECT_TRUE(bytes == killed.at(name)) << "the start changed " << name.toStdString() << " by the earlier journal";
    }
  for (; k < kRecords && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  endRun();
  expectSameResults(straight, resultFiles(), Digits::LastDigit);
}

INSTANTIATE_TEST_SUITE_P(Models, RunEarlierJournalOther,
                         ::testing::Values(Case{"QVMB12", false, false, "127.0.9.5"},
                                           Case{"QVMA8", true, false, "127.0.9.6"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// An earlier test of the same names ran in this folder; the program started
// again and took its channels up from its journal, whose records stay
// needed until the files' next round of syncs. This test starts on the
// same channels with the same names within that while, so its records
// follow the earlier test's in the journal a restart reads. Only this
// run's records say what its files hold and which of its records the
// device may still send:
//  - the earlier test's cycle 2 files of channels 1 and 2 are newer copies
//    than its journal holds (a record more): the start after the close
//    or kill still takes this test's channels up from the journal, and the
//    block whose record was durable and whose lines were written, but
//    whose acknowledgement never went out, is a repeat when the device
//    sends it again (never written twice);
//  - the restart comes within this test's first blocks: each channel's
//    ring is this test's alone, so none of its records is dropped for
//    equalling one of the earlier test's (both played the same records).
class RunAfterEarlierTest : public CrashedRunOf<Case, kPerStep> {
 protected:
  static constexpr int kEarlierRecords = 25;  // into the earlier test's second cycle

  // The earlier test, closed; the window started again takes it up from
  // its journal.
  void earlierTest() {
    beginRun();
    if (HasFatalFailure()) return;
    for (int k = 0; k < kEarlierRecords && !HasFatalFailure(); ++k) play(k);
    if (HasFatalFailure()) return;
    endRun();
  }
  // The earlier test's cycle 2 files of the model's first two channels as
  // a newer copy leaves them: a record more than its journal holds.
  void newerEarlierFiles() {
    for (size_t n = 0; n < 2; ++n) {
      const QString name = QStringLiteral("cell%1-00000002.txt").arg(model().channels[n] + 1);
      QByteArray bytes = fileBytes(name);
      ASSERT_TRUE(bytes.endsWith("\r\n")) << name.toStdString();
      bytes += bytes.mid(bytes.lastIndexOf('\n', bytes.size() - 2) + 1);
      writeFile(name, bytes, false);
    }
  }
  // This test, begun in the earlier test's folder (its start taking the
  // earlier test up), the program ended as the case says while block
  // `inFlight` is in flight (its record durable and its lines written, its
  // acknowledgement not yet sent) and started again, the device going on
  // from that block to the end: its files are the straight run's.
  void thisTestRestartedAt(int inFlight, const std::map<QString, QStringList>& straight) {
    // The earlier test's cycle-2 files, which this one keeps beside its own.
    std::map<QString, QByteArray> left;
    for (int ch : model().channels) {
      const QString name = QStringLiteral("cell%1-00000002.txt").arg(ch + 1);
      left[name] = fileBytes(name);
    }
    beginRun();
    if (HasFatalFailure()) return;
    int k = 0;
    for (; k < inFlight && !HasFatalFailure(); ++k) play(k);
    if (HasFatalFailure()) return;
    if (GetParam().close) {
      deliver(k);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(form->close());
      form.reset();
    } else {
      killInFlight(k, Left::Lines);
    }
    if (HasFatalFailure()) return;
    startAgain();
    if (HasFatalFailure()) return;
    for (; k < kRecords && !HasFatalFailure(); ++k) play(k);
    if (HasFatalFailure()) return;
    endRun();
    std::map<QString, QStringList> files = resultFiles();
    expectKeptBeside(files, left);
    expectSameResults(straight, files);
  }
};

TEST_P(RunAfterEarlierTest, NeverWritesARecordTwice) {
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  earlierTest();
  if (HasFatalFailure()) return;
  newerEarlierFiles();
  if (HasFatalFailure()) return;
  thisTestRestartedAt(15, straight);
}

TEST_P(RunAfterEarlierTest, TakesNoRecordOfTheEarlierRing) {
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  earlierTest();
  if (HasFatalFailure()) return;
  thisTestRestartedAt(3, straight);
}

INSTANTIATE_TEST_SUITE_P(Ends, RunAfterEarlierTest,
                         ::testing::Values(Case{"QVMB12Closed", false, true, "127.0.9.13"},
                                           Case{"QVMB12Killed", false, false, "127.0.9.14"},
                                           Case{"QVMA8Closed", true, true, "127.0.9.15"},
                                           Case{"QVMA8Killed", true, false, "127.0.9.16"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
