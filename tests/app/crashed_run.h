#pragma once
// The played run (played_run.h) ended without its close, as a kill, a reset
// or a power cut ends it: the settings are those of its last save and the
// files are as the crash left them; the next start is in the same folder
// while the analyzer goes on. What the crash tests compare: the files of the
// crashed run against those of the same run played straight through.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <ostream>

#include "lang/captions.h"
#include "played_run.h"
#include "run/journal/block_journal.h"
#include "run/results/result_output.h"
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

// A message that says result files were found changed from outside (put
// back, cut short, deleted) and mended.
inline bool saysMended(const QString& text) {
  const QString probe = QStringLiteral("/a/result/file.txt");
  const QString mended = ResultFilesMendedMessage(messageLanguage(), {MendedResultFile{probe, false, {}, {}}});
  const QString head = mended.left(mended.indexOf(probe));
  return !head.isEmpty() && text.startsWith(head);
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

// How the crashed run's lines must match the straight run's.
enum class Digits {
  // Every character: a restart the block journal takes goes on from the
  // writers' exact state, so nothing is read back from a rounded text.
  Exact,
  // Q and E may differ by one unit of their last digit: a writer that goes
  // on from its file alone (no journal of the run) knows the running sums
  // of the records it did not see whole only as the file keeps them, to
  // that digit.
  LastDigit,
};

// How often a block the device sent again after the restart may be
// written: once, as the straight run writes it, or twice (a start without
// the block journal, whose ring the settings' save keeps only to the
// digits the settings file holds, writes a resend again rather than drop a
// record).
enum class Resent { Once, MayBeTwice };

// A line of the crashed run against the straight run's. With LastDigit,
// Q and E are compared to one unit of their last digit: in a RAW line
// they are its last two columns; in a CLK step line the fifth and fourth
// from the end, in a "  GNRL" line the eighth and seventh from the end
// (before the capacitance, the two resistances, the leakage current and
// the two efficiencies).
inline bool sameLine(const QString& got, const QString& want, bool raw, Digits digits) {
  if (got == want) return true;
  if (digits == Digits::Exact) return false;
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


// What a kill of the program leaves of the device block in flight, in the
// order the block journal gives the block's work: its journal record made
// durable, then its lines written to their files (file after file), then
// its acknowledgement sent with the next answer. A kill leaves whatever
// the program wrote before it (the system keeps what was written), and the
// settings of the last save, which waits for the block's lines.
enum class Left {
  Nothing,      // the block's record was not yet written: nothing of it
  Record,       // its record, none of its lines
  OneChannel,   // its record, and the lines of the model's first channel only
  Lines,        // its record and every line: only the acknowledgement is missing
};

// The files of the working folder (the result files, the block journal,
// the settings), by name.
using Folder = std::map<QString, QByteArray>;
inline Folder folderNow() {
  Folder files;
  for (const QString& name : QDir::current().entryList(QDir::Files)) files[name] = fileBytes(name);
  return files;
}

// The same files with the same lines; else the first line where they part.
inline ::testing::AssertionResult sameFiles(const std::map<QString, QStringList>& got,
                                            const std::map<QString, QStringList>& want) {
  for (const auto& [name, lines] : want) {
    const auto it = got.find(name);
    if (it == got.end()) return ::testing::AssertionFailure() << name.toStdString() << " is gone";
    const QStringList& have = it->second;
    for (qsizetype n = 0; n < std::max(have.size(), lines.size()); ++n)
      if (have.value(n) != lines.value(n))
        return ::testing::AssertionFailure() << name.toStdString() << " line " << n + 1 << "\n  now:  "
                                             << have.value(n).toStdString() << "\n  was:  " << lines.value(n).toStdString();
  }
  for (const auto& [name, lines] : got)
    if (!want.count(name)) return ::testing::AssertionFailure() << name.toStdString() << " is new";
  return ::testing::AssertionSuccess();
}

// The files an earlier test of the same names left at the names of the
// cycles this run reached (`left`: by name, what each held): each kept beside
// this run's file of its name (that name with "-earlier1" before ".txt"),
// holding what it held; taken out of `files`, the result files by name.
inline void expectKeptBeside(std::map<QString, QStringList>& files, const std::map<QString, QByteArray>& left) {
  for (const auto& [name, bytes] : left) {
    const QString kept = name.chopped(4) + QStringLiteral("-earlier1.txt");
    EXPECT_EQ(fileBytes(kept), bytes) << kept.toStdString();
    files.erase(kept);
  }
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
  // The device sends block k (the PC takes it) and the program is killed
  // while the block's work is where `left` says.
  void killInFlight(int k, Left left) {
    ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }, kStorageWaitMs));
    const Folder before = folderNow();
    deliver(k);
    if (::testing::Test::HasFatalFailure()) return;
    crashLeaving(left, before);
  }
  // The program is killed while the block in flight since `before` (the
  // folder as it was before the block came) is where `left` says: the
  // files the block's work had not reached yet are as they were before it.
  void crashLeaving(Left left, const Folder& before) {
    // The block's work ended, and a settings save it began (a new cycle's
    // file named) with it: a kill ends the saving thread too.
    ASSERT_TRUE(waitUntil([] { return !resultStorageBusy() && !settingsSaveUnderWay(); }, kStorageWaitMs));
    crash();
    if (left == Left::Lines) return;
    const QString firstChannel = QStringLiteral("cell%1").arg(model().channels.front() + 1);
    for (const auto& [name, bytes] : folderNow()) {
      const bool journal = name == QLatin1String(kJournalName);
      if (journal && left != Left::Nothing) continue;
      if (left == Left::OneChannel && name.startsWith(firstChannel + u'-')) continue;
      const auto was = before.find(name);
      if (was == before.end()) {
        ASSERT_TRUE(QFile::remove(name)) << name.toStdString();
      } else if (was->second != bytes) {
        writeFile(name, was->second, false);
      }
    }
  }
  // The folder as an older build leaves it: settings without the "Run:"
  // section (no run identity), and no block journal.
  static void asOlderBuild() {
    for (const char* name : {"Settings.bi1", "Settings.bi2"}) {
      QByteArray bytes = fileBytes(QString::fromLatin1(name));
      const qsizetype run = bytes.indexOf("\r\nRun:\r\n");
      ASSERT_GT(run, 0) << name;
      bytes.truncate(run + 2);
      writeFile(QString::fromLatin1(name), bytes, false);
    }
    ASSERT_TRUE(QFile::remove(QString::fromLatin1(kJournalName)));
  }
  // The settings name no identity of channel 1's run (it began under an
  // older build), the other channels' as they were.
  static void withoutFirstIdentity() {
    for (const char* name : {"Settings.bi1", "Settings.bi2"}) {
      QByteArray bytes = fileBytes(QString::fromLatin1(name));
      const qsizetype run = bytes.indexOf("\r\nRun:\r\n");
      ASSERT_GT(run, 0) << name;
      bytes.replace(run + 8, 16, QByteArray(16, '0'));
      writeFile(QString::fromLatin1(name), bytes, false);
    }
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
  // same lines (with LastDigit: RAW records exact to their last column
  // before Q; Q and E, and a CLK line's, within one unit of their last
  // digit), and no other.
  //
  // Without a journal a block resent after the restart may be written twice
  // rather than dropped (`resent`): its record's line then follows itself
  // (the same step time, so the same Q and E); once in each RAW file at
  // most, and never in a CLK file.
  void expectSameResults(const std::map<QString, QStringList>& straight, const std::map<QString, QStringList>& crashed,
                         Digits digits = Digits::Exact, Resent resent = Resent::Once) const {
    for (const auto& [name, lines] : straight) {
      SCOPED_TRACE(name.toStdString());
      ASSERT_TRUE(crashed.count(name));
      QStringList got = crashed.at(name);
      if (resent == Resent::MayBeTwice && !name.endsWith(QStringLiteral("CLK.txt"))) {
        // The first line where the files part, when it repeats the line before.
        qsizetype n = 1;
        while (n < std::min(got.size(), lines.size()) && sameLine(got[n], lines[n], true, digits)) ++n;
        if (n < got.size() && got[n].size() == 62 && got[n] == got[n - 1]) got.removeAt(n);
      }
      if (name.endsWith(QStringLiteral("CLK.txt"))) {
        ASSERT_EQ(got.size(), lines.size()) << got.join(u'\n').toStdString();
        for (qsizetype n = 0; n < lines.size(); ++n)
          EXPECT_TRUE(sameLine(got[n], lines[n], false, digits)) << "line " << n + 1 << "\n  got:  " << got[n].toStdString()
                                                     << "\n  want: " << lines[n].toStdString();
      } else {
        const qsizetype common = std::min(got.size(), lines.size());
        for (qsizetype n = 0; n < common; ++n) {
          // Every column of a record exactly, but for Q and E.
          const int head = formA() ? 44 : 48;
          ASSERT_EQ(got[n].left(head).toStdString(), lines[n].left(head).toStdString()) << "line " << n + 1;
          ASSERT_TRUE(sameLine(got[n], lines[n], true, digits)) << "line " << n + 1 << "\n  got:  " << got[n].toStdString()
                                                  << "\n  want: " << lines[n].toStdString();
        }
        EXPECT_EQ(got.size(), lines.size())
            << (got.isEmpty() ? std::string("the file is empty") : "the last line: " + got.last().toStdString());
      }
    }
    EXPECT_EQ(crashed.size(), straight.size());
  }
};

// A crash test of the models crashModel gives, its case naming the form
// (`formA`) and the address: cycles of two steps of `PerStep` records.
template <class Case, int PerStep>
class CrashedRunOf : public CrashedRun, public ::testing::WithParamInterface<Case> {
 protected:
  CrashedRunOf() : model_(crashModel(this->GetParam().formA, this->GetParam().address)) {}
  const Model& model() const override { return model_; }
  int perStep() const override { return PerStep; }

  Model model_;
};

// The case of a crash test that names only its model and address: QVMA8
// channels 1, 2, 3, 8 when `formA`, else QVMB12 channels 1, 2, 3, 12.
struct ModelCase {
  const char* name;
  bool formA;
  const char* address;
};
inline void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

}  // namespace playedrun
