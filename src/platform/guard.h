#pragma once
// Runs an event handler so that an exception escaping it is reported and
// swallowed: the event loop must never end because of one handler. The
// handler may reassign or clear the function it was called through.
#include <functional>

namespace plat {

void runGuarded(const char* where, const std::function<void()>& handler);

// The same for a socket or timer handler: a modal box opened inside one would
// stop its link or tick until closed, so the plain messages it raises are
// queued and shown after it returns (see MessageDeferral in dialogs.h).
// Control and window handlers, where a person's action asks, use runGuarded.
void runEventHandler(const char* where, const std::function<void()>& handler);

}  // namespace plat
