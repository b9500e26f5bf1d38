// A test that ended on one channel while the others run on, and a kill
// before the settings were saved again: they still name the ended run's
// files under its identity, while the block journal's last record says the
// run ended. The start after the kill takes the journal's word: the channel
// is in no run, as before the kill (the "Tasks" page names no result file
// for it, nothing is read back, no message), its files stay as the run
// left them, and the other channels go on as the run played straight
// through.
//
// These tests use the loopback addresses 127.0.9.7 and 127.0.9.8, port 5003.
#include "crashed_run.h"
#include "form/page_tasks.h"
#include "settings/settings.h"

namespace {

using namespace playedrun;

constexpr int kPerStep = 10;  // 20 records a cycle
constexpr int kRecords = 30;  // cycle 1 whole, half of cycle 2
constexpr int kEndsAt = 12;   // channel 1's test ends after this many records

using Case = ModelCase;

class RunEnded : public CrashedRunOf<Case, kPerStep> {
 protected:
  static constexpr int kEnded = 0;  // channel 1

  // Block `number` with record k of each channel the device runs.
  QByteArray runningBlock(uint16_t number, uint8_t copy, int k) const {
    if (formA()) {
      std::vector<fakes::RecA> recs;
      for (int ch : running) recs.push_back(recordA(ch, k));
      return fakes::recordBlockA(copy, number, recs);
    }
    std::vector<fakes::RecB> recs;
    for (int ch : running) recs.push_back(recordB(ch, k));
    return fakes::recordBlockB(kQVMB12, copy, number, recs);
  }
  // The device sends block k until it is acknowledged.
  void play(int k) override {
    const auto number = static_cast<uint16_t>(k + 1);
    QElapsedTimer sending;
    sending.start();
    for (int copy = 1; AnlzKpPktNm != number && sending.elapsed() < kStorageWaitMs; ++copy) {
      if (copy > 2) QTest::qWait(5);
      exchange(runningBlock(number, static_cast<uint8_t>(1 + (copy - 1) % 255), k));
      if (::testing::Test::HasFatalFailure()) return;
    }
    ASSERT_EQ(AnlzKpPktNm, number) << "block " << number << " never acknowledged";
  }
  // The run: channel 1's test ends on the device after kEndsAt records;
  // `kill` after record `killAt`, else straight through.
  std::map<QString, QStringList> run(int killAt) {
    beginRun();
    if (HasFatalFailure()) return {};
    SvSttngs();  // the last save before the kill
    int k = 0;
    for (; k < kEndsAt && !HasFatalFailure(); ++k) play(k);
    std::erase(running, kEnded);
    exchange(status());
    if (HasFatalFailure()) return {};
    EXPECT_TRUE(RwFlPth[kEnded].isEmpty()) << "the run did not end";
    for (; k < killAt && !HasFatalFailure(); ++k) play(k);
    if (killAt < kRecords) {
      EXPECT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
      // The "Tasks" page of the ended channel, and its files.
      MF->Tasks.RadioBCh[kEnded]->setCheckedState(true);
      const QString rawCaption = MF->Tasks.LabelChRAWFNm->caption(), clkCaption = MF->Tasks.LabelChCLKFNm->caption();
      crash();
      const Folder killed = folderNow();
      dialogs.messages.clear();
      start();
      for (const QString& text : dialogs.texts()) ADD_FAILURE() << "a message at the start: " << text.toStdString();
      MF->Tasks.RadioBCh[kEnded]->setCheckedState(true);
      EXPECT_EQ(MF->Tasks.LabelChRAWFNm->caption().toStdString(), rawCaption.toStdString());
      EXPECT_EQ(MF->Tasks.LabelChCLKFNm->caption().toStdString(), clkCaption.toStdString());
      awaitLink();
      if (HasFatalFailure()) return {};
      waitForResultFiles();
      for (const auto& [name, bytes] : folderNow())
        if (name.startsWith(QStringLiteral("cell1-"))) {
          EXPECT_TRUE(killed.count(name) && bytes == killed.at(name)) << name.toStdString() << " changed by the start";
        }
    }
    for (; k < kRecords && !HasFatalFailure(); ++k) play(k);
    if (HasFatalFailure()) return {};
    endRun();
    return resultFiles();
  }
};

TEST_P(RunEnded, StaysEndedAfterAKill) {
  std::map<QString, QStringList> straight;
  {
    ScopedWorkDir other;
    straight = run(kRecords);
    if (HasFatalFailure()) return;
  }
  const std::map<QString, QStringList> killed = run(kEndsAt + 2);
  if (HasFatalFailure()) return;
  expectSameResults(straight, killed);
}

INSTANTIATE_TEST_SUITE_P(Models, RunEnded,
                         ::testing::Values(Case{"QVMB12", false, "127.0.9.7"}, Case{"QVMA8", true, "127.0.9.8"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
