// A crash in the middle of a run: the program ends without its close (a
// kill, a reset, a power cut), so the settings are those of its last save
// and the files are as the crash left them, a broken tail perhaps, and the
// next start is in the same folder while the analyzer goes on. Every
// channel's writer goes on where its files end: each record the device saw
// acknowledged is in the files once, in order, on a line of its own, and the
// CLK step and "  GNRL" lines are those of the run that went straight
// through: to the last digit where the block journal is taken, Q and E
// within one unit of their last digit where a start goes on without one (a
// folder of an older build, or a journal removed).
//
// The fake analyzer keeps each record block until the PC acknowledges it, as
// a device's memory does: a block whose answer the crash cut off comes again.
//
// These tests use the loopback addresses 127.0.2.1 to 127.0.2.22,
// 127.0.6.31 to 127.0.6.47, 127.0.9.1 to 127.0.9.4 and 127.0.9.11, port 5003.
#include <gtest/gtest-spi.h>

#include <random>

#include "crashed_run.h"
#include "settings/settings.h"
#include "run/results/result_output.h"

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
  // The first record of cycle 2 written (its block's lines durable, the
  // step line and the "  GNRL" line in the CLK file, cycle 2's file made),
  // not acknowledged; the journal gone. The settings as before the block
  // (their save after the move to the new file not yet made), or saved.
  NewCycleNoJournal,
  NewCycleNoJournalSaved,
  // Killed while block 26 is in flight, leaving what `left` says of it;
  // after the restart the device sends it again and the program is killed
  // again before its acknowledgement, leaving what `second` says.
  TwiceInFlight,
  // Killed while block 26 is in flight (`left`); after the restart the
  // device sends it twice before its acknowledgement comes.
  ResentTwice,
  // Killed right after a step's end (block 11: the step's CLK line
  // written), the journal gone; at the restart the settings are saved
  // while the writers take up their files, then killed again: nothing
  // counted twice, no step line written again.
  SavedDuringResumeNoJournal,
  // Mid-step, the journal gone (an older build's, or removed), with what a
  // power cut or a torn write leaves at the end of each RAW file: the files
  // alone are the truth, their broken tails cut back.
  NulBytesNoJournal,
  TornAfter30NoJournal,
  // The same with a torn step line at the end of each CLK file.
  TornClkNoJournal,
  // The files synced (the journal needed their room), then a block written
  // and not acknowledged: after the restart the device sends it again, and
  // it is a repeat by the ring the journal keeps, written once.
  WrittenNotAcknowledgedAfterSync,
};

struct Case {
  const char* name;
  Moment moment;
  bool formA;           // QVMA8 channels 1, 2, 3, 8; else QVMB12 channels 1, 2, 3, 12
  const char* address;
  Left left = Left::Lines;    // TwiceInFlight, ResentTwice: what the first kill leaves of the block in flight
  Left second = Left::Lines;  // TwiceInFlight: what the second one leaves
};

bool withJournal(Moment m) {
  return m != Moment::NewCycleNoJournal && m != Moment::NewCycleNoJournalSaved && m != Moment::SavedDuringResumeNoJournal &&
         m != Moment::NulBytesNoJournal && m != Moment::TornAfter30NoJournal && m != Moment::TornClkNoJournal;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr int kPerStep = 10;  // 20 records a cycle
constexpr int kRecords = 50;  // cycles 1 and 2 whole, half of cycle 3

class RunCrash : public CrashedRun, public ::testing::WithParamInterface<Case> {
 protected:
  RunCrash() : model_(crashModel(GetParam().formA, GetParam().address)) {}
  const Model& model() const override { return model_; }
  int perStep() const override { return kPerStep; }

  // What a torn write or a power cut leaves at the end of each RAW file.
  void damageRawFiles(Moment m) {
    const QString head = QStringLiteral("      2 10CCC   7.0000 3.9000 1.0000");  // a record's beginning
    QByteArray bytes;
    switch (m) {
      case Moment::EmptyLine: bytes = "\r\n"; break;
      case Moment::NulBytes:
      case Moment::NulBytesNoJournal: bytes = QByteArray(64, '\0'); break;
      case Moment::TornAfter4: bytes = head.left(4).toLatin1(); break;
      case Moment::TornAfter30:
      case Moment::TornAfter30NoJournal: bytes = head.left(30).toLatin1(); break;
      case Moment::RandomBytes: {
        std::mt19937 random(20261215);
        for (int k = 0; k < 300; ++k) bytes += static_cast<char>(random() & 0xFF);
        break;
      }
      case Moment::TornClkNoJournal:
        for (int ch : model().channels) writeFile(CkFlPth[static_cast<size_t>(ch)], "      1  5DCC 10.00000 3.60", true);
        return;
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
        ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));  // its lines in the files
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
      case Moment::WrittenNotAcknowledgedAfterSync:
        playTo(25);
        syncResultFiles();
        ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
        deliver(k);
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
      case Moment::NewCycleNoJournal:
      case Moment::NewCycleNoJournalSaved: {
        playTo(2 * kPerStep);
        ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
        const Folder before = folderNow();
        deliver(k);
        ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
        const QString settings = QStringLiteral("Settings.bi1");
        if (m == Moment::NewCycleNoJournalSaved) {
          ASSERT_TRUE(waitUntil([&] { return fileBytes(settings) != before.at(settings); }));
        }
        crash();
        if (m == Moment::NewCycleNoJournal)
          for (const QString& name : {settings, QStringLiteral("Settings.bi2")}) writeFile(name, before.at(name), false);
        ASSERT_TRUE(QFile::remove(QString::fromLatin1(kJournalName)));
        break;
      }
      case Moment::SavedDuringResumeNoJournal:
        playTo(kPerStep + 1);
        crash();
        ASSERT_TRUE(QFile::remove(QString::fromLatin1(kJournalName)));
        startAgain();
        if (HasFatalFailure()) return;
        SvSttngs();
        crash();
        break;
      case Moment::TwiceInFlight:
      case Moment::ResentTwice:
        playTo(25);
        killInFlight(k, GetParam().left);
        if (HasFatalFailure()) return;
        startAgain();
        if (HasFatalFailure()) return;
        waitForResultFiles();
        if (m == Moment::ResentTwice) {
          deliver(k);
          deliver(k);
          break;
        }
        killInFlight(k, GetParam().second);
        break;
      default:
        playTo(15);
        crash();
        damageRawFiles(m);
        if (!withJournal(m)) {
          ASSERT_TRUE(QFile::remove(QString::fromLatin1(kJournalName)));
        }
        break;
    }
    if (HasFatalFailure()) return;
    if (m != Moment::ResentTwice) {
      startAgain();
      if (HasFatalFailure()) return;
    }
    playTo(kRecords);
    if (HasFatalFailure()) return;
    endRun();
  }
};

TEST_P(RunCrash, EveryChannelGoesOnWhereItsFilesEnd) {
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  // Each channel: the RAW files of cycles 1 to 3 and the CLK file.
  ASSERT_EQ(straight.size(), 4 * model().channels.size());
  runWithCrash();
  if (HasFatalFailure()) return;
  if (withJournal(GetParam().moment))
    expectSameResults(straight, resultFiles());
  else
    expectSameResults(straight, resultFiles(), Digits::LastDigit, Resent::MayBeTwice);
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
                      Case{"QVMA8RandomBytes", Moment::RandomBytes, true, "127.0.2.22"},
                      Case{"QVMB12NewCycleNoJournal", Moment::NewCycleNoJournal, false, "127.0.6.31"},
                      Case{"QVMB12NewCycleNoJournalSaved", Moment::NewCycleNoJournalSaved, false, "127.0.6.32"},
                      Case{"QVMA8NewCycleNoJournal", Moment::NewCycleNoJournal, true, "127.0.6.33"},
                      Case{"QVMA8NewCycleNoJournalSaved", Moment::NewCycleNoJournalSaved, true, "127.0.6.34"},
                      Case{"QVMB12TwiceRecordRecord", Moment::TwiceInFlight, false, "127.0.6.35", Left::Record, Left::Record},
                      Case{"QVMB12TwiceNothingOneChannel", Moment::TwiceInFlight, false, "127.0.6.36", Left::Nothing, Left::OneChannel},
                      Case{"QVMB12TwiceLinesNothing", Moment::TwiceInFlight, false, "127.0.6.37", Left::Lines, Left::Nothing},
                      Case{"QVMA8TwiceRecordLines", Moment::TwiceInFlight, true, "127.0.6.38", Left::Record, Left::Lines},
                      Case{"QVMA8TwiceOneChannelRecord", Moment::TwiceInFlight, true, "127.0.6.39", Left::OneChannel, Left::Record},
                      Case{"QVMB12ResentTwiceNothing", Moment::ResentTwice, false, "127.0.6.40", Left::Nothing},
                      Case{"QVMB12ResentTwiceRecord", Moment::ResentTwice, false, "127.0.6.41", Left::Record},
                      Case{"QVMA8ResentTwiceOneChannel", Moment::ResentTwice, true, "127.0.6.42", Left::OneChannel},
                      Case{"QVMA8ResentTwiceLines", Moment::ResentTwice, true, "127.0.6.43", Left::Lines},
                      Case{"QVMB12SavedDuringResumeNoJournal", Moment::SavedDuringResumeNoJournal, false, "127.0.6.44"},
                      Case{"QVMA8SavedDuringResumeNoJournal", Moment::SavedDuringResumeNoJournal, true, "127.0.6.45"},
                      Case{"QVMB12NulBytesNoJournal", Moment::NulBytesNoJournal, false, "127.0.9.1"},
                      Case{"QVMA8TornAfter30NoJournal", Moment::TornAfter30NoJournal, true, "127.0.9.2"},
                      Case{"QVMB12TornClkNoJournal", Moment::TornClkNoJournal, false, "127.0.9.11"},
                      Case{"QVMB12WrittenNotAcknowledgedAfterSync", Moment::WrittenNotAcknowledgedAfterSync, false, "127.0.9.3"},
                      Case{"QVMA8WrittenNotAcknowledgedAfterSync", Moment::WrittenNotAcknowledgedAfterSync, true, "127.0.9.4"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A run whose settings name no identity (an older build's, without a
// journal) is taken up from its files at the first start; from then on it is
// under the journal: killed, started again, killed again, it goes on exactly
// as the run that met only the first start, every digit the same.
using OlderBuildCase = ModelCase;

class RunCrashOlderBuild : public CrashedRunOf<OlderBuildCase, kPerStep> {
 protected:
  // Killed after 15 records and started on an older build's settings; then,
  // with `killedTwice`, killed after 25 and after 35 records and started
  // again each time. The result files at the run's end.
  std::map<QString, QStringList> run(bool killedTwice) {
    beginRun();
    if (HasFatalFailure()) return {};
    SvSttngs();
    int k = 0;
    auto playTo = [&](int end) {
      for (; k < end && !HasFatalFailure(); ++k) play(k);
    };
    playTo(15);
    crash();
    asOlderBuild();
    for (int end : killedTwice ? std::vector<int>{25, 35, kRecords} : std::vector<int>{kRecords}) {
      if (HasFatalFailure()) return {};
      startAgain();
      if (HasFatalFailure()) return {};
      playTo(end);
      if (end != kRecords) crash();
    }
    if (HasFatalFailure()) return {};
    endRun();
    return resultFiles();
  }
};

TEST_P(RunCrashOlderBuild, GoesOnExactlyFromItsFirstStartOn) {
  std::map<QString, QStringList> once;
  {
    ScopedWorkDir other;
    once = run(false);
  }
  if (HasFatalFailure()) return;
  ASSERT_EQ(once.size(), 4 * model().channels.size());
  const std::map<QString, QStringList> twice = run(true);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(sameFiles(twice, once));
}

INSTANTIATE_TEST_SUITE_P(Models, RunCrashOlderBuild,
                         ::testing::Values(OlderBuildCase{"QVMB12", false, "127.0.6.46"},
                                           OlderBuildCase{"QVMA8", true, "127.0.6.47"}),
                         [](const ::testing::TestParamInfo<OlderBuildCase>& info) { return std::string(info.param.name); });

// The comparison of the crashed run's files with the straight run's fails
// the test, and goes on to the next, when a file the crash left is
// shorter, empty included.
class CrashedRunComparison : public CrashedRun {
 protected:
  const Model& model() const override { return model_; }
  Model model_ = crashModel(false, "127.0.0.1");  // no device: nothing is played
};

TEST_F(CrashedRunComparison, AShorterOrEmptyFileFailsTheTest) {
  const QString name = QStringLiteral("cell1-00000001.txt");
  const QStringList straight{QStringLiteral("Analyzer: QVMB12"), QStringLiteral("title")};
  const struct {
    const char* what;
    QStringList crashed;
    const char* said;
  } cases[] = {
      {"shorter", {straight[0]}, "the last line: Analyzer: QVMB12"},
      {"empty", {}, "the file is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (Resent resent : {Resent::Once, Resent::MayBeTwice})
      EXPECT_NONFATAL_FAILURE(expectSameResults({{name, straight}}, {{name, c.crashed}}, Digits::Exact, resent), c.said);
  }
}

}  // namespace
