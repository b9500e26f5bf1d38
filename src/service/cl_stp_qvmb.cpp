// Calibration of a mid-voltage analyzer channel (QVMB2, QVMB12): the step
// machine the calibration tick calls once a second while the run goes on.
//
// The analyzer adjusts its own sensors. For each channel the machine leads it
// through its calibration modes in a fixed order (the voltage sensors at 0 V
// and at 20 V from the supply, the current sensors of each sub-range with no
// current and with the test current through the switch's shunt, charge and
// discharge, then the object temperature input at the voltages that stand
// for -50 and +100 degrees), sets the switch and the reference instruments
// for each step, tells the analyzer the reference value of each calibration
// point and writes the report. A call does the work of one step at most; a
// step whose conditions do not hold waits without any effect, and the step
// clock's limit ends a step that never completes.
//
// Every reading of the multimeter goes through FreshDmmVl: a reading that is
// no longer fresh makes the step wait, so no point is judged against an old
// value.
//
// What is here: the calibration of a mid-voltage analyzer channel, a table of
// 59 steps per channel: set-up steps (switch radios, supply and multimeter
// requests), level-L settling steps (a "*" a tick on the last report line,
// then its done text), point headers and 22 calibration points (the four
// voltage sensors, the service and main current sensors of each sub-range in
// charge and discharge, the temperature input). Each reading adds a line of
// reference, measurement and error and sends the reference in the sensor's
// units; a point is accepted after three readings within the tolerance (an
// error equal to it is within) and seven ticks. A step waits, changing
// nothing, while the mode, the switch, the multimeter's window or the object
// flag does not hold or the multimeter's reading is not fresh. Then normal
// mode, the channel's closing line and the next channel or the end of the
// run. Tested whole against the bench of fakes (127.0.0.20 to .23): the
// report of a two-channel QVMB2 run equals
// tests/service/golden/qvmb2_calibration.txt, which qvmb2_calibration.py
// beside it derives from the rules and the bench, not from the program.
// Benchmark: bench/service_calibration_bench.cpp.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>

#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "core/channels.h"
#include "core/device_models.h"
#include "core/format.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/number_text.h"
#include "service/procedures.h"
#include "service/progress_lists.h"
#include "service/references.h"
#include "service/run_control.h"
#include "service/service_state.h"
#include "service/step_frame.h"

namespace {

// A point is accepted at the earliest this many ticks after its step began,
// and only after this many readings within the tolerance in a row.
constexpr int32_t kSettleTicks = 7;
constexpr uint8_t kOkReadings = 3;
// The mode of normal work, requested when a channel is done.
constexpr uint8_t kNormalMode = 1;
// Supply voltage of the temperature input's zero point (0 degrees).
constexpr double kTemperatureZeroVolts = 2.732;
// The multimeter's ranges and the supply's requests this machine uses.
constexpr int kDmm200mV = 0, kDmm20V = 2, kDmm1000V = 4;
constexpr int kPs2232mV = 4, kPs3732mV = 8, kPs20V = 13;
// An error that only the binary rounding of decimal readings puts above the
// tolerance is taken as equal to it (a reading exactly at the tolerance is
// within): far below the multimeter's nine digits.
constexpr double kToleranceSlack = 1e-9;

// Source and voltmeter relays as the switch reports them (bits 0 PS5V, 1 VD,
// 2 ISns, 3 PTSns, 4 PPS): none, the supply on the voltmeter path, the charge
// source and the discharge source on the current path.
constexpr uint8_t kPathNone = 0, kPathSupply = 24, kPathCharge = 6, kPathDischarge = 5;
// Shunt codes (also the index of the shunt's radio button): the smallest,
// and those of the current sub-ranges 3, 2, 1 and 0.
constexpr uint8_t kShunt005 = 0, kShunt01 = 1, kShunt05 = 3, kShunt2 = 5, kShunt10 = 7;

constexpr double kNoBound = -std::numeric_limits<double>::infinity();

// ---- What a step waits for ----

// The relays the switch must report closed: any (not tested), none, or
// exactly the one the machine asked for (ClbtrReqMsk).
enum class Relays : uint8_t { Any, None, Requested };
// The object-on flag the analyzer reports for the channel.
enum class Obj : uint8_t { Any, On, Off };

struct Wait {
  int reported = -1;  // the mode the channel must report; -1 not tested
  Relays relays = Relays::Any;
  uint8_t path = 0, shunt = 0;  // ClbtrMd and ClbtrIRng, tested unless relays is Any
  bool window = false;          // lo < DmmVl < hi (lo kNoBound: an upper bound alone)
  double lo = 0, hi = 0;
  Obj obj = Obj::Any;
};

// ---- What a step does once they hold ----

enum class Act : uint8_t { Setup, Settle, Header, Point, End };

// The radio buttons a set-up step checks in each group of the switch.
enum : int8_t { kLeave = -1 };
enum : int8_t { kNoSource, kVD, kPS5V, kPPS };
enum : int8_t { kNoMeter, kPTSns, kISns };
enum : int8_t { kNoRelay, kPowerRelay, kTemperatureRelay };

// Switch radio buttons to check (kLeave leaves a group as it is) and
// reference requests to raise.
struct Setup {
  int8_t source = kLeave;
  int8_t meter = kLeave;
  int8_t shunt = kLeave;  // shunt code
  int8_t relay = kLeave;  // the channel's own relay
  int8_t supply = -1;  // a voltage request of the supply
  bool supplyOn = false, supplyOff = false;
  int8_t range = -1;   // a voltage range of the multimeter
  const char16_t* line = nullptr;  // a report line to add
};

// A level-L step: the reference is zero, the analyzer settles; one "*" on
// the last line per call until the settling time is over, then the last line
// becomes the done text.
struct Settle {
  const char16_t* done;
  const char16_t* next = nullptr;  // the line the next level-L step fills
  bool dmmLow = false;             // settled only once the multimeter reads below 0.01 V
  bool clearValue = false;         // ClVl := 0 when settled
  bool supplyOff = false;
};

enum class Kind : uint8_t { Voltage, Current, Temperature };

struct Header {
  const char16_t* title;
  Kind kind;
};

// A calibration point: the analyzer's reading of the sensor against the
// reference, both in the sensor's units.
struct Point {
  Kind kind;
  uint8_t path, shunt;  // the switch as it must stand
  double lo, hi;        // window of the multimeter reading
  double g;             // reference := g x DmmVl + offset (current: the shunt's conductance;
                        // temperature: g x (DmmVl - 2.732))
  double offset;
  double lsb;           // measured := ClMsVl x lsb (negative at discharge: the analyzer counts it positive)
  double k;             // error := |reference - measured| x 100 x k, in per cent of full scale
  double tolerance;
  double f;             // ClVl := RndHlfUp(|reference| x f); temperature: signed
  const char16_t* acceptLine = nullptr;  // added on acceptance, with ClVl := 0
  bool acceptColumns = false;            // and the column line of a point that follows at once
};

struct Step {
  uint8_t mode;  // the request half's mode; 0: the step has none
  Wait wait;
  Act act;
  uint8_t arg;   // the entry of its kind below
  uint8_t next;  // mode requested with the advance; 0: ClMd stays
};

constexpr const char16_t* kVoltageColumns = u"  Uобр.,В  Uизм.,В  Ош.,%";
constexpr const char16_t* kCurrentColumns = u"  Iобр.,A  Iизм.,A  Ош.,%";
constexpr const char16_t* kTemperatureColumns = u" Tобр.,°С Tизм.,°С  Ош.,%";

constexpr Setup kSetups[] = {
    /* 0 */ {.source = kPPS, .meter = kPTSns, .supplyOff = true, .range = kDmm20V},  // the supply on the voltmeter, off
    /* 1 */ {},
    /* 2 */ {.relay = kPowerRelay},
    /* 3 */ {.line = u"U -> 0 "},
    /* 4 */ {.supply = kPs20V, .supplyOn = true},
    /* 5 */ {.source = kVD, .meter = kISns, .shunt = kShunt01, .range = kDmm200mV},  // charge current, sub-range 3
    /* 6 */ {.source = kPS5V},                                                     // discharge
    /* 7 */ {.source = kVD, .shunt = kShunt05},
    /* 8 */ {.source = kVD, .shunt = kShunt2},
    /* 9 */ {.source = kVD, .shunt = kShunt10},
    /* 10 */ {.source = kPPS, .meter = kPTSns, .shunt = kShunt005, .relay = kNoRelay, .supply = kPs2232mV, .supplyOn = true,
              .range = kDmm20V},
    /* 11 */ {.relay = kTemperatureRelay},
    /* 12 */ {.supply = kPs3732mV},
};

constexpr Settle kSettles[] = {
    /* 0 */ {.done = u"Все напряжения. Уровень L. ", .dmmLow = true, .clearValue = true},
    /* 1 */ {.done = u"Все напряжения. Уровень L. Ок."},
    /* 2 */ {.done = u"Все токи. Поддиап-н 3. Уровень L. Ок.", .next = u"Все токи. Поддиап-н 2. Уровень L. "},
    /* 3 */ {.done = u"Все токи. Поддиап-н 2. Уровень L. Ок.", .next = u"Все токи. Поддиап-н 1. Уровень L. "},
    /* 4 */ {.done = u"Все токи. Поддиап-н 1. Уровень L. Ок.", .next = u"Все токи. Поддиап-н 0. Уровень L. "},
    /* 5 */ {.done = u"Все токи. Поддиап-н 0. Уровень L. Ок.", .supplyOff = true},
};

constexpr Header kHeaders[] = {
    /* 0 */ {u"Напряжение UBt. Уровень H.", Kind::Voltage},
    /* 1 */ {u"Напряжение UOt. Уровень H.", Kind::Voltage},
    /* 2 */ {u"Напряжение USnsN. Уровень H.", Kind::Voltage},
    /* 3 */ {u"Напряжение USnsP. Уровень H.", Kind::Voltage},
    /* 4 */ {u"Ток заряда служ. Д-н 3. Уровень H.", Kind::Current},
    /* 5 */ {u"Ток разряда служ. Д-н 3. Уровень H.", Kind::Current},
    /* 6 */ {u"Ток заряда служ. Д-н 2. Уровень H.", Kind::Current},
    /* 7 */ {u"Ток разряда служ. Д-н 2. Уровень H.", Kind::Current},
    /* 8 */ {u"Ток заряда служ. Д-н 1. Уровень H.", Kind::Current},
    /* 9 */ {u"Ток разряда служ. Д-н 1. Уровень H.", Kind::Current},
    /* 10 */ {u"Ток заряда служ. Д-н 0. Уровень H.", Kind::Current},
    /* 11 */ {u"Ток разряда служ. Д-н 0. Уровень H.", Kind::Current},
    /* 12 */ {u"Температура Объекта. Уровень L.", Kind::Temperature},
    /* 13 */ {u"Температура Объекта. Уровень H.", Kind::Temperature},
};

// Shunt conductances of the sub-ranges 3, 2, 1 and 0, amperes per volt.
constexpr double kG3 = 0.5004599226689328, kG2 = 2.476023427143258, kG1 = 9.947675228299146, kG0 = 49.66824098434507;
// The charge points of sub-range 3 add this to the current through the shunt.
constexpr double kCharge3Offset = 0.00004;

constexpr Kind V = Kind::Voltage, I = Kind::Current, T = Kind::Temperature;

constexpr Point kPoints[] = {
    /* V1 UBt */ {V, kPathSupply, kShunt005, 19.9, 20.1, 1, 0, 0.002, 0.05, 0.05, 500},
    /* V2 UOt */ {V, kPathSupply, kShunt005, 19.9, 20.1, 1, 0, 0.002, 0.05, 0.05, 500},
    /* V3 USnsN */ {V, kPathSupply, kShunt005, 19.9, 20.1, 1, 0, 0.000002, 0.05, 0.03, 500000},
    /* V4 USnsP */ {V, kPathSupply, kShunt005, 19.9, 20.1, 1, 0, 0.000002, 0.05, 0.03, 500000, u"Все токи. Поддиап-н 3. Уровень L. "},
    /* C1 */ {I, kPathCharge, kShunt01, 0.1, 0.22, kG3, kCharge3Offset, 0.00001, 10, 0.05, 100000, u"Ток заряда осн. Д-н 3. Уровень H.", true},
    /* C2 */ {I, kPathCharge, kShunt01, 0.1, 0.22, kG3, kCharge3Offset, 0.00000001, 10, 0.03, 100000000},
    /* C3 */ {I, kPathDischarge, kShunt01, -0.22, -0.1, kG3, 0, -0.00001, 10, 0.05, 100000, u"Ток разряда осн. Д-н 3. Уровень H.", true},
    /* C4 */ {I, kPathDischarge, kShunt01, -0.22, -0.1, kG3, 0, -0.00000001, 10, 0.03, 100000000},
    /* C5 */ {I, kPathCharge, kShunt05, 0.1, 0.22, kG2, 0, 0.00005, 2, 0.05, 20000, u"Ток заряда осн. Д-н 2. Уровень H.", true},
    /* C6 */ {I, kPathCharge, kShunt05, 0.1, 0.22, kG2, 0, 0.00000005, 2, 0.03, 20000000},
    /* C7 */ {I, kPathDischarge, kShunt05, -0.22, -0.1, kG2, 0, -0.00005, 2, 0.05, 20000, u"Ток разряда осн. Д-н 2. Уровень H.", true},
    /* C8 */ {I, kPathDischarge, kShunt05, -0.22, -0.1, kG2, 0, -0.00000005, 2, 0.03, 20000000},
    /* C9 */ {I, kPathCharge, kShunt2, 0.1, 0.22, kG1, 0, 0.0002, 0.5, 0.05, 5000, u"Ток заряда осн. Д-н 1. Уровень H.", true},
    /* C10 */ {I, kPathCharge, kShunt2, 0.1, 0.22, kG1, 0, 0.0000002, 0.5, 0.03, 5000000},
    /* C11 */ {I, kPathDischarge, kShunt2, -0.22, -0.1, kG1, 0, -0.0002, 0.5, 0.05, 5000, u"Ток разряда осн. Д-н 1. Уровень H.", true},
    /* C12 */ {I, kPathDischarge, kShunt2, -0.22, -0.1, kG1, 0, -0.0000002, 0.5, 0.03, 5000000},
    /* C13 */ {I, kPathCharge, kShunt10, 0.1, 0.22, kG0, 0, 0.001, 0.1, 0.05, 1000, u"Ток заряда осн. Д-н 0. Уровень H.", true},
    /* C14 */ {I, kPathCharge, kShunt10, 0.1, 0.22, kG0, 0, 0.000001, 0.1, 0.03, 1000000},
    /* C15 */ {I, kPathDischarge, kShunt10, -0.22, -0.1, kG0, 0, -0.001, 0.1, 0.05, 1000, u"Ток разряда осн. Д-н 0. Уровень H.", true},
    /* C16 */ {I, kPathDischarge, kShunt10, -0.22, -0.1, kG0, 0, -0.000001, 0.1, 0.03, 1000000},
    /* T1 */ {T, kPathSupply, kShunt005, 2.0, 2.5, 100, 0, 0.01, 0.01, 0.05, 100},
    /* T2 */ {T, kPathSupply, kShunt005, 3.5, 4.0, 100, 0, 0.01, 0.01, 0.05, 100},
};

// Conditions shared by many steps.
constexpr Wait waitSupplyPath(int reported, Obj obj = Obj::Any) {
  return {.reported = reported, .relays = Relays::Requested, .path = kPathSupply, .shunt = kShunt005, .obj = obj};
}
constexpr Wait withWindow(Wait w, double lo, double hi) {
  w.window = true;
  w.lo = lo;
  w.hi = hi;
  return w;
}
constexpr Wait below(Wait w, double hi) { return withWindow(w, kNoBound, hi); }
// The current path of a sub-range with no current flowing.
constexpr Wait waitCurrentPath(int reported, uint8_t path, uint8_t shunt) {
  return below({.reported = reported, .relays = Relays::Requested, .path = path, .shunt = shunt, .obj = Obj::On}, 0.01);
}
// A point: its mode, its switch and its window; the object on except at the
// temperature input.
constexpr Wait waitPoint(int mode, const Point& p) {
  return withWindow({.reported = mode, .relays = Relays::Requested, .path = p.path, .shunt = p.shunt,
                     .obj = p.kind == Kind::Temperature ? Obj::Any : Obj::On},
                    p.lo, p.hi);
}

constexpr Step setupStep(uint8_t mode, Wait w, uint8_t setup, uint8_t next = 0) { return {mode, w, Act::Setup, setup, next}; }
constexpr Step settleStep(uint8_t mode, Wait w, uint8_t settle) { return {mode, w, Act::Settle, settle, static_cast<uint8_t>(mode + 1)}; }
constexpr Step headerStep(uint8_t mode, Wait w, uint8_t header, uint8_t next) { return {mode, w, Act::Header, header, next}; }
constexpr Step pointStep(uint8_t mode, uint8_t point, uint8_t next) {
  return {mode, waitPoint(mode, kPoints[point]), Act::Point, point, next};
}

constexpr Wait voltageH(int reported) { return withWindow(waitSupplyPath(reported, Obj::On), 19.9, 20.1); }
constexpr Wait temperatureL(int reported) { return withWindow(waitSupplyPath(reported), 2.0, 2.5); }

// The 59 steps of a channel, in order.
constexpr Step kChannelSteps[] = {
    /* 0 */ setupStep(0, {.relays = Relays::None, .path = kPathNone, .shunt = kShunt005}, 0),
    /* 1 */ setupStep(0, below({.relays = Relays::None, .path = kPathSupply, .shunt = kShunt005}, 0.01), 1, 80),
    /* 2 */ setupStep(80, {.reported = 80}, 2),
    /* 3 */ setupStep(0, below(waitSupplyPath(80), 0.01), 3, 81),
    /* 4 */ settleStep(81, waitSupplyPath(81, Obj::On), 0),
    /* 5 */ settleStep(82, below(waitSupplyPath(82, Obj::On), 0.01), 1),
    /* 6 */ setupStep(83, waitSupplyPath(83), 4),
    /* 7 */ headerStep(0, voltageH(83), 0, 84),
    /* 8 */ pointStep(84, 0, 85),
    /* 9 */ headerStep(85, voltageH(85), 1, 86),
    /* 10 */ pointStep(86, 1, 87),
    /* 11 */ headerStep(87, voltageH(87), 2, 88),
    /* 12 */ pointStep(88, 2, 89),
    /* 13 */ headerStep(89, voltageH(89), 3, 90),
    /* 14 */ pointStep(90, 3, 91),
    /* 15 */ settleStep(91, waitSupplyPath(91, Obj::On), 2),
    /* 16 */ settleStep(92, waitSupplyPath(92, Obj::On), 3),
    /* 17 */ settleStep(93, waitSupplyPath(93, Obj::On), 4),
    /* 18 */ settleStep(94, waitSupplyPath(94, Obj::On), 5),
    /* 19 */ setupStep(95, below(waitSupplyPath(95, Obj::On), 0.1), 5),
    /* 20 */ headerStep(0, waitCurrentPath(95, kPathCharge, kShunt01), 4, 96),
    /* 21 */ pointStep(96, 4, 97),
    /* 22 */ pointStep(97, 5, 98),
    /* 23 */ setupStep(98, waitCurrentPath(98, kPathCharge, kShunt01), 6),
    /* 24 */ headerStep(0, waitCurrentPath(98, kPathDischarge, kShunt01), 5, 99),
    /* 25 */ pointStep(99, 6, 100),
    /* 26 */ pointStep(100, 7, 101),
    /* 27 */ setupStep(101, waitCurrentPath(101, kPathDischarge, kShunt01), 7),
    /* 28 */ headerStep(0, waitCurrentPath(101, kPathCharge, kShunt05), 6, 102),
    /* 29 */ pointStep(102, 8, 103),
    /* 30 */ pointStep(103, 9, 104),
    /* 31 */ setupStep(104, waitCurrentPath(104, kPathCharge, kShunt05), 6),
    /* 32 */ headerStep(0, waitCurrentPath(104, kPathDischarge, kShunt05), 7, 105),
    /* 33 */ pointStep(105, 10, 106),
    /* 34 */ pointStep(106, 11, 107),
    /* 35 */ setupStep(107, waitCurrentPath(107, kPathDischarge, kShunt05), 8),
    /* 36 */ headerStep(0, waitCurrentPath(107, kPathCharge, kShunt2), 8, 108),
    /* 37 */ pointStep(108, 12, 109),
    /* 38 */ pointStep(109, 13, 110),
    /* 39 */ setupStep(110, waitCurrentPath(110, kPathCharge, kShunt2), 6),
    /* 40 */ headerStep(0, waitCurrentPath(110, kPathDischarge, kShunt2), 9, 111),
    /* 41 */ pointStep(111, 14, 112),
    /* 42 */ pointStep(112, 15, 113),
    /* 43 */ setupStep(113, waitCurrentPath(113, kPathDischarge, kShunt2), 9),
    /* 44 */ headerStep(0, waitCurrentPath(113, kPathCharge, kShunt10), 10, 114),
    /* 45 */ pointStep(114, 16, 115),
    /* 46 */ pointStep(115, 17, 116),
    /* 47 */ setupStep(116, waitCurrentPath(116, kPathCharge, kShunt10), 6),
    /* 48 */ headerStep(0, waitCurrentPath(116, kPathDischarge, kShunt10), 11, 117),
    /* 49 */ pointStep(117, 18, 118),
    /* 50 */ pointStep(118, 19, 119),
    /* 51 */ setupStep(119, below({.reported = 119, .relays = Relays::Requested, .path = kPathDischarge, .shunt = kShunt10, .obj = Obj::Off}, 0.01), 10),
    /* 52 */ setupStep(0, withWindow({.reported = 119, .relays = Relays::None, .path = kPathSupply, .shunt = kShunt005}, 2.0, 2.5), 11),
    /* 53 */ headerStep(0, temperatureL(119), 12, 120),
    /* 54 */ pointStep(120, 20, 121),
    /* 55 */ setupStep(121, temperatureL(121), 12),
    /* 56 */ headerStep(0, withWindow(waitSupplyPath(121), 3.5, 4.0), 13, 122),
    /* 57 */ pointStep(122, 21, kNormalMode),
    /* 58 */ {kNormalMode, {.reported = kNormalMode}, Act::End, 0, 0},
};
constexpr int kStepCount = static_cast<int>(std::size(kChannelSteps));
static_assert(kStepCount == 59);

// ---- The report ----

plat::Memo* report() { return MF ? MF->Settings.Memo_ClRprt : nullptr; }

void addLine(const QString& line) {
  if (plat::Memo* m = report()) m->addLine(line);
}

void replaceLastLine(const QString& line) {
  if (plat::Memo* m = report()) m->replaceLastLine(line);
}

void appendToLastLine(const QString& text) {
  if (plat::Memo* m = report()) m->replaceLastLine(m->lastLine() + text);
}

const char16_t* columnLine(Kind kind) {
  switch (kind) {
    case Kind::Voltage: return kVoltageColumns;
    case Kind::Current: return kCurrentColumns;
    case Kind::Temperature: return kTemperatureColumns;
  }
  return kVoltageColumns;
}

// ---- The conditions ----

uint8_t objectOn() { return ChCndFlg[0][ClVrfCh - 1]; }

bool holds(const Wait& w, int reported, const std::optional<double>& dmm) {
  if (w.reported >= 0 && reported != w.reported) return false;
  if (w.relays != Relays::Any) {
    const uint32_t relays = w.relays == Relays::None ? 0u : static_cast<uint32_t>(ClbtrReqMsk);
    if (ClbtrChMsk != relays || ClbtrMd != w.path || ClbtrIRng != w.shunt) return false;
  }
  if (w.window && !(dmm && w.lo < *dmm && *dmm < w.hi)) return false;
  if (w.obj == Obj::On && !objectOn()) return false;
  if (w.obj == Obj::Off && objectOn()) return false;
  return true;
}

// ---- The actions ----

void checkRadio(plat::RadioButton* r) {
  if (r) r->setCheckedState(true);
}

void requestRange(int range) {
  DmmRngReq[static_cast<std::size_t>(range)] = 1;
  DmmUnit = QStringLiteral(" V");
}

// The step is complete; the next one begins with mode `next` requested (0:
// ClMd stays).
void advance(uint8_t next) {
  if (next) requestDeviceMode(next, ClVl);
  endStep();
}

void doSetup(const Setup& s) {
  SettingsPage& p = MF->Settings;
  const std::size_t ch = ClVrfCh - 1u;
  switch (s.source) {
    case kNoSource: checkRadio(p.RdBClbtrPSNo); break;
    case kVD: checkRadio(p.RdBClbtrVD); break;
    case kPS5V: checkRadio(p.RdBClbtrPS5V); break;
    case kPPS: checkRadio(p.RdBClbtrPPS); break;
    default: break;
  }
  switch (s.meter) {
    case kNoMeter: checkRadio(p.RdBClbtrSnsNo); break;
    case kPTSns: checkRadio(p.RdBClbtrPTSns); break;
    case kISns: checkRadio(p.RdBClbtrISns); break;
    default: break;
  }
  if (s.shunt != kLeave) checkRadio(p.RdBClbtrIRng[static_cast<std::size_t>(s.shunt)]);
  switch (s.relay) {
    case kNoRelay: checkRadio(p.RdBClbtrPChNo); break;
    case kPowerRelay:
      checkRadio(p.RdBClbtrPCh[ch]);
      ClbtrReqMsk = static_cast<int32_t>(1u << ch);
      break;
    case kTemperatureRelay:
      checkRadio(p.RdBClbtrTCh[ch]);
      ClbtrReqMsk = static_cast<int32_t>(1u << (ch + 16));
      break;
    default: break;
  }
  if (s.supply != kLeave) PsVReq[static_cast<std::size_t>(s.supply)] = 1;
  if (s.supplyOn) PsOnReq = 1;
  if (s.supplyOff) PsOffReq = 1;
  if (s.range != kLeave) requestRange(s.range);
  if (s.line) addLine(QString::fromUtf16(s.line));
}

void doSettle(const Step& st, const Settle& s, const std::optional<double>& dmm) {
  bool settled = ClVrfStpTmr >= kSettleTicks;
  if (settled && s.dmmLow) {
    if (!dmm) return;  // waits for a fresh reading
    settled = *dmm < 0.01;
  }
  if (!settled) {
    appendToLastLine(QStringLiteral("*"));
    return;
  }
  replaceLastLine(QString::fromUtf16(s.done));
  if (s.next) addLine(QString::fromUtf16(s.next));
  if (s.clearValue) ClVl = 0;
  if (s.supplyOff) PsOffReq = 1;
  advance(st.next);
}

void doHeader(const Step& st, const Header& h) {
  addLine(QString::fromUtf16(h.title));
  addLine(QString::fromUtf16(columnLine(h.kind)));
  ClVl = 0;
  advance(st.next);
  ClOkCnt = kOkReadings;
}

// The reference the multimeter's reading stands for, in the sensor's units.
double referenceOf(const Point& p, double dmm) {
  if (p.kind == Kind::Temperature) return (dmm - kTemperatureZeroVolts) * p.g;
  return p.g * dmm + p.offset;
}

// The reference in the sensor's least significant bits, as the analyzer takes it.
int32_t valueOf(const Point& p, double reference) {
  if (p.kind == Kind::Temperature) return static_cast<int32_t>(RndHlfUp(reference * p.f));
  return static_cast<int32_t>(RndHlfUp(std::fabs(reference) * p.f));
}

void doPoint(const Step& st, const Point& p, double dmm) {
  const double measured = ClMsVl * p.lsb;
  const double reference = referenceOf(p, dmm);
  const double error = std::fabs(reference - measured) * 100 * p.k;
  addLine(QStringLiteral("  ") + FltToStrD7(reference) + QStringLiteral("  ") + FltToStrD7(measured) + u' ' +
          FltToStrD6(error));
  if (ClOkCnt != 0) --ClOkCnt;
  if (error > p.tolerance * (1 + kToleranceSlack)) ClOkCnt = kOkReadings;
  if (ClVrfStpTmr < kSettleTicks || ClOkCnt != 0) {
    resendModeValue(valueOf(p, reference));
    return;
  }
  appendToLastLine(QStringLiteral(" Ок."));
  if (p.acceptLine) {
    ClVl = 0;
    addLine(QString::fromUtf16(p.acceptLine));
    if (p.acceptColumns) addLine(QString::fromUtf16(columnLine(p.kind)));
  }
  advance(st.next);
  if (p.acceptColumns) ClOkCnt = kOkReadings;
}

// The channel is back in normal mode: the switch and the references at
// rest, its closing line, then the next checked channel or the end of the run.
void doChannelEnd() {
  SettingsPage& p = MF->Settings;
  checkRadio(p.RdBClbtrPChNo);
  checkRadio(p.RdBClbtrSnsNo);
  checkRadio(p.RdBClbtrPSNo);
  PsOffReq = 1;
  requestRange(kDmm1000V);
  addLine(QStringLiteral("Канал №") + plat::intToStr(ClVrfCh) + QStringLiteral(" откалиброван!"));
  ClVrfStp = 0;
  if (!ClVrfNxtCh()) return;  // stopped with its message
  if (ClVrfCh > DvcChCnt) {
    endRun();
    plat::showMessage(QStringLiteral("  Калибровка выбранных каналов успешно заверешена!"));
    return;
  }
  addLine(QStringLiteral("*** КАНАЛ №") + plat::intToStr(ClVrfCh) + QStringLiteral(" ******************************"));
  RstClVrfStpTmr();
}

}  // namespace

void ClStpQvmB() {
  if (!MF || ClVrfCh < 1 || ClVrfCh > kChannels) return;
  const int reported = ChSt[ClVrfCh - 1];
  ShwClPrgrsQvmB(reported);
  if (ClVrfStp >= kStepCount) return;
  const Step& st = kChannelSteps[ClVrfStp];
  // The request half: renewed on every call until the channel reports the mode.
  if (st.mode && reported != st.mode) {
    requestDeviceMode(st.mode, ClVl);
    return;
  }
  const std::optional<double> dmm = FreshDmmVl();
  if (!holds(st.wait, reported, dmm)) return;
  switch (st.act) {
    case Act::Setup:
      doSetup(kSetups[st.arg]);
      advance(st.next);
      break;
    case Act::Settle: doSettle(st, kSettles[st.arg], dmm); break;
    case Act::Header: doHeader(st, kHeaders[st.arg]); break;
    case Act::Point: doPoint(st, kPoints[st.arg], *dmm); break;
    case Act::End: doChannelEnd(); break;
  }
}
