// Verification of a mid-voltage analyzer channel (QVMB2, QVMB12): a step
// machine of 128 steps that the service tick calls once a second while the
// run goes on. Steps 0 to 3 connect the supply to the channel, 4 to 23 measure
// its four voltage sensors, 24 to 120 its two current sensors on four
// sub-ranges in both directions, 121 to 126 its object-temperature input, and
// 127 returns the channel to normal work and moves on to the next one or to
// the summary of the run.
//
// Every point compares the analyzer's own reading (ClMsVl) with the
// reference the multimeter gives, once a second from the fifth to the
// eleventh tick of its step, and reports each sample's error in per cent of
// the full scale. Nothing is judged: a condition that does not hold (mode,
// switch, reading window, object flag) only keeps the step waiting, and the
// step-time limit of the service tick ends a run that waits too long. The
// multimeter is read only while its reading is fresh, so a point never
// measures against an old value.
//
// What is here: the verification of a mid-voltage analyzer channel, 128
// steps: the supply connected to the channel, its four voltage sensors at 1
// to 20 V, its two current sensors in eight stages (sub-ranges 3 to 0, charge
// and discharge; reference from the multimeter across the switch's shunt
// times its conductance), its temperature input at -50 to 100 degrees, then
// the channel back to normal mode, folded into the run's device values, and
// the next channel or the summary and the end of the run. A point samples on
// ticks 5 to 11 of its step, one report line a sample, and completes with its
// mean; a condition that does not hold (mode, switch, reading window, object
// flag, a multimeter reading that is not fresh) only keeps the step waiting
// until the step-time limit. It measures and reports; nothing is judged.
// vrf_stp_qvmb_summary.h/.cpp: the summary lines of the run (a box above 12
// gets its line with zeros: the results hold 12 channels).
#include <QString>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "core/channels.h"
#include "core/device_models.h"
#include "core/format.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "platform/dialogs.h"
#include "platform/number_text.h"
#include "service/procedures.h"
#include "service/progress_lists.h"
#include "service/references.h"
#include "service/run_control.h"
#include "service/service_state.h"
#include "service/step_frame.h"
#include "service/verification_store.h"
#include "service/vrf_stp_qvmb_summary.h"

namespace {

// ---- Steps ----
constexpr int kStpFirstVoltage = 4;   // 4 to 23: four voltage parameters of five points
constexpr int kStpToCurrents = 24;
constexpr int kStpFirstStage = 25;    // 25 to 120: eight current stages of twelve steps
constexpr int kStageSteps = 12;
constexpr int kStages = 8;
constexpr int kStpTempConnect = 121;
constexpr int kStpFirstTemp = 123;    // 123 to 126: four temperature points
constexpr int kStpChannelEnd = 127;

// A point samples once its step has lasted more than this many ticks ...
constexpr int32_t kSettleTicks = 4;
// ... and completes on the first tick with a sample after this many.
constexpr int32_t kPointTicks = 10;

// ---- Mode codes ----
constexpr uint8_t kMdNormal = 1;
constexpr uint8_t kMdPrp = 130;
constexpr uint8_t kMdFirstStagePrp = 135;  // preparation of current stage s: 135 + 3 s
constexpr uint8_t kMdTPrp = 159;
constexpr uint8_t kMdT = 160;

// ---- The switch as it reports itself ----
constexpr uint8_t kSwVoltmeter = 24;  // voltmeter on PTSns, source PPS
constexpr uint8_t kSwCharge = 6;      // source VD, voltmeter across the shunt (ISns)
constexpr uint8_t kSwDischarge = 5;   // source PS5V, voltmeter across the shunt

// ---- Reference requests ----
constexpr int kPs1V = 2, kPs2232mV = 4, kPs2732mV = 5, kPs3232mV = 7, kPs3732mV = 8;
constexpr int kDmm200mV = 0, kDmm20V = 2, kDmm1000V = 4;
constexpr std::size_t kShunt01A = 1;  // "0.1A", the shunt of sub-range 3

// The condition row of the channel's object-on flag.
constexpr std::size_t kObjOnRow = 0;

// Voltage points: 1, 5, 10, 15 and 20 V, each read within 0.05 V, and the
// supply voltage each completion asks for next.
constexpr int kVoltPoints = 5;
constexpr double kVoltLo[kVoltPoints] = {0.95, 4.95, 9.95, 14.95, 19.95};
constexpr double kVoltHi[kVoltPoints] = {1.05, 5.05, 10.05, 15.05, 20.05};
constexpr int kPsNextVolt[kVoltPoints - 1] = {10, 11, 12, 13};  // 5, 10, 15, 20 V
// Temperature points: the supply at 2.232, 2.732, 3.232 and 3.732 V stands for
// -50, 0, 50 and 100 degrees (10 mV a degree, 2.732 V at 0).
constexpr int kTempPoints = 4;
constexpr double kTempLo[kTempPoints] = {2.15, 2.65, 3.15, 3.65};
constexpr double kTempHi[kTempPoints] = {2.3, 2.8, 3.3, 3.8};
constexpr int kPsNextTemp[kTempPoints - 1] = {kPs2732mV, kPs3232mV, kPs3732mV};
constexpr double kTempZeroVolts = 2.732;
// Current points: the set point in service-sensor units of the sub-range (5 to
// 100 % of its full scale), negative in discharge.
constexpr int kCurrentPoints = 5;
constexpr int32_t kSetPoints[kCurrentPoints] = {500, 2500, 5000, 7500, 10000};

// Current sub-ranges 0 (10 A) to 3 (0.1 A): the error factor (100 / full
// scale, applied after the 100), the shunt's conductance in A/V, the shunt
// code the switch reports, one unit of each sensor's reading.
constexpr double kErrFactor[4] = {0.1, 0.5, 2, 10};
constexpr double kShuntG[4] = {49.66824098434507, 9.947675228299146, 2.476023427143258, 0.5004599226689328};
constexpr uint8_t kShuntCode[4] = {7, 5, 3, 1};
constexpr double kServiceLsb[4] = {1e-3, 2e-4, 5e-5, 1e-5};
constexpr double kMainLsb[4] = {1e-6, 2e-7, 5e-8, 1e-8};

enum class Kind : uint8_t { Voltage, Current, Temperature };

// One verified parameter.
struct Param {
  const char* title;  // its title line in the report
  Kind kind;
  uint8_t mode;       // the verification mode the analyzer measures it in
  int errRow;         // VrfErrTbl row of its largest sample error (the largest mean one below); -1: none
  int group;          // its summary group: VrfSmryTbl row of the largest error (mean: + 7)
  bool opensGroup;    // the group's first member: its first point stores the group's mean
  double lsb;         // one unit of ClMsVl
  double errScale;    // per cent of the full scale = difference x 100 x errScale
  int range;          // current sub-range (currents only)
  bool discharge;
  bool mainSensor;    // a main current sensor: its lines add the shunt temperature
};

constexpr Param voltage(const char* title, uint8_t mode, int errRow, int group, bool opens, double lsb) {
  return {title, Kind::Voltage, mode, errRow, group, opens, lsb, 0.05, 0, false, false};
}
// Stage s (0 to 7) measures sub-range 3 - s / 2, charge first; its service
// sensor belongs to group 0, its main sensor to the sub-range's group.
constexpr Param service(const char* title, int s) {
  const int r = 3 - s / 2;
  const bool dis = s % 2 != 0;
  return {title, Kind::Current, static_cast<uint8_t>(kMdFirstStagePrp + 3 * s + 1), (dis ? 16 : 8) + 2 * (3 - r), 0, false,
          kServiceLsb[r], kErrFactor[r], r, dis, false};
}
constexpr Param mainSensor(const char* title, int s) {
  const int r = 3 - s / 2;
  const bool dis = s % 2 != 0;
  return {title, Kind::Current, static_cast<uint8_t>(kMdFirstStagePrp + 3 * s + 2), (dis ? 32 : 24) + 2 * (3 - r), 2 + (3 - r), !dis,
          kMainLsb[r], kErrFactor[r], r, dis, true};
}

// The parameters in the order they are measured; each parameter's last point
// zeroes the largest-error cells of the one after it.
constexpr int kParams = 21;
constexpr int kFirstCurrentParam = 4;
constexpr int kTempParam = 20;
constexpr std::array<Param, kParams> kParam = {
    voltage("Напряжение UBt", 131, 0, 0, true, 0.002),
    voltage("Напряжение UOt ***************************", 132, 2, 0, false, 0.002),
    voltage("Напряжение USnsN *************************", 133, 4, 1, true, 0.000002),
    voltage("Напряжение USnsP *************************", 134, 6, 1, false, 0.000002),
    service("Ток заряда служебный, поддиапазон 3 ******", 0), mainSensor("Ток заряда основной, поддиапазон 3 *******", 0),
    service("Ток разряда служебный, поддиапазон 3 *****", 1), mainSensor("Ток разряда основной, поддиапазон 3 ******", 1),
    service("Ток заряда служебный, поддиапазон 2 ******", 2), mainSensor("Ток заряда основной, поддиапазон 2 *******", 2),
    service("Ток разряда служебный, поддиапазон 2 *****", 3), mainSensor("Ток разряда основной, поддиапазон 2 ******", 3),
    service("Ток заряда служебный, поддиапазон 1 ******", 4), mainSensor("Ток заряда основной, поддиапазон 1 *******", 4),
    service("Ток разряда служебный, поддиапазон 1 *****", 5), mainSensor("Ток разряда основной, поддиапазон 1 ******", 5),
    service("Ток заряда служебный, поддиапазон 0 ******", 6), mainSensor("Ток заряда основной, поддиапазон 0 *******", 6),
    service("Ток разряда служебный, поддиапазон 0 *****", 7), mainSensor("Ток разряда основной, поддиапазон 0 ******", 7),
    Param{"Температура Объекта **********************", Kind::Temperature, kMdT, -1, 6, true, 0.01, 0.01, 0, false, false},
};

// ---- Report ----
void report(const QString& line) { MF->Settings.Memo_ClRprt->addLine(line); }

QString columnLine(const Param& p) {
  switch (p.kind) {
    case Kind::Voltage: return QStringLiteral("  Uобр.,В  Uизм.,В  Ош.,%");
    case Kind::Current: return p.mainSensor ? QStringLiteral("  Iобр.,А  Iизм.,А  Ош.,% Тш,°С") : QStringLiteral("  Iобр.,А  Iизм.,А  Ош.,%");
    case Kind::Temperature: break;
  }
  return QStringLiteral(" Tобр.,°С Tизм.,°С  Ош.,%");
}

void reportTitle(const Param& p) {
  report(QString::fromUtf8(p.title));
  report(columnLine(p));
}

// ---- The channel under verification ----
std::size_t chIndex() { return static_cast<std::size_t>(ClVrfCh - 1); }
// The mode the analyzer reports for the channel.
uint8_t reportedMode() { return ChSt[chIndex()]; }
bool objectOn() { return ChCndFlg[kObjOnRow][chIndex()] != 0; }

// A mode request that leaves the value sent with it as it was.
void requestMode(uint8_t mode) { requestDeviceMode(mode, ClVl); }
// The mode wait: while the analyzer reports another mode, the request is
// renewed and the step waits.
bool modeReached(uint8_t mode) {
  if (reportedMode() == mode) return true;
  requestMode(mode);
  return false;
}

// The switch reports the relays asked for (or none), the path and the shunt.
bool switchIs(uint32_t relays, uint8_t path, uint8_t shunt) { return ClbtrChMsk == relays && ClbtrMd == path && ClbtrIRng == shunt; }
bool switchInPlace(uint8_t path, uint8_t shunt) { return switchIs(static_cast<uint32_t>(ClbtrReqMsk), path, shunt); }

// The fresh multimeter reading lies strictly between lo and hi; a stale one never does.
bool readingWithin(double lo, double hi) {
  const std::optional<double> v = FreshDmmVl();
  return v && lo < *v && *v < hi;
}
bool readingBelow(double limit) {
  const std::optional<double> v = FreshDmmVl();
  return v && *v < limit;
}

void select(plat::RadioButton* b) { b->setCheckedState(true); }
SettingsPage& panel() { return MF->Settings; }

// ---- Measuring points ----
uint8_t pathOf(const Param& p) {
  if (p.kind != Kind::Current) return kSwVoltmeter;
  return p.discharge ? kSwDischarge : kSwCharge;
}
uint8_t shuntOf(const Param& p) { return p.kind == Kind::Current ? kShuntCode[p.range] : 0; }
int pointsOf(const Param& p) {
  switch (p.kind) {
    case Kind::Voltage: return kVoltPoints;
    case Kind::Current: return kCurrentPoints;
    case Kind::Temperature: break;
  }
  return kTempPoints;
}
int32_t setPoint(const Param& p, int j) { return p.discharge ? -kSetPoints[j] : kSetPoints[j]; }

struct Window {
  double lo, hi;
};
Window windowOf(const Param& p, int j) {
  switch (p.kind) {
    case Kind::Voltage: return {kVoltLo[j], kVoltHi[j]};
    case Kind::Current: return p.discharge ? Window{-0.22, 0.0} : Window{0.0, 0.22};
    case Kind::Temperature: break;
  }
  return {kTempLo[j], kTempHi[j]};
}

struct Sample {
  double ref, meas, err;
};
// The reference against the analyzer's reading: a voltage, a current through
// the shunt, or the temperature the supply voltage stands for.
Sample sampleOf(const Param& p, double dmm) {
  Sample s{};
  switch (p.kind) {
    case Kind::Voltage:
      s.ref = dmm;
      s.meas = ClMsVl * p.lsb;
      break;
    case Kind::Current:
      s.ref = dmm * kShuntG[p.range];
      s.meas = ClMsVl * p.lsb;
      if (p.discharge) s.meas = -s.meas;  // a discharge current comes as a positive count
      break;
    case Kind::Temperature:
      s.ref = (dmm - kTempZeroVolts) * 100;
      s.meas = ClMsVl * p.lsb;
      break;
  }
  s.err = std::abs(s.ref - s.meas) * 100 * p.errScale;
  return s;
}

QString sampleLine(const Param& p, const Sample& s) {
  QString line = QStringLiteral("  ") + FltToStrD7(s.ref) + QStringLiteral("  ") + FltToStrD7(s.meas) + QLatin1Char(' ') + FltToStrD6(s.err);
  if (p.mainSensor) line += QStringLiteral("  ") + FltToStrD4((ClMsT - 1100) * 0.05);
  return line;
}

// The cells of a parameter's result lines: its own, or for the temperature
// (which has none) its group's.
double& maxCell(const Param& p) {
  return p.errRow >= 0 ? VrfErrTbl[static_cast<std::size_t>(p.errRow)][chIndex()] : VrfSmryTbl[static_cast<std::size_t>(p.group)][chIndex()];
}
double& meanCell(const Param& p) {
  return p.errRow >= 0 ? VrfErrTbl[static_cast<std::size_t>(p.errRow + 1)][chIndex()]
                       : VrfSmryTbl[static_cast<std::size_t>(p.group + 7)][chIndex()];
}

void reportResult(const Param& p) {
  report(QStringLiteral("   Ошибка средняя: ") + FltToStrD6(meanCell(p)));
  report(QStringLiteral("   Ошибка максим.: ") + FltToStrD6(maxCell(p)));
}

// One tick of point j of parameter `at`: a sample when every condition holds,
// and the point's completion once it has lasted long enough. True when the
// point completed on this tick (its step then closes and advances).
bool pointTick(int at, int j) {
  const Param& p = kParam[static_cast<std::size_t>(at)];
  const std::size_t c = chIndex();
  if (j == 0 && !modeReached(p.mode)) return false;
  const Window w = windowOf(p, j);
  if (reportedMode() != p.mode || !switchInPlace(pathOf(p), shuntOf(p))) return false;
  if (!readingWithin(w.lo, w.hi)) return false;
  if (p.kind != Kind::Temperature && !objectOn()) return false;
  if (ClVrfStpTmr <= kSettleTicks) return false;

  const Sample s = sampleOf(p, DmmVl);  // fresh: readingWithin took it
  if (p.errRow >= 0) VrfRaise(maxCell(p), s.err);
  VrfRaise(VrfSmryTbl[static_cast<std::size_t>(p.group)][c], s.err);
  VrfAddSample(s.err);
  report(sampleLine(p, s));
  if (ClVrfStpTmr <= kPointTicks) return false;

  if (const std::optional<double> mean = VrfEndPoint()) {
    if (p.errRow >= 0) VrfStoreMean(meanCell(p), *mean, j == 0);
    VrfStoreMean(VrfSmryTbl[static_cast<std::size_t>(p.group + 7)][c], *mean, j == 0 && p.opensGroup);
  }
  // The last point clears the largest errors of what is measured next.
  if (j == pointsOf(p) - 1 && at + 1 < kParams) {
    const Param& next = kParam[static_cast<std::size_t>(at + 1)];
    if (next.errRow >= 0) VrfZero(maxCell(next));
    if (next.opensGroup) VrfZero(VrfSmryTbl[static_cast<std::size_t>(next.group)][c]);
  }
  report(QStringLiteral("                    -----"));
  return true;
}

// ---- Set-up steps ----
void setUpStep(int stp) {
  SettingsPage& s = panel();
  switch (stp) {
    case 0:  // the switch reports nothing connected: supply 1 V on the voltmeter path
      if (!switchIs(0, 0, 0)) return;
      select(s.RdBClbtrPPS);
      select(s.RdBClbtrPTSns);
      PsVReq[kPs1V] = 1;
      PsOnReq = 1;
      DmmRngReq[kDmm20V] = 1;
      DmmUnit = QStringLiteral(" V");
      break;
    case 1:
      if (!switchIs(0, kSwVoltmeter, 0) || !readingWithin(0.95, 1.05)) return;
      requestMode(kMdPrp);
      break;
    case 2:  // the channel's power path
      if (!modeReached(kMdPrp)) return;
      select(s.RdBClbtrPCh[chIndex()]);
      ClbtrReqMsk = static_cast<int32_t>(1u << (ClVrfCh - 1));
      break;
    case 3: {
      if (reportedMode() != kMdPrp || !switchInPlace(kSwVoltmeter, 0) || !readingWithin(0.95, 1.05) || !objectOn()) return;
      const Param& first = kParam[0];
      report(QString::fromUtf8(first.title));
      VrfErrSum = 0.0;
      VrfZero(maxCell(first));
      VrfZero(VrfSmryTbl[static_cast<std::size_t>(first.group)][chIndex()]);
      VrfErrCnt = 0;
      report(columnLine(first));
      requestMode(first.mode);
      break;
    }
    default: return;
  }
  endStep();
}

// Steps 4 to 23.
void voltageStep(int stp) {
  const int at = (stp - kStpFirstVoltage) / kVoltPoints;
  const int j = (stp - kStpFirstVoltage) % kVoltPoints;
  if (!pointTick(at, j)) return;
  if (j < kVoltPoints - 1) {
    PsVReq[static_cast<std::size_t>(kPsNextVolt[j])] = 1;
  } else {
    reportResult(kParam[static_cast<std::size_t>(at)]);
    const Param& next = kParam[static_cast<std::size_t>(at + 1)];
    if (next.kind == Kind::Voltage) {
      reportTitle(next);
      requestMode(next.mode);
      PsVReq[kPs1V] = 1;
    } else {
      // On to the currents: their first preparation, the supply off.
      requestMode(kMdFirstStagePrp);
      PsOffReq = 1;
    }
  }
  endStep();
}

// Step 24: the supply is off; the voltmeter goes across the 0.1 A shunt of
// the charge path.
void toCurrents() {
  if (!modeReached(kMdFirstStagePrp)) return;
  if (!switchInPlace(kSwVoltmeter, 0) || !readingBelow(0.5)) return;
  SettingsPage& s = panel();
  select(s.RdBClbtrVD);
  select(s.RdBClbtrISns);
  select(s.RdBClbtrIRng[kShunt01A]);
  DmmRngReq[kDmm200mV] = 1;
  endStep();
}

// A current point: the next set point of the same mode, or at the end of
// the service sensor the main sensor's title and first set point, or at the
// end of the main sensor the next section's preparation.
void currentPoint(int at, int j) {
  if (!pointTick(at, j)) return;
  const Param& p = kParam[static_cast<std::size_t>(at)];
  if (j < kCurrentPoints - 1) {
    requestDeviceMode(p.mode, setPoint(p, j + 1));
  } else if (!p.mainSensor) {
    reportResult(p);
    const Param& main = kParam[static_cast<std::size_t>(at + 1)];
    report(QString::fromUtf8(main.title));
    VrfErrSum = 0.0;
    VrfErrCnt = 0;
    report(columnLine(main));
    requestDeviceMode(main.mode, setPoint(main, 0));
  } else {
    reportResult(p);
    requestMode(static_cast<uint8_t>(p.mode + 1));  // the next stage's, or the temperature's, preparation
  }
  endStep();
}

// Steps 25 to 120: stage s is a set-up step, five service points, five main
// points and the preparation of what follows.
void currentStageStep(int stp) {
  const int s = (stp - kStpFirstStage) / kStageSteps;
  const int k = (stp - kStpFirstStage) % kStageSteps;
  const int svc = kFirstCurrentParam + 2 * s;
  const Param& stage = kParam[static_cast<std::size_t>(svc)];
  SettingsPage& sw = panel();
  if (k == 0) {
    if (!switchInPlace(pathOf(stage), shuntOf(stage)) || !readingBelow(0.001) || !objectOn()) return;
    report(QString::fromUtf8(stage.title));
    VrfErrSum = 0.0;
    VrfErrCnt = 0;
    report(columnLine(stage));
    requestDeviceMode(stage.mode, setPoint(stage, 0));
    endStep();
  } else if (k <= kCurrentPoints) {
    currentPoint(svc, k - 1);
  } else if (k <= 2 * kCurrentPoints) {
    currentPoint(svc + 1, k - 1 - kCurrentPoints);
  } else if (s < kStages - 1) {
    // The next stage: discharge on the same shunt, or charge on the next larger one.
    if (!modeReached(static_cast<uint8_t>(kMdFirstStagePrp + 3 * (s + 1)))) return;
    if (!switchInPlace(pathOf(stage), shuntOf(stage)) || !readingBelow(0.001)) return;
    if (!stage.discharge) {
      select(sw.RdBClbtrPS5V);
    } else {
      select(sw.RdBClbtrVD);
      select(sw.RdBClbtrIRng[kShuntCode[stage.range - 1]]);
    }
    endStep();
  } else {
    // Step 120: the object switched off, back to the voltmeter path with the
    // supply at 2.232 V for the temperature input.
    if (!modeReached(kMdTPrp)) return;
    if (!switchInPlace(pathOf(stage), shuntOf(stage)) || !readingBelow(0.001) || objectOn()) return;
    select(sw.RdBClbtrPChNo);
    select(sw.RdBClbtrPTSns);
    select(sw.RdBClbtrPPS);
    select(sw.RdBClbtrIRng[0]);
    PsVReq[kPs2232mV] = 1;
    PsOnReq = 1;
    DmmRngReq[kDmm20V] = 1;
    DmmUnit = QStringLiteral(" V");
    endStep();
  }
}

// Steps 121 and 122: the channel's temperature path, then the title and the mode.
void temperatureSetUp(int stp) {
  if (reportedMode() != kMdTPrp || !readingWithin(kTempLo[0], kTempHi[0])) return;
  if (stp == kStpTempConnect) {
    if (!switchIs(0, kSwVoltmeter, 0)) return;
    select(panel().RdBClbtrTCh[chIndex()]);
    ClbtrReqMsk = static_cast<int32_t>(1u << (ClVrfCh + 15));
  } else {
    if (!switchInPlace(kSwVoltmeter, 0)) return;
    reportTitle(kParam[kTempParam]);
    ClVl = 0;
    requestMode(kMdT);
  }
  endStep();
}

// Steps 123 to 126.
void temperatureStep(int stp) {
  const int j = stp - kStpFirstTemp;
  if (!pointTick(kTempParam, j)) return;
  if (j < kTempPoints - 1) {
    PsVReq[static_cast<std::size_t>(kPsNextTemp[j])] = 1;
  } else {
    reportResult(kParam[kTempParam]);
    requestMode(kMdNormal);
  }
  endStep();
}

// Step 127: once the analyzer is back in normal mode, the switch and the
// supply at rest, the channel's closing line, its share of the run's device
// values, and the next channel or the end of the run.
void channelEnd() {
  if (!modeReached(kMdNormal)) return;
  SettingsPage& s = panel();
  select(s.RdBClbtrPChNo);
  select(s.RdBClbtrSnsNo);
  select(s.RdBClbtrPSNo);
  PsOffReq = 1;
  DmmRngReq[kDmm1000V] = 1;
  DmmUnit = QStringLiteral(" V");
  report(QStringLiteral("Канал №") + plat::intToStr(ClVrfCh) + QStringLiteral(" поверен!"));
  ClVrfStp = 0;
  VrfFoldChannel(ClVrfCh);
  // Not ready: the run has been stopped with its message, no summary.
  if (!ClVrfNxtCh()) return;
  if (ClVrfCh <= DvcChCnt) {
    report(reportChannelHeading(ClVrfCh));
    RstClVrfStpTmr();
    return;
  }
  std::array<bool, kVrfChannelBoxes> checked{};
  for (int n = 0; n < kVrfChannelBoxes; ++n) checked[static_cast<std::size_t>(n)] = s.CheckB_ClCh[static_cast<std::size_t>(n)]->checked();
  for (const QString& line : VrfQvmBSummaryLines(checked)) report(line);
  // The run ends before its message: the ticks find nothing running while it is open.
  endRun();
  plat::showMessage(QStringLiteral("  Поверка выбранных каналов заверешена!"));
}

}  // namespace

void VrfStpQvmB() {
  if (!MF || ClVrfCh < 1 || ClVrfCh > kChannels) return;
  ShwVrfPrgrsQvmB(reportedMode());
  const int stp = ClVrfStp;
  if (stp < kStpFirstVoltage) setUpStep(stp);
  else if (stp < kStpToCurrents) voltageStep(stp);
  else if (stp == kStpToCurrents) toCurrents();
  else if (stp < kStpTempConnect) currentStageStep(stp);
  else if (stp < kStpFirstTemp) temperatureSetUp(stp);
  else if (stp < kStpChannelEnd) temperatureStep(stp);
  else if (stp == kStpChannelEnd) channelEnd();
}
