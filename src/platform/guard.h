#pragma once
// Runs an event handler so that an exception escaping it is reported and
// swallowed: the event loop must never end because of one handler. The
// handler may reassign or clear the function it was called through.
#include <functional>

namespace plat {

void runGuarded(const char* where, const std::function<void()>& handler);

}  // namespace plat
