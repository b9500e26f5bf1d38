#include "platform/style.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionSlider>

namespace plat {

ProgramStyle::ProgramStyle(QStyle* base) : QProxyStyle(base) {}

void ProgramStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const {
  QProxyStyle::drawComplexControl(control, option, painter, widget);
  if (control != CC_ScrollBar) return;
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  // A bar with nothing to scroll, or a disabled one, keeps the style's look.
  if (!bar || !(bar->subControls & SC_ScrollBarSlider) || bar->minimum >= bar->maximum || !(bar->state & State_Enabled)) return;
  const QRect thumb = subControlRect(control, bar, SC_ScrollBarSlider, widget);
  if (thumb.width() < 3 || thumb.height() < 3) return;
  // The thumb over the style's own: the button colour darkened, more while
  // the pointer is on it and more again while it is dragged.
  const bool onThumb = bar->activeSubControls & SC_ScrollBarSlider;
  const QColor button = bar->palette.color(QPalette::Button);
  const int darker = onThumb && (bar->state & State_Sunken) ? 150 : onThumb && (bar->state & State_MouseOver) ? 138 : 126;
  painter->save();
  painter->setPen(button.darker(175));
  painter->setBrush(button.darker(darker));
  painter->drawRect(thumb.adjusted(0, 0, -1, -1));
  painter->restore();
}

void useProgramStyle() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  if (dynamic_cast<ProgramStyle*>(QApplication::style())) return;
  QApplication::setStyle(new ProgramStyle);
}

}  // namespace plat
