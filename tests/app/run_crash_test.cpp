// A crash in the middle of a run: the program ends without its close (a
// kill, a reset, a power cut), so the settings are those of its last save
// and the files are as the crash left them, a broken tail perhaps, and the
// next start is in the same folder while the analyzer goes on. Every
// channel's writer goes on where its files end: each record the device saw
// acknowledged is in the files once, in order, on a line of its own, and the
// CLK step and "  GNRL" lines are those of the run that went straight
// through (Q and E within one unit of their last digit).
//
// The fake analyzer keeps each record block until the PC acknowledges it, as
// a device's memory does: a block whose answer the crash cut off comes again.
//
// These tests use the loopback addresses 127.0.2.1 to 127.0.2.22, port 5003.
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <random>

#include "played_run.h"
#include "settings/settings.h"
#include "support/fixture_files.h"

namespace {

using namespace playedrun;

// When the program ends, and what the next start finds.
enum class Moment {
  // 15 blocks after a cycle change, the settings saved at the change.
  CycleChange,
  // The same with the settings of before the change (the program ended
  // before it could save them).
  CycleChangeSettingsBefore,
  // Between the blank line of a step change and the new step's first record.
  BlankLineThenRecord,
  // Between a record's write and its block's acknowledgement.
  WrittenNotAcknowledged,
  // Right after a step's last record, the settings saved when the run began.
  StepEnd,
  // Twice: the second time while the start-up reads the files back, with a
  // block taken meanwhile.
  DuringReadBack,
  // Mid-step, with what a power cut or a torn write leaves at the end of
  // each RAW file.
  EmptyLine,
  NulBytes,
  TornAfter4,
  TornAfter30,
  RandomBytes,
};

struct Case {
  const char* name;
  Moment moment;
  bool formA;           // QVMA8 channels 1, 2, 3, 8; else QVMB12 channels 1, 2, 3, 12
  const char* address;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr int kPerStep = 10;  // 20 records a cycle
constexpr int kRecords = 50;  // cycles 1 and 2 whole, half of cycle 3

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file's bytes and the time it was last written.
struct Saved {
  QByteArray bytes;
  QDateTime modified;
};
Saved saved(const QString& path) {
  QFile f(path);
  return {f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), QFileInfo(path).lastModified()};
}

void writeFile(const QString& path, const QByteArray& bytes, bool append) {
  ASSERT_TRUE(writeFixture(path, bytes, append ? FixtureWrite::Append : FixtureWrite::Replace));
}

// Two texts of one number column that differ by at most one unit of their
// last digit.
bool withinLastDigit(const QString& a, const QString& b) {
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
bool sameLine(const QString& got, const QString& want, bool raw) {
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

class RunCrash : public PlayedRun, public ::testing::WithParamInterface<Case> {
 protected:
  RunCrash()
      : model_(GetParam().formA ? Model{2, kQVMA8, {0, 1, 2, 7}, GetParam().address}
                                : Model{5, kQVMB12, {0, 1, 2, 11}, GetParam().address}) {}
  const Model& model() const override { return model_; }
  int perStep() const override { return kPerStep; }

  // The program ends without its close: no settings save, nothing closed.
  void crash() { form.reset(); }
  // It starts again in the same folder; the analyzer's link comes back.
  void startAgain() {
    start();
    awaitLink();
  }

  QStringList rawFiles() const {
    QStringList paths;
    for (const QString& name : QDir::current().entryList({QStringLiteral("cell*-0*.txt")}, QDir::Files))
      paths << QDir::current().filePath(name);
    return paths;
  }
  // The RAW file each channel writes now.
  QStringList currentRawFiles() const {
    QStringList paths;
    for (int ch : model().channels) paths << RwFlPth[static_cast<size_t>(ch)];
    return paths;
  }

  // What a torn write or a power cut leaves at the end of each RAW file.
  void damageRawFiles(Moment m) {
    const QString head = QStringLiteral("      2 10CCC   7.0000 3.9000 1.0000");  // a record's beginning
    QByteArray bytes;
    switch (m) {
      case Moment::EmptyLine: bytes = "\r\n"; break;
      case Moment::NulBytes: bytes = QByteArray(64, '\0'); break;
      case Moment::TornAfter4: bytes = head.left(4).toLatin1(); break;
      case Moment::TornAfter30: bytes = head.left(30).toLatin1(); break;
      case Moment::RandomBytes: {
        std::mt19937 random(20261215);
        for (int k = 0; k < 300; ++k) bytes += static_cast<char>(random() & 0xFF);
        break;
      }
      default: return;
    }
    for (const QString& path : currentRawFiles()) writeFile(path, bytes, true);
  }

  Model model_;

  // The whole run with the crash of the case's moment.
  void runWithCrash() {
    const Moment m = GetParam().moment;
    beginRun();
    if (HasFatalFailure()) return;
    SvSttngs();  // the minute's save, with every channel started
    Saved settings1, settings2;
    int k = 0;
    auto playTo = [&](int end) {
      for (; k < end && !HasFatalFailure(); ++k) play(k);
    };
    switch (m) {
      case Moment::CycleChange:
      case Moment::CycleChangeSettingsBefore:
        playTo(2 * kPerStep);
        settings1 = saved(QStringLiteral("Settings.bi1"));
        settings2 = saved(QStringLiteral("Settings.bi2"));
        playTo(2 * kPerStep + 15);
        crash();
        if (m == Moment::CycleChangeSettingsBefore) {
          // The files as that save left them, written then.
          for (const auto& [name, s] : {std::pair{"Settings.bi1", settings1}, std::pair{"Settings.bi2", settings2}}) {
            writeFile(QString::fromLatin1(name), s.bytes, false);
            QFile f(QString::fromLatin1(name));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(s.modified, QFileDevice::FileModificationTime));
          }
        }
        break;
      case Moment::BlankLineThenRecord: {
        playTo(3 * kPerStep);  // the next record begins cycle 2's second step
        deliver(k);
        // The program ended between the blank line and the record: the
        // record's line is not in the file.
        for (const QString& path : currentRawFiles()) {
          QByteArray bytes = fileBytes(path);
          ASSERT_TRUE(bytes.endsWith("\r\n"));
          bytes.chop(2);
          bytes.truncate(bytes.lastIndexOf('\n') + 1);
          ASSERT_TRUE(bytes.endsWith("\r\n\r\n")) << path.toStdString();
          writeFile(path, bytes, false);
        }
        crash();
        break;
      }
      case Moment::WrittenNotAcknowledged:
        playTo(25);
        deliver(k);  // written, and the answer never reaches the device
        crash();
        break;
      case Moment::StepEnd:
        playTo(kPerStep);
        crash();
        break;
      case Moment::DuringReadBack:
        playTo(12);
        crash();
        startAgain();
        if (HasFatalFailure()) return;
        deliver(k);  // taken or left to the device while the files are read back
        crash();
        break;
      default:
        playTo(15);
        crash();
        damageRawFiles(m);
        break;
    }
    if (HasFatalFailure()) return;
    startAgain();
    if (HasFatalFailure()) return;
    playTo(kRecords);
    if (HasFatalFailure()) return;
    endRun();
  }
};

TEST_P(RunCrash, EveryChannelGoesOnWhereItsFilesEnd) {
  std::map<QString, QStringList> straight;
  {
    // The run without a crash, in a folder of its own.
    ScopedWorkDir other;
    beginRun();
    if (HasFatalFailure()) return;
    for (int k = 0; k < kRecords && !HasFatalFailure(); ++k) play(k);
    if (HasFatalFailure()) return;
    endRun();
    straight = resultFiles();
  }
  runWithCrash();
  if (HasFatalFailure()) return;
  const std::map<QString, QStringList> crashed = resultFiles();

  // Each channel: the RAW files of cycles 1 to 3 and the CLK file.
  ASSERT_EQ(straight.size(), 4 * model().channels.size());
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

INSTANTIATE_TEST_SUITE_P(
    Moments, RunCrash,
    ::testing::Values(Case{"QVMB12CycleChange", Moment::CycleChange, false, "127.0.2.1"},
                      Case{"QVMB12CycleChangeSettingsBefore", Moment::CycleChangeSettingsBefore, false, "127.0.2.2"},
                      Case{"QVMB12BlankLineThenRecord", Moment::BlankLineThenRecord, false, "127.0.2.3"},
                      Case{"QVMB12WrittenNotAcknowledged", Moment::WrittenNotAcknowledged, false, "127.0.2.4"},
                      Case{"QVMB12StepEnd", Moment::StepEnd, false, "127.0.2.5"},
                      Case{"QVMB12DuringReadBack", Moment::DuringReadBack, false, "127.0.2.6"},
                      Case{"QVMB12EmptyLine", Moment::EmptyLine, false, "127.0.2.7"},
                      Case{"QVMB12NulBytes", Moment::NulBytes, false, "127.0.2.8"},
                      Case{"QVMB12TornAfter4", Moment::TornAfter4, false, "127.0.2.9"},
                      Case{"QVMB12TornAfter30", Moment::TornAfter30, false, "127.0.2.10"},
                      Case{"QVMB12RandomBytes", Moment::RandomBytes, false, "127.0.2.11"},
                      Case{"QVMA8CycleChange", Moment::CycleChange, true, "127.0.2.12"},
                      Case{"QVMA8CycleChangeSettingsBefore", Moment::CycleChangeSettingsBefore, true, "127.0.2.13"},
                      Case{"QVMA8BlankLineThenRecord", Moment::BlankLineThenRecord, true, "127.0.2.14"},
                      Case{"QVMA8WrittenNotAcknowledged", Moment::WrittenNotAcknowledged, true, "127.0.2.15"},
                      Case{"QVMA8StepEnd", Moment::StepEnd, true, "127.0.2.16"},
                      Case{"QVMA8DuringReadBack", Moment::DuringReadBack, true, "127.0.2.17"},
                      Case{"QVMA8EmptyLine", Moment::EmptyLine, true, "127.0.2.18"},
                      Case{"QVMA8NulBytes", Moment::NulBytes, true, "127.0.2.19"},
                      Case{"QVMA8TornAfter4", Moment::TornAfter4, true, "127.0.2.20"},
                      Case{"QVMA8TornAfter30", Moment::TornAfter30, true, "127.0.2.21"},
                      Case{"QVMA8RandomBytes", Moment::RandomBytes, true, "127.0.2.22"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
