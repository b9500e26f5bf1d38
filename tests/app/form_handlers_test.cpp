// Key filters of the numeric fields.
#include <gtest/gtest.h>

#include "charts/charts.h"
#include "app/form_handlers.h"
#include "startup_fixture.h"

namespace {

// A filter swallows a key by setting it to null through the reference, so what is still non-null
// after the call is what the field would receive.
QString filtered(void (*filter)(QChar&), const QString& typed) {
  QString out;
  for (QChar c : typed) {
    filter(c);
    if (!c.isNull()) out += c;
  }
  return out;
}

class KeyFilters : public StartupTest {};

}  // namespace

TEST_F(KeyFilters, LetThroughOnlyTheirCharacters) {
  start();
  // The letter, comma, plus and space are dropped by all three filters, the backspace by none.
  const QString typed = QStringLiteral("1a,+-.9\b ");
  struct Case {
    void (*filter)(QChar&);
    QString expected;
  } cases[] = {
      {Edit_KeyPress, QStringLiteral("19\b")},
      {Edit_KeyPress_Point, QStringLiteral("1.9\b")},
      {Edit_KeyPress_PointMns, QStringLiteral("1-.9\b")},
  };
  for (const auto& c : cases) EXPECT_EQ(filtered(c.filter, typed), c.expected);
}

TEST_F(KeyFilters, APassedKeyRequestsChartRedraws) {
  start();
  MF->PageControl->setCurrentIndex(TMF::kPgCharts);
  // Zeroed after the page change, so the count shows the filter's own requests: 0 for the
  // swallowed x, 10 for the minus.
  ChrtRwRdrwCnt = 0;
  QChar swallowed = QLatin1Char('x');
  Edit_KeyPress_PointMns(swallowed);
  EXPECT_EQ(ChrtRwRdrwCnt, 0);
  EXPECT_FALSE(MF->ChrtCkTmr->enabled());
  QChar passed = QLatin1Char('-');
  Edit_KeyPress_PointMns(passed);
  EXPECT_EQ(ChrtRwRdrwCnt, 10);
  EXPECT_TRUE(MF->ChrtCkTmr->enabled());
  EXPECT_EQ(MF->ChrtCkTmr->interval(), 1000);
}
