#pragma once
// The step-row compiler: one program row of the "Tasks" page into the
// channel's compiled step record.
#include <QStringList>

// Reads row `row` (0..47) of the editor for channel `ch` (0..11, the
// selected channel): arranges the row's controls for its step kind, checks
// and colours its values and rewrites the compiled record of (ch, row).
// True when the row may be edited and no value was rejected.
bool RdPrgStpRw(int ch, int row);

// The ESR durations the model and group offer (LstDESR) and the current
// sub-ranges of the model (LstIRng).
QStringList EsrDurationItems(int groupSize);
QStringList SubRangeItems();
// All sixteen ESR durations.
const QStringList& AllEsrDurations();
