#pragma once
// File dialog filters: the form's "Description|pattern|..." pairs in the
// form Qt's file dialogs take.
#include <QString>

namespace plat {

// "Firmware (*.bin)|*.bin|Other|*.b" gives "Firmware (*.bin);;Other (*.b)": a
// description that already ends in its pattern in parentheses is taken as it
// is, any other gets the pattern appended, so each entry names its pattern
// once. A pattern without its description is dropped.
QString toQtFilter(const QString& filter);

}  // namespace plat
