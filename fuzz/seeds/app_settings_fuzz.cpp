// Seeds of the settings file: the files the program saves (the first start's
// and another model's), an empty file, a line alone, and the bad shapes of
// the first: torn and NUL-holding lines, lines left out or doubled (every
// later value moves), and huge numbers or wrong fields in the selected
// channel's line, a step's mode, the window's place, the record ring and the
// model's line.
#include "file_fuzz_support.h"

namespace fuzzseeds {

Seeds seeds() {
  Seeds out = fuzzsupport::writtenSeeds();
  const QByteArray first = seedBytes(out, QStringLiteral("settings-first-start"));
  const Seeds shapes = lineShapes(QStringLiteral("first-start"), first, {0, 14, 7362, 7371, -14});
  out.insert(out.end(), shapes.begin(), shapes.end());
  out.push_back({"empty", {}});
  out.push_back({"one-line", splitLines(first).front()});
  return out;
}

}  // namespace fuzzseeds
