#pragma once
// The numeric field check that the page refresh applies to every field it
// reads: the text is converted with '.' as the decimal separator and checked
// against an inclusive range; a good field gets the window colour, a bad one
// (empty, not a number, out of range) light pink. The text is never changed
// and no message is shown.
#include <QString>
#include <cstdint>

namespace plat {
class Edit;
}

// The value of a field that is not valid, in the shared records.
inline constexpr double kNotValid = -1e15;

// The field's value when lo <= value <= hi, else `bad`.
double checkedReal(plat::Edit* field, double lo, double hi, double bad);
// A whole count: the field's value when lo <= value <= hi, else -1.
int32_t checkedCount(plat::Edit* field, int32_t lo, int32_t hi);

// A file path fitted to a label, measured again only when the path changes:
// measuring text is the dearest part of a refresh.
struct FittedPath {
  QString path;
  QString text;
  int width = 0;
};
// The label text of a non-empty path at `width` pixels (ShrtFlPath).
const QString& fitPath(FittedPath& fitted, const QString& path, int width);
