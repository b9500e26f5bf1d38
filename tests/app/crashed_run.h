#pragma once
// The played run (played_run.h) ended without its close, as a kill, a reset
// or a power cut ends it: the settings are those of its last save and the
// files are as the crash left them; the next start is in the same folder
// while the analyzer goes on. What the crash tests compare: the files of the
// crashed run against those of the same run played straight through.
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "played_run.h"
#include "support/fixture_files.h"

namespace playedrun {

inline QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file's bytes and the time it was last written.
struct Saved {
  QByteArray bytes;
  QDateTime modified;
};
inline Saved saved(const QString& path) {
  QFile f(path);
  return {f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), QFileInfo(path).lastModified()};
}

inline void writeFile(const QString& path, const QByteArray& bytes, bool append) {
  ASSERT_TRUE(writeFixture(path, bytes, append ? FixtureWrite::Append : FixtureWrite::Replace));
}

// Two texts of one number column that differ by at most one unit of their
// last digit.
inline bool withinLastDigit(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  bool okA = false, okB = false;
  const double x = a.toDouble(&okA), y = b.toDouble(&okB);
  if (!okA || !okB) return false;
  const qsizetype dot = a.indexOf(u'.');
  const int decimals = dot < 0 ? 0 : static_cast<int>(a.size() - dot - 1);
  return std::fabs(x - y) <= std::pow(10.0, -decimals) * 1.0001;
}

// A line of the crashed run against the straight run's: the same, but for
// its Q and E, which may differ by one unit of their last digit. A writer
// that goes on from its file knows the running sums of the records it did
// not see whole only as the file keeps them, to that digit. In a RAW line
// Q and E are its last two columns; in a CLK step line the fifth and fourth
// from the end, in a "  GNRL" line the eighth and seventh from the end
// (before the capacitance, the two resistances, the leakage current and
// the two efficiencies).
inline bool sameLine(const QString& got, const QString& want, bool raw) {
  if (got == want) return true;
  const QStringList g = got.split(u' ', Qt::SkipEmptyParts), w = want.split(u' ', Qt::SkipEmptyParts);
  if (g.size() != w.size() || got.size() != want.size()) return false;
  const qsizetype n = g.size();
  const bool gnrl = g.size() > 1 && g[1].endsWith(QStringLiteral("GNRL"));
  const qsizetype q = raw ? n - 2 : (gnrl ? n - 8 : n - 5);
  for (qsizetype k = 0; k < n; ++k) {
    const bool qe = k == q || k == q + 1;
    if (g[k] != w[k] && !(qe && withinLastDigit(g[k], w[k]))) return false;
  }
  return true;
}


// The models the crash tests play: QVMA8 on channels 1, 2, 3 and 8 (form
// A), or QVMB12 on channels 1, 2, 3 and 12 (form B).
inline Model crashModel(bool formA, const char* address) {
  return formA ? Model{2, kQVMA8, {0, 1, 2, 7}, address} : Model{5, kQVMB12, {0, 1, 2, 11}, address};
}

class CrashedRun : public PlayedRun {
 protected:
  // The program ends without its close: no settings save, nothing closed.
  void crash() { form.reset(); }
  // It starts again in the same folder; the analyzer's link comes back.
  void startAgain() {
    start();
    awaitLink();
  }
  // The RAW file each channel writes now.
  QStringList currentRawFiles() const {
    QStringList paths;
    for (int ch : model().channels) paths << RwFlPth[static_cast<size_t>(ch)];
    return paths;
  }
  // Records 0 .. records - 1 played straight through in a folder of its own:
  // its result files.
  std::map<QString, QStringList> straightRun(int records) {
    ScopedWorkDir other;
    beginRun();
    if (::testing::Test::HasFatalFailure()) return {};
    for (int k = 0; k < records && !::testing::Test::HasFatalFailure(); ++k) play(k);
    if (::testing::Test::HasFatalFailure()) return {};
    endRun();
    return resultFiles();
  }
  // Every file of the straight run is in the crashed run's folder with the
  // same lines (RAW records exact to their last column before Q; Q and E,
  // and a CLK line's, within one unit of their last digit), and no other.
  void expectSameResults(const std::map<QString, QStringList>& straight,
                         const std::map<QString, QStringList>& crashed) const {
    for (const auto& [name, lines] : straight) {
      SCOPED_TRACE(name.toStdString());
      ASSERT_TRUE(crashed.count(name));
      const QStringList& got = crashed.at(name);
      if (name.endsWith(QStringLiteral("CLK.txt"))) {
        ASSERT_EQ(got.size(), lines.size()) << got.join(u'\n').toStdString();
        for (qsizetype n = 0; n < lines.size(); ++n)
          EXPECT_TRUE(sameLine(got[n], lines[n], false)) << "line " << n + 1 << "\n  got:  " << got[n].toStdString()
                                                     << "\n  want: " << lines[n].toStdString();
      } else {
        const qsizetype common = std::min(got.size(), lines.size());
        for (qsizetype n = 0; n < common; ++n) {
          // Every column of a record exactly, but for Q and E.
          const int head = formA() ? 44 : 48;
          ASSERT_EQ(got[n].left(head).toStdString(), lines[n].left(head).toStdString()) << "line " << n + 1;
          ASSERT_TRUE(sameLine(got[n], lines[n], true)) << "line " << n + 1 << "\n  got:  " << got[n].toStdString()
                                                  << "\n  want: " << lines[n].toStdString();
        }
        EXPECT_EQ(got.size(), lines.size()) << "the last line: " << got.last().toStdString();
      }
    }
    EXPECT_EQ(crashed.size(), straight.size());
  }
};

}  // namespace playedrun
