#pragma once
// RAW data lines: the fixed 62-character text of one measurement record, in
// the four-value layout (low-voltage line: current in mA, no temperature) and
// the five-value layout (all other models: current in A, with temperature).
// Both share columns 1..29: cycle (7), step (3), mode mnemonic (3), time (9),
// U (7). A line is built in two parts: the head up to the ESR column, and the
// Q and E columns once the record has been integrated.
#include <QString>
#include <QStringView>
#include <cstdint>

constexpr int kRawLineWidth = 62;
constexpr int kRawHeadWidthA = 44;  // columns 1..44 of the four-value layout
constexpr int kRawHeadWidthB = 48;  // columns 1..48 of the five-value layout

// Duty factor T / (T + D) of a step that interrupts its current for ESR
// pulses: period code p (0 = no ESR measurement, factor 1), pulse duration
// code d. EsrDutyA for the low-voltage line, EsrDutyB for the other models.
// Codes above 15 give 1.
double EsrDutyA(uint8_t p, uint8_t d);
double EsrDutyB(uint8_t p, uint8_t d);

// Three-letter mnemonic of a record's mode code; "???" for a code not listed.
QString ModeMnemonicA(uint8_t mode);
QString ModeMnemonicB(uint8_t mode);

// The current as the line shows and the writer integrates it: the record's
// current in A, scaled by the ESR duty factor of the channel's compiled step
// when that step carries current (charge and discharge CC/CP, discharge CR,
// the I, P and R scans), then limited. Four-value: mA, -999999..9999999.
// Five-value: A, -99999..999999; no factor for an instrument heading a
// parallel group. A channel or step outside the compiled tables gets no factor.
double RwCurrentA(int ch, int step, double amps);
double RwCurrentB(int ch, int step, double amps);

// Columns 1..44 / 1..48. `cycle` and `step` (0-based) are the writer's limited
// values; `time` in s since the step's start; `current` is the result of RwCurrentA / RwCurrentB; `esr` in Ohm.
// A temperature of -300 or lower is written as 0.
QString RwLnHeadA(int32_t cycle, int step, uint8_t mode, int tmFrmt, double time, double u, double current,
                  double esr);
QString RwLnHeadB(int32_t cycle, int step, uint8_t mode, int tmFrmt, double time, double u, double current,
                  double t, double esr);

// The Q and E columns that complete a head to 62 characters.
QString RwLnTailA(double q, double e);
QString RwLnTailB(double q, double e);

// Fields of a RAW line read back by their columns (cut at the line's end).
QStringView RwFldCycle(QStringView line);     // columns 1..7
QStringView RwFldStep(QStringView line);      // columns 8..10
QStringView RwFldMnemonic(QStringView line);  // columns 11..13
QStringView RwFldTime(QStringView line);      // columns 14..22
QStringView RwFldU(QStringView line);         // columns 23..29
QStringView RwFldIA(QStringView line);        // columns 30..37, four-value
QStringView RwFldIB(QStringView line);        // columns 30..36, five-value
