/*
 * Reads the button colour from the application's palette on each call.
 */
#include "platform/colour.h"

#include <QGuiApplication>
#include <QPalette>

namespace plat {

Colour buttonFace() { return fromQColor(QGuiApplication::palette().color(QPalette::Button)); }

}  // namespace plat
