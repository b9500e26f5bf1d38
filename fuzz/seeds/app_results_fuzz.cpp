// Seeds of a result file: the RAW and CLK files the record writer writes (in
// the five-value and four-value layouts), each with the postprocessing
// selection of its kind and with the writer going on after it, an empty file
// and a header alone; then the bad shapes of a RAW and a CLK file: torn and
// NUL-holding lines, lines left out or doubled, and huge numbers or wrong
// fields in the column titles, step lines and a cycle's result line.
#include "file_fuzz_support.h"

namespace fuzzseeds {

namespace {

// The target's three bytes before the file: the options (bit 0 the QVMB
// postprocessing, bit 1 its RAW selection, bits 2 and 3 the ESR correction's
// odd values, bit 4 the writer going on) and the join's counts.
QByteArray head(int options, int joined = 1, int added = 1) {
  return bytes({options, joined, added});
}

}  // namespace

Seeds seeds() {
  Seeds written = fuzzsupport::writtenSeeds();
  Seeds out;
  for (const Seed& s : written) {
    // The postprocessing of the file's model (QVMB for the five-value
    // layout) and kind.
    const int options = (s.name.startsWith(QLatin1String("five")) ? 0x01 : 0x00) |
                        (s.name.endsWith(QLatin1String("-CLK.txt")) ? 0x00 : 0x02);
    const QByteArray file = s.bytes.mid(3);
    out.push_back({s.name, head(options) + file});
    out.push_back({s.name + QStringLiteral("-written-on"), head(options | 0x1C, 3, 2) + file});
    // Without the empty lines between steps: what the postprocessing opens.
    QList<QByteArray> lines = splitLines(file);
    lines.removeAll(QByteArray());
    out.push_back({s.name + QStringLiteral("-postprocessed"), head(options, 2, 1) + joinLines(lines)});
    out.push_back({s.name + QStringLiteral("-postprocessed-odd-esr"), head(options | 0x0C, 1, 3) + joinLines(lines)});
  }
  const QByteArray raw = seedBytes(written, QStringLiteral("five-00000001.txt")).mid(3);
  const QByteArray clk = seedBytes(written, QStringLiteral("four-CLK.txt")).mid(3);
  for (const Seed& s : lineShapes(QStringLiteral("raw"), raw, {5, 6, -1}, head(0x13))) out.push_back(s);
  for (const Seed& s : lineShapes(QStringLiteral("clk"), clk, {8, 10, -1}, head(0x10))) out.push_back(s);
  out.push_back({"empty", head(0x13)});
  // The header alone, up to its column titles.
  const QList<QByteArray> lines = splitLines(raw);
  out.push_back({"raw-header", head(0x13) + joinLines(lines.mid(0, 6))});
  return out;
}

}  // namespace fuzzseeds
