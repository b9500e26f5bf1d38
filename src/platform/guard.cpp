#include "platform/guard.h"

#include <cstdio>
#include <exception>

namespace plat {

void runGuarded(const char* where, const std::function<void()>& handler) {
  if (!handler) return;
  try {
    handler();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dlv-analyzer: exception in %s: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "dlv-analyzer: unknown exception in %s\n", where);
  }
}

}  // namespace plat
