#pragma once
// The X server of the tests that need a real one (tests/x11): x11_main.cpp
// starts an Xvfb of its own before the application, on a display of the
// program's own, so these tests run in parallel with each other, with other
// runs of them and with the rest of the suite (which stays on the offscreen
// platform).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace x11test {

// Why no X server could be had (empty when one runs).
const std::string& unavailable();
// An X server must run: DLV_X11_REQUIRED is set (test.sh sets it).
bool required();
// Ends the X server under the application (the display's loss).
void stopServer();

}  // namespace x11test

// At the start of each test: skips it when no Xvfb can start, or fails it
// where one is required. A death test's child says why on its error output
// too, which the failure shows (its skip alone would end it with status 0
// and nothing said).
#define REQUIRE_X11()                                                                 \
  do {                                                                                \
    if (!x11test::unavailable().empty()) {                                            \
      if (!GTEST_FLAG_GET(internal_run_death_test).empty())                           \
        std::fprintf(stderr, "no X server: %s\n", x11test::unavailable().c_str());    \
      if (x11test::required()) FAIL() << "no X server: " << x11test::unavailable();   \
      GTEST_SKIP() << "no X server: " << x11test::unavailable();                      \
    }                                                                                 \
  } while (0)
