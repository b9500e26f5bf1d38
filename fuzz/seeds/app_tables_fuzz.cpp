// Seeds of a table profile: the table files of the tests and a table of
// five rows for each of the four tables; an empty file, a title alone, the
// bad shapes of a table for each: torn and NUL-holding lines, rows left out
// or doubled, a row with a field more or cut, huge numbers in a row; then
// times that go back or stand still, and numbers no double holds.
#include "file_fuzz_support.h"

namespace fuzzseeds {

Seeds seeds() {
  Seeds out = fuzzsupport::writtenSeeds();
  const QByteArray table = "Time;Value\r\n0;1.5\r\n10;2.5\r\n25;-3\r\n40;4e-1\r\n";
  for (char k = 0; k < 4; ++k) {
    const QByteArray kind(1, k);
    const QString name = QStringLiteral("kind-%1").arg(int(k));
    out.push_back({name + QStringLiteral("-played"), kind + table});
    const Seeds shapes = lineShapes(name, table, {0, 2, -1}, kind);
    out.insert(out.end(), shapes.begin(), shapes.end());
    out.push_back({name + QStringLiteral("-empty"), kind});
    out.push_back({name + QStringLiteral("-title"), kind + "Time;Value\r\n"});
    out.push_back({name + QStringLiteral("-back"), kind + "t;v\r\n0;1\r\n20;2\r\n10;3\r\n30;4\r\n"});
    out.push_back({name + QStringLiteral("-still"), kind + "t;v\r\n0;1\r\n0;2\r\n0;3\r\n"});
    out.push_back({name + QStringLiteral("-past-double"), kind + "t;v\r\n0;1e400\r\n1e400;2\r\n-1e400;-1e400\r\n"});
    out.push_back({name + QStringLiteral("-negative-times"), kind + "t;v\r\n-20;1\r\n-10;2\r\n"});
  }
  return out;
}

}  // namespace fuzzseeds
