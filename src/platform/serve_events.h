#pragma once
// Serving the event loop from inside a handler, for a bounded time: for work
// that must let the links answer before it goes on (the window's close waits
// so for the rest commands of a service run).
#include <functional>

namespace plat {

// Runs the event loop until done() holds or timeoutMs has passed; returns
// done(). Meanwhile the windows paint and the sockets, serial ports and
// running timers are served, but what a person clicks or types is dropped
// (nothing can be started from the window), a close of a window is refused
// (the window stays), the plain messages the handlers raise wait in the
// queue until the wait is over (no box opens inside it, so the bound holds),
// and an exception a handler lets out is reported and the wait goes on.
// Once the display is gone (eventLoopGone) no loop runs: the sockets and the
// ends of background syncs (takeEndedSyncs) alone are served, directly.
// done() is asked at least every 10 ms.
bool serveEventsUntil(const std::function<bool()>& done, int timeoutMs);

}  // namespace plat
