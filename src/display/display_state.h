#pragma once
// State of the display tick.
#include <QString>
#include <cstdint>

#include "core/channels.h"

extern PerChannel<int32_t> DbgVl;  // debug values of the hidden debug group
extern bool DbgDemoFill;           // the demonstration fill of the debug group

// The computer's address on the "Settings" page: the address last found,
// when its look-up started (run clock seconds) and whether the page was
// shown at the last refresh.
struct PcAddressState {
  QString address;
  double startedAt = 0.0;
  bool pageShown = false;
};
extern PcAddressState PcAddr;

void ResetDisplayState();
