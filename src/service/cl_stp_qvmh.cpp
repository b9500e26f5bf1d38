// Calibration of a high-power instrument (QVMH1, QVMH2): the step machine the
// service tick calls once a second while the run goes on. It leads the
// instrument through its calibration modes 80 to 103, sets the switch, the
// supply and the multimeter for each point, waits until the instrument, the
// switch and the multimeter all show what the step needs, evaluates the
// point (checks, coefficients, report lines) and finally asks the instrument
// to store the coefficients it has been applying since step 2.
//
// What is here: the calibration of the high-power instruments, one after
// another: a table of 37 steps (the mode the instrument must report, the
// switch's relays, path and shunt, the multimeter's window, object on or off,
// the sub-range, and for the measuring steps the settling with one dot a tick
// in the report); the switch, the supply and the multimeter set by radio
// buttons and request flags; the instrument's own coefficients applied from
// step 2, replaced point by point, the store asked once the last value is
// echoed and the instrument done once it acknowledges; the end lines and the
// next instrument. A step measures only against a fresh multimeter reading.
// Tested against the whole bench (127.0.0.30 to .38): its report equals
// tests/service/golden/qvmh1_two_instruments.txt, which
// qvmh1_two_instruments.py beside it derives from the formulas. Benchmark:
// bench/service_qvmh_calibration_bench.cpp.
#include <iterator>
#include <limits>
#include <optional>

#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "core/channels.h"
#include "core/device_models.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "platform/dialogs.h"
#include "service/cl_stp_qvmh_points.h"
#include "service/procedures.h"
#include "service/progress_lists.h"
#include "service/references.h"
#include "service/run_control.h"
#include "service/service_state.h"
#include "service/step_frame.h"

namespace {

// Multimeter ranges and supply voltages among their requests.
constexpr int kDmm200mV = 0, kDmm200V = 3, kDmm1000V = 4;
constexpr int kPs40V = 15, kPs76V = 17;

// Source and voltmeter relays the switch reports (ClbtrMd): PPS and PTSns for
// the voltage points, PTSns alone for the zero-current point, VD and ISns to
// charge, PS5V and ISns to discharge.
constexpr int kPathNone = 0, kPathVolts = 24, kPathZeroCurrent = 8, kPathCharge = 6, kPathDischarge = 5;
constexpr int kAny = -1;

// What a step asks of the relays of the switch.
enum class Relays : uint8_t { Any, Open, Requested };
// When a measuring step may evaluate, once its conditions hold.
enum class Ready : uint8_t { Now, ZeroAfter7, AverageAfter23 };
// What a step's action left.
enum class Acted : uint8_t { StepDone, Aborted, InstrumentDone };

// A window of the multimeter reading, strict on both sides; per model
// (QVMH1, QVMH2).
struct Window {
  bool used;
  double lo[2], hi[2];
};
constexpr double kBelow = -std::numeric_limits<double>::infinity();
constexpr Window kNoWindow{false, {0, 0}, {0, 0}};
constexpr Window kZero{true, {kBelow, kBelow}, {0.01, 0.01}};
constexpr Window kSupply{true, {39.9, 75.9}, {40.1, 76.1}};
constexpr Window kCharge{true, {0.18, 0.18}, {0.22, 0.22}};
constexpr Window kDischarge{true, {-0.22, -0.22}, {-0.18, -0.18}};
// Sub-ranges 1 and 0 of QVMH2 read less across their shunts.
constexpr Window kChargeHigh{true, {0.18, 0.10}, {0.22, 0.14}};
constexpr Window kDischargeHigh{true, {-0.22, -0.14}, {-0.18, -0.10}};

// The instrument under calibration as one tick sees it.
struct Tick {
  int d;                          // its index, ClVrfCh - 1
  bool qvmh2;                     // model QVMH2, else QVMH1
  std::optional<double> reading;  // the multimeter, while its reading is fresh
};

struct Step {
  int mode;  // the mode the instrument must report; kAny: not tested
  Relays relays;
  int path;      // ClbtrMd; kAny: not tested
  int shunt[2];  // ClbtrIRng for QVMH1, QVMH2; kAny: not tested
  Window window;
  int objOn;     // the instrument's object on (1) or off (0); kAny: not tested
  int subRange;  // the current sub-range it reports; kAny: not tested
  bool (*also)(const Tick&);  // a further condition, or none
  Ready ready;
  Acted (*action)(const Tick&);
  int nextMode;  // the mode requested when the step is done; kAny: unchanged
};

SettingsPage* page() { return MF ? &MF->Settings : nullptr; }

void check(plat::RadioButton* b) {
  if (b) b->setCheckedState(true);
}
void checkShunt(int code) {
  if (SettingsPage* s = page()) check(s->RdBClbtrIRng[static_cast<std::size_t>(code)]);
}

// ---- The report ----

void appendLine(const QString& line) {
  if (SettingsPage* s = page()) s->Memo_ClRprt->addLine(line);
}
// The last line replaced (appended when the report is empty).
void replaceLastLine(const QString& line) {
  if (SettingsPage* s = page()) s->Memo_ClRprt->replaceLastLine(line);
}
void extendLastLine(const QString& tail) {
  SettingsPage* s = page();
  if (s && s->Memo_ClRprt->lineCount() > 0) replaceLastLine(s->Memo_ClRprt->lines().back() + tail);
}

QString serialText(int d) { return QStringLiteral("%1").arg(InstrSn[static_cast<std::size_t>(d)], 16, 16, QLatin1Char('0')).toUpper(); }

// ---- Conditions ----

bool relaysAsAsked(Relays r) {
  switch (r) {
    case Relays::Any: return true;
    case Relays::Open: return ClbtrChMsk == 0;
    case Relays::Requested: return ClbtrChMsk == static_cast<uint32_t>(ClbtrReqMsk);
  }
  return false;
}

bool inWindow(const Window& w, const Tick& t) {
  if (!w.used) return true;
  // A stale reading measures nothing: the step waits for a fresh one.
  if (!t.reading) return false;
  const double v = *t.reading;
  return w.lo[t.qvmh2] < v && v < w.hi[t.qvmh2];
}

bool conditionsHold(const Step& s, const Tick& t) {
  const std::size_t d = static_cast<std::size_t>(t.d);
  if (s.mode != kAny && InstrSt[d] != s.mode) return false;
  if (!relaysAsAsked(s.relays)) return false;
  if (s.path != kAny && ClbtrMd != s.path) return false;
  if (s.shunt[t.qvmh2] != kAny && ClbtrIRng != s.shunt[t.qvmh2]) return false;
  if (!inWindow(s.window, t)) return false;
  if (s.objOn != kAny && (InstrStsFlg[d] != 0) != (s.objOn != 0)) return false;
  if (s.subRange != kAny && ChIRng[d] != s.subRange) return false;
  return !s.also || s.also(t);
}

bool isReady(Ready r, const Tick& t) {
  switch (r) {
    case Ready::Now: return true;
    case Ready::ZeroAfter7: return ClVrfStpTmr >= 7 && inWindow(kZero, t);
    case Ready::AverageAfter23: return ClVrfStpTmr >= 23 && DmmAvgRdy != 0;
  }
  return false;
}

bool blockArrived(const Tick&) { return ClCoefRdOk != 0; }
// The instrument uses the last coefficient computed (IoNRg0Mlt).
bool lastValueEchoed(const Tick&) { return static_cast<uint32_t>(ClCoefRd[25]) == ClCoefWr[16]; }
bool storeAcknowledged(const Tick&) { return ClCoefSvOn == 0; }

// ---- Actions ----

Acted nothing(const Tick&) { return Acted::StepDone; }

Acted voltagePath(const Tick&) {
  if (SettingsPage* s = page()) {
    check(s->RdBClbtrPPS);
    check(s->RdBClbtrPTSns);
  }
  PsOffReq = 1;
  DmmRngReq[kDmm200V] = 1;
  DmmUnit = QStringLiteral(" V");
  return Acted::StepDone;
}

// The instrument's own coefficients become the ones applied, and its power
// relay is asked of the switch.
Acted takeCoefficients(const Tick& t) {
  for (std::size_t i = 0; i < ClCoefWr.size(); ++i) ClCoefWr[i] = static_cast<uint32_t>(ClCoefRd[9 + i]);
  ClCoefWrOn = 1;
  const int n = t.d + 1;
  if (SettingsPage* s = page()) check(s->RdBClbtrPCh[static_cast<std::size_t>(n - 1)]);
  ClbtrReqMsk = static_cast<int32_t>(1u << (n - 1));
  return Acted::StepDone;
}

Acted zeroVoltsTitle(const Tick&) {
  appendLine(QStringLiteral("U -> 0 "));
  return Acted::StepDone;
}
Acted zeroVoltsSettled(const Tick&) {
  replaceLastLine(QStringLiteral("Все напряжения. 0В"));
  return Acted::StepDone;
}
Acted supplyOn(const Tick& t) {
  PsVReq[t.qvmh2 ? kPs76V : kPs40V] = 1;
  PsOnReq = 1;
  return Acted::StepDone;
}
Acted supplyTitle(const Tick& t) {
  appendLine(t.qvmh2 ? QStringLiteral("Все напряжения. 76В") : QStringLiteral("Все напряжения. 40В"));
  return Acted::StepDone;
}

// Evaluates a point: its coefficients and lines, or the abort with its four
// lines, the stop, then the message.
bool evaluate(QvmHPoint point, const Tick& t) {
  QvmHPointInput in;
  in.qvmh2 = t.qvmh2;
  in.block = ClCoefRd;
  in.coefficients = ClCoefWr;
  in.reading = t.reading.value_or(0.0);
  in.temperature = ChTInvD[static_cast<std::size_t>(t.d)];
  const QvmHPointOutcome out = evaluateQvmHPoint(point, in);
  if (!out.passed) {
    for (const QString& line : out.lines) appendLine(line);
    StpClVrf();
    plat::showMessage(QStringLiteral("  Калибровка аварийно прервана!"));
    return false;
  }
  ClCoefWr = out.coefficients;
  replaceLastLine(out.completedLine);
  for (const QString& line : out.lines) appendLine(line);
  return true;
}

template <QvmHPoint P>
Acted point(const Tick& t) {
  return evaluate(P, t) ? Acted::StepDone : Acted::Aborted;
}

Acted highVoltsThenZeroCurrent(const Tick& t) {
  if (!evaluate(QvmHPoint::HighVoltage, t)) return Acted::Aborted;
  appendLine(QStringLiteral("Все токи. 0А"));
  PsOffReq = 1;
  if (SettingsPage* s = page()) check(s->RdBClbtrPSNo);
  return Acted::StepDone;
}

// The charge path of a sub-range: VD with the sub-range's shunt (the first
// also turns the voltmeter to the shunt and the multimeter to 200 mV).
Acted firstChargePath(const Tick& t) {
  DmmRngReq[kDmm200mV] = 1;
  if (SettingsPage* s = page()) {
    check(s->RdBClbtrISns);
    check(s->RdBClbtrVD);
  }
  checkShunt(t.qvmh2 ? 1 : 2);
  return Acted::StepDone;
}
template <int Shunt1, int Shunt2>
Acted chargePath(const Tick& t) {
  if (SettingsPage* s = page()) check(s->RdBClbtrVD);
  checkShunt(t.qvmh2 ? Shunt2 : Shunt1);
  return Acted::StepDone;
}
// The discharge path keeps the shunt of the charge point before it.
Acted dischargePath(const Tick&) {
  if (SettingsPage* s = page()) check(s->RdBClbtrPS5V);
  return Acted::StepDone;
}

Acted requestStore(const Tick&) {
  ClbtrCmdAtRest();
  PsOffReq = 1;
  DmmRngReq[kDmm1000V] = 1;
  DmmUnit = QStringLiteral(" V");
  ClCoefSvOn = 1;
  return Acted::StepDone;
}

// The instrument is done: it gets the stop once it is no longer the one under
// calibration; the next selected instrument follows, or the run ends.
Acted instrumentDone(const Tick& t) {
  StpSndCnt[static_cast<std::size_t>(t.d)] = 50;
  appendLine(QStringLiteral("Прибор № ") + serialText(t.d) + QStringLiteral(" откалиброван!"));
  ClVrfStp = 0;
  ClCoefWrOn = 0;
  ClCoefRdOk = 0;
  if (!ClVrfNxtCh()) return Acted::InstrumentDone;
  if (ClVrfCh > DvcChCnt) {
    endRun();
    plat::showMessage(QStringLiteral("  Калибровка выбранных Приборов успешно заверешена!"));
    ClVrfCh = 0;
    ClVrfStp = 0;
    ShwClPrgrsQvmH(0);
    ShwClDtQvmH();
    return Acted::InstrumentDone;
  }
  appendLine((t.qvmh2 ? QStringLiteral("#### QVMH2 № ") : QStringLiteral("#### QVMH1 № ")) + serialText(ClVrfCh - 1) +
             QStringLiteral(" ####"));
  RstClVrfStpTmr();
  return Acted::InstrumentDone;
}

using R = Relays;
using Q = QvmHPoint;
constexpr auto kNow = Ready::Now;
constexpr auto kAvg = Ready::AverageAfter23;

// mode, relays, path, shunt (QVMH1, QVMH2), multimeter, object on, sub-range,
// further condition, readiness, action, next mode.
constexpr Step kCalibrationSteps[] = {
    /* 0 */ {kAny, R::Open, kPathNone, {0, 0}, kNoWindow, kAny, kAny, nullptr, kNow, voltagePath, kAny},
    /* 1 */ {kAny, R::Open, kPathVolts, {0, 0}, kZero, kAny, kAny, nullptr, kNow, nothing, 80},
    /* 2 */ {80, R::Any, kAny, {kAny, kAny}, kNoWindow, kAny, kAny, blockArrived, kNow, takeCoefficients, kAny},
    /* 3 */ {80, R::Requested, kPathVolts, {0, 0}, kZero, kAny, kAny, nullptr, kNow, zeroVoltsTitle, 81},
    /* 4 */ {81, R::Requested, kPathVolts, {0, 0}, kNoWindow, 1, kAny, nullptr, Ready::ZeroAfter7, zeroVoltsSettled, 82},
    /* 5 */ {82, R::Requested, kPathVolts, {0, 0}, kZero, 1, kAny, nullptr, kAvg, point<Q::ZeroVoltage>, 83},
    /* 6 */ {83, R::Requested, kPathVolts, {0, 0}, kNoWindow, kAny, kAny, nullptr, kNow, supplyOn, kAny},
    /* 7 */ {83, R::Requested, kPathVolts, {0, 0}, kSupply, 1, kAny, nullptr, kNow, supplyTitle, 84},
    /* 8 */ {84, R::Requested, kPathVolts, {0, 0}, kSupply, 1, kAny, nullptr, kAvg, highVoltsThenZeroCurrent, 85},
    /* 9 */ {85, R::Requested, kPathZeroCurrent, {0, 0}, kNoWindow, 0, 3, nullptr, kNow, nothing, 86},
    /* 10 */ {86, R::Requested, kPathZeroCurrent, {0, 0}, kNoWindow, 0, 3, nullptr, kAvg, point<Q::ZeroCurrent>, 87},
    // Sub-range 3: 0.2 A (QVMH1) or 0.1 A (QVMH2).
    /* 11 */ {87, R::Requested, kPathZeroCurrent, {0, 0}, kNoWindow, 0, 3, nullptr, kNow, firstChargePath, kAny},
    /* 12 */ {87, R::Requested, kPathCharge, {2, 1}, kNoWindow, 0, 3, nullptr, kNow, nothing, 88},
    /* 13 */ {88, R::Requested, kPathCharge, {2, 1}, kCharge, 1, 3, nullptr, kAvg, point<Q::Current1>, 89},
    /* 14 */ {89, R::Requested, kPathCharge, {2, 1}, kNoWindow, 0, 3, nullptr, kNow, dischargePath, kAny},
    /* 15 */ {89, R::Requested, kPathDischarge, {2, 1}, kNoWindow, 0, 3, nullptr, kNow, nothing, 90},
    /* 16 */ {90, R::Requested, kPathDischarge, {2, 1}, kDischarge, 1, 3, nullptr, kAvg, point<Q::Current2>, 91},
    // Sub-range 2: 1 A or 0.5 A.
    /* 17 */ {91, R::Requested, kPathDischarge, {2, 1}, kNoWindow, 0, 2, nullptr, kNow, chargePath<4, 3>, kAny},
    /* 18 */ {91, R::Requested, kPathCharge, {4, 3}, kNoWindow, 0, 2, nullptr, kNow, nothing, 92},
    /* 19 */ {92, R::Requested, kPathCharge, {4, 3}, kCharge, 1, 2, nullptr, kAvg, point<Q::Current3>, 93},
    /* 20 */ {93, R::Requested, kPathCharge, {4, 3}, kNoWindow, 0, 2, nullptr, kNow, dischargePath, kAny},
    /* 21 */ {93, R::Requested, kPathDischarge, {4, 3}, kNoWindow, 0, 2, nullptr, kNow, nothing, 94},
    /* 22 */ {94, R::Requested, kPathDischarge, {4, 3}, kDischarge, 1, 2, nullptr, kAvg, point<Q::Current4>, 95},
    // Sub-range 1: the 5 A shunt.
    /* 23 */ {95, R::Requested, kPathDischarge, {4, 3}, kNoWindow, 0, 1, nullptr, kNow, chargePath<6, 6>, kAny},
    /* 24 */ {95, R::Requested, kPathCharge, {6, 6}, kNoWindow, 0, 1, nullptr, kNow, nothing, 96},
    /* 25 */ {96, R::Requested, kPathCharge, {6, 6}, kChargeHigh, 1, 1, nullptr, kAvg, point<Q::Current5>, 97},
    /* 26 */ {97, R::Requested, kPathCharge, {6, 6}, kNoWindow, 0, 1, nullptr, kNow, dischargePath, kAny},
    /* 27 */ {97, R::Requested, kPathDischarge, {6, 6}, kNoWindow, 0, 1, nullptr, kNow, nothing, 98},
    /* 28 */ {98, R::Requested, kPathDischarge, {6, 6}, kDischargeHigh, 1, 1, nullptr, kAvg, point<Q::Current6>, 99},
    // Sub-range 0: the 25 A shunt.
    /* 29 */ {99, R::Requested, kPathDischarge, {6, 6}, kNoWindow, 0, 0, nullptr, kNow, chargePath<8, 8>, kAny},
    /* 30 */ {99, R::Requested, kPathCharge, {8, 8}, kNoWindow, 0, 0, nullptr, kNow, nothing, 100},
    /* 31 */ {100, R::Requested, kPathCharge, {8, 8}, kChargeHigh, 1, 0, nullptr, kAvg, point<Q::Current7>, 101},
    /* 32 */ {101, R::Requested, kPathCharge, {8, 8}, kNoWindow, 0, 0, nullptr, kNow, dischargePath, kAny},
    /* 33 */ {101, R::Requested, kPathDischarge, {8, 8}, kNoWindow, 0, 0, nullptr, kNow, nothing, 102},
    /* 34 */ {102, R::Requested, kPathDischarge, {8, 8}, kDischargeHigh, 1, 0, nullptr, kAvg, point<Q::Current8>, 103},
    // The echo of the last value, then the store and its acknowledgement.
    /* 35 */ {103, R::Any, kAny, {kAny, kAny}, kNoWindow, 0, 3, lastValueEchoed, kNow, requestStore, kAny},
    /* 36 */ {103, R::Any, kAny, {kAny, kAny}, kNoWindow, kAny, kAny, storeAcknowledged, kNow, instrumentDone, kAny},
};

}  // namespace

void ClStpQvmH() {
  if (ClVrfCh < 1 || ClVrfCh > kChannels) return;
  const Tick t{ClVrfCh - 1, DvcTp == kQVMH2, FreshDmmVl()};
  ShwClPrgrsQvmH(InstrSt[static_cast<std::size_t>(t.d)]);
  ShwClDtQvmH();
  if (ClVrfStp >= std::size(kCalibrationSteps)) return;
  const Step& s = kCalibrationSteps[ClVrfStp];
  if (!conditionsHold(s, t)) return;
  if (!isReady(s.ready, t)) {
    // Waiting for the measurement to settle: one dot a tick.
    extendLastLine(QStringLiteral("."));
    return;
  }
  if (s.action(t) != Acted::StepDone) return;
  if (s.nextMode != kAny) ClMd = static_cast<uint8_t>(s.nextMode);
  endStep();
}
