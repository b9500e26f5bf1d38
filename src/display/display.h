#pragma once
// The 200 ms display tick: channel panels of the "Tasks" page and the
// refresh of every other page.
#include "display/display_state.h"

// Writes the debug counters into the hidden debug group.
void ShwDbg();
// Refreshes every page but "Tasks" (does nothing until the settings are ready).
void RfrshFrm();
// Refreshes the channel panels.
void RfrshChPnls();
