#pragma once
// Controls of the "Condition" page.
#include "platform/controls.h"

struct ConditionPage {
  QWidget* TabSheetState = nullptr;
};
