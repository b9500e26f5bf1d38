#pragma once
// The step-row compiler: one program row of the "Tasks" page into the
// channel's compiled step record.
#include <QStringList>
#include <functional>

// Reads row `row` (0..47) of the editor for channel `ch` (0..11, the
// selected channel): arranges the row's controls for its step kind, checks
// and colours its values and rewrites the compiled record of (ch, row).
// True when the row may be edited and no value was rejected.
bool RdPrgStpRw(int ch, int row);

// A table step's kind (17 Table U .. 20 Table R) against the table it plays,
// as the "Tables" page scales it: whether that table is loaded and fits the
// model (its values and duration for execution within the model's ranges),
// and its first value for execution (the step's fifth parameter).
bool tableFitsModel(int kind);
double tableFirstValue(int kind);

// The ESR durations the model and group offer (LstDESR) and the current
// sub-ranges of the model (LstIRng).
QStringList EsrDurationItems(int groupSize);
QStringList SubRangeItems();
// All sixteen ESR durations.
const QStringList& AllEsrDurations();

// Conductance counts of the low-voltage line, from the value codecs (the
// start-up installs them; unset, Scanning R skips its count check):
// the count of a resistance on the range chosen for it (which it stores in
// PrgRngCd of the channel), and the count of a resistance on a given range.
extern std::function<int(int ch, double ohm)> resistanceRangeCount;
extern std::function<int(int range, double ohm)> resistanceFixedCount;
