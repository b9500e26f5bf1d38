/*
 * Checks, row by row, that a file dialog filter of '|'-separated label and pattern pairs becomes
 * Qt's ';;'-separated list.
 */
#include "platform/file_filter.h"

#include <gtest/gtest.h>

namespace {

TEST(FileFilter, EachEntryNamesItsPatternOnce) {
  const struct {
    // Labels and patterns alternate; a last label without a pattern, like "dangling", gives no
    // entry.
    const char* form;
    const char* qt;
  } cases[] = {
      {"Firmware (*.bin)|*.bin|Firmware (*.fmw)|*.fmw", "Firmware (*.bin);;Firmware (*.fmw)"},
      {"Results (*.txt)|*.txt", "Results (*.txt)"},
      {"All files|*.*", "All files (*.*)"},
      // Parentheses that are not the pattern keep it appended.
      {"Firmware (new)|*.bin", "Firmware (new) (*.bin)"},
      {"Tables (*.csv)|*.csv|Text|*.txt", "Tables (*.csv);;Text (*.txt)"},
      {"Results (*.txt)|*.txt|dangling", "Results (*.txt)"},
      {"", ""},
  };
  // A failing row prints its input, and the rows after it still run.
  for (const auto& c : cases) EXPECT_EQ(plat::toQtFilter(QString::fromUtf8(c.form)).toStdString(), c.qt) << c.form;
  EXPECT_EQ(plat::toQtFilter(QStringLiteral("Прошивки (*.bin)|*.bin")), QStringLiteral("Прошивки (*.bin)"));
}

}  // namespace
