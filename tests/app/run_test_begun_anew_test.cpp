// A device that begins its test anew in the middle of a run (an operator
// restarts it at the device, or the device starts its program again): the
// run stands at cycle 2 when the device's records come back at cycle 1, their
// times from 1 s, their values new. Cycle 1's RAW file of each channel holds
// lines of this run: it is kept, byte for byte, beside the new one (its name
// with "-earlier1" before ".txt"), never emptied; the new cycle's lines go to
// the cycle's own file, which then holds exactly what a run of the new test
// alone writes there; cycle 2's file stays as it was; one message names the
// files kept.
//
// The same with the program killed while the first block of the new test is
// on its way, leaving what `Left` says of its work (crashed_run.h): its
// journal record durable with nothing of it on the disk (the start then keeps
// the earlier files itself; also with their last lines lost by a power cut,
// which the start gives back to them first), every channel's work done but
// the first's, the
// earlier file kept and the new one not yet made, and a second kill right
// after the start that kept them. Every case ends with the same files as the
// run without a kill, and the earlier lines never land in the new files.
//
// The program closed and started again while the new test runs: the run
// still knows the cycles it went through, and keeps the earlier file of the
// next one the new test reaches too.
//
// The same with a power cut at that moment instead of a kill, the result
// files never synced: empty or NUL-filled after the cut, the journal's
// records whole. The start puts each line where the journal says: the
// earlier pass's lines into the kept file, the new pass's into the new one,
// each once; also when the cut came once the earlier file was kept.
//
// These tests use the loopback addresses 127.0.147.1 to 127.0.147.9 and
// 127.0.149.1 to 127.0.149.9, port 5003.
#include <QDir>
#include <QFile>
#include <algorithm>
#include <functional>

#include "crashed_run.h"
#include "lang/captions.h"
#include "run/result_state.h"

namespace {

using namespace playedrun;

constexpr int kPerStep = 6;    // 12 records a cycle
constexpr int kAnew = 18;      // the first record of the new test: the run at cycle 2, half way
constexpr int kNewRecords = 10;  // records of the new test played: most of its cycle 1

// What the program is killed leaving, while the new test's first block is
// on its way (None: no kill). A power cut there leaves every result file
// never synced empty (CutEmpty) or NUL-filled to its size (CutNul), the
// journal's records whole; or, once the earlier files were kept (synced and
// renamed) and the new ones begun, every file but the kept ones empty
// (KeptThenCut).
enum class Kill { None, Record, RecordTailLost, OneChannel, KeptNotMade, Twice, CutEmpty, CutNul, KeptThenCut };

// How the settings stand at a restart while the new test runs: as the
// program saved them last, or behind the cycles the run began: saved before
// its cycle 2 began (every save since failed), or an older build's (no
// "Cycles:" section).
enum class Settings { Saved, BeforeCycle2, OlderBuild };

struct Case {
  const char* name;
  bool formA;
  Kill kill;
  const char* address;
  Settings settings = Settings::Saved;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TestBegunAnew : public CrashedRunOf<Case, kPerStep> {
 protected:
  // Record k of the device: the first test until anewAt, then the new one
  // from its beginning, with other values.
  fakes::RecB recordB(int ch, int k) const override {
    if (k < anewAt) return CrashedRunOf::recordB(ch, k);
    fakes::RecB r = CrashedRunOf::recordB(ch, k - anewAt);
    r.u += 250000;
    r.i += 3000;
    r.t = static_cast<int16_t>(r.t + 100);
    return r;
  }
  fakes::RecA recordA(int ch, int k) const override {
    if (k < anewAt) return CrashedRunOf::recordA(ch, k);
    fakes::RecA r = CrashedRunOf::recordA(ch, k - anewAt);
    r.u = static_cast<int16_t>(r.u + 500);
    r.esr = static_cast<uint16_t>(r.esr + 7);
    return r;
  }

  QString rawName(int ch, int cycle) const {
    return QStringLiteral("cell%1-%2.txt").arg(ch + 1).arg(cycle, 8, 10, QLatin1Char('0'));
  }
  QString keptName(int ch) const { return QStringLiteral("cell%1-00000001-earlier1.txt").arg(ch + 1); }

  // The message that names every channel's kept cycle-1 file.
  QString keptMessage() const {
    std::vector<KeptResultFile> kept;
    for (int ch : model().channels)
      kept.push_back({ch + 1, QDir::current().filePath(rawName(ch, 1)), QDir::current().filePath(keptName(ch))});
    return EarlierResultFilesKeptMessage(messageLanguage(), kept);
  }
  std::vector<QString> keptMessages() const {
    const QString probe = EarlierResultFilesKeptMessage(messageLanguage(), {{1, QStringLiteral("/a"), QStringLiteral("/b")},
                                                                            {2, QStringLiteral("/c"), QStringLiteral("/d")}});
    const QString head = probe.left(40);
    std::vector<QString> out;
    for (const QString& text : dialogs.texts())
      if (text.startsWith(head) || text == keptMessage()) out.push_back(text);
    return out;
  }

  // The device sends block k (the PC takes it), and the program is killed
  // once the block's work has ended (the earlier files kept, and said),
  // leaving what `left` says of that work.
  void killAfterItsWork(int k, Left left) {
    ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }, kStorageWaitMs));
    const Folder before = folderNow();
    deliver(k);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([&] { return !keptMessages().empty(); }, kStorageWaitMs));
    crashLeaving(left, before);
  }

  // The new test alone (its first `records`), straight through in a folder
  // of its own: its files.
  std::map<QString, QStringList> newTestAlone(int records) {
    anewAt = 0;
    auto files = straightRun(records);
    anewAt = kAnew;
    return files;
  }

  // The run begun and the first test played to cycle 2, its work ended:
  // the folder as it is then, with the files of cycles 1 and 2 before the
  // new test.
  Folder playFirstTest(const std::function<void(int k)>& beforeRecord = {}) {
    beginRun();
    if (HasFatalFailure()) return {};
    for (int k = 0; k < kAnew && !HasFatalFailure(); ++k) {
      if (beforeRecord) beforeRecord(k);
      play(k);
    }
    if (HasFatalFailure()) return {};
    EXPECT_TRUE(waitUntil([] { return !resultStorageBusy(); }, kStorageWaitMs));
    return folderNow();
  }

  // The run: the first test to cycle 2, then the new test, with the kill of
  // the case while its first block is on its way. `earlier`: the files of
  // cycles 1 and 2 as they were just before the new test began.
  void runAnew(Kill kill, Folder& earlier) {
    earlier = playFirstTest();
    if (HasFailure()) return;
    int k = kAnew;
    dialogs.messages.clear();
    switch (kill) {
      case Kill::None: break;
      case Kill::Record:
      case Kill::Twice:
        killAfterItsWork(k, Left::Record);
        break;
      case Kill::RecordTailLost:
        killAfterItsWork(k, Left::Record);
        if (HasFatalFailure()) return;
        // A power cut took the earlier file's last lines, which the journal
        // still holds (no round of the files' syncs has come since the run
        // began): the start gives them back to it before it keeps it.
        for (int ch : model().channels) {
          QByteArray bytes = earlier.at(rawName(ch, 1));
          bytes.chop(2);
          bytes.truncate(bytes.lastIndexOf('\n') + 1);
          bytes.chop(2);
          bytes.truncate(bytes.lastIndexOf('\n') + 1);
          writeFile(rawName(ch, 1), bytes, false);
        }
        break;
      case Kill::OneChannel:
        killAfterItsWork(k, Left::OneChannel);
        break;
      case Kill::CutEmpty:
      case Kill::CutNul:
        killAfterItsWork(k, Left::Record);
        if (HasFatalFailure()) return;
        cutPower(kill == Kill::CutNul);
        break;
      case Kill::KeptThenCut:
        killAfterItsWork(k, Left::Lines);
        if (HasFatalFailure()) return;
        cutPower(false);
        break;
      case Kill::KeptNotMade: {
        killAfterItsWork(k, Left::Lines);
        if (HasFatalFailure()) return;
        // The first channel's earlier file kept, its new one not made yet.
        const int first = model().channels.front();
        ASSERT_TRUE(QFileInfo::exists(keptName(first)));
        ASSERT_TRUE(QFile::remove(rawName(first, 1)));
        break;
      }
    }
    if (HasFatalFailure()) return;
    if (kill != Kill::None) {
      dialogs.messages.clear();
      startAgain();
      if (HasFatalFailure()) return;
      waitForResultFiles();
      if (HasFatalFailure()) return;
      if (kill == Kill::Record || kill == Kill::RecordTailLost || kill == Kill::CutEmpty || kill == Kill::CutNul) {
        // The start kept the earlier files the block's record found there.
        ASSERT_TRUE(waitUntil([&] { return !keptMessages().empty(); }, kStorageWaitMs));
        EXPECT_EQ(keptMessages(), std::vector<QString>{keptMessage()}) << [&] {
          std::string all;
          for (const QString& t : keptMessages()) all += t.toStdString() + "\n--\n";
          return all;
        }();
      }
      if (kill == Kill::Twice) {
        // Killed again as soon as that start has ended: the next start
        // finds the new files as that one made them, and keeps nothing more.
        crash();
        dialogs.messages.clear();
        startAgain();
        if (HasFatalFailure()) return;
        waitForResultFiles();
        if (HasFatalFailure()) return;
      }
    }
    for (; k < kAnew + kNewRecords && !HasFatalFailure(); ++k) play(k);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }, kStorageWaitMs));
    if (kill == Kill::None) {
      // Said once the writer has kept them all.
      ASSERT_TRUE(waitUntil([&] { return !keptMessages().empty(); }, kStorageWaitMs));
      EXPECT_EQ(dialogs.texts(), std::vector<QString>{keptMessage()});
    }
    if (kill == Kill::Twice || kill == Kill::KeptThenCut) {
      // Kept once, and said once: nothing is kept again.
      EXPECT_TRUE(keptMessages().empty()) << keptMessages().front().toStdString();
    }
    endRun();
  }

  // A power cut: the result files that were never synced (none was since
  // the run began: no round of the files' syncs has come) as the cut leaves
  // them, empty or NUL-filled to their size; the files kept beside (synced
  // before their rename) whole.
  void cutPower(bool nul) {
    for (const QString& name : QDir::current().entryList({QStringLiteral("cell*")}, QDir::Files)) {
      if (name.contains(QStringLiteral("-earlier"))) continue;
      writeFile(name, nul ? QByteArray(fileBytes(name).size(), '\0') : QByteArray(), false);
    }
  }

  int anewAt = kAnew;
};

TEST_P(TestBegunAnew, TheEarlierCycleFileIsKeptAndTheNewLinesGoToTheCyclesFile) {
  const std::map<QString, QStringList> alone = newTestAlone(kNewRecords);
  if (HasFatalFailure()) return;
  std::map<QString, QStringList> unkilled;
  if (GetParam().kill != Kill::None) {
    // The same run without a kill, in a folder of its own.
    ScopedWorkDir other;
    Folder earlier;
    runAnew(Kill::None, earlier);
    if (HasFatalFailure()) return;
    unkilled = resultFiles();
  }
  Folder earlier;
  runAnew(GetParam().kill, earlier);
  if (HasFatalFailure()) return;
  const std::map<QString, QStringList> files = resultFiles();

  for (int ch : model().channels) {
    SCOPED_TRACE(ch + 1);
    // Every earlier line of cycle 1, byte for byte, beside the new file;
    // cycle 2's file as it was.
    ASSERT_TRUE(earlier.count(rawName(ch, 1)));
    EXPECT_EQ(fileBytes(keptName(ch)), earlier.at(rawName(ch, 1)));
    EXPECT_EQ(fileBytes(rawName(ch, 2)), earlier.at(rawName(ch, 2)));
    // The new cycle's file holds every record of the new test, as the new
    // test alone writes it, and none of the earlier test.
    ASSERT_TRUE(files.count(rawName(ch, 1)));
    ASSERT_TRUE(alone.count(rawName(ch, 1)));
    EXPECT_EQ(files.at(rawName(ch, 1)), alone.at(rawName(ch, 1)));
  }
  // Cycles 1 and 2, the kept file and the CLK file of each channel; and
  // with a kill, the files of the run without one.
  EXPECT_EQ(files.size(), 4 * model().channels.size());
  if (GetParam().kill != Kill::None) {
    EXPECT_TRUE(sameFiles(files, unkilled));
  }
}

// The program closed and started again while the new test runs its first
// cycle: the run still knows the cycles it went through before (its journal
// keeps the highest, and the settings copy it), so the new test's cycle 2
// keeps the earlier test's cycle-2 file of this run beside it too. So also
// when the program was killed there with settings behind the cycles begun
// (saved before cycle 2 began, or by an older build): the journal says.
class TestBegunAnewRestarted : public TestBegunAnew {};

TEST_P(TestBegunAnewRestarted, TheCyclesTheRunWentThroughAreKnownAfterARestart) {
  constexpr int kNewCycle2 = 15;  // the new test's records played: its cycle 1 and three of cycle 2
  constexpr int kRestartAt = kAnew + 6;
  const Settings settings = GetParam().settings;
  const std::map<QString, QStringList> alone = newTestAlone(kNewCycle2);
  if (HasFatalFailure()) return;
  // The settings as they were saved before cycle 2 began.
  Folder saved;
  const Folder earlier = playFirstTest([&](int k) {
    if (k != 2 * kPerStep || settings != Settings::BeforeCycle2) return;
    ASSERT_TRUE(waitUntil([] { return !resultStorageBusy() && !settingsSaveUnderWay(); }, kStorageWaitMs));
    for (const char* name : {"Settings.bi1", "Settings.bi2"}) saved[QString::fromLatin1(name)] = fileBytes(QString::fromLatin1(name));
  });
  if (HasFailure()) return;
  int k = kAnew;
  for (; k < kRestartAt && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  if (settings == Settings::Saved) {
    // The window closed as the user closes it.
    ASSERT_TRUE(form->close());
    form.reset();
  } else {
    // Killed, its settings behind the cycles begun.
    ASSERT_TRUE(waitUntil([] { return !resultStorageBusy() && !settingsSaveUnderWay(); }, kStorageWaitMs));
    crash();
    for (const char* name : {"Settings.bi1", "Settings.bi2"}) {
      const QString file = QString::fromLatin1(name);
      QByteArray bytes = settings == Settings::BeforeCycle2 ? saved.at(file) : fileBytes(file);
      if (settings == Settings::OlderBuild) {
        const qsizetype cycles = bytes.indexOf("\r\nCycles:\r\n");
        ASSERT_GT(cycles, 0) << name;
        bytes.truncate(cycles + 2);
      }
      writeFile(file, bytes, false);
    }
  }
  // The program started again.
  dialogs.messages.clear();
  start();
  awaitLink();
  if (HasFatalFailure()) return;
  for (; k < kAnew + kNewCycle2 && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil([&] { return !keptMessages().empty(); }, kStorageWaitMs));
  std::vector<KeptResultFile> kept;
  for (int ch : model().channels)
    kept.push_back({ch + 1, QDir::current().filePath(rawName(ch, 2)),
                    QDir::current().filePath(QStringLiteral("cell%1-00000002-earlier1.txt").arg(ch + 1))});
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{EarlierResultFilesKeptMessage(messageLanguage(), kept)});
  endRun();
  const std::map<QString, QStringList> files = resultFiles();
  for (const KeptResultFile& cycle2 : kept) {
    const int ch = cycle2.channel - 1;
    SCOPED_TRACE(ch + 1);
    EXPECT_EQ(fileBytes(keptName(ch)), earlier.at(rawName(ch, 1)));
    EXPECT_EQ(fileBytes(cycle2.kept), earlier.at(rawName(ch, 2)));
    for (int cycle : {1, 2}) {
      ASSERT_TRUE(files.count(rawName(ch, cycle)) && alone.count(rawName(ch, cycle)));
      EXPECT_EQ(files.at(rawName(ch, cycle)), alone.at(rawName(ch, cycle)));
    }
  }
  // Cycles 1 and 2, their kept files and the CLK file of each channel.
  EXPECT_EQ(files.size(), 5 * model().channels.size());
}

INSTANTIATE_TEST_SUITE_P(Restarts, TestBegunAnewRestarted,
                         ::testing::Values(Case{"QVMB12", false, Kill::None, "127.0.147.7"},
                                           Case{"QVMA8", true, Kill::None, "127.0.147.8"},
                                           Case{"QVMB12KilledSettingsSavedBeforeCycle2", false, Kill::None,
                                                "127.0.149.4", Settings::BeforeCycle2},
                                           Case{"QVMA8KilledSettingsOfAnOlderBuild", true, Kill::None, "127.0.149.5",
                                                Settings::OlderBuild}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Kills, TestBegunAnew,
    ::testing::Values(Case{"QVMB12", false, Kill::None, "127.0.147.1"}, Case{"QVMA8", true, Kill::None, "127.0.147.2"},
                      Case{"QVMB12KilledWithTheRecordOnly", false, Kill::Record, "127.0.147.3"},
                      Case{"QVMA8KilledWithTheRecordOnlyTheEarlierTailLost", true, Kill::RecordTailLost, "127.0.147.9"},
                      Case{"QVMA8KilledWithOneChannelDone", true, Kill::OneChannel, "127.0.147.4"},
                      Case{"QVMB12KilledWithTheFileKeptAndTheNewOneNotMade", false, Kill::KeptNotMade, "127.0.147.5"},
                      Case{"QVMB12KilledTwice", false, Kill::Twice, "127.0.147.6"},
                      Case{"QVMB12PowerCutTheFilesEmpty", false, Kill::CutEmpty, "127.0.149.1"},
                      Case{"QVMA8PowerCutTheFilesNulFilled", true, Kill::CutNul, "127.0.149.2"},
                      Case{"QVMB12PowerCutOnceKeptTheNewFilesEmpty", false, Kill::KeptThenCut, "127.0.149.3"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
