#pragma once
// Which cycles of a test get a RAW file of their own.
#include <cstdint>

// True when the RAW lines of `cycle` go to a file: the preparation, the first
// and the last program cycle and the completion always; otherwise every N-th
// cycle, and with `logarithmic` also the cycles of a fixed table that thins
// out as the cycle number grows.
bool IsClkSvd(int32_t cycle, int32_t preset, int32_t n, bool logarithmic);

// N of the "Save each ... cycle" list at item index `item` ("1" .. "10000");
// 1 for an index outside the list.
int32_t SaveEachN(int item);
