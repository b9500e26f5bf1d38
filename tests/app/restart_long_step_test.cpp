// A restart in the middle of a month of records, as a lab PC does it, on the
// real window with a fake analyzer (QVMB12): each recording channel's RAW
// file holds cycle 1 of one long discharge step, written here with plain
// writes as the five-value writer writes its lines, and the settings name
// the files as an older build left them (no run identity, no block journal).
//  - The end of a step of twelve channels of 300,000 lines each, after every
//    way a restart takes up the run: from the files alone (an older build's
//    folder; the journal deleted, or written over by bytes of no record,
//    while the settings name the runs), from the block journal the program
//    wrote (also one it made anew after its own was deleted under it), and
//    from the journal once a repair of a file that waited for room is
//    written: every frame is answered, and the window's timers run, within
//    the served bound while every channel's step line is made (made by
//    going through the step's lines on the window's thread, the twelve take
//    the program seconds).
//  - A restart from the files alone of twelve channels, each a cycle of
//    half a million lines to go through (32 MB: the twelve take the program
//    before some 2.5 s on an idle machine, so the hold shows beyond the
//    bound; 79 MB would need a gigabyte of files for the same fault), with
//    the minute's settings save while they are gone through: the frames
//    answered and the timers served throughout (the save held the window
//    until every writer was done), the device's block acknowledged once
//    they are.
//  - A restart from the files alone (no journal, the settings naming each
//    run and its last record) with files on a share that reads them slowly:
//    the frames answered and the timers served from the link on, the first
//    block acknowledged while the files are still being read back, and the
//    step's or the cycle's end made once they are in.
// The device keeps its link up with status frames while the test waits (a
// link silent for 2.5 s is dropped and made again by the program, and a
// frame sent meanwhile would find none).
// The analyzers listen on 127.0.71.1 to 127.0.71.9, port 5003.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <vector>

#include "../../bench/month_files.h"
#include "app/form_handlers.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "editor/program_state.h"
#include "fakes/fake_analyzer.h"
#include "lang/msg_table.h"
#include "platform/cp1251.h"
#include "run/journal/block_journal.h"
#include "run/result_state.h"
#include "run/results/raw_lines.h"
#include "run/results/result_output.h"
#include "run/writer_state.h"
#include "settings/settings.h"
#include "startup_fixture.h"
#include "support/fixture_files.h"
#include "support/held_filesystem.h"
#include "support/small_filesystem.h"
#include "support/storage_off_thread.h"
#include "support/thread_times.h"

namespace {

using fakes::waitUntil;

// The step's lines: a discharge (mode 13) at about 1.5 A from 4.1 V down,
// a record a second, its values wandering as a device's do.
struct StepLine {
  double time, u, i, t, esr;
};
StepLine stepLine(int k) {
  const double wander = std::sin(k * 0.7) * 0.5;
  return {1.0 + k, 4.1 - k * 1e-6 + wander * 0.002, -1.5 + wander * 0.002, 25.0 + wander, 0.012 + wander * 0.0005};
}

// The bytes of a RAW file of cycle 1 with `lines` lines of step 4, each
// `wider` characters wider than the program writes it (as another program
// or an editor can leave them: no line the program takes for a record).
QByteArray rawFile(int lines, int wider = 0) {
  QByteArray bytes = "QVMB12 127.0.0.1 channel\r\nObject: cell\r\n" + plat::toCp1251(EnglishMsgTexts()[199]) + "\r\n";
  bytes.reserve(bytes.size() + 64LL * lines);
  double q = 0, e = 0;
  for (int k = 0; k < lines; ++k) {
    const StepLine l = stepLine(k);
    q += l.i / 3600.0;
    e += l.u * l.i / 3600.0;
    bytes += plat::toCp1251(RwLnHeadB(1, 3, 13, 0, l.time, l.u, l.i, l.t, l.esr) + RwLnTailB(q, e));
    bytes += QByteArray(wider, '0');
    bytes += "\r\n";
  }
  return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
  ASSERT_TRUE(f.flush());
}

class LongStep : public StartupTest {
 protected:
  StorageOffThread offThread;  // the journal, the result files and the take-up's work off the window's thread

  void TearDown() override {
    if (form) form->close();
    form.reset();
    analyzer.reset();
    StartupTest::TearDown();
  }

  // The channels' files, `lines` lines each (the first channel's in
  // `firstFolder` when given; every channel's in `share_` when set, written
  // through its backing folder); the settings an older build saved name
  // them (with `named_`, a run identity
  // each, as this build saves them), and, with `anchored`, the ring holds
  // the file's last record (their last save came after it), else nothing of
  // them.
  void writeRun(const char* address, std::vector<int> channels, int lines, bool anchored,
                const QString& firstFolder = {}, int wider = 0) {
    address_ = address;
    channels_ = std::move(channels);
    lines_ = lines;
    // Channel ch's RAW file of cycle 1, and a CLK file with its header.
    const QByteArray raw = rawFile(lines, wider);
    for (int ch : channels_) {
      const QString name = share_ ? filesOf(ch, share_->backing())
                                  : filesOf(ch, ch == channels_.front() ? firstFolder : QString());
      writeFile(name + QStringLiteral("00000001.txt"), raw);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(monthfiles::writeClkFile(name + QStringLiteral("CLK.txt"), 0));
    }
    analyzer = std::make_unique<fakes::FakeAnalyzer>(QString::fromLatin1(address));
    ASSERT_TRUE(analyzer->isListening());
    // The device reports its state while the test waits for the program (a
    // take-up of long files takes seconds on a loaded machine), as a device
    // does: a link silent for 2.5 s counts as lost.
    analyzer->keepLinkUp([this] { return status(); });
    stored_ = [this, anchored, firstFolder] {
      MF->Settings.ComboBoxDTp->setItemIndex(5);  // QVMB12
      MF->Settings.Edit_QVM_IP->setText(QString::fromLatin1(address_));
      monthfiles::recordIntoMonthFiles(share_ ? share_->path() : dir.path(), channels_);
      for (int ch : channels_)
        if (named_) RunId[ch] = 0x5EED0000u + static_cast<uint64_t>(ch);
      if (!firstFolder.isEmpty()) {
        const int ch = channels_.front();
        RwFlPth[ch] = filesOf(ch, firstFolder) + QStringLiteral("00000001.txt");
        CkFlPth[ch] = filesOf(ch, firstFolder) + QStringLiteral("CLK.txt");
      }
      if (!anchored) return;
      const StepLine l = stepLine(lines_ - 1);
      for (int ch : channels_) {
        KpBf[ch][0] = KpBfEntry{1, 3, 13, l.time, l.esr, l.u, l.i, l.t};
        KpBfWr[ch] = 1;
      }
    };
  }

  // The beginning of channel ch's file names, in `folder` (else the test's).
  QString filesOf(int ch, const QString& folder) const {
    return QDir(folder.isEmpty() ? dir.path() : folder).filePath(QStringLiteral("cell%1-").arg(ch + 1));
  }

  // A buffer is still being read back.
  static bool buffersBeingRead() {
    for (int ch = 0; ch < 12; ++ch)
      if (MF->Results.MemoRw[ch]->isLoading() || MF->Results.MemoCk[ch]->isLoading()) return true;
    return false;
  }

  // A status frame of the device, every channel running.
  QByteArray status() {
    fakes::StatusB s;
    s.model = kQVMB12;
    s.clock = ++clock_;
    s.chState.fill(13);
    return s.encode();
  }

  // The program starts in the folder (its stored values played in on the
  // first start, read from its settings file after), the analyzer links.
  void startProgram(bool first) {
    startWithTakeUpUnderWay(first ? stored_ : std::function<void()>());
    form->show();
    form->Settings.CheckBoxQVMAutoConnect->setCheckedState(true);
    ASSERT_TRUE(waitUntil([&] { return analyzer->connectionCount() > connections_ && analyzer->hasClient(); }, 30000));
    connections_ = analyzer->connectionCount();
  }
  // The take-up over: the buffers read back, every writer up to its files'
  // ends.
  static bool takenUp() {
    if (runFolderTakeUpUnderWay()) return false;
    for (int ch = 0; ch < 12; ++ch)
      if (writerResume[ch] != 0 || MF->Results.MemoRw[ch]->isLoading() || MF->Results.MemoCk[ch]->isLoading())
        return false;
    return true;
  }

  // Record n (from 1) of every channel's step `step`, as the device sends it.
  QByteArray block(uint16_t number, uint8_t copy, uint8_t step, int n) const {
    std::vector<fakes::RecB> recs;
    for (int ch : channels_) {
      fakes::RecB r;
      r.ch = static_cast<uint8_t>(ch);
      r.cycle = static_cast<uint32_t>(cycle_);
      r.step = step;
      r.mode = 13;
      r.time = 100u * static_cast<uint32_t>(n);
      r.u = 3000000;
      r.i = -1500000;
      r.t = 2500;
      r.esr = 12;
      recs.push_back(r);
    }
    return fakes::recordBlockB(kQVMB12, copy, number, recs);
  }

  // Frames of the device, a copy of block `number` every 100 ms with a
  // status frame between, until `done` holds once the block is
  // acknowledged: the longest a frame waited for its answer (-1 for an
  // answer never given within the bound), and the longest the window's
  // timers stood still meanwhile, by the clock and held by the program
  // (working, or sleeping outside the event loop; not the time a loaded
  // machine left the thread without the processor). `during` runs after
  // each answer.
  struct Served {
    qint64 answerMs = 0, beatMs = 0, heldMs = 0, takenMs = -1;
  };
  Served sendUntil(uint16_t number, uint8_t step, int n, const std::function<bool()>& done,
                   const std::function<void()>& during = {}) {
    Served s;
    QElapsedTimer clock;
    clock.start();
    const WindowBeat beat(20);
    auto measured = [&] {
      s.beatMs = beat.longestGapMs();
      s.heldMs = beat.longestHeldMs();
      return s;
    };
    for (uint8_t copy = 1; clock.elapsed() < 120000; ++copy) {
      for (const QByteArray& frame : {block(number, copy, step, n), status()}) {
        const int before = analyzer->answerCount();
        QElapsedTimer answer;
        answer.start();
        if (!analyzer->send(frame)) return measured();
        // The test's own wait is none of the window's.
        const bool answered = waitUntil([&] { return analyzer->answerCount() > before; }, 30000);
        s.answerMs = std::max(s.answerMs, answered ? answer.elapsed() : -1);
        if (!answered) return measured();
        if (s.takenMs < 0 && AnlzKpPktNm == number) s.takenMs = clock.elapsed();
        if (during) during();
      }
      if (s.takenMs >= 0 && done()) break;
      QTest::qWait(100);  // the device's own pace
    }
    return measured();
  }

  void expectServed(const Served& s, const char* what) {
    std::cout << "[ figures  ] " << what << ": longest answer " << s.answerMs << " ms, timers still " << s.beatMs
              << " ms (held " << s.heldMs << " ms), block taken after " << s.takenMs << " ms" << std::endl;
    RecordProperty("longest_answer_ms", static_cast<int>(s.answerMs));
    RecordProperty("longest_timer_gap_ms", static_cast<int>(s.beatMs));
    RecordProperty("longest_held_ms", static_cast<int>(s.heldMs));
    EXPECT_GE(s.takenMs, 0) << what << ": the block was never acknowledged";
    EXPECT_GE(s.answerMs, 0) << what << ": a frame was never answered";
    EXPECT_LT(s.answerMs, fakes::kStalledMs) << what << ": a frame waited " << s.answerMs << " ms";
    EXPECT_LT(s.heldMs, fakes::kServedMs) << what << ": the window's thread was held for " << s.heldMs << " ms";
  }

  // Every channel's CLK buffer and file end in its step's line (step 4 of
  // cycle 1, from the step's last record): the lines.
  QStringList stepLines() {
    QStringList lines;
    for (int ch : channels_) {
      const QString last = MF->Results.MemoCk[ch]->lastLine();
      EXPECT_TRUE(last.startsWith(QStringLiteral("      1  4DCC"))) << ch << ": " << last.toStdString();
      lines << last;
    }
    return lines;
  }

  std::unique_ptr<fakes::FakeAnalyzer> analyzer;
  HeldFilesystem* share_ = nullptr;  // the files' folder, when not the test's
  bool named_ = false;                // the settings name each channel's run identity
  const char* address_ = nullptr;
  std::vector<int> channels_;
  int lines_ = 0;
  int connections_ = 0;
  uint64_t clock_ = 1;
  int32_t cycle_ = 1;  // the cycle of the records the device sends
  std::function<void()> stored_;
};

// What happens to the run after the restart from the files an older build
// left, before the step's end.
enum class Then {
  Nothing,
  Restart,         // a restart from the block journal the program wrote
  JournalLost,     // a restart with the journal deleted: the files alone, the runs named by the settings
  JournalRefused,  // a restart with the journal written over by bytes of no record: the same
  JournalRenewed,  // the journal deleted while the program runs, made anew by it, then a restart from it
  RepairWaits,     // a restart whose repair of the first channel's file from the journal waits for room
};
struct Case {
  const char* name;
  Then then;
  const char* address;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LongStepEnd : public LongStep, public ::testing::WithParamInterface<Case> {
 protected:
  void TearDown() override {
    LongStep::TearDown();
    small.reset();  // once the program is gone from it
  }

  // The identities the take-up gave are saved and every record is durable.
  static bool kept() {
    for (int ch = 0; ch < 12; ++ch)
      if (!RwFlPth[ch].isEmpty() && (RunId[ch] == 0 || runIdUnsaved[ch] != 0)) return false;
    return !resultStorageBusy() && !settingsSaveUnderWay();
  }
  // Then the program ends without its close.
  void crashOnceKept() {
    ASSERT_TRUE(waitUntil(kept, 30000));
    form.reset();
  }

  std::unique_ptr<SmallFilesystem> small;  // the first channel's files, for RepairWaits
};

// Lines of each channel's step: twelve channels' scans of them take the
// program seconds when made on the window's thread at the step's end.
constexpr int kStepLines = 300000;
constexpr int kChannelsAll[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

TEST_P(LongStepEnd, IsMadeWhileTheDeviceIsServed) {
  const Then then = GetParam().then;
  QString firstFolder;
  if (then == Then::RepairWaits) {
    small = std::make_unique<SmallFilesystem>(32LL << 20);
    if (!small->available()) GTEST_SKIP() << small->whyNot().toStdString();
    firstFolder = small->path();
  }
  writeRun(GetParam().address, {std::begin(kChannelsAll), std::end(kChannelsAll)}, kStepLines, true, firstFolder);
  if (HasFatalFailure()) return;
  startProgram(true);
  if (HasFatalFailure()) return;
  // The step goes on after the restart.
  int n = kStepLines + 1;
  uint16_t number = 1;
  ASSERT_GE(sendUntil(number++, 3, n++, takenUp).takenMs, 0) << "the step's next record was never taken";
  const QString journal = QString::fromLatin1(kJournalName);
  const int first = channels_.front();
  switch (then) {
    case Then::Nothing:
      break;
    case Then::Restart:
    case Then::JournalLost:
      crashOnceKept();
      if (then == Then::JournalLost) {
        ASSERT_TRUE(QFile::remove(journal));
      }
      break;
    case Then::JournalRefused:
      crashOnceKept();
      ASSERT_TRUE(writeFixture(journal, QByteArray(64 * 1024, '\x5A'), FixtureWrite::Replace));
      break;
    case Then::JournalRenewed: {
      ASSERT_TRUE(waitUntil(kept, 30000));
      ASSERT_TRUE(QFile::remove(journal));
      // The next record is acknowledged once the journal made anew holds it.
      ASSERT_GE(sendUntil(number++, 3, n++, [] { return true; }).takenMs, 0) << "no record taken after the journal went";
      ASSERT_TRUE(waitUntil([&] { return QFile::exists(journal); }, 30000)) << "the journal was never made anew";
      crashOnceKept();
      break;
    }
    case Then::RepairWaits: {
      // The first channel's file lacks the lines of the records the journal
      // holds from where it ended, as a power cut leaves a file whose last
      // pages were not written back: lines past a page of its own, so the
      // repair needs room the full file system no longer has.
      ASSERT_TRUE(waitUntil(kept, 30000));
      const QString raw = filesOf(first, small->path()) + QStringLiteral("00000001.txt");
      const qint64 before = QFileInfo(raw).size();
      for (int k = 0; k < 200 && QFileInfo(raw).size() / 4096 == before / 4096 && !HasFailure(); ++k)
        EXPECT_GE(sendUntil(number++, 3, n++, [] { return true; }).takenMs, 0);
      crashOnceKept();
      ASSERT_NE(QFileInfo(raw).size() / 4096, before / 4096) << "the records never reached a page of their own";
      if (HasFatalFailure()) return;
      ASSERT_TRUE(QFile::resize(raw, before));
      ASSERT_TRUE(small->fill(0));
      break;
    }
  }
  if (HasFatalFailure()) return;
  if (then != Then::Nothing) {
    startProgram(false);
    if (HasFatalFailure()) return;
    if (then == Then::RepairWaits) {
      ASSERT_TRUE(waitUntil([&] { return resultLinesHeld(first); }, 60000)) << "the repair never waited";
      small->release();
      ASSERT_TRUE(waitUntil([&] { return !resultLinesHeld(first); }, 60000)) << "the repair was never written";
    }
    ASSERT_TRUE(waitUntil(takenUp, 60000));
    const bool fromJournal = then == Then::Restart || then == Then::JournalRenewed || then == Then::RepairWaits;
    EXPECT_EQ(journalRecoveredSeq() != 0, fromJournal) << "the restart went on from the journal or the files as it should not";
  }
  // The step ends: the next step's first record.
  const Served s = sendUntil(number, 4, 1, [] { return true; });
  expectServed(s, "the step's end");
  const QStringList lines = stepLines();
  ASSERT_EQ(lines.size(), 12);
  // The channels' steps are alike, and so are their step lines.
  for (const QString& line : lines) EXPECT_EQ(line.toStdString(), lines.front().toStdString());
}

INSTANTIATE_TEST_SUITE_P(Restarts, LongStepEnd,
                         ::testing::Values(Case{"FromTheFiles", Then::Nothing, "127.0.71.1"},
                                           Case{"FromTheJournal", Then::Restart, "127.0.71.2"},
                                           Case{"JournalLost", Then::JournalLost, "127.0.71.4"},
                                           Case{"JournalRefused", Then::JournalRefused, "127.0.71.5"},
                                           Case{"JournalRenewed", Then::JournalRenewed, "127.0.71.6"},
                                           Case{"RepairWaits", Then::RepairWaits, "127.0.71.7"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(LongStep, ATakeUpOfTwelveLongFilesKeepsTheDeviceServed) {
  constexpr int kLines = 500000;
  writeRun("127.0.71.3", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, kLines, false);
  if (HasFatalFailure()) return;
  QElapsedTimer clock;
  clock.start();
  startProgram(true);
  if (HasFatalFailure()) return;
  // The minute's settings save, once every buffer is in and the writers go
  // through their lines.
  bool saveAsked = false;
  const Served s = sendUntil(1, 3, kLines + 1, takenUp, [&] {
    if (saveAsked || std::none_of(writerResume.begin(), writerResume.end(), [](uint8_t r) { return r == 2; })) return;
    for (int ch = 0; ch < 12; ++ch)
      if (MF->Results.MemoRw[ch]->isLoading() || MF->Results.MemoCk[ch]->isLoading()) return;
    saveAsked = true;
    QTimer::singleShot(0, form.get(), [] { formTimers::TimerSvTimer(); });
  });
  EXPECT_TRUE(saveAsked) << "no writer went through its lines: the test shows nothing";
  expectServed(s, "the take-up");
  std::cout << "[ figures  ] block acknowledged " << s.takenMs << " ms after the link, " << clock.elapsed()
            << " ms after the start" << std::endl;
  // Every channel's next record is in its buffer, after the file's lines.
  for (int ch = 0; ch < 12; ++ch) {
    EXPECT_EQ(MF->Results.MemoRw[ch]->lineCount(), 3 + kLines + 1) << ch;
    EXPECT_TRUE(MF->Results.MemoRw[ch]->lastLine().startsWith(QStringLiteral("      1  4DCC"))) << ch;
  }
}

// A restart from the files alone of twelve channels whose RAW files hold
// lines one character wider than the program's records (another program or
// an editor left them: the program takes none of them for a record), 38 MB
// each: what each channel's next record is judged against (the file's
// column titles, the last line it takes for a record or title) is found
// where the file is read, once, never by going back through the buffer's
// lines on the window's thread for each record (the program before held
// the window some 3 s so on a busy machine). Every frame is answered and
// the timers run within the served bound from the link on, the block is
// acknowledged within seconds, and each record goes on after the file's
// lines as after its column titles.
TEST_F(LongStep, ARestartFromFilesWhoseLinesAreNoRecordsKeepsTheDeviceServed) {
  constexpr int kLines = 600000;
  writeRun("127.0.71.10", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, kLines, false, {}, 1);
  if (HasFatalFailure()) return;
  QElapsedTimer clock;
  clock.start();
  startProgram(true);
  if (HasFatalFailure()) return;
  const qint64 linked = clock.elapsed();
  const Served s = sendUntil(1, 3, kLines + 1, takenUp);
  expectServed(s, "the restart");
  std::cout << "[ figures  ] block acknowledged " << s.takenMs << " ms after the link, " << linked + s.takenMs
            << " ms after the start" << std::endl;
  EXPECT_LT(s.takenMs, 60000) << "the block was acknowledged only " << s.takenMs << " ms after the link";
  for (int ch = 0; ch < 12; ++ch) {
    SCOPED_TRACE(ch);
    const plat::Lines lines = MF->Results.MemoRw[ch]->lines();
    ASSERT_EQ(lines.size(), 3 + kLines + 1);
    EXPECT_EQ(lines[lines.size() - 2].size(), kRawLineWidth + 1) << "a line put between the file's and the record";
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral("      1  4DCC"))) << lines.back().toStdString();
    EXPECT_TRUE(RwFlPth[ch].endsWith(QStringLiteral("00000001.txt"))) << RwFlPth[ch].toStdString();
  }
}

// A restart from the files alone, as a lab PC's after a crash that took
// the block journal (none in the folder), the settings naming each run and
// its last record (the minute's save came after it), its files too big to be
// read back in a moment: a share that reads them slowly once the take-up
// has read their ends. The device's clock of the step begins anew. Every
// frame is answered and the timers run within the served bound from the
// link on; the first block is acknowledged while the files are still being
// read back; the step's end, whose step began long before the files' ends,
// waits for them (its blocks left to the device), and every channel's step
// line is made once they are in; so is its cycle's line when the next
// record begins a new cycle.
struct ReadBackEnd {
  const char* name;
  uint8_t step;    // the next record's step as the device counts it
  int32_t cycle;   // and its cycle
  const char* ck;  // the CLK buffer's last line begins so
  const char* address;
};
void PrintTo(const ReadBackEnd& c, std::ostream* os) { *os << c.name; }

class FromTheFilesAlone : public LongStep, public ::testing::WithParamInterface<ReadBackEnd> {};

TEST_P(FromTheFilesAlone, TheBlocksAreTakenWhileTheFilesAreReadBack) {
  const ReadBackEnd& c = GetParam();
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  constexpr int kLines = 100000;  // 6.5 MB, read back in a few slow reads
  constexpr int kReadDelayMs = 300;
  share_ = &share;
  named_ = true;
  writeRun(c.address, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, kLines, true);
  if (HasFatalFailure()) return;
  // The share slows down once the take-up has read the files' ends.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (runFolderTakeUpUnderWay()) return;
    share.setReadDelay(kReadDelayMs);
    watch.stop();
  });
  watch.start(1);
  startProgram(true);
  if (HasFatalFailure()) return;
  bool readingWhenTaken = false;
  const Served s = sendUntil(1, 3, 1, [] { return true; }, [&] {
    if (AnlzKpPktNm == 1 && !readingWhenTaken) readingWhenTaken = buffersBeingRead();
  });
  expectServed(s, "the restart");
  EXPECT_TRUE(readingWhenTaken) << "the block was left to the device until the files were read back";
  // The step ends while they are still being read.
  ASSERT_TRUE(buffersBeingRead()) << "the files were read back before the step's end: the test shows nothing";
  cycle_ = c.cycle;
  const Served end = sendUntil(2, c.step, 1, [] { return true; });
  expectServed(end, c.name);
  EXPECT_TRUE(waitUntil(takenUp, 60000));
  QStringList lines;
  for (int ch : channels_) lines << MF->Results.MemoCk[ch]->lastLine();
  for (const QString& line : lines) {
    EXPECT_TRUE(line.startsWith(QString::fromLatin1(c.ck))) << line.toStdString();
    EXPECT_EQ(line.toStdString(), lines.front().toStdString());
  }
  share.setReadDelay(0);
}

INSTANTIATE_TEST_SUITE_P(WhileReadBack, FromTheFilesAlone,
                         ::testing::Values(ReadBackEnd{"StepEnd", 4, 1, "      1  4DCC", "127.0.71.8"},
                                           ReadBackEnd{"CycleChange", 0, 2, "      1  GNRL", "127.0.71.9"}),
                         [](const ::testing::TestParamInfo<ReadBackEnd>& info) { return std::string(info.param.name); });

}  // namespace
