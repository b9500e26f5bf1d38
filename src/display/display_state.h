#pragma once
// State of the display tick.
#include <cstdint>

#include "core/channels.h"

extern PerChannel<int32_t> DbgVl;  // debug values of the hidden debug group
extern bool DbgDemoFill;           // the demonstration fill of the debug group

void ResetDisplayState();
