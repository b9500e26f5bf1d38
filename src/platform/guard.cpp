// What is here: runs an event handler (a copy of it, so a handler may replace
// itself) so that an exception escaping it is reported and swallowed, never
// ending the event loop: runGuarded for control and window handlers,
// runEventHandler (the same, with the plain messages queued) for socket and
// timer handlers.
#include "platform/guard.h"

#include <cstdio>
#include <exception>

#include "platform/dialogs.h"

namespace plat {

void runGuarded(const char* where, const std::function<void()>& handler) {
  if (!handler) return;
  // A handler may replace or clear the very function object it runs from
  // (a run-once handler does): run a copy, so its code and captures live
  // until it returns.
  const std::function<void()> call = handler;
  try {
    call();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dlv-analyzer: exception in %s: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "dlv-analyzer: unknown exception in %s\n", where);
  }
}

void runEventHandler(const char* where, const std::function<void()>& handler) {
  const MessageDeferral deferral;
  runGuarded(where, handler);
}

}  // namespace plat
