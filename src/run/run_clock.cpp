/*
 * Serves time from the steady clock unless a replacement function is installed.
 */
#include "run/run_clock.h"

#include <chrono>

namespace {

// Built on first use, so even calls during static initialization find it ready.
std::function<double()>& installedClock() {
  static std::function<double()> clock;
  return clock;
}

}  // namespace

double runClockNow() {
  if (const auto& clock = installedClock()) return clock();
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count();
}

void setRunClock(std::function<double()> clock) { installedClock() = std::move(clock); }
