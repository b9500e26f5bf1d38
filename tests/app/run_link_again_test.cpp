// A device that keeps its records until a block holding them is
// acknowledged, as an analyzer's memory does, and sends each block's frame
// again until it is: its block holds every record it keeps (up to what a
// frame takes) under the number of the block out, so a block sent again
// after a while, or after the link dropped and came back, may hold records
// more than its first copies did. The answer's number tells the device
// which of its records it may drop: a block is answered with its number
// only once the records of that very block are durable in the journal.
//  - The block grown while its copies came: the program took the block's
//    first copies (their record durable after their answers), then the
//    device sends the block again holding a record more.
//  - The link dropped and back while the block's record waits for its
//    sync: the device connects again, and its block holds the records it
//    kept meanwhile.
// Each record the device was told acknowledged is in its file once, as the
// run played straight through writes it.
//
// These tests use the loopback addresses 127.0.91.1 to 127.0.91.4, port
// 5003. The case whose journal waits needs /dev/fuse and root's rights
// (HeldFilesystem); without them it skips and says why.
#include <QTest>
#include <algorithm>

#include "crashed_run.h"
#include "run/results/result_output.h"
#include "support/held_filesystem.h"

namespace {

using namespace playedrun;

constexpr int kPerStep = 10;
constexpr int kRecords = 30;
constexpr int kAt = 10;  // the record whose block meets the moment

enum class Moment {
  Grown,           // the block sent again holding a record more
  DroppedAndBack,  // the link dropped and back while the block's record waits
};

struct Case {
  const char* name;
  Moment moment;
  bool firstAfterReturn;  // the block is the first the program takes on its link
  const char* address;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RunLinkAgain : public CrashedRun, public ::testing::WithParamInterface<Case> {
 protected:
  const Model& model() const override { return model_; }
  int perStep() const override { return kPerStep; }
  void TearDown() override {
    fs.release();
    if (form) form->close();
    form.reset();
    analyzer.reset();
    if (!previous.isEmpty()) QDir::setCurrent(previous);
    CrashedRun::TearDown();
  }

  // The device's memory: records from `next` to `made` (each of every
  // channel) are kept; the block out is `number`.
  int next = 0;
  int made = 0;
  uint16_t number = 1;
  int sent = 0;  // records the last block frame held

  QByteArray keptBlock(uint8_t copy) {
    std::vector<fakes::RecB> recs;
    const int upTo = std::min(made, next + 46 / static_cast<int>(model().channels.size()));
    for (int k = next; k < upTo; ++k)
      for (int ch : model().channels) recs.push_back(recordB(ch, k));
    sent = upTo - next;
    return fakes::recordBlockB(kQVMB12, copy, number, recs);
  }
  // The answer to the device's last frame: a block's number drops the
  // records the last block frame held.
  void takeAnswer() {
    const QByteArray a = analyzer->answers().back();
    const auto n = static_cast<uint16_t>(static_cast<uint8_t>(a[10]) << 8 | static_cast<uint8_t>(a[11]));
    if (a[1] != 0 || a[2] != 0 || n != number || sent == 0) return;
    next += sent;
    sent = 0;
    ++number;
  }
  void sendCopy(uint8_t copy) {
    exchange(keptBlock(copy));
    if (!HasFatalFailure()) takeAnswer();
  }
  void sendStatus() {
    exchange(status());
    if (!HasFatalFailure()) takeAnswer();
  }
  // The device sends its block until the records it kept are acknowledged.
  void sendUntilKeptNone() {
    QElapsedTimer clock;
    clock.start();
    for (uint8_t copy = 1; next < made && clock.elapsed() < kStorageWaitMs && !HasFatalFailure(); ++copy) {
      if (copy > 2) QTest::qWait(5);
      sendCopy(copy);
    }
    ASSERT_EQ(next, made) << "records kept unacknowledged";
  }
  void recordAndSend() {
    ++made;
    sendUntilKeptNone();
  }
  // The device drops the link; the program connects again by itself.
  void dropAndBack() {
    analyzer->dropClient();
    ASSERT_TRUE(waitUntil([&] { return analyzer->connectionCount() > connections && analyzer->hasClient(); }, kStorageWaitMs));
    connections = analyzer->connectionCount();
    sent = 0;
  }

  Model model_{5, kQVMB12, {0, 1, 6, 11}, GetParam().address};
  HeldFilesystem fs;
  QString previous;
};

TEST_P(RunLinkAgain, EveryAcknowledgedRecordIsInItsFileOnce) {
  const Case& c = GetParam();
  const bool held = c.moment == Moment::DroppedAndBack;
  if (held && !fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const auto straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  if (held) {
    previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(fs.path()));
  }
  beginRun();
  if (HasFatalFailure()) return;
  while (made < kAt && !HasFatalFailure()) recordAndSend();
  if (HasFatalFailure()) return;
  if (c.firstAfterReturn) dropAndBack();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }, kStorageWaitMs));
  // The block of record kAt: its first two copies taken, their answers gone
  // out before its record is durable.
  if (held) fs.holdSyncs();
  ++made;
  sendCopy(1);
  sendCopy(2);
  if (HasFatalFailure()) return;
  ASSERT_LT(next, made) << "acknowledged before its record was durable";
  if (held) {
    ASSERT_TRUE(fs.waitForHeld(1, std::chrono::milliseconds(kStorageWaitMs)));
    dropAndBack();
    if (HasFatalFailure()) return;
    fs.release();
  }
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }, kStorageWaitMs));
  // The device has kept a record more meanwhile: its block holds both. On
  // a link come back it begins with a status frame.
  ++made;
  if (held)
    sendStatus();
  else
    sendCopy(3);
  if (HasFatalFailure()) return;
  sendUntilKeptNone();
  while (made < kRecords && !HasFatalFailure()) recordAndSend();
  if (HasFatalFailure()) return;
  endRun();
  expectSameResults(straight, resultFiles());
}

INSTANTIATE_TEST_SUITE_P(Moments, RunLinkAgain,
                         ::testing::Values(Case{"Grown", Moment::Grown, false, "127.0.91.1"},
                                           Case{"GrownFirstAfterReturn", Moment::Grown, true, "127.0.91.2"},
                                           Case{"DroppedAndBack", Moment::DroppedAndBack, false, "127.0.91.3"},
                                           Case{"DroppedAndBackFirstAfterReturn", Moment::DroppedAndBack, true, "127.0.91.4"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
