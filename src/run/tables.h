#pragma once
// The four table profiles: loading a profile file into its memo with its
// checks, closing a table, and the "Open..." and "Close" buttons of the
// "Tables" page. k is the table: kTblU, kTblI, kTblP, kTblR.
#include <QChar>
#include <QStringView>
#include <functional>

#include "run/table_state.h"

// Loads table k from its path, on the calling thread (the start-up's load
// of the tables the settings name): the lines go into its memo, the data
// lines are checked and the smallest and largest value, the first time and
// value and the duration are taken. A failure shows its message and closes
// the table.
void LdTbl(int k);
// Empties table k and stops it for every channel.
void ClsTbl(int k);
// "Open...": the table is closed and the chosen file is read and checked as
// LdTbl does, on a storage worker (plat::postFileWork), `tableReading` set
// meanwhile; the table takes it once it is read, with the same messages,
// unless it was opened again or closed meanwhile. A cancelled dialog
// leaves the table closed.
void ButtonFOpnTblClick(int k);
// "Close".
void ButtonFClsTblClick(int k);

// Splits a data line at its last TAB, ';' or space into time and value and
// converts both ('.' decimal point; blanks, not TABs, around the time).
bool parseTableLine(QStringView line, double& time, double& value);

// Binds the buttons of the "Tables" page; `pointKeys` filters the keys of the
// time multipliers (digits, '.' and backspace).
void bindTableHandlers(const std::function<void(QChar&)>& pointKeys);
