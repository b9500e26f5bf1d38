// What is here: the eleven points of the high-power calibration as pure
// computation: the range checks (the first failure gives its four report
// lines), the offsets and the multipliers (formed in doubles over 64-bit
// differences; one that does not fit 32 bits fails like a range check), the
// temperature correction and the report lines of each point.
#include "service/cl_stp_qvmh_points.h"

#include <cmath>
#include <optional>
#include <span>

#include "core/format.h"
#include "platform/number_text.h"

namespace {

// One plausibility check of an ADC result: block[index] within lo..hi, both
// bounds included.
struct Check {
  int index;
  const char* name;
  int32_t lo, hi;
  const char* message;
};

// Model 0 is QVMH1, model 1 QVMH2.
constexpr Check kZeroVoltageChecks[4] = {
    {5, "UBt", 100, 140, "Не удалось откалибровать 0В на датчике UBt!"},
    {4, "UOt", 0, 5, "Не удалось откалибровать 0В на датчике UOt!"},
    {7, "UsP", 235000, 350000, "Не удалось откалибровать 0В на датчике UsP!"},
    {8, "UsN", 235000, 350000, "Не удалось откалибровать 0В на датчике UsN!"},
};
constexpr Check kHighVoltageChecks[2][4] = {{
    {5, "UBt", 2790, 3410, "Не удалось откалибровать 40В на датчике UBt!"},
    {4, "UOt", 2755, 3370, "Не удалось откалибровать 40В на датчике UOt!"},
    {7, "UsP", 5525000, 6750000, "Не удалось откалибровать 40В на датчике UsP!"},
    {8, "UsN", 5525000, 6750000, "Не удалось откалибровать 40В на датчике UsN!"},
}, {
    {5, "UBt", 2500, 3060, "Не удалось откалибровать 76В на датчике UBt!"},
    {4, "UOt", 2460, 3015, "Не удалось откалибровать 76В на датчике UOt!"},
    {7, "UsP", 5590000, 6836000, "Не удалось откалибровать 76В на датчике UsP!"},
    {8, "UsN", 5590000, 6836000, "Не удалось откалибровать 76В на датчике UsN!"},
}};
constexpr Check kZeroCurrentChecks[4] = {
    {0, "IoPMc", 30, 50, "Не удалось откалибровать 0А IoPMc!"},
    {1, "IoNMc", 30, 50, "Не удалось откалибровать 0А IoNMc!"},
    {2, "IoP", 80000, 125000, "Не удалось откалибровать 0А IoP!"},
    {3, "IoN", 80000, 125000, "Не удалось откалибровать 0А IoN!"},
};
// Per model and current point: the Mc input first, then the main one.
constexpr Check kCurrentChecks[2][8][2] = {{
    {{0, "IoPMc", 3300, 3330, "Не удалось откалибровать +0.2А IoPMc!"}, {2, "IoP", 7200000, 8350000, "Не удалось откалибровать +0.2А IoP!"}},
    {{1, "IoNMc", 3205, 3235, "Не удалось откалибровать -0.2А IoNMc!"}, {3, "IoN", 7030000, 8085000, "Не удалось откалибровать -0.2А IoN!"}},
    {{0, "IoPMc", 2785, 2815, "Не удалось откалибровать +1А IoPMc!"}, {2, "IoP", 6100000, 7000000, "Не удалось откалибровать +1А IoP!"}},
    {{1, "IoNMc", 2715, 2745, "Не удалось откалибровать -1А IoNMc!"}, {3, "IoN", 5940000, 6835000, "Не удалось откалибровать -1А IoN!"}},
    {{0, "IoPMc", 2570, 2600, "Не удалось откалибровать +5А IoPMc!"}, {2, "IoP", 5630000, 6475000, "Не удалось откалибровать +5А IoP!"}},
    {{1, "IoNMc", 2510, 2540, "Не удалось откалибровать -5А IoNMc!"}, {3, "IoN", 5500000, 6325000, "Не удалось откалибровать -5А IoN!"}},
    {{0, "IoPMc", 2635, 2665, "Не удалось откалибровать +25А IoPMc!"}, {2, "IoP", 5750000, 6630000, "Не удалось откалибровать +25А IoP!"}},
    {{1, "IoNMc", 2570, 2600, "Не удалось откалибровать -25А IoNMc!"}, {3, "IoN", 5650000, 6480000, "Не удалось откалибровать -25А IoN!"}},
}, {
    {{0, "IoPMc", 2985, 3650, "Не удалось откалибровать +0.1А IoPMc!"}, {2, "IoP", 7000000, 8350000, "Не удалось откалибровать +0.1А IoP!"}},
    {{1, "IoNMc", 2920, 3570, "Не удалось откалибровать -0.1А IoNMc!"}, {3, "IoN", 6830000, 8350000, "Не удалось откалибровать -0.1А IoN!"}},
    {{0, "IoPMc", 2520, 3080, "Не удалось откалибровать +0.5А IoPMc!"}, {2, "IoP", 5900000, 7215000, "Не удалось откалибровать +0.5А IoP!"}},
    {{1, "IoNMc", 2450, 3000, "Не удалось откалибровать -0.5А IoNMc!"}, {3, "IoN", 5750000, 7030000, "Не удалось откалибровать -0.5А IoN!"}},
    {{0, "IoPMc", 2700, 3300, "Не удалось откалибровать +3А IoPMc!"}, {2, "IoP", 6325000, 7730000, "Не удалось откалибровать +3А IoP!"}},
    {{1, "IoNMc", 2630, 3220, "Не удалось откалибровать -3А IoNMc!"}, {3, "IoN", 6170000, 7550000, "Не удалось откалибровать -3А IoN!"}},
    {{0, "IoPMc", 2765, 3380, "Не удалось откалибровать +15А IoPMc!"}, {2, "IoP", 6475000, 7915000, "Не удалось откалибровать +15А IoP!"}},
    {{1, "IoNMc", 2695, 3295, "Не удалось откалибровать -15А IoNMc!"}, {3, "IoN", 6320000, 7725000, "Не удалось откалибровать -15А IoN!"}},
}};

// One current point: the conductance of its shunt (amperes per volt read
// across it), the scale of the Mc and the main multiplier, the temperature
// slope, its titles and the prefixes of its two value lines.
struct CurrentPoint {
  double conductance[2];
  double kMc, kMain;
  double kT[2];
  const char* title[2];
  const char* mcLine;
  const char* mainLine;
};
constexpr CurrentPoint kCurrentPoints[8] = {
    {{0.9988154049297534, 0.5004599226689328},
     128000000.0,
     4194304000000.0,
     {-33, -8},
     {"Ток заряда. Д-н 3. +0.2А", "Ток заряда. Д-н 3. +0.1А"},
     "  IoPMcRg3Mlt ",
     "  IoPRg3Mlt   "},
    {{0.9988154049297534, 0.5004599226689328},
     128000000.0,
     4194304000000.0,
     {-33, -8},
     {"Ток разряда. Д-н 3. -0.2А", "Ток разряда. Д-н 3. -0.1А"},
     "  IoNMcRg3Mlt ",
     "  IoNRg3Mlt   "},
    {{5.148047551485624, 2.476023427143258},
     32000000.0,
     1048576000000.0,
     {-16, -13},
     {"Ток заряда. Д-н 2. +1А", "Ток заряда. Д-н 2. +0.5А"},
     "  IoPMcRg2Mlt ",
     "  IoPRg2Mlt   "},
    {{5.148047551485624, 2.476023427143258},
     32000000.0,
     1048576000000.0,
     {-16, -13},
     {"Ток разряда. Д-н 2. -1А", "Ток разряда. Д-н 2. -0.5А"},
     "  IoNMcRg2Mlt ",
     "  IoNRg2Mlt   "},
    {{24.76311603203753, 24.76311603203753},
     8000000.0,
     262144000000.0,
     {-127, -57},
     {"Ток заряда. Д-н 1. +5А", "Ток заряда. Д-н 1. +3А"},
     "  IoPMcRg1Mlt ",
     "  IoPRg1Mlt   "},
    {{24.76311603203753, 24.76311603203753},
     8000000.0,
     262144000000.0,
     {-127, -57},
     {"Ток разряда. Д-н 1. -5А", "Ток разряда. Д-н 1. -3А"},
     "  IoNMcRg1Mlt ",
     "  IoNRg1Mlt   "},
    {{124.0299309029255, 124.0299309029255},
     2000000.0,
     65536000000.0,
     {-134, -62},
     {"Ток заряда. Д-н 0. +25А", "Ток заряда. Д-н 0. +15А"},
     "  IoPMcRg0Mlt ",
     "  IoPRg0Mlt   "},
    {{124.0299309029255, 124.0299309029255},
     2000000.0,
     65536000000.0,
     {-134, -62},
     {"Ток разряда. Д-н 0. -25А", "Ток разряда. Д-н 0. -15А"},
     "  IoNMcRg0Mlt ",
     "  IoNRg0Mlt   "},
};

// Multiplier of the temperature correction: per degree from 25, per unit of kT.
constexpr double kTemperatureStep = 1.4901161193847656e-06;

QString utf8(const char* s) { return QString::fromUtf8(s); }

QStringList abortLines(const Check& c, int32_t v) {
  return {utf8(c.message), QStringLiteral("Результат АЦП ") + utf8(c.name) + u' ' + plat::intToStr(v),
          QStringLiteral("Допустимый диапазон: ") + plat::intToStr(c.lo) + QStringLiteral("...") + plat::intToStr(c.hi),
          QStringLiteral("КАЛИБРОВКА АВАРИЙНО ПРЕРВАНА!")};
}

// The first check the block fails, or none.
const Check* firstFailure(std::span<const Check> checks, const std::array<int32_t, 37>& block) {
  for (const Check& c : checks) {
    const int32_t v = block[static_cast<std::size_t>(c.index)];
    if (v < c.lo || v > c.hi) return &c;
  }
  return nullptr;
}

// A coefficient computed by the point: where it goes, its value rounded half
// up, and the check of the input it comes from (whose lines report a value
// that does not fit 32 bits).
struct Computed {
  int coefficient;
  double value;
  const Check* input;
};

// Rounded half up to a signed 32-bit value; nothing when the value is not a
// number or does not fit, so a coefficient never wraps.
std::optional<int32_t> fit(double x) {
  const double r = RndHlfUp(x);
  if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0) return std::nullopt;
  return static_cast<int32_t>(r);
}

// An offset as stored: the signed value of its word.
int64_t offset(const QvmHPointInput& in, int coefficient) {
  return static_cast<int32_t>(in.coefficients[static_cast<std::size_t>(coefficient)]);
}

// An ADC result less its offset, formed in 64 bits.
double net(const QvmHPointInput& in, int index, int64_t a0) {
  return static_cast<double>(static_cast<int64_t>(in.block[static_cast<std::size_t>(index)]) - a0);
}

QString valueLine(const char* prefix, uint32_t word) { return utf8(prefix) + plat::intToStr(static_cast<int32_t>(word)); }

// Writes the computed values, or fails on the first that does not fit.
bool store(QvmHPointOutcome& out, const QvmHPointInput& in, std::span<const Computed> values) {
  std::array<uint32_t, 28> next = in.coefficients;
  for (const Computed& c : values) {
    const std::optional<int32_t> v = fit(c.value);
    if (!v) {
      out.lines = abortLines(*c.input, in.block[static_cast<std::size_t>(c.input->index)]);
      return false;
    }
    next[static_cast<std::size_t>(c.coefficient)] = static_cast<uint32_t>(*v);
  }
  out.coefficients = next;
  return true;
}

// Coefficient places.
constexpr int kIoPMcA0 = 0, kIoPMcRg0 = 1, kIoNMcA0 = 5, kIoNMcRg0 = 6, kIoPA0 = 10, kIoPRg0 = 11, kIoNA0 = 15,
              kIoNRg0 = 16, kUOtMlt = 20, kUBtA0 = 21, kUBtMlt = 22, kUsPA0 = 24, kUsPMlt = 25, kUsNA0 = 26,
              kUsNMlt = 27;
// ADC inputs in the block.
constexpr int kAdcIoPMc = 0, kAdcIoNMc = 1, kAdcIoP = 2, kAdcIoN = 3, kAdcUOt = 4, kAdcUBt = 5, kAdcUsP = 7,
              kAdcUsN = 8;

const Check& checkOf(std::span<const Check> checks, int index) {
  for (const Check& c : checks)
    if (c.index == index) return c;
  return checks.front();
}

void zeroVoltage(QvmHPointOutcome& out, const QvmHPointInput& in) {
  const Computed values[] = {{kUBtA0, static_cast<double>(in.block[kAdcUBt]), &kZeroVoltageChecks[0]},
                             {kUsPA0, static_cast<double>(in.block[kAdcUsP]), &kZeroVoltageChecks[2]},
                             {kUsNA0, static_cast<double>(in.block[kAdcUsN]), &kZeroVoltageChecks[3]}};
  if (!store(out, in, values)) return;
  out.completedLine = QStringLiteral("Все напряжения. 0В. Ок.");
  out.lines = {valueLine("  UBtA0 ", out.coefficients[kUBtA0]), valueLine("  UsPA0 ", out.coefficients[kUsPA0]),
               valueLine("  UsNA0 ", out.coefficients[kUsNA0])};
  out.passed = true;
}

void highVoltage(QvmHPointOutcome& out, const QvmHPointInput& in) {
  const std::span<const Check> checks = kHighVoltageChecks[in.qvmh2];
  const double u = in.reading;
  const Computed values[] = {
      {kUBtMlt, u * 1000000.0 / net(in, kAdcUBt, offset(in, kUBtA0)), &checkOf(checks, kAdcUBt)},
      {kUOtMlt, u * 1000000.0 / net(in, kAdcUOt, 0), &checkOf(checks, kAdcUOt)},
      {kUsPMlt, u * 65536000000.0 / net(in, kAdcUsP, offset(in, kUsPA0)), &checkOf(checks, kAdcUsP)},
      {kUsNMlt, u * 65536000000.0 / net(in, kAdcUsN, offset(in, kUsNA0)), &checkOf(checks, kAdcUsN)}};
  if (!store(out, in, values)) return;
  out.completedLine = in.qvmh2 ? QStringLiteral("Все напряжения. 76В. Ок. ") : QStringLiteral("Все напряжения. 40В. Ок. ");
  out.lines = {valueLine("  UBtMlt ", out.coefficients[kUBtMlt]), valueLine("  UOtMlt ", out.coefficients[kUOtMlt]),
               valueLine("  UsPMlt ", out.coefficients[kUsPMlt]), valueLine("  UsNMlt ", out.coefficients[kUsNMlt])};
  out.passed = true;
}

void zeroCurrent(QvmHPointOutcome& out, const QvmHPointInput& in) {
  const Computed values[] = {{kIoPMcA0, static_cast<double>(in.block[kAdcIoPMc]), &kZeroCurrentChecks[0]},
                             {kIoNMcA0, static_cast<double>(in.block[kAdcIoNMc]), &kZeroCurrentChecks[1]},
                             {kIoPA0, static_cast<double>(in.block[kAdcIoP]), &kZeroCurrentChecks[2]},
                             {kIoNA0, static_cast<double>(in.block[kAdcIoN]), &kZeroCurrentChecks[3]}};
  if (!store(out, in, values)) return;
  out.completedLine = QStringLiteral("Все токи. 0А. Ок.");
  out.lines = {valueLine("  IoPMcA0 ", out.coefficients[kIoPMcA0]), valueLine("  IoNMcA0 ", out.coefficients[kIoNMcA0]),
               valueLine("  IoPA0 ", out.coefficients[kIoPA0]), valueLine("  IoNA0 ", out.coefficients[kIoNA0]),
               qvmHCurrentTitle(in.qvmh2, 1)};
  out.passed = true;
}

// Current point n (1..8): odd points charge, even ones discharge; points 1
// and 2 are sub-range 3, 7 and 8 sub-range 0.
void current(QvmHPointOutcome& out, const QvmHPointInput& in, int n) {
  const CurrentPoint& p = kCurrentPoints[n - 1];
  const Check& mcCheck = kCurrentChecks[in.qvmh2][n - 1][0];
  const Check& mainCheck = kCurrentChecks[in.qvmh2][n - 1][1];
  const bool charge = n % 2 == 1;
  const int subRange = 3 - (n - 1) / 2;
  const int mcA0 = charge ? kIoPMcA0 : kIoNMcA0;
  const int mainA0 = charge ? kIoPA0 : kIoNA0;
  const int mcCoef = (charge ? kIoPMcRg0 : kIoNMcRg0) + subRange;
  const int mainCoef = (charge ? kIoPRg0 : kIoNRg0) + subRange;

  const double g = p.conductance[in.qvmh2];
  // A discharge current reads negative across the shunt.
  const double iRef = charge ? in.reading * g : -in.reading * g;
  const double mc = iRef * p.kMc / net(in, mcCheck.index, offset(in, mcA0));
  double t = iRef * p.kMain / net(in, mainCheck.index, offset(in, mainA0));
  t = t - (in.temperature - 25) * t * p.kT[in.qvmh2] * kTemperatureStep;
  const Computed values[] = {{mcCoef, mc, &mcCheck}, {mainCoef, t, &mainCheck}};
  if (!store(out, in, values)) return;
  out.completedLine = utf8(p.title[in.qvmh2]) + QStringLiteral(". Ок.");
  out.lines = {valueLine(p.mcLine, out.coefficients[static_cast<std::size_t>(mcCoef)]),
               valueLine(p.mainLine, out.coefficients[static_cast<std::size_t>(mainCoef)])};
  if (n < 8) out.lines << qvmHCurrentTitle(in.qvmh2, n + 1);
  out.passed = true;
}

std::span<const Check> checksOf(QvmHPoint point, bool qvmh2) {
  switch (point) {
    case QvmHPoint::ZeroVoltage: return kZeroVoltageChecks;
    case QvmHPoint::HighVoltage: return kHighVoltageChecks[qvmh2];
    case QvmHPoint::ZeroCurrent: return kZeroCurrentChecks;
    default: return kCurrentChecks[qvmh2][static_cast<int>(point) - static_cast<int>(QvmHPoint::Current1)];
  }
}

}  // namespace

QvmHPointOutcome evaluateQvmHPoint(QvmHPoint point, const QvmHPointInput& in) {
  QvmHPointOutcome out;
  out.coefficients = in.coefficients;
  // Every check of the point before anything of it is written.
  if (const Check* failed = firstFailure(checksOf(point, in.qvmh2), in.block)) {
    out.lines = abortLines(*failed, in.block[static_cast<std::size_t>(failed->index)]);
    return out;
  }
  switch (point) {
    case QvmHPoint::ZeroVoltage: zeroVoltage(out, in); break;
    case QvmHPoint::HighVoltage: highVoltage(out, in); break;
    case QvmHPoint::ZeroCurrent: zeroCurrent(out, in); break;
    default: current(out, in, static_cast<int>(point) - static_cast<int>(QvmHPoint::Current1) + 1); break;
  }
  return out;
}

QString qvmHCurrentTitle(bool qvmh2, int n) {
  if (n < 1 || n > 8) return {};
  return utf8(kCurrentPoints[n - 1].title[qvmh2]);
}
