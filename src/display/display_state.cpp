/*
 * Holds the display tick's shared values; resetting restores their initial state.
 */
#include "display/display_state.h"

PerChannel<int32_t> DbgVl{};
bool DbgDemoFill = false;
PcAddressState PcAddr;

void ResetDisplayState() {
  DbgVl = {};
  DbgDemoFill = false;
  PcAddr = {};
}
