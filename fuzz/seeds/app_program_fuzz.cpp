// Seeds of a program file: the files "Save..." writes (the first start's
// task and one with a typed charge row), an empty file, and the bad shapes of
// the second: torn and NUL-holding lines, lines left out or doubled (every
// later value moves), and huge numbers or wrong fields in the typed row's
// mode and values and in the object name's line.
#include "file_fuzz_support.h"

namespace fuzzseeds {

Seeds seeds() {
  Seeds out = fuzzsupport::writtenSeeds();
  const QByteArray charge = seedBytes(out, QStringLiteral("program-charge.prg"));
  const Seeds shapes = lineShapes(QStringLiteral("charge"), charge, {0, 33, 34, 36, 540});
  out.insert(out.end(), shapes.begin(), shapes.end());
  out.push_back({"empty", {}});
  return out;
}

}  // namespace fuzzseeds
