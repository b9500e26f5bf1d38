#pragma once
// Pixel width of a text as a label in the main window's font would draw it.
#include <QString>
#include <functional>

namespace plat {

int textWidthPx(const QString& text);
// Replaces the measurement (tests use a fixed width per character); an empty
// function restores the font measurement.
void setTextWidthMeasure(std::function<int(const QString&)> measure);

}  // namespace plat
