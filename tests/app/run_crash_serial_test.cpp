// A kill between a serial tick's write and the acknowledgement its next
// poll would carry, on QVMM: instruments on serial ports (pseudo-terminals
// played by the test), one or four of them, each keeping its record block
// until a poll acknowledges it, as an instrument's memory does. The records
// print alike but for Q and E: U and I constant, and a long step's time
// column coarser than the record period (the clock format past 99 h shows
// whole minutes, the seconds format past 1,000,000 s whole seconds, the
// records 1.28 s apart). After the restart every channel's files equal
// those of the run played straight through to the last digit: the block
// journal gives the writers' exact state, so nothing is read back from a
// rounded text, and the block in flight is written once, whatever of it
// the kill left.
//
// The test steps the serial tick itself (CmTmrTimer, the form's timer
// stopped): the instruments' status frames reach the ports, one tick takes
// them in and polls, and the polls after the tick's lines are durable carry
// the acknowledgements.
#include <limits>
#include <set>

#include "comm/link_state.h"
#include "comm/serial_exchange.h"
#include "comm/serial_ports.h"
#include "crashed_run.h"
#include "fakes/fake_serial_instrument.h"
#include "form/page_tasks.h"
#include "platform/serial_port.h"
#include "platform/timer.h"
#include "run/time_format.h"

namespace {

using namespace playedrun;

// The run: cycle 1 of a long charge step (records 0..29, alike) and a short
// discharge step (30..34), then cycle 2's charge (35..39); one record of
// each instrument a block.
constexpr int kRecords = 40;
constexpr int kCharge = 30, kCycle1 = 35;
constexpr int kModelQvmm = 3;  // the item of the model list

enum class Column { Clock, Seconds };

struct Case {
  const char* name;
  int instruments;  // on channels 1.., COM ports 2..
  Column column;
  Left left;        // what the kill leaves of the tick in flight
  int killedAt;     // the block in flight at the kill
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

uint16_t be16(const QByteArray& f, int at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(f[at]) << 8 | static_cast<uint8_t>(f[at + 1]));
}

Model serialModel(int instruments) {
  Model m{kModelQvmm, kQVMM, {}, ""};
  for (int ch = 0; ch < instruments; ++ch) m.channels.push_back(ch);
  return m;
}

class RunCrashSerial : public CrashedRun, public ::testing::WithParamInterface<Case> {
 protected:
  RunCrashSerial() : model_(serialModel(GetParam().instruments)) {}
  const Model& model() const override { return model_; }

  void SetUp() override {
    for (int ch : model_.channels) {
      devices_[ch] = std::make_unique<fakes::FakeSerialInstrument>();
      ASSERT_TRUE(devices_[ch]->isOpen());
    }
    plat::SerialPort::setPathResolver([this](int k) {
      const auto it = devices_.find(k - 2);
      return it == devices_.end() ? std::string("/nonexistent/port") : it->second->path();
    });
  }
  void TearDown() override {
    form.reset();
    plat::SerialPort::setPathResolver({});
  }

  static uint32_t cycleOf(int k) { return k < kCycle1 ? 1 : 2; }
  static uint8_t stepOf(int k) { return k >= kCharge && k < kCycle1 ? 4 : 3; }
  static int inStep(int k) { return k < kCharge ? k : k < kCycle1 ? k - kCharge + 1 : k - kCycle1 + 1; }

  // Record k of channel ch: 3.6 V, 0.5 A (charging, or discharging in the
  // short step), 25 degC; the long step far past the time column's unit.
  fakes::Rec16 record(int ch, int k) const {
    fakes::Rec16 r;
    r.cycle = cycleOf(k);
    r.step = stepOf(k);
    r.mode = stepOf(k) == 3 ? 10 : 13;
    if (k >= kCharge) {
      r.timeMant = static_cast<uint32_t>(100 * inStep(k));  // 1 s apart
    } else if (GetParam().column == Column::Clock) {
      r.timeExp = 6;  // ticks of 10 ms, by 64: from 100 h on
      r.timeMant = 562500u + 2u * static_cast<uint32_t>(k);
    } else {
      r.timeExp = 7;  // by 128: from 1,000,000 s on
      r.timeMant = 781250u + static_cast<uint32_t>(k);
    }
    r.uExp = 5;
    r.uMant = 5625;
    r.iExp = 3;
    r.iMant = 6250;
    r.iNeg = stepOf(k) == 4;
    r.t = static_cast<int16_t>(2500 + ch);
    return r;
  }

  // The status frame of channel ch's instrument: running once started,
  // with block `number` holding record k (none: number 0).
  QByteArray status(int ch, uint16_t number, int k) {
    fakes::InstrStatus s;
    s.packet = ++packets_[ch];
    const bool runs = std::find(running.begin(), running.end(), ch) != running.end();
    s.state = runs ? 10 : 1;
    s.memPnts = runs ? 100 : 0;  // records kept: none before the start
    if (number != 0) {
      s.block = number;
      s.recs.push_back(record(ch, k));
    }
    return s.serialForm();
  }

  // One serial tick of the window with the frames sent to it: they reach
  // the ports, the tick takes them in and polls each instrument; the
  // polls' acknowledgement numbers by channel.
  std::map<int, uint16_t> tick(const std::map<int, QByteArray>& frames) {
    std::map<int, uint16_t> acks;
    for (const auto& [ch, frame] : frames) {
      const std::size_t before = CmPort[static_cast<size_t>(ch)].waiting();
      EXPECT_TRUE(devices_[ch]->send(frame));
      const std::size_t want = before + static_cast<std::size_t>(frame.size());
      EXPECT_TRUE(waitUntil([ch, want] { return CmPort[static_cast<size_t>(ch)].waiting() >= want; }));
    }
    CmTmrTimer();
    for (int ch : model_.channels) {
      EXPECT_TRUE(devices_[ch]->waitFrames(++polls_[ch])) << "channel " << ch + 1 << " not polled";
      acks[ch] = be16(devices_[ch]->frames().back(), 10);
    }
    return acks;
  }
  void settle() { ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); })); }

  // The window with model QVMM, the instruments' ports chosen, and the tick
  // stepped by the test.
  void awaitLink() override {
    MF->CmTmr->setEnabled(false);
    for (int ch : model_.channels) {
      ASSERT_TRUE(CmPort[static_cast<size_t>(ch)].isOpen()) << ch;
      // What the program sent before (the frames of the last one's end) is
      // taken in first: the polls counted from here are this one's.
      (void)devices_[ch]->waitFrames(std::numeric_limits<int>::max(), 100);
      polls_[ch] = static_cast<int>(devices_[ch]->frames().size());
    }
    std::map<int, QByteArray> frames;
    for (int ch : model_.channels) frames[ch] = status(ch, 0, 0);
    tick(frames);
  }
  void beginRun() override {
    running.clear();
    for (int ch : model_.channels) packets_[ch] = 0;
    start([this] {
      MF->Settings.ComboBoxDTp->setItemIndex(kModelQvmm);
      for (int ch : model_.channels) MF->Settings.ComboBoxComNCh[static_cast<size_t>(ch)]->setItemIndex(ch + 2);
    });
    awaitLink();
    if (HasFatalFailure()) return;
    for (int ch : model_.channels) {
      startChannel(ch);
      if (HasFatalFailure()) return;
    }
  }
  // The start command goes out in the next poll, and the instrument runs.
  void deviceRuns(int ch) override {
    tick({});
    running.push_back(ch);
    tick({{ch, status(ch, 0, 0)}});
  }
  void typeTask() override {
    typeChargeTask();
    MF->Tasks.ComboB_TmFrmt->setItemIndex(GetParam().column == Column::Clock ? kTmClock : kTmSec);
  }

  // Every instrument sends block k + 1 (record k) until a poll acknowledges
  // it: a tick takes the block, a later one's poll carries the number once
  // the block's lines are durable.
  void play(int k) override {
    const auto number = static_cast<uint16_t>(k + 1);
    std::set<int> waiting(model_.channels.begin(), model_.channels.end());
    for (int ticks = 0; !waiting.empty(); ++ticks) {
      ASSERT_LT(ticks, 200) << "block " << number << " never acknowledged";
      std::map<int, QByteArray> frames;
      for (int ch : waiting) frames[ch] = status(ch, number, k);
      for (const auto& [ch, ack] : tick(frames))
        if (ack == number) waiting.erase(ch);
      if (HasFatalFailure()) return;
      settle();
    }
  }
  // The window takes block k + 1 of every instrument, and its lines are
  // durable; no poll carries its acknowledgement yet.
  void deliver(int k) override {
    std::map<int, QByteArray> frames;
    for (int ch : model_.channels) frames[ch] = status(ch, static_cast<uint16_t>(k + 1), k);
    for (const auto& [ch, ack] : tick(frames)) EXPECT_NE(ack, k + 1) << "acknowledged before its lines were durable";
  }
  void endRun() override {
    if (form) form->close();
    form.reset();
  }

  Model model_;
  std::map<int, std::unique_ptr<fakes::FakeSerialInstrument>> devices_;
  std::map<int, uint32_t> packets_;
  std::map<int, int> polls_;
};

TEST_P(RunCrashSerial, TheBlockInFlightGoesOnExactly) {
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  // Each channel: the RAW files of cycles 1 and 2 and the CLK file.
  ASSERT_EQ(straight.size(), 3 * model_.channels.size());
  const int killedAt = GetParam().killedAt;
  beginRun();
  if (HasFatalFailure()) return;
  int k = 0;
  for (; k < killedAt && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  killInFlight(k, GetParam().left);
  if (HasFatalFailure()) return;
  startAgain();
  if (HasFatalFailure()) return;
  waitForResultFiles();
  for (; k < kRecords && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  endRun();
  expectSameResults(straight, resultFiles());
}

INSTANTIATE_TEST_SUITE_P(
    Kills, RunCrashSerial,
    ::testing::Values(Case{"OneClockRecord", 1, Column::Clock, Left::Record, 20},
                      Case{"OneClockLines", 1, Column::Clock, Left::Lines, 20},
                      Case{"OneSecondsNothing", 1, Column::Seconds, Left::Nothing, 20},
                      Case{"FourClockOneChannel", 4, Column::Clock, Left::OneChannel, 20},
                      Case{"FourSecondsRecord", 4, Column::Seconds, Left::Record, 20},
                      Case{"FourSecondsLines", 4, Column::Seconds, Left::Lines, 20},
                      Case{"FourClockStepEndRecord", 4, Column::Clock, Left::Record, kCharge}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
