#pragma once
// The steps of the calibration and verification progress lists and the rows
// of the high-power calibration data panel: the object name of each label,
// the words it shows, and the caption form every list shares. The form makes
// the labels from these tables; the service panel repaints them.
#include <QString>
#include <array>
#include <cstdint>

// One step of a progress list.
struct ProgressStep {
  uint8_t code;       // device mode in which the step is the current one
  const char* label;  // object name of its label
  const char* text;   // the step's words (UTF-8), without prefix or padding
};

// Calibration: low-voltage analyzers, mid-voltage analyzers, high-power instruments.
extern const std::array<ProgressStep, 56> kClStepsQvmA;
extern const std::array<ProgressStep, 43> kClStepsQvmB;
extern const std::array<ProgressStep, 23> kClStepsQvmH;
// Verification: mid-voltage analyzers, high-power instruments.
extern const std::array<ProgressStep, 31> kVrfStepsQvmB;
extern const std::array<ProgressStep, 19> kVrfStepsQvmH;

// Characters the text of a step is padded to (with blanks on the right); 0:
// the text is shown as it is.
inline constexpr int kClWidthQvmA = 41;
inline constexpr int kClWidthQvmB = 41;
inline constexpr int kClWidthQvmH = 21;
inline constexpr int kVrfWidthQvmB = 40;
inline constexpr int kVrfWidthQvmH = 0;

// Prefixes of a step not yet reached, the step the device is in, and a step passed.
inline constexpr const char* kStepPending = "-  ";
inline constexpr const char* kStepCurrent = "> ";
inline constexpr const char* kStepDone = "+ ";

// The caption of a step label: the prefix, then the text padded to `width`.
QString progressCaption(const char* prefix, const char* text, int width);

// One row of the high-power calibration data panel: word `index` of the
// instrument's calibration block; from word 9 on, the computed value
// ClCoefWr[index - 9] stands beside it.
struct CoefRow {
  uint8_t index;
  const char* caption;        // the row's caption
  const char* readLabel;      // the instrument's value
  const char* computedLabel;  // the computed value; nullptr for the ADC averages
};
// Words 0 to 5, 7 and 8 (ADC averages), then 9 to 36 (coefficients).
extern const std::array<CoefRow, 36> kCoefRows;
