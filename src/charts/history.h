#pragma once
// The RAW and CLK history rows: stored result files brought back onto the
// charts, and the checks the channels' own RAW slots share.
#include <cstdint>
#include <functional>

class TMF;

// True when RAW slot `slot` holds a title line with a time title and lines of
// cycle `cycle` and of no other cycle.
bool HstRwChk(int32_t slot, int32_t cycle);
// Cycle number of the last data line of RAW slot `slot`, -1 when the buffer
// does not pass HstRwChk for it.
int32_t HstRwLstClk(int32_t slot);
// Loads the previous cycle's RAW file of slot 0..19 into slot + 20.
bool HstRwLdPrv(int32_t slot);
// The same without waiting for the file: the check runs once it has been
// read, then `done` (not when slot + 20 is replaced before).
void loadPreviousCycleLater(int32_t slot, std::function<void()> done);
// Moves RAW slot `slot` by `step` cycles to another file of the same test.
bool HstRwStp(int32_t slot, int32_t step);
// -1 when CLK slot `slot` has no title line, else its readable cycle lines.
int32_t HstCkChk(int32_t slot);

// History row handlers; `row` is the control's Tag (0..7).
void BttnHstRwFOpnClick(int row);
// Moves RAW history row `row` by the cycle step of button b (0 "<<<<" -1000 .. 7 ">>>>" +1000).
void BttnHstRwStpClick(int b, int row);
void BttnHstAnFOpnClick(int row);

void bindHistoryHandlers(TMF& form);
