// A crash in a run whose records print alike: U, I, T and ESR constant and
// the time column coarser than the record period (the clock format past
// 99 h shows whole minutes, the seconds format past 1,000,000 s whole
// seconds), so many lines of a step are the same text but for Q and E.
// After the restart only what the device may still send again (the block
// in flight at the crash) is a repeat; every other record is written, once.
// The block journal gives the writers' exact state at its last durable
// record, so Q, E and the CLK lines equal the straight run's to the last
// digit, whatever the kill left of the block in flight (its record, some
// or all of its lines).
//
// QVMA8's time field is coarse too (about 6.7 s at 400,000 s): in a run of
// identical records a second apart, consecutive blocks carry the same
// record, and the straight run drops the copies as repeats. A restart
// judges the first record after it as the straight run does, against the
// ring as it was (the journal's), not the older one of the last save.
//
// The fake analyzer keeps each block until it is acknowledged.
//
// These tests use the loopback addresses 127.0.4.1 to 127.0.4.16 and
// 127.0.6.1 to 127.0.6.17, port 5003.
#include <QSet>

#include "crashed_run.h"
#include "form/page_tasks.h"
#include "run/time_format.h"
#include "settings/settings.h"

namespace {

using namespace playedrun;

// The run: cycle 1 of a long charge step (records 0..59, alike) and a short
// discharge step (60..69), then cycle 2's charge (70..79); one record of
// each channel a block.
constexpr int kRecords = 80;
constexpr int kCharge = 60, kCycle1 = 70;

enum class Column { Clock, Seconds };

// What happens before the crash and how the program ends.
enum class Ending {
  // Killed after block 32, acknowledged; no settings save since the start
  // (the next record prints as the last one in both columns).
  Acknowledged,
  // The minute's save after block 21, then killed after block 32 was
  // written and before its acknowledgement went out.
  SavedNotAcknowledged,
  // Killed right after the record that followed the settings save was
  // written (block 32), its acknowledgement not sent.
  OneRecordAfterSave,
  // Saved after block 21, killed after two step ends (block 76): each CLK
  // step line once, and the "GNRL" line's Q and E as in the straight run
  // after minutes of step time replayed.
  StepEndsAfterSave,
  // Killed after block 41 with no save; at the restart the settings are
  // saved at once, while the writers may still be taking up their files,
  // then killed again; nothing is counted twice.
  SavedDuringResume,
  // Killed after block 62, the first step's CLK line written, with a torn
  // step line at the end of the CLK files: cut back, the next step line on
  // a line of its own.
  TornClkTail,
  // Killed in the middle of the block after `blocks` (no save since the
  // start), leaving what `left` says of it.
  InFlight,
};

struct Case {
  const char* name;
  bool formA;  // QVMA8 channels 1, 2, 3, 8; else QVMB12 channels 1, 2, 3, 12
  Column column;
  Ending ending;
  const char* address;
  Left left = Left::Lines;  // InFlight: what the kill leaves of the block in flight
  int blocks = 32;          // Acknowledged, InFlight: blocks before the kill
  bool identical = false;   // QVMA8: the long step's records a second apart, identical for ~7 s
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RunCrashAlike : public CrashedRun, public ::testing::WithParamInterface<Case> {
 protected:
  RunCrashAlike() : model_(crashModel(GetParam().formA, GetParam().address)) {}
  const Model& model() const override { return model_; }

  // The step of record k, and its index in the step.
  static uint32_t cycleOf(int k) { return k < kCycle1 ? 1 : 2; }
  static uint8_t stepOf(int k) { return k >= kCharge && k < kCycle1 ? 4 : 3; }
  static int inStep(int k) { return k < kCharge ? k : k < kCycle1 ? k - kCharge + 1 : k - kCycle1 + 1; }
  // Record k's time in s: the long step far past the column's unit.
  bool longStep(int k) const { return k < kCharge; }

  fakes::RecA recordA(int ch, int k) const override {
    fakes::RecA r;
    r.ch = static_cast<uint8_t>(ch);
    r.cycle = cycleOf(k);
    r.step = stepOf(k);
    r.mode = 1;
    if (longStep(k) && GetParam().identical) {
      // A second apart from 400,000 s on, in units of 1024 ticks of
      // 6.5536 ms: about seven records alike in every field.
      r.timeMant = static_cast<uint16_t>((400000.0 + k) / (1024 * 0.0065536));
      r.timeShift = 10;
    } else if (longStep(k) && GetParam().column == Column::Seconds) {
      // 4096 ticks: 26.8 s apart, from 1,000,000 s on.
      r.timeMant = static_cast<uint16_t>(37253 + k);
      r.timeShift = 12;
    } else if (longStep(k)) {
      // 1024 ticks of 6.5536 ms: 6.7 s apart, from 111.1 h on.
      r.timeMant = static_cast<uint16_t>(59604 + k);
      r.timeShift = 10;
    } else {
      r.timeMant = static_cast<uint16_t>(153 * inStep(k));  // 1 s apart
    }
    r.esr = 100;
    r.u = 3600;
    r.iCount = stepOf(k) == 3 ? 2000 : -2000;
    r.iMult = 1;
    r.iRange = 2;
    return r;
  }
  fakes::RecB recordB(int ch, int k) const override {
    fakes::RecB r;
    r.ch = static_cast<uint8_t>(ch);
    r.cycle = cycleOf(k);
    r.step = stepOf(k);
    r.mode = 1;
    if (!longStep(k))
      r.time = 100u * static_cast<uint32_t>(inStep(k));
    else if (GetParam().column == Column::Clock)
      r.time = 40000000u + 100u * static_cast<uint32_t>(k);  // from 111.1 h on, 1 s apart
    else
      r.time = 100000000u + 50u * static_cast<uint32_t>(k);  // from 1,000,000 s on, 0.5 s apart
    r.u = 3600000;
    r.i = stepOf(k) == 3 ? 1000000 : -1000000;
    r.t = 2500;
    r.esr = 100;
    return r;
  }
  void typeTask() override {
    typeChargeTask();
    MF->Tasks.ComboB_TmFrmt->setItemIndex(GetParam().column == Column::Clock ? kTmClock : kTmSec);
  }

  // What the start-up does with the files, in the event loop: the buffers
  // read back and the writers' resumes.
  void serveStartUp() {
    waitForResultFiles();
    QCoreApplication::processEvents();
  }

  void runWithCrash() {
    int k = 0;
    auto playTo = [&](int end) {
      for (; k < end && !HasFatalFailure(); ++k) play(k);
    };
    beginRun();
    if (HasFatalFailure()) return;
    const int blocks = GetParam().blocks;
    switch (GetParam().ending) {
      case Ending::Acknowledged:
        playTo(blocks);
        crash();
        break;
      case Ending::InFlight:
        playTo(blocks);
        killInFlight(k, GetParam().left);
        break;

      case Ending::SavedNotAcknowledged:
        playTo(21);
        SvSttngs();
        playTo(31);
        deliver(k);  // written; the answer never reaches the device
        crash();
        break;
      case Ending::OneRecordAfterSave:
        playTo(31);
        SvSttngs();
        deliver(k);
        crash();
        break;
      case Ending::StepEndsAfterSave:
        playTo(21);
        SvSttngs();
        playTo(76);
        crash();
        break;
      case Ending::SavedDuringResume:
        playTo(41);
        crash();
        startAgain();
        if (HasFatalFailure()) return;
        SvSttngs();
        crash();
        break;
      case Ending::TornClkTail:
        playTo(62);
        crash();
        for (int ch : model().channels)
          writeFile(CkFlPth[static_cast<size_t>(ch)], "      1  5DCC 10.00000 3.60", true);
        break;
    }
    if (HasFatalFailure()) return;
    startAgain();
    if (HasFatalFailure()) return;
    serveStartUp();
    if (HasFatalFailure()) return;
    playTo(kRecords);
    if (HasFatalFailure()) return;
    endRun();
  }

  Model model_;
};

TEST_P(RunCrashAlike, EveryRecordIsWrittenOnce) {
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  // Each channel: the RAW files of cycles 1 and 2 and the CLK file; the
  // records of the long step print alike.
  ASSERT_EQ(straight.size(), 3 * model().channels.size());
  QSet<QString> heads;
  int records = 0;
  for (const QString& line : straight.at(QStringLiteral("cell1-00000001.txt")))
    if (line.size() == 62 && QStringView(line).mid(7, 3) == u"  4") {
      heads.insert(line.left(formA() ? 44 : 48));
      ++records;
    }
  if (GetParam().identical) {
    // A line for each time the field changed: the copies were dropped.
    ASSERT_LT(records, kCharge / 5);
  } else if (formA() && GetParam().column == Column::Seconds) {
    // Form A's time field past 1,000,000 s is coarser than the column: the
    // records print apart, their times rounded to the second.
    ASSERT_EQ(records, kCharge);
  } else {
    ASSERT_EQ(records, kCharge);
    ASSERT_LE(heads.size(), kCharge / 2 + 1);  // at least every other record prints as its neighbour
  }
  runWithCrash();
  if (HasFatalFailure()) return;
  expectSameResults(straight, resultFiles());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RunCrashAlike,
    ::testing::Values(
        Case{"QVMB12ClockAcknowledged", false, Column::Clock, Ending::Acknowledged, "127.0.4.1"},
        Case{"QVMB12ClockSavedNotAcknowledged", false, Column::Clock, Ending::SavedNotAcknowledged, "127.0.4.2"},
        Case{"QVMB12SecondsAcknowledged", false, Column::Seconds, Ending::Acknowledged, "127.0.4.3"},
        Case{"QVMB12SecondsSavedNotAcknowledged", false, Column::Seconds, Ending::SavedNotAcknowledged, "127.0.4.4"},
        Case{"QVMA8ClockAcknowledged", true, Column::Clock, Ending::Acknowledged, "127.0.4.5"},
        Case{"QVMA8ClockSavedNotAcknowledged", true, Column::Clock, Ending::SavedNotAcknowledged, "127.0.4.6"},
        Case{"QVMB12OneRecordAfterSave", false, Column::Clock, Ending::OneRecordAfterSave, "127.0.4.7"},
        Case{"QVMA8OneRecordAfterSave", true, Column::Clock, Ending::OneRecordAfterSave, "127.0.4.8"},
        Case{"QVMB12StepEndsAfterSave", false, Column::Clock, Ending::StepEndsAfterSave, "127.0.4.9"},
        Case{"QVMA8StepEndsAfterSave", true, Column::Clock, Ending::StepEndsAfterSave, "127.0.4.10"},
        Case{"QVMB12SavedDuringResume", false, Column::Clock, Ending::SavedDuringResume, "127.0.4.11"},
        Case{"QVMA8SavedDuringResume", true, Column::Clock, Ending::SavedDuringResume, "127.0.4.12"},
        Case{"QVMB12TornClkTail", false, Column::Clock, Ending::TornClkTail, "127.0.4.13"},
        Case{"QVMA8TornClkTail", true, Column::Clock, Ending::TornClkTail, "127.0.4.14"},
        // The kill between a block's write and its acknowledgement, at each
        // point of the block's work.
        Case{"QVMB12ClockNothing", false, Column::Clock, Ending::InFlight, "127.0.6.1", Left::Nothing},
        Case{"QVMB12ClockRecord", false, Column::Clock, Ending::InFlight, "127.0.6.2", Left::Record},
        Case{"QVMB12ClockOneChannel", false, Column::Clock, Ending::InFlight, "127.0.6.3", Left::OneChannel},
        Case{"QVMB12ClockLines", false, Column::Clock, Ending::InFlight, "127.0.6.4", Left::Lines},
        Case{"QVMB12SecondsRecord", false, Column::Seconds, Ending::InFlight, "127.0.6.5", Left::Record},
        Case{"QVMB12SecondsOneChannel", false, Column::Seconds, Ending::InFlight, "127.0.6.6", Left::OneChannel},
        Case{"QVMA8ClockRecord", true, Column::Clock, Ending::InFlight, "127.0.6.7", Left::Record},
        Case{"QVMA8ClockOneChannel", true, Column::Clock, Ending::InFlight, "127.0.6.8", Left::OneChannel},
        Case{"QVMA8SecondsNothing", true, Column::Seconds, Ending::InFlight, "127.0.6.9", Left::Nothing},
        Case{"QVMA8SecondsRecord", true, Column::Seconds, Ending::InFlight, "127.0.6.10", Left::Record},
        Case{"QVMA8SecondsLines", true, Column::Seconds, Ending::InFlight, "127.0.6.11", Left::Lines},
        // At the step's end: the block in flight holds the step's CLK line.
        Case{"QVMB12ClockStepEndRecord", false, Column::Clock, Ending::InFlight, "127.0.6.12", Left::Record, kCharge},
        Case{"QVMA8ClockStepEndOneChannel", true, Column::Clock, Ending::InFlight, "127.0.6.13", Left::OneChannel, kCharge},
        // Form A's identical records: killed after block 30 or 50 was
        // acknowledged, the next record the same as the last one written.
        Case{"QVMA8IdenticalAcknowledged30", true, Column::Clock, Ending::Acknowledged, "127.0.6.14", Left::Lines, 30, true},
        Case{"QVMA8IdenticalAcknowledged50", true, Column::Clock, Ending::Acknowledged, "127.0.6.15", Left::Lines, 50, true},
        Case{"QVMA8IdenticalRecord30", true, Column::Clock, Ending::InFlight, "127.0.6.16", Left::Record, 30, true},
        Case{"QVMA8IdenticalLines50", true, Column::Clock, Ending::InFlight, "127.0.6.17", Left::Lines, 50, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
