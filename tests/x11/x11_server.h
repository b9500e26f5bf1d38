#pragma once
// The X server of the tests that need a real one (tests/x11): x11_main.cpp
// starts an Xvfb of its own before the application, on a display it picks
// itself, so these tests run in parallel with each other and with the rest
// of the suite (which stays on the offscreen platform).
#include <gtest/gtest.h>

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
// where one is required.
#define REQUIRE_X11()                                                                 \
  do {                                                                                \
    if (!x11test::unavailable().empty()) {                                            \
      if (x11test::required()) FAIL() << "no X server: " << x11test::unavailable();   \
      GTEST_SKIP() << "no X server: " << x11test::unavailable();                      \
    }                                                                                 \
  } while (0)
