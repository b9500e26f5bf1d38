#pragma once
// The four table profiles: loading a profile file into its memo with its
// checks, closing a table, and the "Open..." and "Close" buttons of the
// "Tables" page. k is the table: kTblU, kTblI, kTblP, kTblR.
#include <QChar>
#include <QStringView>
#include <cstdint>
#include <functional>

#include "run/table_state.h"

// Loads table k from its path (the start-up's load of the tables the
// settings name): the file is read and checked on a storage worker
// (plat::postFileWork), `tableReading` set meanwhile, so the window shows
// and the devices are served while a share takes its time; once it is read
// the table takes it on the window's thread: the lines go into its memo, the
// data lines are checked and the smallest and largest value, the first time
// and value and the duration are taken. A failure shows its message and
// closes the table. Nothing lands when the table was opened again or closed
// meanwhile.
void LdTbl(int k);
// Empties table k and stops it for every channel.
void ClsTbl(int k);
// "Open...": the table is closed and the chosen file is read and checked as
// LdTbl reads it, with the same messages. A cancelled dialog leaves the
// table closed.
void ButtonFOpnTblClick(int k);
// "Close".
void ButtonFClsTblClick(int k);

// The values of table t for execution (`MnVl`, `MxVl`, `DrtVl`) from its
// values as read and its offset and multipliers: -1e15 where one of those
// is unknown; the smallest first.
void scaleTable(TblRecord& t);

// A table step needs table k while its file is being read: it waits, and a
// notice says so until the read has ended (once per read: a notice a person
// closed stays closed).
void noteTableAwaited(int k);
// Runs `then` on the window's thread once none of `tables` (bit k: table k)
// is being read: at once when none is, else when the last of their reads
// ends or the table is closed (a read landed or failed, whichever).
void whenTablesRead(uint8_t tables, std::function<void()> then);
// The tables (bit k: table k) whose file is being read now.
uint8_t tablesBeingRead();

// Splits a data line at its last TAB, ';' or space into time and value and
// converts both ('.' decimal point; blanks, not TABs, around the time).
bool parseTableLine(QStringView line, double& time, double& value);

// Binds the buttons of the "Tables" page; `pointKeys` filters the keys of the
// time multipliers (digits, '.' and backspace).
void bindTableHandlers(const std::function<void(QChar&)>& pointKeys);
