/*
 * Turns field text into range-checked numbers, colouring the field by the outcome, and caches
 * fitted path labels.
 */
#include "display/field_check.h"

#include "core/format.h"
#include "lang/msg_table.h"
#include "platform/controls.h"
#include "platform/number_text.h"

double checkedReal(plat::Edit* field, double lo, double hi, double bad) {
  const std::optional<double> v = plat::parseDouble(field->text());
  // A NaN fails both comparisons, so it counts as bad.
  if (v && *v >= lo && *v <= hi) {
    field->setColour(plat::clWindow);
    return *v;
  }
  field->setColour(plat::clBadInput);
  return bad;
}

// Keep lo at 0 or above, or a valid -1 reads as a failure.
int32_t checkedCount(plat::Edit* field, int32_t lo, int32_t hi) {
  const std::optional<int32_t> v = plat::parseInt(field->text());
  if (v && *v >= lo && *v <= hi) {
    field->setColour(plat::clWindow);
    return *v;
  }
  field->setColour(plat::clBadInput);
  return -1;
}

const QString& fitPath(FittedPath& fitted, const QString& path, int width) {
  // Empty text forces the first fit; the returned reference shows any later refit of the same
  // record.
  if (path != fitted.path || width != fitted.width || fitted.text.isEmpty()) {
    fitted.path = path;
    fitted.width = width;
    fitted.text = ShrtFlPath(path, width, MsgTxt[152]);
  }
  return fitted.text;
}
