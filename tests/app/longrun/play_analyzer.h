#pragma once
// A played analyzer to try the window against without a device
// (`longrun_tool play [ADDRESS]`, the README's "Trying it without a
// device"): a QVMB12 at ADDRESS:5003 whose twelve channels are idle until the
// program starts one. A started channel runs its program's first step (the
// first row the start command fills) and sends a record a second, with a
// cell's voltage slowly rising, until the program stops it; then it is idle
// again. Each record block is sent until the program acknowledges it, as a
// device's memory keeps it. One program at a time; a newer connection
// replaces the older. Runs until ended by a signal or Ctrl+C.
#include <QString>

int playAnalyzer(const QString& address);
