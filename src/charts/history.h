#pragma once
// The RAW and CLK history rows: stored result files brought back onto the
// charts, and the checks the channels' own RAW slots share.
#include <cstdint>
#include <functional>

class TMF;

// Result files are read on storage workers, never on the window's thread:
// a row's label says the file is being read meanwhile, and what was read is
// taken in once it is in. A file the run is still writing is read up to its
// last whole line.

// True when RAW slot `slot` holds a title line with a time title and lines of
// cycle `cycle` and of no other cycle.
bool HstRwChk(int32_t slot, int32_t cycle);
// Cycle number of the last data line of RAW slot `slot`, -1 when the buffer
// does not pass HstRwChk for it.
int32_t HstRwLstClk(int32_t slot);
// Reads the previous cycle's RAW file of slot 0..19 into slot + 20: the
// check runs once it has been read, then `done` (neither when the file does
// not open nor when slot + 20 is replaced before).
void loadPreviousCycleLater(int32_t slot, std::function<void()> done);
// Moves history slot 12..19 by `step` cycles to another file of the same
// test: the folder is listed and the file found and read off the window's
// thread, then shown with its previous cycle and the chart rebuilt. A step
// asked for while the row's file is read (a step's or a chosen one's) waits
// for it to land and then goes from there, whole, after the steps that
// waited before it; the row's label says how many wait. False when no step
// begins nor waits (no file chosen, or no test's file).
bool HstRwStp(int32_t slot, int32_t step);
// Reads of the history or of a previous cycle whose end has not been taken.
bool historyReadsUnderWay();
// -1 when CLK slot `slot` has no title line, else its readable cycle lines.
int32_t HstCkChk(int32_t slot);

// History row handlers; `row` is the control's Tag (0..7).
void BttnHstRwFOpnClick(int row);
// Moves RAW history row `row` by the cycle step of button b (0 "<<<<" -1000 .. 7 ">>>>" +1000).
void BttnHstRwStpClick(int b, int row);
void BttnHstAnFOpnClick(int row);

void bindHistoryHandlers(TMF& form);
