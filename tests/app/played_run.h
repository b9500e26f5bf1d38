#pragma once
// A run of the real window against a fake analyzer that keeps each record
// block until the PC acknowledges it, as a device's memory does: the model
// chosen, the link opened by itself (its box checked), channels started with
// a task that keeps a CLK file, and record blocks played one by one. The
// restart and crash tests play the same records once straight through and
// once with the program ended in the middle, and compare the result files.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "comm/link_state.h"
#include "core/device_models.h"
#include "core/file_limits.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "fakes/fake_analyzer.h"
#include "lang/msg_table.h"
#include "platform/text_file.h"
#include "run/result_state.h"
#include "startup_fixture.h"
#include "support/temp_dir.h"
#include "support/storage_off_thread.h"
#include "support/thread_times.h"

namespace playedrun {

using fakes::waitUntil;

constexpr uint8_t kIdle = 1, kRunning = 4;

// How long the fixture lets the program's storage work take (a Start's files
// made and its journal record synced, a restart's take-up, a block's journal
// record): a sync may take seconds on a loaded machine. A bound to tell a
// stalled program from a slow disk, not a measure of speed.
constexpr int kStorageWaitMs = 60000;

// Record k of a channel's run: cycles of two steps of `perStep` records,
// values that differ from record to record.
struct Played {
  int k;
  int perStep;
  uint32_t cycle() const { return 1 + static_cast<uint32_t>(k / (2 * perStep)); }
  uint8_t step() const { return (k % (2 * perStep)) < perStep ? 3 : 4; }
  int inStep() const { return k % perStep + 1; }
};

struct Model {
  int modelItem;
  uint8_t model;
  std::vector<int> channels;
  const char* address;
};

class PlayedRun : public StartupTest {
 protected:
  StorageOffThread offThread;  // the journal and the result files written as the program does
  virtual const Model& model() const = 0;
  // Records per step of the run played.
  virtual int perStep() const { return 6; }

  bool formA() const { return model().model == kQVMA8; }

  // The window as the user leaves it before a run: the model, the analyzer
  // linked by itself.
  void startWindow() {
    // The device reports its state while the test waits for the program,
    // as a device does: a link silent for 2.5 s counts as lost.
    analyzer->keepLinkUp([this] { return status(); });
    start();
    MF->Settings.ComboBoxDTp->setItemIndex(model().modelItem);
    ApplyDvcTp(0);
    SetLngTxts();
    MF->Settings.Edit_QVM_IP->setText(QString::fromLatin1(model().address));
    MF->Settings.CheckBoxQVMAutoConnect->setCheckedState(true);
    awaitLink();
  }
  // The link the program opened connects, and its first status frame is
  // answered (a test of another link kind plays its own device here).
  virtual void awaitLink() {
    ASSERT_TRUE(waitUntil([&] { return analyzer->connectionCount() > connections && analyzer->hasClient(); }, kStorageWaitMs));
    connections = analyzer->connectionCount();
    exchange(status());
    ASSERT_EQ(AnlzLnk, 1);
  }
  // The channels started so far run.
  QByteArray status() {
    if (formA()) {
      fakes::StatusA s;
      s.model = kQVMA8;
      s.clock = ++clock;
      s.chState.fill(kIdle);
      for (int ch : running) s.chState[static_cast<size_t>(ch)] = kRunning;
      return s.encode();
    }
    fakes::StatusB s;
    s.model = kQVMB12;
    s.clock = ++clock;
    s.chState.fill(kIdle);
    for (int ch : running) s.chState[static_cast<size_t>(ch)] = kRunning;
    return s.encode();
  }
  // Sends one frame and waits for its answer.
  void exchange(const QByteArray& frame) {
    const int before = analyzer->answerCount();
    ASSERT_TRUE(analyzer->send(frame));
    ASSERT_TRUE(waitUntil([&] { return analyzer->answerCount() >= before + 1; }));
  }

  // The folder the result files are chosen in: the working folder, unless
  // a test puts them elsewhere.
  virtual QString resultFolder() const { return QDir::currentPath(); }
  // The folder of one channel's result files.
  virtual QString resultFolderOf(int) const { return resultFolder(); }
  void chooseResultFile(int ch) {
    MF->Tasks.RadioBCh[static_cast<size_t>(ch)]->setCheckedState(true);
    ASSERT_EQ(ChSlct, ch);
    dialogs.fileAnswers.push_back(QDir(resultFolderOf(ch)).filePath(QStringLiteral("cell%1.txt").arg(ch + 1)));
    MF->Tasks.B_ChRstsFile->click();
  }
  // A test on channel ch, with a task that keeps a CLK file.
  void startChannel(int ch) {
    TasksPage& t = MF->Tasks;
    t.RadioBCh[static_cast<size_t>(ch)]->setCheckedState(true);
    typeTask();
    chooseResultFile(ch);
    // "Start" is enabled once the program has taken the channel's task
    // (the start before it gone out, its link's first status answered):
    // waited for, as a person waits for the button.
    ASSERT_TRUE(waitUntil([&t] {
      VldtChTsk();
      return t.BStart->enabled();
    }, kStorageWaitMs)) << ch;
    dialogs.answers.push_back(plat::MsgResult::Yes);
    t.BStart->click();
    // The request goes out once the journal holds the start (a status frame
    // that keeps the link up meanwhile may carry it already).
    ASSERT_TRUE(waitUntil([ch] { return PrgSndCnt[static_cast<size_t>(ch)] > 0; }, kStorageWaitMs));
    deviceRuns(ch);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(PrgSndCnt[static_cast<size_t>(ch)], 0);
  }
  // The device takes the start request and runs the channel: the request
  // ends.
  virtual void deviceRuns(int ch) {
    running.push_back(ch);
    exchange(status());
  }

  // Record k of channel ch in form A and in form B: the run played.
  virtual fakes::RecA recordA(int ch, int k) const {
    const Played p{k, perStep()};
    fakes::RecA r;
    r.ch = static_cast<uint8_t>(ch);
    r.cycle = p.cycle();
    r.step = p.step();
    r.mode = 1;
    r.timeMant = static_cast<uint16_t>(153 * p.inStep());
    r.esr = static_cast<uint16_t>(100 + k);
    r.u = static_cast<int16_t>(3000 + 10 * k + ch);
    r.iCount = static_cast<int16_t>(p.step() == 3 ? 2000 + k : -2000 - k);
    r.iMult = 1;
    r.iRange = 2;
    return r;
  }
  virtual fakes::RecB recordB(int ch, int k) const {
    const Played p{k, perStep()};
    fakes::RecB r;
    r.ch = static_cast<uint8_t>(ch);
    r.cycle = p.cycle();
    r.step = p.step();
    r.mode = 1;
    r.time = 100u * static_cast<uint32_t>(p.inStep());
    r.u = 3600000 + 1000 * k + ch;
    r.i = p.step() == 3 ? 1000000 + 1000 * k : -1000000 - 1000 * k;
    r.t = static_cast<int16_t>(2500 + k);
    r.esr = static_cast<uint16_t>(100 + k);
    return r;
  }
  // The task each channel is started with.
  virtual void typeTask() { typeChargeTask(); }

  // The channels whose records the device's blocks hold: those the run
  // records, unless a test's device runs more.
  virtual std::vector<int> blockChannels() const { return model().channels; }
  // Block `number` with record k of every channel, in the model's form.
  QByteArray block(uint16_t number, uint8_t copy, int k) const {
    if (formA()) {
      std::vector<fakes::RecA> recs;
      for (int ch : blockChannels()) recs.push_back(recordA(ch, k));
      return fakes::recordBlockA(copy, number, recs);
    }
    std::vector<fakes::RecB> recs;
    for (int ch : blockChannels()) recs.push_back(recordB(ch, k));
    return fakes::recordBlockB(kQVMB12, copy, number, recs);
  }
  // The device sends block k until it is acknowledged (the PC takes a block
  // at its second copy; one that comes while a channel's file is still being
  // read back at start is left to the device, which sends it again).
  virtual void play(int k) {
    sendUntilAcknowledged(static_cast<uint16_t>(k + 1), [this, k](uint16_t number, uint8_t copy) { return block(number, copy, k); });
  }
  // The device sends block `number` (`frame` of its number and copy) again
  // and again until it is acknowledged, for as long as storage work may
  // take on a loaded machine (a journal's sync, a take-up that leaves the
  // blocks to the device meanwhile), however many copies that is.
  void sendUntilAcknowledged(uint16_t number, const std::function<QByteArray(uint16_t number, uint8_t copy)>& frame) {
    QElapsedTimer sending;
    sending.start();
    for (int copy = 1; AnlzKpPktNm != number && sending.elapsed() < kStorageWaitMs; ++copy) {
      if (copy > 2) QTest::qWait(5);  // the device's own pace between copies
      exchange(frame(number, static_cast<uint8_t>(1 + (copy - 1) % 255)));
      if (::testing::Test::HasFatalFailure()) return;
    }
    ASSERT_EQ(AnlzKpPktNm, number) << "block " << number << " never acknowledged";
  }
  // The PC takes block k: its two copies, whatever it answers.
  virtual void deliver(int k) {
    const auto number = static_cast<uint16_t>(k + 1);
    for (uint8_t copy = 1; copy <= 2 && !::testing::Test::HasFatalFailure(); ++copy) exchange(block(number, copy, k));
  }

  // A fresh analyzer and the window linked to it, the channels started.
  virtual void beginRun() {
    analyzer = std::make_unique<fakes::FakeAnalyzer>(QString::fromLatin1(model().address));
    ASSERT_TRUE(analyzer->isListening());
    connections = 0;
    running.clear();
    startWindow();
    if (::testing::Test::HasFatalFailure()) return;
    for (int ch : model().channels) {
      startChannel(ch);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  // The window closed as the user closes it, and the analyzer gone.
  virtual void endRun() {
    if (form) form->close();
    form.reset();
    analyzer.reset();
  }

  // The result files of every channel, by name, as lines; the CLK header's
  // line with the start time is left out (two runs start at other times).
  std::map<QString, QStringList> resultFiles() const {
    std::map<QString, QStringList> files;
    const QDir folder(resultFolder());
    for (const QString& name : folder.entryList({QStringLiteral("cell*")}, QDir::Files)) {
      QStringList lines;
      EXPECT_TRUE(plat::loadLines(folder.filePath(name), lines, kRawFileMaxBytes)) << name.toStdString();
      lines.removeIf([](const QString& line) { return line.startsWith(MsgTxt[312]); });
      files[name] = lines;
    }
    return files;
  }

  // A person's click, from the event loop as the window takes it: true
  // once its handler has returned.
  static std::shared_ptr<bool> clickLater(plat::Button* button) {
    auto clicked = std::make_shared<bool>(false);
    QTimer::singleShot(0, [button, clicked] {
      button->onClick();
      *clicked = true;
    });
    return clicked;
  }
  // The frame the device sends next while a test watches the window served
  // (servedUntil): a status frame, unless a test plays more; and what the
  // test takes from its answer.
  virtual QByteArray servedFrame() { return status(); }
  virtual void servedFrameAnswered() {}
  // Until `done` holds: the device's frames, each answered, and the
  // window's thread never held (working, or sleeping outside its event
  // loop) for the served bound between two ticks of a 10 ms timer of its
  // own; the time it waited for a processor on a loaded machine is not
  // held. False when `done` did not come within `boundMs`.
  bool servedUntil(const std::function<bool()>& done, int boundMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    const WindowBeat beat;
    const auto heldAtMost = qScopeGuard([&] {
      longestWindowWait = std::max(longestWindowWait, beat.longestHeldMs());
      EXPECT_LT(beat.longestHeldMs(), fakes::kServedMs) << "the window's thread held, " << clock.elapsed() << " ms in";
    });
    while (!done()) {
      if (clock.elapsed() > boundMs || ::testing::Test::HasFailure()) return false;
      const int before = analyzer->answerCount();
      EXPECT_TRUE(analyzer->send(servedFrame()));
      QElapsedTimer answer;
      answer.start();
      const bool served = fakes::waitUntil([&] { return analyzer->answerCount() > before; }, fakes::kStalledMs);
      longestAnswer = std::max(longestAnswer, answer.elapsed());
      EXPECT_TRUE(served) << "a frame never answered, " << clock.elapsed() << " ms in";
      if (!served) return false;
      servedFrameAnswered();
      QTest::qWait(50);
    }
    return true;
  }

  std::unique_ptr<fakes::FakeAnalyzer> analyzer;
  // The longest wait for an answer, and the longest the window's thread was
  // held, servedUntil saw, in ms (a test's figures).
  qint64 longestAnswer = 0, longestWindowWait = 0;
  int connections = 0;
  uint64_t clock = 100;
  std::vector<int> running;  // channels the device runs
};

}  // namespace playedrun
