// A start without the block journal (an older build's, or removed) in a
// cycle long enough that taking its lines up takes the writer several
// slices of the event loop, the settings' last save two blocks into the
// cycle: a settings save once the writer took its lines up, before the
// channel's next record (the minute's, or a user's change), or while it
// is still taking them up (then the state is saved only once it is brought
// up to where its files end, never half way), and a kill after that save:
// the next start counts nothing twice. The RAW lines are those of the run
// played straight through, and so are the step and "  GNRL" lines of the
// cycle, each number to a few units of its last digit: the writer knows the
// running sums from the files alone. A save that kept the ring of the
// settings before (the records the taken-up lines came from are not in it)
// beside the running sums of the lines after it had the next start take
// those lines up once more on top of sums that held them already (the
// cycle's Q in its "  GNRL" line -18.76 for -.1306): until a journal record
// keeps the state a take-up brought up, a save keeps the state the
// settings gave the writer.
//
// These tests use the loopback addresses 127.0.9.9, 127.0.9.10 and 127.0.9.12, port 5003.
#include <cmath>

#include "crashed_run.h"
#include "support/held_filesystem.h"
#include "run/writer_state.h"
#include "settings/settings.h"

namespace {

using namespace playedrun;

// One channel; its block holds as many records as a block can.
constexpr int kPerBlock = 46;
// The run: cycle 1 of a long charge (its first two blocks before the
// settings are saved) and a short discharge, then the start of cycle 2.
constexpr int kCharge = 46000, kDischarge = 10, kCycle2 = 5;
constexpr int kRecords = kCharge + kDischarge + kCycle2;

struct Case {
  const char* name;
  bool whileTakingUp;  // the save comes while the writer is taking its lines up, else once it is done
  const char* address;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RunSaveDuringTakeUp : public CrashedRun, public ::testing::WithParamInterface<Case> {
 protected:
  const Model& model() const override { return model_; }

  fakes::RecB recordB(int ch, int k) const override {
    const bool charge = k < kCharge, cycle2 = k >= kCharge + kDischarge;
    const int inStep = charge ? k + 1 : cycle2 ? k - kCharge - kDischarge + 1 : k - kCharge + 1;
    fakes::RecB r;
    r.ch = static_cast<uint8_t>(ch);
    r.cycle = cycle2 ? 2 : 1;
    r.step = charge || cycle2 ? 3 : 4;
    r.mode = 1;
    r.time = 100u * static_cast<uint32_t>(inStep);
    r.u = 3600000 + 10 * k;
    r.i = r.step == 3 ? 1000000 + 20 * k : -1000000 - 1000 * k;
    r.t = 2500;
    r.esr = 100;
    return r;
  }
  // Block b: the records from b * kPerBlock on, until the block is acknowledged.
  void playBlock(int b) {
    std::vector<fakes::RecB> recs;
    for (int k = b * kPerBlock; k < std::min(kRecords, (b + 1) * kPerBlock); ++k) recs.push_back(recordB(0, k));
    sendUntilAcknowledged(static_cast<uint16_t>(b + 1),
                          [&recs](uint16_t number, uint8_t copy) { return fakes::recordBlockB(kQVMB12, copy, number, recs); });
  }
  static constexpr int kBlocks = (kRecords + kPerBlock - 1) / kPerBlock;

  Model model_{5, kQVMB12, {0}, GetParam().address};
};

// Every number of the line within a few units of its last digit of the
// other's.
::testing::AssertionResult closeLine(const QString& got, const QString& want) {
  const QStringList g = got.split(u' ', Qt::SkipEmptyParts), w = want.split(u' ', Qt::SkipEmptyParts);
  if (g.size() != w.size() || got.size() != want.size())
    return ::testing::AssertionFailure() << "\n  got:  " << got.toStdString() << "\n  want: " << want.toStdString();
  for (qsizetype k = 0; k < g.size(); ++k) {
    if (g[k] == w[k]) continue;
    bool okG = false, okW = false;
    const double x = g[k].toDouble(&okG), y = w[k].toDouble(&okW);
    const qsizetype dot = w[k].indexOf(u'.');
    const int decimals = dot < 0 ? 0 : static_cast<int>(w[k].size() - dot - 1);
    if (!okG || !okW || std::fabs(x - y) > 5 * std::pow(10.0, -decimals))
      return ::testing::AssertionFailure() << "column " << k + 1 << "\n  got:  " << got.toStdString()
                                           << "\n  want: " << want.toStdString();
  }
  return ::testing::AssertionSuccess();
}

TEST_P(RunSaveDuringTakeUp, ThenAKillCountsNothingTwice) {
  std::map<QString, QStringList> straight;
  {
    ScopedWorkDir other;
    beginRun();
    if (HasFatalFailure()) return;
    for (int b = 0; b < kBlocks && !HasFatalFailure(); ++b) playBlock(b);
    if (HasFatalFailure()) return;
    endRun();
    straight = resultFiles();
  }
  beginRun();
  if (HasFatalFailure()) return;
  int b = 0;
  for (; b < 2 && !HasFatalFailure(); ++b) playBlock(b);
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }, kStorageWaitMs));
  SvSttngs();  // the minute's save: the records it knows end two blocks in
  ASSERT_TRUE(awaitSettingsSaved(kStorageWaitMs));
  const int killedAt = kCharge / kPerBlock;  // in the charge
  for (; b < killedAt && !HasFatalFailure(); ++b) playBlock(b);
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }, kStorageWaitMs));
  crash();
  ASSERT_TRUE(QFile::remove(QString::fromLatin1(kJournalName)));

  // The start: the settings saved while the writer takes up the charge's
  // lines, or once it did, then killed.
  start();
  bool saved = false;
  const bool whileTakingUp = GetParam().whileTakingUp;
  ASSERT_TRUE(waitUntil([&saved, whileTakingUp] {
    if (writerResume[0] == 0 && whileTakingUp) return true;
    if (writerResume[0] != (whileTakingUp ? 2 : 0)) return false;
    SvSttngs();
    saved = true;
    return true;
  }, kStorageWaitMs));
  ASSERT_TRUE(saved) << "the writer took its lines up at once: nothing to show";
  ASSERT_TRUE(awaitSettingsSaved(kStorageWaitMs));
  // The link this program opened is not the next one's.
  ASSERT_TRUE(waitUntil([this] { return analyzer->connectionCount() > connections; }, kStorageWaitMs));
  connections = analyzer->connectionCount();
  crash();

  startAgain();
  if (HasFatalFailure()) return;
  waitForResultFiles();
  for (; b < kBlocks && !HasFatalFailure(); ++b) playBlock(b);
  if (HasFatalFailure()) return;
  endRun();
  const std::map<QString, QStringList> crashed = resultFiles();
  ASSERT_EQ(crashed.size(), straight.size());
  for (const auto& [name, lines] : straight) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(crashed.count(name));
    const QStringList& got = crashed.at(name);
    ASSERT_EQ(got.size(), lines.size());
    for (qsizetype n = 0; n < lines.size(); ++n) EXPECT_TRUE(closeLine(got[n], lines[n])) << "line " << n + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Saves, RunSaveDuringTakeUp,
                         ::testing::Values(Case{"OnceTakenUp", false, "127.0.9.9"}, Case{"WhileTakingUp", true, "127.0.9.10"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

// A start without the block journal, two channels taken up from their
// files, the settings last saved as the run began: the first with no
// identity the settings name (as an older build left it: it gets one at its
// take-up) and few lines (its records paused after its first thousand), all
// within its file's end, so it goes on from that end at once; the second
// with its identity named and a long cycle, whose last record the settings
// knew lies before its file's end, so it waits for its whole file, read
// back from a slow share: its take-up ends last. The settings naming the
// new identity are saved once every take-up has ended, whichever channel
// ended last, and from then on the device's blocks (each with records of
// both channels) are acknowledged again; a save asked only by a take-up
// that gave its own channel an identity never came, and the first
// channel's blocks were held for good.
class IdentityAtTakeUp : public CrashedRun {
 protected:
  static constexpr int kPerChannel = kPerBlock / 2;  // records of each channel in a block
  // The records before the kill; the first channel's pause from kShort on
  // until then.
  static constexpr int kLong = 46000, kShort = 1000;
  static constexpr int kRun = kLong + 10 * kPerChannel;

  const Model& model() const override { return model_; }
  QString resultFolder() const override { return share ? share->path() : CrashedRun::resultFolder(); }
  void TearDown() override {
    CrashedRun::TearDown();
    share.reset();
  }

  fakes::RecB recordB(int ch, int k) const override {
    fakes::RecB r;
    r.ch = static_cast<uint8_t>(ch);
    r.cycle = 1;
    r.step = 3;
    r.mode = 1;
    r.time = 100u * static_cast<uint32_t>(k + 1);
    r.u = 3600000 + 10 * k + ch;
    r.i = 1000000 + 20 * k;
    r.t = 2500;
    r.esr = 100;
    return r;
  }
  // Block b: records b * kPerChannel on of both channels (the first's
  // paused ones left out), sent until acknowledged (the settings save the
  // start owes may come first).
  void playBlock(int b) {
    std::vector<fakes::RecB> recs;
    for (int ch : model().channels)
      for (int k = b * kPerChannel; k < (b + 1) * kPerChannel; ++k)
        if (ch != 0 || k < kShort || k >= kLong) recs.push_back(recordB(ch, k));
    sendUntilAcknowledged(static_cast<uint16_t>(b + 1),
                          [&recs](uint16_t number, uint8_t copy) { return fakes::recordBlockB(kQVMB12, copy, number, recs); });
  }

  Model model_{5, kQVMB12, {0, 1}, "127.0.9.12"};
  std::unique_ptr<HeldFilesystem> share;
};

TEST_F(IdentityAtTakeUp, TheLastTakeUpToEndAsksTheSaveWhicheverChannelItWas) {
  share = std::make_unique<HeldFilesystem>();
  if (!share->available()) GTEST_SKIP() << share->whyNot().toStdString();
  beginRun();
  if (HasFatalFailure()) return;
  SvSttngs();
  ASSERT_TRUE(awaitSettingsSaved(kStorageWaitMs));
  int b = 0;
  for (; b < kLong / kPerChannel && !HasFatalFailure(); ++b) playBlock(b);
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }, kStorageWaitMs));
  crash();
  ASSERT_TRUE(QFile::remove(QString::fromLatin1(kJournalName)));
  withoutFirstIdentity();
  if (HasFatalFailure()) return;

  // Every read of a file's bytes takes a while: the second channel's whole
  // long file takes many.
  share->setReadDelay(150);
  startWithTakeUpUnderWay();
  // The second channel's take-up ends last.
  bool firstDone = false, lastWasSecond = false;
  ASSERT_TRUE(waitUntil([&] {
    if (runFolderTakeUpUnderWay()) return false;
    if (writerResume[0] == 0 && writerResume[1] != 0) firstDone = true;
    lastWasSecond = firstDone && writerResume[1] == 0;
    return writerResume[0] == 0 && writerResume[1] == 0;
  }, 60000));
  ASSERT_TRUE(lastWasSecond) << "both take-ups ended at once: nothing to show";
  EXPECT_NE(RunId[0], 0u);
  share->setReadDelay(0);
  awaitLink();
  if (HasFatalFailure()) return;
  for (; b < kRun / kPerChannel && !HasFatalFailure(); ++b) playBlock(b);
}
