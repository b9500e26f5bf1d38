#pragma once
// The program's look: the desktop's style with one change. Fusion (the style
// Qt picks on a desktop without a theme of its own) draws a scroll bar's
// thumb a shade lighter than its groove, almost white on the light palette,
// so the grey rest of the groove reads as the thumb: a page scrolled to its
// top seemed scrolled to its bottom. Here the thumb is drawn darker than the
// groove, as a user of the program knows it.
#include <QProxyStyle>

namespace plat {

class ProgramStyle : public QProxyStyle {
 public:
  // Over the application's default style; `base` for another (owned).
  explicit ProgramStyle(QStyle* base = nullptr);
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
};

// Makes ProgramStyle the application's style (once; needs the application).
void useProgramStyle();

}  // namespace plat
