#pragma once
// A played analyzer to try the window against without a device: a QVMB12 at
// ADDRESS:5003 whose twelve channels are idle until the program starts one,
// and which then plays the program the start command carries, row by row as
// the analyzer runs it: the preparation rows (0 to 2) in cycle 0, the
// program rows (3 to 44) as cycles 1 to the preset (at least one), the
// completion rows (45 to 47) in the cycle after it. A running channel makes a
// record every played second, with the step's time since its start.
//
// What it plays of a step:
// - its time: every kind whose duration the slot carries (the plain steps,
//   the scans, Logger U, Pause and MPPT in bytes 6..8, the impulses in the
//   continuation slot's) ends when that time is over, with a record at that
//   very time;
// - the end voltage of Charge CC and CP (when the voltage has risen to it) and
//   of Discharge CC, CP and CR (when it has fallen to it).
// The other ends (-dU, the end current of the CV steps, Logger U's voltage,
// the table steps' players) are not played: a table step runs until "Stop".
// The current is the set current of the CC steps, the set power or load over
// the voltage of the CP and CR steps, 0.1 A in the CV steps (whose voltage is
// the set one), none at rest and in the other kinds; the voltage (from
// 3.6 V) moves 10 mV a second per ampere.
//
// The status frames report the parallel scheme of the last start (every
// channel on its own before one).
//
// After the last row the channel sends an end record (mode END, in the last
// step) and reports its test complete ("TST CMPLT") for 5 played seconds,
// then idle. A stop makes it idle at once. The records are kept as a
// device's memory keeps them: sent in blocks of up to 46 (each block twice
// at once, then now and again) until the program acknowledges the block,
// across the program's reconnections; the status frames count them as kept.
// One program at a time: a newer connection replaces the older. Nothing is
// kept when the player ends: started again, all its channels are idle.
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "fakes/fake_analyzer.h"
#include "fakes/loopback_server.h"

namespace fakes {

class PlayedAnalyzer {
 public:
  // `secondMs`: the real milliseconds of a played second (1000: real time;
  // a test plays faster).
  explicit PlayedAnalyzer(const QString& address, int secondMs = 1000);
  bool isListening() const { return server_.isListening(); }
  QString errorString() const { return server_.errorString(); }

  // Told each connection, start, step, cycle, end and stop, a line each.
  std::function<void(const QString&)> say;

  // The state code channel ch (0 to 11) reports.
  uint8_t channelState(int ch) const { return channels_[static_cast<size_t>(ch)].state; }
  // Records made and not yet acknowledged.
  size_t keptRecords() const { return memory_.size(); }
  // What the program made of the frames, for the benchmark that paces the
  // record path with this player: the blocks and records it acknowledged so
  // far, and how long each frame waited for its answer (ms, in the order
  // the frames went out), handed over and forgotten.
  uint64_t blocksAcknowledged() const { return blocksAcked_; }
  uint64_t recordsAcknowledged() const { return recordsAcked_; }
  std::vector<double> takeAnswerDelays() { return std::exchange(answerDelaysMs_, {}); }
  // When each block was acknowledged (ms on the player's clock, in order),
  // handed over and forgotten; and that clock now.
  std::vector<double> takeAcknowledgementTimes() { return std::exchange(ackTimesMs_, {}); }
  double clockMs() const { return static_cast<double>(played_.nsecsElapsed()) / 1e6; }
  // Frames the program left unanswered for 3 s, after which the analyzer
  // sends the next (they have no answer delay).
  uint64_t framesUnanswered() const { return framesUnanswered_; }

  static constexpr uint8_t kModel = 23;  // QVMB12
  static constexpr uint8_t kIdle = 1, kComplete = 2;

 private:
  struct Row {
    uint8_t code = 0;       // step kind, 0: no step
    uint16_t p1 = 0, p2 = 0;
    uint32_t duration = 0;  // 0.01 s; 0: none played
  };
  struct Channel {
    uint8_t state = kIdle;
    bool running = false;
    std::array<Row, 48> rows{};
    uint32_t preset = 0;  // cycles
    int row = 0;
    uint32_t cycle = 0;
    uint32_t time = 0;           // 0.01 s since the step began
    int32_t u = 3600000, i = 0;  // uV, uA
    int completeFor = 0;         // played seconds left in "TST CMPLT"
  };

  void tick();
  void newConnection();
  void readAnswers();
  void start(int ch, const QByteArray& command);
  void stop(int ch);
  void advance();
  void play(int ch);
  void begin(int ch);
  bool nextRow(Channel& c) const;
  void record(int ch, uint8_t mode);
  QByteArray status();
  void tell(const QString& line) const {
    if (say) say(line);
  }

  LoopbackServer server_;
  const int secondMs_;
  QTimer timer_;
  QElapsedTimer played_, sentAt_;
  int64_t seconds_ = 0;  // played seconds so far
  std::array<Channel, 12> channels_{};
  int connections_ = 0;
  qsizetype taken_ = 0;  // answer bytes read
  bool waiting_ = false;
  int ticks_ = 0;
  uint64_t clock_ = 1000;
  uint16_t scheme_ = 0xFFFF;  // every channel heads its group, until a start says otherwise
  std::deque<RecB> memory_;   // records not yet acknowledged, oldest first
  std::vector<RecB> pending_;  // the block out, from the front of memory_
  uint16_t block_ = 0;
  uint32_t copy_ = 0;  // its copies sent
  uint64_t blocksAcked_ = 0, recordsAcked_ = 0, framesUnanswered_ = 0;
  std::vector<double> answerDelaysMs_, ackTimesMs_;
};

}  // namespace fakes
