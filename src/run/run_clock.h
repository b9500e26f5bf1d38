#pragma once
// The clock of step and table times: seconds on a monotonic clock, so that a
// change of the PC's clock or of daylight saving time moves no step end and
// no table. Tests install a clock of their own to step time.
#include <functional>

// Seconds since an arbitrary fixed origin; never goes back.
double runClockNow();
// Replaces the clock; an empty function restores the monotonic one.
void setRunClock(std::function<double()> clock);
