#pragma once
// The row of twelve channel or instrument panels below the pages, and the
// columns of each channel or instrument on the other pages that follow it.
// Each call rewrites every text, colour, visibility and enabled state it
// covers from the shared state and keeps nothing between calls. A panel's
// "Stop" is enabled while its channel runs a test and also while a Start on
// it has not gone out yet (its files made, its tables or the journal's room
// awaited, the link up or not): the Stop drops that start.
#include <QString>
#include <cstdint>

// The instrument panels of QVMM, QVMH1 and QVMH2.
void RfrshInstrPnls();
// The channel panels of the analyzers QVMA1, QVMA2, QVMA8, QVMB2, QVMB12.
void RfrshAnlzPnls();
// The line under each panel's Stop button that says the channel's lines
// wait for its result files (a write or sync of them failed, and they are
// not all on the drive yet), whatever the model, the link or the test's
// state: from the writers' state alone, no look at the storage.
void RfrshLinesWait();

// A signed value on a panel: one blank before the number unless the value
// (before scaling) is below `blankBelow`, then the value times `factor` with
// `decimals` decimals and the unit.
QString pnlSignedText(double value, double blankBelow, double factor, int decimals, const char* unit);

// A voltage on a panel: blank unless below -0.0004999 V, three decimals
// after rounding to 10 significant digits, "V".
QString pnlVoltageText(double volts);

// The current sub-range caption and the current text of a panel; both empty
// for a sub-range without a row.
struct PnlCurrent {
  QString caption;
  QString text;
};
PnlCurrent instrCurrentText(uint8_t dvcTp, uint8_t range, double amps);
PnlCurrent anlzCurrentText(bool lowVoltage, uint8_t range, double amps);
