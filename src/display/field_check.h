#pragma once
// The numeric field check that the page refresh applies to every field it
// reads: the text is converted with '.' as the decimal separator and checked
// against an inclusive range; a good field gets the window colour, a bad one
// (empty, not a number, out of range) light pink. The text is never changed
// and no message is shown.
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
