// Verification of a high-power instrument (QVMH1, QVMH2): the step machine
// the service tick calls once a second while an automatic verification runs.
//
// Each instrument goes through 67 steps: preparation (0 to 3), five voltage
// points (4 to 8), eight current groups of seven steps each (9 to 64: sub-range
// 3 down to 0, charge then discharge), release of the references (65) and the
// hand-over to the next ticked instrument (66), which after the last one
// writes the two summaries and ends the run. A call runs at most one step; a
// step whose conditions do not all hold changes nothing and writes nothing.
//
// The machine drives the instrument only through ClMd and ClVl (carried by
// every answer to it), the switch through its radio buttons and the supply
// and multimeter through their request flags; it learns what happened only
// from what the devices report. Errors are in per cent of a full scale fixed
// per model and quantity; every "larger" is strict and every window open.
//
// What is here: the verification of the high-power instruments, instrument by
// instrument in 67 steps: the references and the instrument's verification
// mode, five voltage points, eight current groups (sub-range 3 to 0, charge
// then discharge, five set currents each, the main sensor corrected for the
// shunt temperature), the release of the references and the hand-over to the
// next ticked instrument, after the last one the summary by parameter and of
// the run. A step waits, changing nothing, until every condition holds in one
// tick; points read the multimeter only while its reading is fresh and only
// after a calibration block of this instrument has come (step 0 forgets the
// earlier one). Errors go to the shared result tables (VrfErrTbl, VrfSmryTbl,
// VrfDvcMax) with its own running sums VrfErrSumQ. Tested also whole against
// the bench of fakes (127.0.0.52 to .59) and compared with
// tests/service/golden/vrf_stp_qvmh_qvmh1.txt, a report computed apart from
// the program by golden/vrf_stp_qvmh_report.py; benchmark:
// bench/service_vrf_qvmh_bench.cpp.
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

namespace {

// ---- Steps and modes ----
constexpr int kStepFirstVoltagePoint = 4;
constexpr int kStepFirstCurrent = 9;
constexpr int kStepsPerGroup = 7;
constexpr int kStepRelease = 65;
constexpr int kStepDone = 66;

constexpr uint8_t kMdPrepare = 130;
constexpr uint8_t kMdVoltagePrepare = 131;
constexpr uint8_t kMdVoltage = 132;
constexpr uint8_t kMdFirstCurrent = 133;  // group g: 133 + 2g preparation, 134 + 2g points
constexpr uint8_t kMdDone = 149;

// Paths the switch reports: the voltmeter on the supply, charge and discharge current.
constexpr uint8_t kPathVoltage = 24;
constexpr uint8_t kPathCharge = 6;
constexpr uint8_t kPathDischarge = 5;

// Multimeter ranges among its requests.
constexpr int kDmm200mV = 0;
constexpr int kDmm200V = 3;
constexpr int kDmm1000V = 4;

// Index of the tables below: 0 QVMH1, 1 QVMH2.
int model() { return DvcTp == kQVMH2 ? 1 : 0; }

// An open interval: both bounds excluded.
struct Window {
  double lo, hi;
  bool holds(double v) const { return v > lo && v < hi; }
};

// ---- Voltage points ----
// The supply level of the first point, requested by step 0, and its window.
constexpr int kFirstLevelRequest[2] = {2, 3};  // 1 V, 2 V
struct VoltagePoint {
  Window window[2];
  int nextLevel[2];  // supply request at the point's end; -1: output off
};
constexpr VoltagePoint kVoltagePoints[5] = {
    {{{0.95, 1.05}, {1.95, 2.05}}, {11, 13}},    // 1 V / 2 V, then 10 V / 20 V
    {{{9.9, 10.1}, {19.9, 20.1}}, {13, 15}},     // then 20 V / 40 V
    {{{19.9, 20.1}, {39.9, 40.1}}, {14, 16}},    // then 30 V / 60 V
    {{{29.9, 30.1}, {59.9, 60.1}}, {15, 17}},    // then 40 V / 76 V
    {{{39.9, 40.1}, {75.9, 76.1}}, {-1, -1}},
};
// Scale of the object-voltage inputs: 1e-6 / 2^16 volt per unit.
constexpr double kObjectVoltScale = 1.52587890625e-11;

// ---- Current points ----
// Per sub-range (index r): the switch's shunt (the index of its radio button,
// which is the code the switch reports), its conductance, the scales of the
// service and main sensors (ampere per unit of (reading - zero) x
// multiplier), the main sensor's shunt-temperature coefficient and the full
// scale, by model where they differ.
struct SubRange {
  int shunt[2];
  double conductance[2];
  double serviceScale;
  double mainScale;
  int tempCoef[2];
  double fullScale[2];
};
constexpr SubRange kSubRanges[4] = {
    {{8, 8}, {124.0299309029255, 124.0299309029255}, 5e-07, 1.52587890625e-11, {-134, -62}, {30.0, 15.0}},
    {{6, 6}, {24.76311603203753, 24.76311603203753}, 1.25e-07, 3.814697265625e-12, {-127, -57}, {6.0, 3.0}},
    {{4, 3}, {5.148047551485624, 2.476023427143258}, 3.125e-08, 9.5367431640625e-13, {-16, -13}, {1.0, 0.5}},
    {{2, 1}, {0.9988154049297534, 0.5004599226689328}, 7.8125e-09, 2.384185791015625e-13, {-33, -8}, {0.2, 0.1}},
};
constexpr double kTempScale = 1.4901161193847656e-06;
constexpr int kTempNeutral = 25;  // degrees at which the main sensor is not corrected

// Set currents in microamperes, points 1 to 5, per model and group.
constexpr int32_t kSetCurrents[2][8][5] = {
    {{10000, 50000, 100000, 150000, 200000},
     {-10000, -50000, -100000, -150000, -200000},
     {50000, 250000, 500000, 750000, 1000000},
     {-50000, -250000, -500000, -750000, -1000000},
     {250000, 1250000, 2500000, 3750000, 5000000},
     {-250000, -1250000, -2500000, -3750000, -5000000},
     {1250000, 6250000, 12500000, 18750000, 25000000},
     {-1250000, -6250000, -12500000, -18750000, -25000000}},
    {{5000, 25000, 50000, 75000, 100000},
     {-5000, -25000, -50000, -75000, -100000},
     {25000, 125000, 250000, 375000, 500000},
     {-25000, -125000, -250000, -375000, -500000},
     {150000, 750000, 1500000, 2250000, 3000000},
     {-125000, -750000, -1500000, -2250000, -3000000},  // point 1 differs from its charge counterpart
     {750000, 3750000, 7500000, 11250000, 15000000},
     {-750000, -3750000, -7500000, -11250000, -15000000}},
};
// Positions of a sensor's values in the calibration block, by direction:
// reading, zero and the multiplier of sub-range 0 (r adds to it).
struct SensorBlock {
  int reading, zero, multiplier;
};
constexpr SensorBlock kService[2] = {{0, 9, 10}, {1, 14, 15}};  // charge, discharge
constexpr SensorBlock kMain[2] = {{2, 19, 20}, {3, 24, 25}};

// A current group g (0 to 7): sub-range 3 - g / 2, charge when g is even.
struct Group {
  int g;
  int r() const { return 3 - g / 2; }
  bool charge() const { return g % 2 == 0; }
  uint8_t prepareMode() const { return static_cast<uint8_t>(kMdFirstCurrent + 2 * g); }
  uint8_t pointMode() const { return static_cast<uint8_t>(prepareMode() + 1); }
  uint8_t path() const { return charge() ? kPathCharge : kPathDischarge; }
  uint8_t shunt() const { return static_cast<uint8_t>(kSubRanges[r()].shunt[model()]); }
  // Rows of VrfErrTbl: the service sensor's maximum (its average one further),
  // the main sensor's 16 further on.
  int serviceMaxRow() const { return (charge() ? 8 : 16) + 2 * (3 - r()); }
  int mainMaxRow() const { return serviceMaxRow() + 16; }
  // Rows of VrfSmryTbl: the main sensor's sample maximum and point average.
  int mainSampleRow() const { return 2 + (3 - r()); }
  int mainAverageRow() const { return 9 + (3 - r()); }
};

// ---- Results ----
// Where one measured quantity keeps its results: the group's maximum and
// average rows of VrfErrTbl, its running sum, and the VrfSmryTbl row its
// samples raise.
struct Quantity {
  int maxRow, averageRow, sum, sampleRow;
};
// UBt, UOt, UsP, UsN: the order of the report's columns.
constexpr Quantity kVoltageQuantities[4] = {{0, 1, 0, 0}, {2, 3, 1, 0}, {6, 7, 2, 1}, {4, 5, 3, 1}};

int column() { return ClVrfCh - 1; }

double& errCell(int row) { return VrfErrTbl[static_cast<std::size_t>(row)][static_cast<std::size_t>(column())]; }
double& smryCell(int row) { return VrfSmryTbl[static_cast<std::size_t>(row)][static_cast<std::size_t>(column())]; }

// One sample: each quantity's error raises its maxima and adds to its sum.
template <std::size_t N>
void addSample(const Quantity (&q)[N], const double (&error)[N]) {
  for (std::size_t k = 0; k < N; ++k) {
    VrfRaise(errCell(q[k].maxRow), error[k]);
    VrfRaise(smryCell(q[k].sampleRow), error[k]);
    VrfErrSumQ[static_cast<std::size_t>(q[k].sum)] += error[k];
  }
  ++VrfErrCnt;
}

// The point is complete once its time is up: each average is stored at the
// group's first point and kept only when larger at the others; the sums and
// the count start afresh. False while the point goes on.
template <std::size_t N>
bool completePoint(const Quantity (&q)[N], bool firstOfGroup) {
  if (ClVrfStpTmr <= 10 || VrfErrCnt == 0) return false;
  for (const Quantity& x : q) {
    double& sum = VrfErrSumQ[static_cast<std::size_t>(x.sum)];
    const double average = sum / VrfErrCnt;
    if (firstOfGroup) errCell(x.averageRow) = average;
    else VrfRaise(errCell(x.averageRow), average);
    sum = 0;
  }
  VrfErrCnt = 0;
  return true;
}

// ---- Report ----
void report(const QString& line) {
  if (MF) MF->Settings.Memo_ClRprt->addLine(line);
}

QString joined(std::initializer_list<double> values) {
  QString out;
  for (double v : values) {
    if (!out.isEmpty()) out += QLatin1Char(' ');
    out += FltToStrD6(v);
  }
  return out;
}

const QString& pointEnd() {
  static const QString s = QStringLiteral("  -------");
  return s;
}
QString averageLine(std::initializer_list<double> v) { return QStringLiteral("  Средн.: ") + joined(v); }
QString maximumLine(std::initializer_list<double> v) { return QStringLiteral("   Макс.: ") + joined(v); }

// The title lines of current group g.
void groupTitle(const Group& grp) {
  report((grp.charge() ? QStringLiteral("Ток заряда. Под-н ") : QStringLiteral("Ток разряда. Под-н ")) +
         plat::intToStr(grp.r()) + QLatin1Char('.'));
  report(QStringLiteral("  Iобр.,A Iслж,% Iосн,% Тш,°С"));
}

// ---- What the devices report ----
int instrument() { return ClVrfCh - 1; }

// The instrument reports mode; objOn and range are tested when not -1.
bool instrumentIs(uint8_t mode, int objOn, int range) {
  const auto i = static_cast<std::size_t>(instrument());
  if (InstrSt[i] != mode) return false;
  if (objOn >= 0 && (InstrStsFlg[i] != 0) != (objOn != 0)) return false;
  return range < 0 || ChIRng[i] == range;
}

// The switch reports the requested relays (or none) with the path and shunt.
bool switchIs(bool requested, uint8_t path, uint8_t shunt) {
  const uint32_t relays = requested ? static_cast<uint32_t>(ClbtrReqMsk) : 0u;
  return ClbtrChMsk == relays && ClbtrMd == path && ClbtrIRng == shunt;
}

// The multimeter's reading inside a window: only a fresh one counts.
std::optional<double> readingIn(Window w) {
  const std::optional<double> v = FreshDmmVl();
  if (!v || !w.holds(*v)) return std::nullopt;
  return v;
}

// A point samples from step time 5 on, against this instrument's block.
std::optional<double> pointReading(Window w) {
  if (ClVrfStpTmr <= 4 || !ClCoefRdOk) return std::nullopt;
  return readingIn(w);
}

SettingsPage& panel() { return MF->Settings; }
void check(plat::RadioButton* b) {
  if (b) b->setCheckedState(true);
}

// ---- Steps 0 to 3: preparation ----

// Switch idle: the supply's first level on the voltmeter path.
void prepareReferences() {
  if (!switchIs(false, 0, 0)) return;
  check(panel().RdBClbtrPPS);
  check(panel().RdBClbtrPTSns);
  PsVReq[static_cast<std::size_t>(kFirstLevelRequest[model()])] = 1;
  PsOnReq = 1;
  DmmRngReq[kDmm200V] = 1;
  DmmUnit = QStringLiteral(" V");
  // Readings are taken only from a block this instrument sends from now on.
  ClCoefRdOk = 0;
  endStep();
}

// The multimeter reads the first level: verification mode.
void enterVerification() {
  if (!switchIs(false, kPathVoltage, 0) || !readingIn(kVoltagePoints[0].window[model()])) return;
  ClMd = kMdPrepare;
  endStep();
}

// In verification mode: the instrument's power relay.
void connectInstrument() {
  if (!instrumentIs(kMdPrepare, -1, -1)) return;
  const int n = ClVrfCh;
  if (n >= 1 && n <= static_cast<int>(panel().RdBClbtrPCh.size())) check(panel().RdBClbtrPCh[static_cast<std::size_t>(n - 1)]);
  ClbtrReqMsk = static_cast<int32_t>(1u << (n - 1));
  ClMd = kMdVoltagePrepare;
  endStep();
}

// Connected, object on, lowest sub-range: the voltage section opens.
void openVoltageSection() {
  if (!instrumentIs(kMdVoltagePrepare, 1, 3) || !switchIs(true, kPathVoltage, 0)) return;
  if (!readingIn(kVoltagePoints[0].window[model()])) return;
  report(QStringLiteral("Все напряжения"));
  report(QStringLiteral("  Uобр.,В  UBt,%  UOt,%  UsP,%  UsN,%"));
  for (int k = 0; k < 4; ++k) VrfErrSumQ[static_cast<std::size_t>(k)] = 0;
  for (const Quantity& q : kVoltageQuantities) errCell(q.maxRow) = 0;
  smryCell(0) = 0;
  smryCell(1) = 0;
  VrfErrCnt = 0;
  ClMd = kMdVoltage;
  endStep();
}

// ---- Steps 4 to 8: voltage points ----

void voltagePoint(int p) {
  const int m = model();
  if (!instrumentIs(kMdVoltage, 1, 3) || !switchIs(true, kPathVoltage, 0)) return;
  const std::optional<double> dmm = pointReading(kVoltagePoints[p].window[m]);
  if (!dmm) return;

  const std::array<int32_t, 37>& b = ClCoefRd;
  // Differences of two 32-bit values are formed in double: they can pass 2^31.
  const double uBt = (static_cast<double>(b[5]) - b[30]) * b[31] * 1e-6;
  const double uOt = static_cast<double>(b[4]) * b[29] * 1e-6;
  const double usP = (static_cast<double>(b[7]) - b[33]) * b[34] * kObjectVoltScale;
  const double usN = (static_cast<double>(b[8]) - b[35]) * b[36] * kObjectVoltScale;
  const double fullScale = DvcPrms[13];
  const auto error = [&](double u) { return std::fabs(*dmm - u) * 100 / fullScale; };
  const double e[4] = {error(uBt), error(uOt), error(usP), error(usN)};

  addSample(kVoltageQuantities, e);
  report(QStringLiteral("  ") + FltToStrD7(*dmm) + QLatin1Char(' ') + joined({e[0], e[1], e[2], e[3]}));

  if (!completePoint(kVoltageQuantities, p == 0)) return;
  if (p < 4) {
    report(pointEnd());
    PsVReq[static_cast<std::size_t>(kVoltagePoints[p].nextLevel[m])] = 1;
    endStep();
    return;
  }
  // The section's summary rows: the larger average of UBt and UOt, of UsP and UsN.
  smryCell(7) = errCell(1);
  if (smryCell(7) < errCell(3)) smryCell(7) = errCell(3);
  smryCell(8) = errCell(7);
  if (smryCell(8) < errCell(5)) smryCell(8) = errCell(5);
  report(pointEnd());
  report(averageLine({errCell(1), errCell(3), errCell(7), errCell(5)}));
  report(maximumLine({errCell(0), errCell(2), errCell(6), errCell(4)}));
  groupTitle(Group{0});
  PsOffReq = 1;
  ClMd = kMdFirstCurrent;
  endStep();
}

// ---- Steps 9 to 64: current groups ----

// Switch step: the group's path and shunt, and its first set current, once
// the switch holds what the previous group left.
void switchGroup(const Group& grp) {
  const int m = model();
  if (!instrumentIs(grp.prepareMode(), 0, grp.r())) return;
  if (grp.g == 0) {
    // After the voltage points: the supply's output off.
    if (!switchIs(true, kPathVoltage, 0)) return;
    const std::optional<double> v = FreshDmmVl();
    if (!v || !(*v < 1.0)) return;
  } else if (grp.charge()) {
    const Group previous{grp.g - 1};
    if (!switchIs(true, kPathDischarge, previous.shunt())) return;
  } else {
    if (!switchIs(true, kPathCharge, grp.shunt())) return;
  }
  if (grp.g == 0) {
    DmmRngReq[kDmm200mV] = 1;
    check(panel().RdBClbtrISns);
  }
  if (grp.charge()) {
    check(panel().RdBClbtrVD);
    check(panel().RdBClbtrIRng[static_cast<std::size_t>(grp.shunt())]);
  } else {
    check(panel().RdBClbtrPS5V);
  }
  ClVl = kSetCurrents[m][grp.g][0];
  endStep();
}

// Start step: the group's maxima (and a sub-range's sample maximum at its
// charge group) start afresh; the points' mode.
void startGroup(const Group& grp) {
  if (!instrumentIs(grp.prepareMode(), 0, grp.r()) || !switchIs(true, grp.path(), grp.shunt())) return;
  VrfErrSumQ[0] = 0;
  VrfErrSumQ[1] = 0;
  errCell(grp.serviceMaxRow()) = 0;
  errCell(grp.mainMaxRow()) = 0;
  if (grp.charge()) smryCell(grp.mainSampleRow()) = 0;
  VrfErrCnt = 0;
  ClMd = grp.pointMode();
  endStep();
}

constexpr Window kChargeWindow{0.0, 0.22};
constexpr Window kDischargeWindow{-0.22, 0.0};

void currentPoint(const Group& grp, int p) {
  const int m = model();
  const SubRange& sr = kSubRanges[grp.r()];
  if (!instrumentIs(grp.pointMode(), 1, grp.r()) || !switchIs(true, grp.path(), grp.shunt())) return;
  const std::optional<double> dmm = pointReading(grp.charge() ? kChargeWindow : kDischargeWindow);
  if (!dmm) return;

  const std::array<int32_t, 37>& b = ClCoefRd;
  const int dir = grp.charge() ? 0 : 1;
  const double sign = grp.charge() ? 1.0 : -1.0;
  const auto sensor = [&](const SensorBlock& s, double scale) {
    return (static_cast<double>(b[static_cast<std::size_t>(s.reading)]) - b[static_cast<std::size_t>(s.zero)]) *
           b[static_cast<std::size_t>(s.multiplier + grp.r())] * (sign * scale);
  };
  const int32_t temperature = ChTInvD[static_cast<std::size_t>(instrument())];
  const double reference = *dmm * sr.conductance[m];
  const double service = sensor(kService[dir], sr.serviceScale);
  double main = sensor(kMain[dir], sr.mainScale);
  main = main + static_cast<double>(temperature - kTempNeutral) * main * sr.tempCoef[m] * kTempScale;
  const double fullScale = sr.fullScale[m];
  const double e[2] = {std::fabs(reference - service) * 100 / fullScale, std::fabs(reference - main) * 100 / fullScale};

  const Quantity q[2] = {{grp.serviceMaxRow(), grp.serviceMaxRow() + 1, 0, 0},
                         {grp.mainMaxRow(), grp.mainMaxRow() + 1, 1, grp.mainSampleRow()}};
  addSample(q, e);
  report(QStringLiteral("  ") + FltToStrD7(reference) + QLatin1Char(' ') + joined({e[0], e[1]}) + QLatin1Char(' ') +
         PadLSpc(plat::intToStr(temperature), 5));

  if (!completePoint(q, p == 0)) return;
  if (p < 4) {
    report(pointEnd());
    ClVl = kSetCurrents[m][grp.g][p + 1];
    endStep();
    return;
  }
  // The group's end: the service average into the run of service values, the
  // main average opens (charge) or raises (discharge) its sub-range's row.
  VrfRaise(smryCell(7), errCell(q[0].averageRow));
  if (grp.charge()) smryCell(grp.mainAverageRow()) = errCell(q[1].averageRow);
  else VrfRaise(smryCell(grp.mainAverageRow()), errCell(q[1].averageRow));
  report(pointEnd());
  report(averageLine({errCell(q[0].averageRow), errCell(q[1].averageRow)}));
  report(maximumLine({errCell(q[0].maxRow), errCell(q[1].maxRow)}));
  if (grp.g < 7) groupTitle(Group{grp.g + 1});
  ClMd = static_cast<uint8_t>(grp.pointMode() + 1);
  endStep();
}

void currentStep(int k) {
  const Group grp{k / kStepsPerGroup};
  const int at = k % kStepsPerGroup;
  if (at == 0) switchGroup(grp);
  else if (at == 1) startGroup(grp);
  else currentPoint(grp, at - 2);
}

// ---- Steps 65 and 66: completion and hand-over ----

// The references to rest: switch released, supply off, multimeter 1000 V.
void releaseReferences() {
  if (!instrumentIs(kMdDone, 0, 3)) return;
  ClbtrCmdAtRest();
  PsOffReq = 1;
  DmmRngReq[kDmm1000V] = 1;
  DmmUnit = QStringLiteral(" V");
  endStep();
}

const QString& separator() {
  static const QString s(42, QLatin1Char('#'));
  return s;
}

bool ticked(int n) { return panel().CheckB_ClCh[static_cast<std::size_t>(n - 1)]->checked(); }

// The parameter groups of both summaries: the title of the group's section
// and that of its line in the run's summary (29 characters), and the rows of
// VrfSmryTbl (and elements of VrfDvcMax) of its largest point average and of
// its largest sample error.
struct ParameterGroup {
  const char16_t* section;
  const char16_t* line;
  int averageRow, maxRow;
};
constexpr ParameterGroup kParameterGroups[6] = {
    {u"Все служебные параметры", u"Служебные параметры:         ", 7, 0},
    {u"Напряжение на Объекте", u"Напряжение на Объекте:       ", 8, 1},
    {u"Ток через Объект. Поддиапазон 3 (младший)", u"Ток через Объект. Под-н 3:   ", 9, 2},
    {u"Ток через Объект. Поддиапазон 2", u"Ток через Объект. Под-н 2:   ", 10, 3},
    {u"Ток через Объект. Поддиапазон 1", u"Ток через Объект. Под-н 1:   ", 11, 4},
    {u"Ток через Объект. Поддиапазон 0 (старший)", u"Ток через Объект. Под-н 0:   ", 12, 5},
};

// Each parameter group's largest point average and largest sample error
// per ticked instrument.
void summaryByParameter() {
  report(separator());
  report(QStringLiteral("СВОДНЫЕ ДАННЫЕ ПО ПАРАМЕТРАМ"));
  for (const ParameterGroup& p : kParameterGroups) {
    report(QString::fromUtf16(p.section));
    report(QStringLiteral("          Сред.% Макс.%"));
    for (int n = 1; n <= kChannels; ++n) {
      if (!ticked(n)) continue;
      const auto c = static_cast<std::size_t>(n - 1);
      report(QStringLiteral("Прибор ") + PadLSpc(plat::intToStr(n), 2) + QStringLiteral(": ") +
             joined({VrfSmryTbl[static_cast<std::size_t>(p.averageRow)][c], VrfSmryTbl[static_cast<std::size_t>(p.maxRow)][c]}));
    }
  }
}

// The run's largest values per parameter group, then the end of the run.
void verificationSummary() {
  report(separator());
  report(QStringLiteral("СВОДНЫЕ ДАННЫЕ О ПОВЕРКЕ"));
  report(QStringLiteral("                             Сред.% Макс.%"));
  for (const ParameterGroup& p : kParameterGroups)
    report(QString::fromUtf16(p.line) +
           joined({VrfDvcMax[static_cast<std::size_t>(p.averageRow)], VrfDvcMax[static_cast<std::size_t>(p.maxRow)]}));
  // Ended before the message: the ticks while it is open take no step.
  endRun();
  plat::showMessage(QStringLiteral("  Поверка выбранных Приборов заверешена!"));
}

// Switch released: the instrument is stopped and reported, its summary
// values go into the run's maxima, and the next ticked instrument is taken.
void handOver() {
  if (!instrumentIs(kMdDone, -1, -1) || !switchIs(false, 0, 0)) return;
  const auto i = static_cast<std::size_t>(instrument());
  StpSndCnt[i] = 50;
  report(QStringLiteral("Прибор № ") + serialNumberText(InstrSn[i]) + QStringLiteral(" поверен!"));
  ClVrfStp = 0;
  for (int r = 0; r < 14; ++r)
    if (r != 6 && r != 13) VrfRaise(VrfDvcMax[static_cast<std::size_t>(r)], VrfSmryTbl[static_cast<std::size_t>(r)][i]);
  // Not ready: the run has been stopped with its message.
  if (!ClVrfNxtCh()) return;
  if (ClVrfCh <= DvcChCnt) {
    report(instrumentHeaderLine(InstrSn[static_cast<std::size_t>(ClVrfCh - 1)]));
    RstClVrfStpTmr();
    return;
  }
  summaryByParameter();
  verificationSummary();
}

}  // namespace

void VrfStpQvmH() {
  if (!MF || ClVrfCh < 1 || ClVrfCh > kChannels) return;
  // The progress shows the mode the instrument reports, not the one asked for.
  ShwVrfPrgrsQvmH(InstrSt[static_cast<std::size_t>(instrument())]);
  ShwClDtQvmH();
  const int k = ClVrfStp;
  if (k == 0) prepareReferences();
  else if (k == 1) enterVerification();
  else if (k == 2) connectInstrument();
  else if (k == 3) openVoltageSection();
  else if (k < kStepFirstCurrent) voltagePoint(k - kStepFirstVoltagePoint);
  else if (k < kStepRelease) currentStep(k - kStepFirstCurrent);
  else if (k == kStepRelease) releaseReferences();
  else if (k == kStepDone) handOver();
}
