#pragma once
// The model switch: applying the model chosen in the "Analyzer" list.
#include <cstdint>

#include "core/device_models.h"

// Applies the model chosen in the model list (full: 1 at start and on a model
// change, 0 at the end of a language switch): the model variables, the pages
// and group boxes of the model, the serial ports of QVMM (opened only with
// full = 1, closed by every other model) and the chart source lists.
void ApplyDvcTp(uint8_t full);
