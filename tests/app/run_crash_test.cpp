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
#include <random>

#include "crashed_run.h"
#include "settings/settings.h"
#include "run/result_output.h"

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
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  // Each channel: the RAW files of cycles 1 to 3 and the CLK file.
  ASSERT_EQ(straight.size(), 4 * model().channels.size());
  runWithCrash();
  if (HasFatalFailure()) return;
  expectSameResults(straight, resultFiles());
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
