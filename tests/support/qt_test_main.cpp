// Test main shared by every test program: widgets need a QApplication, and the
// offscreen platform keeps the run headless.
#include <QApplication>
#include <gtest/gtest.h>
#include <cstdlib>

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);  // also applies the user's locale to the C library
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
