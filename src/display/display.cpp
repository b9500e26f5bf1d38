#include "display/display.h"

#include "core/app_state.h"
#include "core/main_form.h"
#include "platform/number_text.h"

bool DbgDemoFill = false;

void ShwDbg() {
  if (!MF) return;
  // Nothing but the defaults writes the demonstration flag, and they clear it,
  // so the counters stay at zero.
  for (auto* label : MF->Tasks.LblDbg) label->setCaption(plat::intToStr(0));
}

void RfrshFrm() {
  if (!SttngsRdy) return;
}

void RfrshChPnls() {}
