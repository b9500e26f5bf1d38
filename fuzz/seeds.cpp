/*
 * Makes damaged variants of one valid input, so a target's reader meets broken data close to what
 * it accepts. For text, the file is split into lines, each variant alters its own copy of that
 * list or puts the lines together differently, and the result goes behind the caller's prefix.
 * Frames are cut and padded as raw bytes instead. Nothing is kept between calls, so the same
 * arguments give the same seeds in the same order.
 */
#include "seeds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace fuzzseeds {

QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

QByteArray seedBytes(const Seeds& seeds, const QString& name) {
  for (const Seed& s : seeds)
    if (s.name == name) return s.bytes;
  std::fprintf(stderr, "no seed %s\n", qPrintable(name));
  std::abort();
}

QList<QByteArray> splitLines(const QByteArray& file) {
  QList<QByteArray> lines;
  qsizetype start = 0;
  for (qsizetype k = 0; k < file.size(); ++k) {
    if (file[k] != '\r' && file[k] != '\n') continue;
    lines << file.mid(start, k - start);
    // CR LF counts as one line end; without this skip its LF would add an empty line after each
    // real one.
    if (file[k] == '\r' && k + 1 < file.size() && file[k + 1] == '\n') ++k;
    start = k + 1;
  }
  // Keeps a last line that has no end; a file that does end in CR LF gets no extra empty line
  // here.
  if (start < file.size()) lines << file.mid(start);
  return lines;
}

QByteArray joinLines(const QList<QByteArray>& lines) {
  QByteArray file;
  for (const QByteArray& line : lines) file += line + "\r\n";
  return file;
}

namespace {

// Every run of digits of line replaced with `number`.
QByteArray numbersAs(const QByteArray& line, const QByteArray& number) {
  QByteArray out;
  for (qsizetype k = 0; k < line.size();) {
    if (line[k] >= '0' && line[k] <= '9') {
      // One number stands in for the whole run, while signs and points stay: with nan, "-2.5"
      // becomes "-nan.nan".
      out += number;
      while (k < line.size() && line[k] >= '0' && line[k] <= '9') ++k;
    } else {
      out += line[k++];
    }
  }
  return out;
}

}  // namespace

Seeds lineShapes(const QString& name, const QByteArray& file, std::initializer_list<int> picked,
                 const QByteArray& prefix) {
  const QList<QByteArray> lines = splitLines(file);
  Seeds out;
  auto add = [&](const QString& shape, const QByteArray& bytes) {
    out.push_back({name + QLatin1Char('-') + shape, prefix + bytes});
  };
  // The code below indexes the middle and last lines, so it needs at least one.
  if (lines.isEmpty()) return out;
  const qsizetype middle = lines.size() / 2;

  // Torn: the file ends inside a line, or without its last line end.
  QByteArray torn = joinLines(lines.mid(0, middle));
  // Half the line, but at least one byte, so a line of one character is still there, without its
  // end.
  torn += lines[middle].left(std::max<qsizetype>(lines[middle].size() / 2, 1));
  add("torn-middle", torn);
  QByteArray tornLast = joinLines(lines.mid(0, lines.size() - 1));
  tornLast += lines.last().left(lines.last().size() / 2);
  add("torn-last", tornLast);
  // Drops the CR LF that joinLines put after the last line.
  add("no-last-end", joinLines(lines).chopped(2));

  // NUL bytes inside a line and as a line.
  QList<QByteArray> nul = lines;
  nul[middle].insert(nul[middle].size() / 2, '\0');
  add("nul-inside", joinLines(nul));
  nul[middle] = QByteArray(8, '\0');
  add("nul-line", joinLines(nul));

  // A line left out or doubled: every later value moves.
  QList<QByteArray> fewer = lines;
  fewer.removeAt(middle);
  add("line-missing", joinLines(fewer));
  QList<QByteArray> more = lines;
  more.insert(middle, lines[middle]);
  add("line-doubled", joinLines(more));

  // Line ends of other systems: lone LF, lone CR.
  QByteArray lf, cr;
  for (const QByteArray& l : lines) {
    lf += l + '\n';
    cr += l + '\r';
  }
  add("lf", lf);
  add("cr", cr);

  for (int line : picked) {
    const qsizetype at = line < 0 ? std::max<qsizetype>(lines.size() + line, 0) : std::min<qsizetype>(line, lines.size() - 1);
    const QString where = QStringLiteral("line%1-").arg(at);
    // Wrong field counts: a field more, or the line cut in half.
    QList<QByteArray> fields = lines;
    fields[at] = lines[at] + ";\t 1;2";
    add(where + QStringLiteral("field-more"), joinLines(fields));
    fields[at] = lines[at].left(lines[at].size() / 2);
    add(where + QStringLiteral("cut"), joinLines(fields));
    // Huge numbers: past every integer width, past a double, and no number.
    for (const char* number : {"99999999999999999999999", "4294967296", "2147483648", "-9223372036854775809", "1e999", "nan"}) {
      // A fresh copy for each number, so just one line differs from the valid file.
      QList<QByteArray> big = lines;
      big[at] = numbersAs(lines[at], number);
      add(where + QLatin1String(number), joinLines(big));
    }
  }
  return out;
}

Seeds frameShapes(const QString& name, const QByteArray& frame, const QByteArray& prefix) {
  Seeds out;
  auto add = [&](const QString& shape, const QByteArray& bytes) {
    out.push_back({name + QLatin1Char('-') + shape, prefix + bytes});
  };
  if (frame.isEmpty()) return out;
  const qsizetype half = frame.size() / 2;
  add("torn-first", frame.left(half) + frame);
  add("torn-last", frame + frame.left(half));
  QByteArray broken = frame;
  // XOR with a nonzero value changes the byte whatever it held.
  broken[broken.size() - 1] = static_cast<char>(broken[broken.size() - 1] ^ 0x5A);
  add("check-broken", broken + frame);
  QByteArray nul = frame;
  nul.insert(half, '\0');
  add("nul-inside", nul + frame);
  // Three bytes longer than a frame: before a frame of 512 bytes come 515, so the real one does
  // not start on a multiple of the frame length.
  add("nul-before", QByteArray(frame.size() + 3, '\0') + frame);
  add("starts-before", QByteArray(frame.size() + 3, frame[0]) + frame);
  add("twice", frame + frame);
  return out;
}

}  // namespace fuzzseeds
