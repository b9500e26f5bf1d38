#pragma once
// The eleven calibration points of a high-power instrument (QVMH1, QVMH2):
// the range checks of the ADC results the instrument reports, the offsets and
// multipliers computed from them, and the report lines of each point. Pure
// computation over the values given: the step machine applies the outcome.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

// In the order the calibration measures them.
enum class QvmHPoint : uint8_t {
  ZeroVoltage,
  HighVoltage,
  ZeroCurrent,
  Current1,  // charge, sub-range 3
  Current2,  // discharge, sub-range 3
  Current3,
  Current4,
  Current5,
  Current6,
  Current7,
  Current8,  // discharge, sub-range 0
};

struct QvmHPointInput {
  bool qvmh2 = false;                   // model QVMH2, else QVMH1
  std::array<int32_t, 37> block{};      // the instrument's calibration block (ADC results at 0..8)
  std::array<uint32_t, 28> coefficients{};  // the coefficients computed so far (offsets of earlier points)
  double reading = 0;                   // the multimeter: volts of the supply, or across the shunt
  int temperature = 25;                 // the instrument's own temperature, degrees Celsius
};

struct QvmHPointOutcome {
  bool passed = false;
  // Passed: the coefficients with the point's values in place, the line that
  // replaces the last report line, and the lines appended after it (value
  // lines, then the title of the next point). Failed: the coefficients as
  // given, no replacement, and the four lines of the abort.
  std::array<uint32_t, 28> coefficients{};
  QString completedLine;
  QStringList lines;
};

QvmHPointOutcome evaluateQvmHPoint(QvmHPoint point, const QvmHPointInput& in);

// The report line written before current point n (1..8) is measured.
QString qvmHCurrentTitle(bool qvmh2, int n);
