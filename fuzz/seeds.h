#pragma once
// The seed inputs a fuzz target replays in the normal build (fuzz/replay.cpp):
// a few valid inputs and the known bad shapes of its reader. Each target's
// table is in fuzz/seeds/<target>.cpp; the shapes of text files are made
// here from a valid file.
#include <QByteArray>
#include <QList>
#include <QString>
#include <initializer_list>
#include <vector>

namespace fuzzseeds {

struct Seed {
  QString name;
  QByteArray bytes;
};
using Seeds = std::vector<Seed>;

// The target's seed inputs, made once the target has started
// (LLVMFuzzerInitialize has run).
Seeds seeds();

// Bytes given by their values (0 to 255).
QByteArray bytes(std::initializer_list<int> values);

// The bytes of the seed of that name (the process stops when there is none).
QByteArray seedBytes(const Seeds& seeds, const QString& name);

// A text file's bad shapes, each named after the file and put behind
// prefix (the bytes a target takes before the file): cut inside a line (in
// the middle and in the last line) or without its last line end, a NUL byte
// inside a line and a line of NULs, a line left out and one doubled (every
// later line moves), lone LF and lone CR line ends; and for each line of
// `lines` (counted from 0, or from the end when negative): the line with a
// field more or cut in half, and each number in it made huge in several ways.
Seeds lineShapes(const QString& name, const QByteArray& file, std::initializer_list<int> lines,
                 const QByteArray& prefix = {});

// A device stream's bad shapes around a valid frame, each named after it and
// put behind prefix: torn (its first half, then the whole frame; the whole
// frame, then half of it again), its check broken and a NUL byte put into
// its middle (each followed by the whole frame), NUL bytes and a run of its
// start byte before it, and the frame twice.
Seeds frameShapes(const QString& name, const QByteArray& frame, const QByteArray& prefix);

// The lines of a text file (its line ends cut off) and back, ended by CR LF.
QList<QByteArray> splitLines(const QByteArray& file);
QByteArray joinLines(const QList<QByteArray>& lines);

}  // namespace fuzzseeds
