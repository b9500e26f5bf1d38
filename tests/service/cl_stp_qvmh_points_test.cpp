// The calibration points of a high-power instrument: every bound of every
// check passes at the bound and aborts one past it with its four lines and
// nothing written; offsets and multipliers for tables of ADC results at 25
// and 35 degrees; extreme in-bound values without overflow; a value that does
// not fit 32 bits aborts instead of wrapping; the report lines of each point.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "service/cl_stp_qvmh_points.h"

namespace {

using Q = QvmHPoint;

// The expected report text is kept as UTF-8 char literals because most of it is Cyrillic; this
// turns it into the QString the evaluated point returns, so both sides compare character by
// character.
QString u(const char* s) { return QString::fromUtf8(s); }

// One range check on one ADC input. The table below serves twice: the bound test walks it row by
// row, and passingInput takes its in-range values from it, so a wrong row here also disturbs the
// tests that start from a passing block.
struct Bound {
  // The point and the model together select a row. QVMH1 and QVMH2 share the limits of the zero
  // points, but differ in test voltage, test currents and limits elsewhere.
  QvmHPoint point;
  bool qvmh2;
  // Place of the result in the input block. It differs from the coefficient places: UBt is input
  // 5, while its offset and multiplier are coefficients 21 and 22.
  int index;
  const char* name;
  // Both ends belong to the range: UBt at 0 V passes with 100 and with 140 and aborts with 99 and
  // with 141.
  int32_t lo, hi;
  const char* message;
};

// Every check in the order a point tests them.
const Bound kBounds[] = {
    {Q::ZeroVoltage, false, 5, "UBt", 100, 140, "Не удалось откалибровать 0В на датчике UBt!"},
    {Q::ZeroVoltage, false, 4, "UOt", 0, 5, "Не удалось откалибровать 0В на датчике UOt!"},
    {Q::ZeroVoltage, false, 7, "UsP", 235000, 350000, "Не удалось откалибровать 0В на датчике UsP!"},
    {Q::ZeroVoltage, false, 8, "UsN", 235000, 350000, "Не удалось откалибровать 0В на датчике UsN!"},
    {Q::ZeroVoltage, true, 5, "UBt", 100, 140, "Не удалось откалибровать 0В на датчике UBt!"},
    {Q::ZeroVoltage, true, 4, "UOt", 0, 5, "Не удалось откалибровать 0В на датчике UOt!"},
    {Q::ZeroVoltage, true, 7, "UsP", 235000, 350000, "Не удалось откалибровать 0В на датчике UsP!"},
    {Q::ZeroVoltage, true, 8, "UsN", 235000, 350000, "Не удалось откалибровать 0В на датчике UsN!"},
    {Q::HighVoltage, false, 5, "UBt", 2790, 3410, "Не удалось откалибровать 40В на датчике UBt!"},
    {Q::HighVoltage, false, 4, "UOt", 2755, 3370, "Не удалось откалибровать 40В на датчике UOt!"},
    {Q::HighVoltage, false, 7, "UsP", 5525000, 6750000, "Не удалось откалибровать 40В на датчике UsP!"},
    {Q::HighVoltage, false, 8, "UsN", 5525000, 6750000, "Не удалось откалибровать 40В на датчике UsN!"},
    {Q::HighVoltage, true, 5, "UBt", 2500, 3060, "Не удалось откалибровать 76В на датчике UBt!"},
    {Q::HighVoltage, true, 4, "UOt", 2460, 3015, "Не удалось откалибровать 76В на датчике UOt!"},
    {Q::HighVoltage, true, 7, "UsP", 5590000, 6836000, "Не удалось откалибровать 76В на датчике UsP!"},
    {Q::HighVoltage, true, 8, "UsN", 5590000, 6836000, "Не удалось откалибровать 76В на датчике UsN!"},
    {Q::ZeroCurrent, false, 0, "IoPMc", 30, 50, "Не удалось откалибровать 0А IoPMc!"},
    {Q::ZeroCurrent, false, 1, "IoNMc", 30, 50, "Не удалось откалибровать 0А IoNMc!"},
    {Q::ZeroCurrent, false, 2, "IoP", 80000, 125000, "Не удалось откалибровать 0А IoP!"},
    {Q::ZeroCurrent, false, 3, "IoN", 80000, 125000, "Не удалось откалибровать 0А IoN!"},
    {Q::ZeroCurrent, true, 0, "IoPMc", 30, 50, "Не удалось откалибровать 0А IoPMc!"},
    {Q::ZeroCurrent, true, 1, "IoNMc", 30, 50, "Не удалось откалибровать 0А IoNMc!"},
    {Q::ZeroCurrent, true, 2, "IoP", 80000, 125000, "Не удалось откалибровать 0А IoP!"},
    {Q::ZeroCurrent, true, 3, "IoN", 80000, 125000, "Не удалось откалибровать 0А IoN!"},
    {Q::Current1, false, 0, "IoPMc", 3300, 3330, "Не удалось откалибровать +0.2А IoPMc!"},
    {Q::Current1, false, 2, "IoP", 7200000, 8350000, "Не удалось откалибровать +0.2А IoP!"},
    {Q::Current2, false, 1, "IoNMc", 3205, 3235, "Не удалось откалибровать -0.2А IoNMc!"},
    {Q::Current2, false, 3, "IoN", 7030000, 8085000, "Не удалось откалибровать -0.2А IoN!"},
    {Q::Current3, false, 0, "IoPMc", 2785, 2815, "Не удалось откалибровать +1А IoPMc!"},
    {Q::Current3, false, 2, "IoP", 6100000, 7000000, "Не удалось откалибровать +1А IoP!"},
    {Q::Current4, false, 1, "IoNMc", 2715, 2745, "Не удалось откалибровать -1А IoNMc!"},
    {Q::Current4, false, 3, "IoN", 5940000, 6835000, "Не удалось откалибровать -1А IoN!"},
    {Q::Current5, false, 0, "IoPMc", 2570, 2600, "Не удалось откалибровать +5А IoPMc!"},
    {Q::Current5, false, 2, "IoP", 5630000, 6475000, "Не удалось откалибровать +5А IoP!"},
    {Q::Current6, false, 1, "IoNMc", 2510, 2540, "Не удалось откалибровать -5А IoNMc!"},
    {Q::Current6, false, 3, "IoN", 5500000, 6325000, "Не удалось откалибровать -5А IoN!"},
    {Q::Current7, false, 0, "IoPMc", 2635, 2665, "Не удалось откалибровать +25А IoPMc!"},
    {Q::Current7, false, 2, "IoP", 5750000, 6630000, "Не удалось откалибровать +25А IoP!"},
    {Q::Current8, false, 1, "IoNMc", 2570, 2600, "Не удалось откалибровать -25А IoNMc!"},
    {Q::Current8, false, 3, "IoN", 5650000, 6480000, "Не удалось откалибровать -25А IoN!"},
    {Q::Current1, true, 0, "IoPMc", 2985, 3650, "Не удалось откалибровать +0.1А IoPMc!"},
    {Q::Current1, true, 2, "IoP", 7000000, 8350000, "Не удалось откалибровать +0.1А IoP!"},
    {Q::Current2, true, 1, "IoNMc", 2920, 3570, "Не удалось откалибровать -0.1А IoNMc!"},
    {Q::Current2, true, 3, "IoN", 6830000, 8350000, "Не удалось откалибровать -0.1А IoN!"},
    {Q::Current3, true, 0, "IoPMc", 2520, 3080, "Не удалось откалибровать +0.5А IoPMc!"},
    {Q::Current3, true, 2, "IoP", 5900000, 7215000, "Не удалось откалибровать +0.5А IoP!"},
    {Q::Current4, true, 1, "IoNMc", 2450, 3000, "Не удалось откалибровать -0.5А IoNMc!"},
    {Q::Current4, true, 3, "IoN", 5750000, 7030000, "Не удалось откалибровать -0.5А IoN!"},
    {Q::Current5, true, 0, "IoPMc", 2700, 3300, "Не удалось откалибровать +3А IoPMc!"},
    {Q::Current5, true, 2, "IoP", 6325000, 7730000, "Не удалось откалибровать +3А IoP!"},
    {Q::Current6, true, 1, "IoNMc", 2630, 3220, "Не удалось откалибровать -3А IoNMc!"},
    {Q::Current6, true, 3, "IoN", 6170000, 7550000, "Не удалось откалибровать -3А IoN!"},
    {Q::Current7, true, 0, "IoPMc", 2765, 3380, "Не удалось откалибровать +15А IoPMc!"},
    {Q::Current7, true, 2, "IoP", 6475000, 7915000, "Не удалось откалибровать +15А IoP!"},
    {Q::Current8, true, 1, "IoNMc", 2695, 3295, "Не удалось откалибровать -15А IoNMc!"},
    {Q::Current8, true, 3, "IoN", 6320000, 7725000, "Не удалось откалибровать -15А IoN!"},
};

// An instrument's coefficients as reported (distinct words), with the
// offsets of the zero points in place.
std::array<uint32_t, 28> ownCoefficients() {
  // The filler words 70000 to 70027 are all different, so a point that writes to a wrong place, or
  // copies one place to another, shows up when the whole array is compared.
  std::array<uint32_t, 28> c{};
  for (int i = 0; i < 28; ++i) c[static_cast<std::size_t>(i)] = static_cast<uint32_t>(70000 + i);
  // Each offset lies within the limits of its zero point (40 in 30..50, 100000 in 80000..125000,
  // 300000 in 235000..350000). The positive and negative sides get different values, so a
  // multiplier worked out with the other side's offset would miss its expected number.
  c[0] = 40;       // IoPMcA0
  c[5] = 41;       // IoNMcA0
  c[10] = 100000;  // IoPA0
  c[15] = 101000;  // IoNA0
  c[21] = 120;     // UBtA0
  c[24] = 300000;  // UsPA0
  c[26] = 290000;  // UsNA0
  return c;
}

// A block that passes every check of the point: each input at the middle of its bounds.
QvmHPointInput passingInput(QvmHPoint point, bool qvmh2) {
  // Model, coefficients, block and reading are set here. The temperature is left as the input type
  // initialises it, and the tests that depend on it set it themselves.
  QvmHPointInput in;
  in.qvmh2 = qvmh2;
  in.coefficients = ownCoefficients();
  // Only the inputs the point checks are filled, each with the middle of its row: UBt at 0 V gets
  // 100 + 40 / 2 = 120.
  for (const Bound& b : kBounds)
    if (b.point == point && b.qvmh2 == qvmh2) in.block[static_cast<std::size_t>(b.index)] = b.lo + (b.hi - b.lo) / 2;
  // Number of the current point, 1 to 8. This needs Current1 to Current8 to be consecutive in the
  // enumeration and the voltage and zero points to come before them; otherwise the branch below
  // would overwrite their reading.
  const int n = static_cast<int>(point) - static_cast<int>(Q::Current1) + 1;
  if (point == Q::HighVoltage) in.reading = qvmh2 ? 76.0 : 40.0;
  if (n >= 1) {
    // The middle of the reading range the extreme cases use: 0.18 to 0.22 V in general, 0.10 to
    // 0.14 V for points 5 to 8 of a QVMH2.
    const double across = qvmh2 && n >= 5 ? 0.12 : 0.2;
    // Odd points charge and read positive across the shunt, even points discharge and read
    // negative.
    in.reading = n % 2 == 1 ? across : -across;
  }
  return in;
}

// The full text of an abort: the message, the failing input with its raw result, the permitted
// range and the closing line. UBt at 99 gives the range line with 100...140.
QStringList abortLines(const Bound& b, int32_t v) {
  return {u(b.message), u("Результат АЦП ") + u(b.name) + ' ' + QString::number(v),
          u("Допустимый диапазон: ") + QString::number(b.lo) + "..." + QString::number(b.hi),
          u("КАЛИБРОВКА АВАРИЙНО ПРЕРВАНА!")};
}

// Each row is tried at both limits and one count outside them, with the other inputs of the point
// at mid-range, so the outcome depends on the tested input alone.
TEST(QvmHPoints, EveryBoundPassesAtTheBoundAndAbortsOnePastIt) {
  for (const Bound& b : kBounds) {
    SCOPED_TRACE(std::string(b.message));
    for (int32_t v : {b.lo, b.hi}) {
      QvmHPointInput in = passingInput(b.point, b.qvmh2);
      in.block[static_cast<std::size_t>(b.index)] = v;
      const QvmHPointOutcome out = evaluateQvmHPoint(b.point, in);
      EXPECT_TRUE(out.passed) << v;
      EXPECT_FALSE(out.completedLine.isEmpty());
    }
    // Where the lower limit is 0, as for UOt at 0 V, this tries -1. The abort has to print it as
    // -1, so the result must stay signed from the comparison to the report.
    for (int32_t v : {b.lo - 1, b.hi + 1}) {
      QvmHPointInput in = passingInput(b.point, b.qvmh2);
      in.block[static_cast<std::size_t>(b.index)] = v;
      const QvmHPointOutcome out = evaluateQvmHPoint(b.point, in);
      EXPECT_FALSE(out.passed) << v;
      EXPECT_EQ(out.lines, abortLines(b, v)) << v;
      EXPECT_TRUE(out.completedLine.isEmpty());
      // This also holds for rows checked last, such as UsN: the inputs that passed before it must
      // not leave their values behind, so the coefficients change as a whole or not at all.
      EXPECT_EQ(out.coefficients, in.coefficients);  // nothing of the point written
    }
  }
}

// Two inputs are put out of range together, and the first report line tells which check ran first.
// At the zero point UBt is input 5 and UOt input 4, so the order of checks is not the order of the
// block.
TEST(QvmHPoints, OnlyTheFirstFailureInCheckOrderIsReported) {
  // UBt before UOt at the zero point, the Mc input before the main one at a current point.
  QvmHPointInput in = passingInput(Q::ZeroVoltage, false);
  // One below the lower limit of UBt (100); the next line puts UOt one above its upper limit (5).
  in.block[5] = 99;
  in.block[4] = 6;
  EXPECT_EQ(evaluateQvmHPoint(Q::ZeroVoltage, in).lines.front(), u("Не удалось откалибровать 0В на датчике UBt!"));
  in = passingInput(Q::Current6, true);
  // The main input is spoiled first and the Mc input second; the report must still name IoNMc.
  in.block[3] = 1;
  in.block[1] = 1;
  EXPECT_EQ(evaluateQvmHPoint(Q::Current6, in).lines.front(), u("Не удалось откалибровать -3А IoNMc!"));
  // 3000 is back within 2630..3220, so the Mc check passes and the main input, still 1, is now the
  // one reported.
  in.block[1] = 3000;
  EXPECT_EQ(evaluateQvmHPoint(Q::Current6, in).lines.front(), u("Не удалось откалибровать -3А IoN!"));
}

// Current point n of a model: the Mc and main results, the multimeter across
// the shunt, and the two multipliers expected at 25 and at 35 degrees
// (worked out by hand from the formulas).
struct CurrentCase {
  // Raw ADC results and the signed multimeter reading go in. The offsets subtracted from the
  // results are those of ownCoefficients: 40 and 100000 on the charge side, 41 and 101000 on the
  // discharge side.
  bool qvmh2;
  int n;
  int32_t mc, main;
  double reading;
  // In each row the Mc multiplier is the same at both temperatures and only the main one moves, in
  // row 1 from 109332 to 109386. A temperature correction applied to both would fail here.
  int32_t mc25, main25, mc35, main35;
};
// A multiplier grows with the reading and falls with the counts above the offset. In row 1, 7819 x
// (3315 - 40) / 0.2003 is about 127.84 million; in row 2, 8031 x (3220 - 41) / 0.1997 gives the
// same figure. The negative discharge readings still yield positive multipliers, so their sign is
// taken off on the way.
const CurrentCase kCurrentCases[] = {
    {false, 1, 3315, 7775000, 0.2003, 7819, 109332, 7819, 109386},
    {false, 2, 3220, 7500000, -0.1997, 8031, 113071, 8031, 113126},
    {false, 3, 2800, 6550000, 0.2011, 12003, 168304, 12003, 168344},
    {false, 4, 2730, 6390000, -0.1989, 12185, 170724, 12185, 170765},
    {false, 5, 2585, 6050000, 0.1995, 15529, 217656, 15529, 218068},
    {false, 6, 2525, 5900000, -0.2005, 15990, 224443, 15990, 224868},
    {false, 7, 2650, 6190000, 0.2017, 19170, 269212, 19170, 269750},
    {false, 8, 2585, 6060000, -0.1983, 19336, 270493, 19336, 271033},
    {true, 1, 3300, 7600000, 0.2003, 3936, 56059, 3936, 56066},
    {true, 2, 3250, 7600000, -0.1997, 3986, 55899, 3986, 55906},
    {true, 3, 2800, 6550000, 0.2011, 5773, 80948, 5773, 80964},
    {true, 4, 2700, 6400000, -0.1989, 5927, 81982, 5927, 81998},
    {true, 5, 3000, 7000000, 0.1203, 8051, 113178, 8051, 113274},
    {true, 6, 2900, 6800000, -0.1197, 8294, 115992, 8294, 116091},
    {true, 7, 3000, 7200000, 0.1211, 10149, 138641, 10149, 138769},
    {true, 8, 3000, 7000000, -0.1189, 9968, 140088, 9968, 140218},
};

// Coefficient places of a current point's two multipliers.
std::pair<int, int> places(int n) {
  // Points come in charge and discharge pairs from sub-range 3 down to 0: points 1 and 2 give 3,
  // points 7 and 8 give 0. Each group of five places starts with its offset, followed by
  // sub-ranges 0 to 3, so point 4 (discharge, sub-range 2) uses places 8 and 18.
  const int sub = 3 - (n - 1) / 2;
  return n % 2 == 1 ? std::pair{1 + sub, 11 + sub} : std::pair{6 + sub, 16 + sub};
}

// The same input is evaluated twice with only the temperature changed, so a difference between the
// two results comes from the temperature correction alone.
TEST(QvmHPoints, CurrentMultipliersAt25And35Degrees) {
  for (const CurrentCase& c : kCurrentCases) {
    SCOPED_TRACE(testing::Message() << (c.qvmh2 ? "QVMH2" : "QVMH1") << " point " << c.n);
    const QvmHPoint point = static_cast<QvmHPoint>(static_cast<int>(Q::Current1) + c.n - 1);
    QvmHPointInput in = passingInput(point, c.qvmh2);
    const bool charge = c.n % 2 == 1;
    // Charge points use inputs 0 (Mc) and 2 (main), discharge points 1 and 3. The two inputs of
    // the other direction are left as they are, since the point does not check them.
    in.block[charge ? 0 : 1] = c.mc;
    in.block[charge ? 2 : 3] = c.main;
    in.reading = c.reading;
    const auto [mcPlace, mainPlace] = places(c.n);
    for (auto [t, mc, main] : {std::tuple{25, c.mc25, c.main25}, std::tuple{35, c.mc35, c.main35}}) {
      in.temperature = t;
      const QvmHPointOutcome out = evaluateQvmHPoint(point, in);
      ASSERT_TRUE(out.passed) << t;
      // Coefficients are kept as unsigned 32-bit words although a multiplier is signed, so each is
      // converted back before it is compared.
      EXPECT_EQ(static_cast<int32_t>(out.coefficients[mcPlace]), mc) << t;
      EXPECT_EQ(static_cast<int32_t>(out.coefficients[mainPlace]), main) << t;
      // Nothing else changes.
      std::array<uint32_t, 28> rest = out.coefficients;
      // Putting the two expected places back to their old words must restore the whole array; a
      // further write by the point would remain as a difference.
      rest[mcPlace] = in.coefficients[mcPlace];
      rest[mainPlace] = in.coefficients[mainPlace];
      EXPECT_EQ(rest, in.coefficients);
    }
  }
}

// The extremes the checks and the multimeter windows allow: the smallest
// results over the largest offsets with the largest reading at 205 degrees,
// and the other way round at -50 degrees. The products pass 10^11; the
// multipliers come out exact, with no overflow on the way.
struct ExtremeCase {
  // The Lo and Hi results repeat the limits of kBounds for the same point and model. When a limit
  // there changes, these rows and their multipliers have to change with it, or they stop being the
  // extremes or no longer pass.
  bool qvmh2;
  int n;
  int32_t mcLo, mainLo;
  double big;
  int32_t mcBig, mainBig;
  int32_t mcHi, mainHi;
  double small;
  int32_t mcSmall, mainSmall;
};
// Lo results with the big reading give the largest multipliers, Hi results with the small reading
// the smallest. The readings stop just short of the range ends, as 0.2199999 for 0.22.
const ExtremeCase kExtremeCases[] = {
    {false, 1, 3300, 7200000, 0.2199999, 8654, 131422, 3330, 8350000, 0.1800001, 6974, 90846},
    {false, 2, 3205, 7030000, -0.2199999, 8915, 134658, 3235, 8085000, -0.1800001, 7180, 93854},
    {false, 3, 2785, 6100000, 0.2199999, 13251, 199612, 2815, 7000000, 0.1800001, 10647, 140163},
    {false, 4, 2715, 5940000, -0.2199999, 13599, 205104, 2745, 6835000, -0.1800001, 10922, 143586},
    {false, 5, 2570, 5630000, 0.2199999, 17295, 268261, 2600, 6475000, 0.1800001, 13875, 180123},
    {false, 6, 2510, 5500000, -0.2199999, 17717, 274749, 2540, 6325000, -0.1800001, 14207, 184449},
    {false, 7, 2635, 5750000, 0.2199999, 21111, 329338, 2665, 6630000, 0.1800001, 16945, 220031},
    {false, 8, 2570, 5650000, -0.2199999, 21656, 335299, 2600, 6480000, -0.1800001, 17374, 225188},
    {true, 1, 2985, 7000000, 0.2199999, 4802, 67315, 3650, 8350000, 0.1800001, 3185, 45647},
    {true, 2, 2920, 6830000, -0.2199999, 4910, 69021, 3570, 8350000, -0.1800001, 3257, 45647},
    {true, 3, 2520, 5900000, 0.2199999, 7057, 99251, 3080, 7215000, 0.1800001, 4676, 65404},
    {true, 4, 2450, 5750000, -0.2199999, 7263, 101898, 3000, 7030000, -0.1800001, 4802, 67145},
    {true, 5, 2700, 6325000, 0.1399999, 10466, 148823, 3300, 7730000, 0.1000001, 6058, 84316},
    {true, 6, 2630, 6170000, -0.1399999, 10750, 152639, 3220, 7550000, -0.1000001, 6210, 86347},
    {true, 7, 2765, 6475000, 0.1399999, 12791, 182189, 3380, 7915000, 0.1000001, 7405, 103026},
    {true, 8, 2695, 6320000, -0.1399999, 13130, 186748, 3295, 7725000, -0.1000001, 7598, 105587},
};

TEST(QvmHPoints, ExtremeInBoundValuesGiveExactMultipliers) {
  for (const ExtremeCase& c : kExtremeCases) {
    SCOPED_TRACE(testing::Message() << (c.qvmh2 ? "QVMH2" : "QVMH1") << " point " << c.n);
    const QvmHPoint point = static_cast<QvmHPoint>(static_cast<int>(Q::Current1) + c.n - 1);
    const bool charge = c.n % 2 == 1;
    const auto [mcPlace, mainPlace] = places(c.n);
    QvmHPointInput in = passingInput(point, c.qvmh2);
    // The upper limits of the zero-current checks, 50 and 125000, leave the fewest counts to
    // divide by: for point 1 of a QVMH1, 3300 - 50 = 3250 and 7200000 - 125000 = 7075000.
    in.coefficients[charge ? 0 : 5] = 50;
    in.coefficients[charge ? 10 : 15] = 125000;
    in.block[charge ? 0 : 1] = c.mcLo;
    in.block[charge ? 2 : 3] = c.mainLo;
    in.reading = c.big;
    // A higher temperature raises the main multiplier, so 205 degrees pushes it the same way as
    // the small divisor and the large reading.
    in.temperature = 205;
    QvmHPointOutcome out = evaluateQvmHPoint(point, in);
    ASSERT_TRUE(out.passed);
    EXPECT_EQ(static_cast<int32_t>(out.coefficients[mcPlace]), c.mcBig);
    EXPECT_EQ(static_cast<int32_t>(out.coefficients[mainPlace]), c.mainBig);
    // The opposite corner: the lowest offsets, 30 and 80000, leave the most counts (3330 - 30 =
    // 3300 for the same point), and -50 degrees lowers the main multiplier further. Both halves
    // start from the same input object, so every value that matters is set again.
    in.coefficients[charge ? 0 : 5] = 30;
    in.coefficients[charge ? 10 : 15] = 80000;
    in.block[charge ? 0 : 1] = c.mcHi;
    in.block[charge ? 2 : 3] = c.mainHi;
    in.reading = c.small;
    in.temperature = -50;
    out = evaluateQvmHPoint(point, in);
    ASSERT_TRUE(out.passed);
    EXPECT_EQ(static_cast<int32_t>(out.coefficients[mcPlace]), c.mcSmall);
    EXPECT_EQ(static_cast<int32_t>(out.coefficients[mainPlace]), c.mainSmall);
  }
}

// The supply's voltage in microvolts is divided by the counts above the offset and rounded. The
// Mlt values of UsP and UsN are further scaled by 65536, which keeps a fraction that a few
// microvolts per count would otherwise lose.
TEST(QvmHPoints, VoltageMultipliersAndTheirExtremes) {
  struct Case {
    bool qvmh2;
    double u;
    int32_t ubt, uot, usp, usn;  // results at the supply's voltage
    int32_t ubtA0, uspA0, usnA0;
    int32_t ubtMlt, uotMlt, uspMlt, usnMlt;
  };
  // First row: 40012300 / (3100 - 120) = 13426.9, stored as 13427 for UBt; UOt has no offset,
  // 40012300 / 3050 = 13118.8, stored as 13119; UsP is 40012300 / (6300000 - 300000) x 65536,
  // stored as 437041.
  const Case cases[] = {
      {false, 40.0123, 3100, 3050, 6300000, 6250000, 120, 300000, 290000, 13427, 13119, 437041, 439974},
      {true, 76.0061, 2800, 2700, 6200000, 6300000, 105, 260000, 340000, 28203, 28150, 838575, 835761},
      // The smallest divisors with the largest voltage, and the largest ones with the smallest.
      {false, 40.0999, 2790, 2755, 5525000, 5525000, 140, 350000, 350000, 15132, 14555, 507824, 507824},
      {true, 75.9001, 3060, 3015, 6836000, 6836000, 100, 235000, 235000, 25642, 25174, 753551, 753551},
      {true, 76.0999, 2500, 2460, 5590000, 5590000, 140, 350000, 350000, 32246, 30935, 951772, 951772},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.u);
    QvmHPointInput in = passingInput(Q::HighVoltage, c.qvmh2);
    in.block[5] = c.ubt;
    in.block[4] = c.uot;
    in.block[7] = c.usp;
    in.block[8] = c.usn;
    // The offsets replace those of ownCoefficients before the call, because the high-voltage point
    // reads them from the coefficients and not from the block.
    in.coefficients[21] = static_cast<uint32_t>(c.ubtA0);
    in.coefficients[24] = static_cast<uint32_t>(c.uspA0);
    in.coefficients[26] = static_cast<uint32_t>(c.usnA0);
    in.reading = c.u;
    const QvmHPointOutcome out = evaluateQvmHPoint(Q::HighVoltage, in);
    ASSERT_TRUE(out.passed);
    EXPECT_EQ(static_cast<int32_t>(out.coefficients[22]), c.ubtMlt);
    EXPECT_EQ(static_cast<int32_t>(out.coefficients[20]), c.uotMlt);
    EXPECT_EQ(static_cast<int32_t>(out.coefficients[25]), c.uspMlt);
    EXPECT_EQ(static_cast<int32_t>(out.coefficients[27]), c.usnMlt);
    // The lines follow the order of the checks, UBt, UOt, UsP, UsN, not the order of the
    // coefficient places, where UOtMlt (20) comes before UBtMlt (22).
    EXPECT_EQ(out.lines, (QStringList{"  UBtMlt " + QString::number(c.ubtMlt), "  UOtMlt " + QString::number(c.uotMlt),
                                      "  UsPMlt " + QString::number(c.uspMlt), "  UsNMlt " + QString::number(c.usnMlt)}));
    // UPsMlt is never computed: it keeps the instrument's value.
    EXPECT_EQ(out.coefficients[23], in.coefficients[23]);
  }
}

// The results are stored unchanged as offsets, and the later points subtract them. Limits of the
// checks serve as values, which also shows that a result on a limit is stored as it is.
TEST(QvmHPoints, ZeroPointsTakeTheResultsAsOffsets) {
  QvmHPointInput in = passingInput(Q::ZeroVoltage, false);
  // Clearing the block removes the middle values; just the four inputs set below are needed, so
  // the zero-voltage point must not test the current inputs.
  in.block = {};
  in.block[5] = 100;
  in.block[4] = 5;  // no offset is kept for UOt
  in.block[7] = 350000;
  in.block[8] = 235000;
  QvmHPointOutcome out = evaluateQvmHPoint(Q::ZeroVoltage, in);
  ASSERT_TRUE(out.passed);
  // The expectation starts from a copy of the instrument's own words, so the comparison covers the
  // three new offsets and the 25 places that must stay.
  std::array<uint32_t, 28> expected = in.coefficients;
  expected[21] = 100;
  expected[24] = 350000;
  expected[26] = 235000;
  EXPECT_EQ(out.coefficients, expected);
  EXPECT_EQ(out.completedLine, u("Все напряжения. 0В. Ок."));
  EXPECT_EQ(out.lines, (QStringList{"  UBtA0 100", "  UsPA0 350000", "  UsNA0 235000"}));

  in = passingInput(Q::ZeroCurrent, true);
  // Four different values, so that two offsets swapped between the directions, or between Mc and
  // main, would be noticed.
  in.block[0] = 30;
  in.block[1] = 50;
  in.block[2] = 80000;
  in.block[3] = 125000;
  out = evaluateQvmHPoint(Q::ZeroCurrent, in);
  ASSERT_TRUE(out.passed);
  expected = in.coefficients;
  expected[0] = 30;
  expected[5] = 50;
  expected[10] = 80000;
  expected[15] = 125000;
  EXPECT_EQ(out.coefficients, expected);
  EXPECT_EQ(out.completedLine, u("Все токи. 0А. Ок."));
  // The title of the first current point follows.
  EXPECT_EQ(out.lines, (QStringList{"  IoPMcA0 30", "  IoNMcA0 50", "  IoPA0 80000", "  IoNA0 125000",
                                    u("Ток заряда. Д-н 3. +0.1А")}));
}

TEST(QvmHPoints, ReportLinesOfTheHighVoltageAndCurrentPoints) {
  QvmHPointInput in = passingInput(Q::HighVoltage, false);
  // The high-voltage text ends with a blank after the full stop, unlike those of the zero and
  // current points; the comparison is exact, so trimming it would fail.
  EXPECT_EQ(evaluateQvmHPoint(Q::HighVoltage, in).completedLine, u("Все напряжения. 40В. Ок. "));
  in = passingInput(Q::HighVoltage, true);
  EXPECT_EQ(evaluateQvmHPoint(Q::HighVoltage, in).completedLine, u("Все напряжения. 76В. Ок. "));

  // Point 3 of QVMH1: its title completed, the Mc line with one blank, the
  // main one with three, then the next title.
  in = passingInput(Q::Current3, false);
  QvmHPointOutcome out = evaluateQvmHPoint(Q::Current3, in);
  ASSERT_TRUE(out.passed);
  EXPECT_EQ(out.completedLine, u("Ток заряда. Д-н 2. +1А. Ок."));
  ASSERT_EQ(out.lines.size(), 3);
  // The second condition fixes the number of blanks. The Mc name has 11 characters and one blank,
  // the main name 9 and three, so both numbers start in the same column.
  EXPECT_TRUE(out.lines[0].startsWith("  IoPMcRg2Mlt ") && !out.lines[0].startsWith("  IoPMcRg2Mlt  "));
  EXPECT_TRUE(out.lines[1].startsWith("  IoPRg2Mlt   ") && !out.lines[1].startsWith("  IoPRg2Mlt    "));
  EXPECT_EQ(out.lines[2], u("Ток разряда. Д-н 2. -1А"));
  // The last point has no title after it.
  in = passingInput(Q::Current8, true);
  out = evaluateQvmHPoint(Q::Current8, in);
  ASSERT_TRUE(out.passed);
  EXPECT_EQ(out.completedLine, u("Ток разряда. Д-н 0. -15А. Ок."));
  ASSERT_EQ(out.lines.size(), 2);
  EXPECT_TRUE(out.lines[0].startsWith("  IoNMcRg0Mlt "));
  EXPECT_TRUE(out.lines[1].startsWith("  IoNRg0Mlt   "));
  // A negative value is written with its sign.
  in = passingInput(Q::Current1, false);
  // A charge point keeps the sign of the reading, so a negative one gives a negative multiplier.
  // The range checks look at the ADC results only, and the point still passes.
  in.reading = -0.2;
  out = evaluateQvmHPoint(Q::Current1, in);
  ASSERT_TRUE(out.passed);
  EXPECT_TRUE(out.lines[0].startsWith("  IoPMcRg3Mlt -")) << out.lines[0].toStdString();
}

// These inputs pass every range check and fail later, when the multiplier is worked out. The
// outcome must look like a failed check: four lines, the message of the input concerned, and no
// coefficient changed.
TEST(QvmHPoints, AValueThatDoesNotFit32BitsAbortsInsteadOfWrapping) {
  struct Case {
    QvmHPoint point;
    bool qvmh2;
    double reading;
    int offsetPlace;  // -1 none; else set to the result it is taken from
    int offsetInput;
    const char* firstLine;
  };
  // A NaN fails every ordered comparison, so a test written as "too large or too small" would let
  // it through; the fit has to be tested in a way that rejects it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // First row: UBt is 3100 at mid-range, so 10^15 microvolts / (3100 - 120) is about 3.4 x 10^11,
  // while a signed 32-bit word ends at 2147483647.
  const Case cases[] = {
      // 10^9 V over some 3000 counts: far past 2^31 microvolts per count.
      {Q::HighVoltage, false, 1e9, -1, 0, "Не удалось откалибровать 40В на датчике UBt!"},
      {Q::HighVoltage, true, nan, -1, 0, "Не удалось откалибровать 76В на датчике UBt!"},
      // An offset equal to the result: a division by zero.
      {Q::HighVoltage, false, 40.0, 24, 7, "Не удалось откалибровать 40В на датчике UsP!"},
      {Q::Current1, false, 1e6, -1, 0, "Не удалось откалибровать +0.2А IoPMc!"},
      {Q::Current8, true, -0.12, 15, 3, "Не удалось откалибровать -15А IoN!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    QvmHPointInput in = passingInput(c.point, c.qvmh2);
    in.reading = c.reading;
    // The offset is made equal to the result passingInput chose, which leaves zero counts to
    // divide by. For UsP both are 6137500.
    if (c.offsetPlace >= 0) in.coefficients[c.offsetPlace] = static_cast<uint32_t>(in.block[c.offsetInput]);
    const QvmHPointOutcome out = evaluateQvmHPoint(c.point, in);
    EXPECT_FALSE(out.passed);
    ASSERT_EQ(out.lines.size(), 4);
    EXPECT_EQ(out.lines[0], u(c.firstLine));
    EXPECT_EQ(out.lines[3], u("КАЛИБРОВКА АВАРИЙНО ПРЕРВАНА!"));
    // In the UsP and IoN rows the inputs before them already gave valid multipliers, UBt and UOt
    // in the one and IoNMc in the other; these too must be dropped when a later one fails.
    EXPECT_EQ(out.coefficients, in.coefficients);
  }
}

}  // namespace
