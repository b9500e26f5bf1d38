// A block journal that can be neither written nor removed in the middle of
// a run: a read-only file mounted over Blocks.jrn (as a read-only mount or
// an immutable file leaves it; its removal fails too). The program says so
// once, acknowledges no block while it cannot write the journal, and writes
// none of those blocks' lines to the files; the device keeps its blocks.
// The program is then killed, or closed as the user closes it, and started
// again while the journal still cannot be written: what the journal holds
// is never taken beyond what the files hold, nothing is acknowledged still;
// once the journal can be written the device's blocks are acknowledged, and
// every file equals that of the run played straight through, each record
// once, to the last digit.
//
// Mounting needs root's rights; without them the test skips and says why.
// The file mounted holds the journal as it is, or as it was a few blocks
// before (a copy a backup left): a start never takes a journal that is
// behind the files for their truth.
//
// These tests use the loopback addresses 127.0.6.51 to 127.0.6.54, 127.0.6.57
// and 127.0.6.58, port 5003.
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

#include "crashed_run.h"
#include "lang/captions.h"
#include "support/mount_namespace.h"

namespace {

using namespace playedrun;

constexpr int kPerStep = 10;  // 20 records a cycle
constexpr int kRecords = 50;  // cycles 1 and 2 whole, half of cycle 3
constexpr int kBefore = 15;   // blocks acknowledged before the journal fails

// A read-only file of the given bytes mounted over a file, in the test
// program's own mount namespace: the path can then be neither written nor
// removed.
class ReadOnlyOver {
 public:
  ReadOnlyOver(const QString& path, const QByteArray& bytes) : path_(QFile::encodeName(path)) {
    keepMountsPrivate();
    const QString copy = dir_.filePath(QStringLiteral("copy"));
    if (!writeWhole(copy, bytes).isEmpty()) {
      whyNot_ = QStringLiteral("the file could not be made");
      return;
    }
    const QByteArray from = QFile::encodeName(copy);
    if (::mount(from.constData(), path_.constData(), nullptr, MS_BIND, nullptr) != 0) {
      whyNot_ = QStringLiteral("bind mount: ") + QString::fromLocal8Bit(std::strerror(errno));
      return;
    }
    mounted_ = true;
    if (::mount(nullptr, path_.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      whyNot_ = QStringLiteral("read-only remount: ") + QString::fromLocal8Bit(std::strerror(errno));
  }
  ~ReadOnlyOver() { remove(); }
  ReadOnlyOver(const ReadOnlyOver&) = delete;
  ReadOnlyOver& operator=(const ReadOnlyOver&) = delete;

  bool available() const { return mounted_ && whyNot_.isEmpty(); }
  const QString& whyNot() const { return whyNot_; }
  void remove() {
    if (mounted_) (void)::umount2(path_.constData(), MNT_DETACH);
    mounted_ = false;
  }

 private:
  QTemporaryDir dir_;
  QByteArray path_;
  bool mounted_ = false;
  QString whyNot_;
};

struct Case {
  const char* name;
  bool formA;  // QVMA8 channels 1, 2, 3, 8; else QVMB12 channels 1, 2, 3, 12
  bool close;  // the program closed as the user closes it, else killed
  const char* address;
  // The file mounted holds the journal as it was five blocks before (a
  // copy a backup left), else as it is.
  bool stale = false;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RunJournalFails : public CrashedRunOf<Case, kPerStep> {
 protected:
  // The messages that say the journal cannot be written.
  int journalMessages() const {
    const QString head = JournalFailedMessage(0, QString(), 0).section(u'\n', 0, 0);
    int n = 0;
    for (const QString& text : dialogs.texts())
      if (text.startsWith(head)) ++n;
    return n;
  }
  // The device sends block k until the program has tried to journal it and
  // said it cannot: a block that comes while a channel is still being taken
  // up at a start is left to the device, which sends it again.
  void sendUntilRefused(int k) {
    QElapsedTimer sending;
    sending.start();
    for (int copy = 1; journalMessages() == 0 && sending.elapsed() < kStorageWaitMs && !HasFatalFailure(); ++copy) {
      if (copy > 2) QTest::qWait(50);
      exchange(block(static_cast<uint16_t>(k + 1), static_cast<uint8_t>(1 + (copy - 1) % 255), k));
    }
    ASSERT_GT(journalMessages(), 0) << "the journal's failure never said";
  }
  // The device sends block k again and again for a while (the journal is
  // tried again every second meanwhile): never acknowledged, and nothing of
  // it reaches the files.
  void neverAcknowledged(int k) {
    const std::map<QString, QStringList> files = resultFiles();
    QElapsedTimer sending;
    sending.start();
    for (uint8_t copy = 1; sending.elapsed() < 2500 && !HasFatalFailure(); ++copy) {
      exchange(block(static_cast<uint16_t>(k + 1), copy, k));
      ASSERT_NE(AnlzKpPktNm, k + 1) << "block " << k + 1 << " acknowledged while the journal cannot be written";
      QTest::qWait(50);
    }
    EXPECT_TRUE(sameFiles(resultFiles(), files)) << "lines reached the files while the journal could not be written";
  }
};

TEST_P(RunJournalFails, NothingIsAcknowledgedNorTakenStaleLater) {
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  ASSERT_EQ(straight.size(), 4 * model().channels.size());
  beginRun();
  if (HasFatalFailure()) return;
  int k = 0;
  QByteArray journal;
  for (; k < kBefore && !HasFatalFailure(); ++k) {
    if (k == kBefore - 5 && GetParam().stale) journal = fileBytes(QString::fromLatin1(kJournalName));
    play(k);
  }
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
  if (!GetParam().stale) journal = fileBytes(QString::fromLatin1(kJournalName));
  auto readOnly = std::make_unique<ReadOnlyOver>(QString::fromLatin1(kJournalName), journal);
  if (!readOnly->available()) GTEST_SKIP() << readOnly->whyNot().toStdString();
  ASSERT_FALSE(QFile::remove(QString::fromLatin1(kJournalName))) << "the journal could be removed";

  sendUntilRefused(k);
  if (HasFatalFailure()) return;
  neverAcknowledged(k);
  EXPECT_EQ(journalMessages(), 1);
  if (GetParam().close) {
    form->close();
    form.reset();
  } else {
    crash();
  }
  const std::map<QString, QStringList> atTheEnd = resultFiles();

  // The next start, the journal still read-only: the files as they were,
  // and the block still not acknowledged.
  dialogs.messages.clear();
  startAgain();
  if (HasFatalFailure()) return;
  waitForResultFiles();
  EXPECT_TRUE(sameFiles(resultFiles(), atTheEnd)) << "a start changed the files by the journal";
  sendUntilRefused(k);
  if (HasFatalFailure()) return;
  neverAcknowledged(k);
  EXPECT_EQ(journalMessages(), 1);

  // The journal can be written again: the run goes on (from the files
  // alone after a stale journal).
  readOnly->remove();
  for (; k < kRecords && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  endRun();
  expectSameResults(straight, resultFiles(), GetParam().stale ? Digits::LastDigit : Digits::Exact);
}

INSTANTIATE_TEST_SUITE_P(Ends, RunJournalFails,
                         ::testing::Values(Case{"QVMB12Killed", false, false, "127.0.6.51"},
                                           Case{"QVMB12Closed", false, true, "127.0.6.52"},
                                           Case{"QVMA8Killed", true, false, "127.0.6.53"},
                                           Case{"QVMA8Closed", true, true, "127.0.6.54"},
                                           Case{"QVMB12KilledStale", false, false, "127.0.6.57", true},
                                           Case{"QVMA8ClosedStale", true, true, "127.0.6.58", true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
