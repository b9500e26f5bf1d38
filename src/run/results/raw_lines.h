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
constexpr int32_t kRwMaxCycle = 9999999;  // a greater cycle is written as this
constexpr int kRwMaxStep = 98;            // a greater 0-based step is taken as this (shown 99)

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

// The head of the line the writer makes of a record of channel ch (cycle and
// step limited already): the current through RwCurrentA / RwCurrentB, the
// time in the channel's time format.
QString RwRecordHead(int ch, bool five, int32_t cycle, int step, uint8_t mode, double time, double u, double amps,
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
QStringView RwFldI(QStringView line, bool five);
QStringView RwFldESR(QStringView line, bool five);  // columns 38..44 / 42..48
QStringView RwFldT(QStringView line);         // columns 37..41, five-value
QStringView RwFldQ(QStringView line, bool five);  // columns 46..53 / 50..55
QStringView RwFldE(QStringView line, bool five);  // columns 55..62 / 57..62
// The head of a line (columns 1..44 / 1..48): what a record alone gives,
// before its Q and E.
QStringView RwHead(QStringView line, bool five);

// The number a column's text holds; `fallback` when it holds none.
double RwNumOr(QStringView field, double fallback);

// A whole data line: 62 characters, a cycle of 0 or more and a step of 1 to
// 99 in their columns. Blank lines, header lines, torn or garbled lines are
// not.
bool RwIsRecordLine(QStringView line);
// The column-title line (its cycle field "  Cycle" or "   Цикл").
bool RwIsTitleLine(QStringView line);

// A mode code the mnemonic stands for: the first code that has it (the
// five-value codes 10..32 run by the device, or their copies 43..65 when the
// PC runs the channel's group).
uint8_t ModeOfMnemonic(QStringView mnemonic, bool five, bool pcRun);
