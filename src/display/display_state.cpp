#include "display/display_state.h"

PerChannel<int32_t> DbgVl{};
bool DbgDemoFill = false;

void ResetDisplayState() {
  DbgVl = {};
  DbgDemoFill = false;
}
