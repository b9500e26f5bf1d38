// The program's style: a scroll bar's thumb stands out darker than its
// groove, wherever it is.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <memory>

#include "platform/style.h"

namespace {

// Mean lightness of the bar's middle column over the rows of `rows`.
double lightness(const QImage& image, const QRect& rows) {
  double sum = 0;
  int n = 0;
  for (int y = rows.top(); y <= rows.bottom(); ++y, ++n) sum += QColor(image.pixel(image.width() / 2, y)).lightnessF();
  return n ? sum / n : 0.0;
}

}  // namespace

// The "Settings" page scrolled to its top showed a light thumb at the top
// and the grey rest of the groove below it, which read as a thumb at the
// bottom. Drawn by the program's style, the thumb is the darker part at
// either end of the range and in the middle.
TEST(ProgramStyle, ScrollBarThumbIsDarkerThanItsGroove) {
  plat::ProgramStyle style;
  QScrollBar bar(Qt::Vertical);
  bar.setStyle(&style);
  bar.resize(16, 620);
  bar.setRange(0, 277);
  bar.setPageStep(641);
  for (int value : {0, 138, 277}) {
    SCOPED_TRACE(value);
    bar.setValue(value);
    QImage image(bar.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    bar.render(&image);
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = option.sliderValue = value;
    option.pageStep = bar.pageStep();
    option.singleStep = bar.singleStep();
    option.subControls = QStyle::SC_All;
    const QRect thumb = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar).adjusted(0, 2, 0, -2);
    const QRect groove = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, &bar);
    ASSERT_TRUE(groove.contains(thumb));
    // The groove left above and below the thumb (where there is some).
    const QRect above(groove.left(), groove.top() + 2, groove.width(), thumb.top() - groove.top() - 4);
    const QRect below(groove.left(), thumb.bottom() + 3, groove.width(), groove.bottom() - thumb.bottom() - 4);
    const double inThumb = lightness(image, thumb);
    for (const QRect& rest : {above, below}) {
      if (rest.height() > 4) {
        EXPECT_LT(inThumb + 0.05, lightness(image, rest));
      }
    }
    // Where it is: the thumb follows the value.
    EXPECT_TRUE(value != 0 || thumb.top() - groove.top() <= 3);
    EXPECT_TRUE(value != 277 || groove.bottom() - thumb.bottom() <= 3);
  }
}
