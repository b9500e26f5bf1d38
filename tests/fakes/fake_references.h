#pragma once
// The reference instruments on the far end of pseudo-terminals: a DM3068
// multimeter that answers its measure queries with a settable reading, and an
// M8812 supply that records every command. Each runs a thread of its own that
// takes in the port's commands (text lines ended by CR LF) as they come, so
// the program's ticks can be called directly from the test. Every setter and
// reader is safe from any thread: a bench can make the multimeter follow the
// supply (setSource) while the test steps the ticks.
#include <QByteArray>
#include <QList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/pty_peer.h"

namespace fakes {

// A serial line that speaks SCPI text: its thread cuts what the port sends
// into command lines and hands each to onCommand.
class ScpiLine {
 public:
  explicit ScpiLine(std::function<void(const QByteArray&)> onCommand);
  ~ScpiLine();
  ScpiLine(const ScpiLine&) = delete;
  ScpiLine& operator=(const ScpiLine&) = delete;

  bool isOpen() const { return peer_.isOpen(); }
  const std::string& path() const { return peer_.slavePath(); }
  bool slaveSettings(termios& tio) const { return peer_.slaveSettings(tio); }

  // Sends bytes to the port (false once hung up).
  bool send(const QByteArray& bytes);
  // Every byte the port sent so far, in order.
  QByteArray received() const;
  // The command lines acted on so far (a query answered), without CR LF,
  // and when the last byte of each was read.
  QList<QByteArray> commands() const;
  std::vector<std::chrono::steady_clock::time_point> commandTimes() const;
  // Waits until n command lines have been acted on; false after timeoutMs.
  bool waitCommands(int n, int timeoutMs = 10000) const;
  // The device goes away: the thread ends and the port sees a hang-up.
  void hangUp();
  // The device stops taking bytes (held) or takes them again: while held,
  // what the port sends stays in the line until the line is full, and then
  // the port's writes wait.
  void holdLine(bool held) { held_ = held; }

 private:
  void run();

  PtyPeer peer_;
  std::function<void(const QByteArray&)> onCommand_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  QByteArray received_;
  QByteArray partial_;
  QList<QByteArray> commands_;
  std::vector<std::chrono::steady_clock::time_point> times_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> held_{false};
  std::mutex writeMutex_;  // writes never interleave, and none runs while hangUp() closes
  std::thread thread_;
};

// The reply of a DM3068 to a measure query: the value in exponent form with
// eight decimals and a line-feed terminator ("1.23456789E+00\n", 15 bytes;
// 16 with a leading '-').
QByteArray dm3068Reply(double value);

class FakeDm3068 {
 public:
  FakeDm3068();
  bool isOpen() const { return line_.isOpen(); }
  const std::string& path() const { return line_.path(); }
  bool slaveSettings(termios& tio) const { return line_.slaveSettings(tio); }

  // The reading every query gets (a fixed value), or a source asked at each
  // query (current: the query was the current one); the source runs on the
  // fake's thread.
  void setReading(double value);
  void setSource(std::function<double(bool current)> source);
  // No reading in reply to queries while silent (the instrument stopped
  // answering); queued replies still go out.
  void setSilent(bool silent);
  // The next query gets these bytes instead of the reading; with splitAt > 0
  // the first splitAt bytes go at once and the rest gapMs later.
  void queueReply(const QByteArray& bytes, int splitAt = 0, int gapMs = 0);
  // Bytes nobody asked for.
  bool send(const QByteArray& bytes) { return line_.send(bytes); }
  void hangUp() { line_.hangUp(); }

  QList<QByteArray> commands() const { return line_.commands(); }
  std::vector<std::chrono::steady_clock::time_point> commandTimes() const { return line_.commandTimes(); }
  QByteArray received() const { return line_.received(); }
  bool waitCommands(int n, int timeoutMs = 10000) const { return line_.waitCommands(n, timeoutMs); }
  // Replies sent so far (scripted ones included).
  int replies() const { return replies_.load(); }

 private:
  void onCommand(const QByteArray& line);

  mutable std::mutex mutex_;
  std::function<double(bool)> source_;
  bool silent_ = false;
  struct Scripted {
    QByteArray bytes;
    int splitAt;
    int gapMs;
  };
  std::deque<Scripted> scripted_;
  std::atomic<int> replies_{0};
  ScpiLine line_;  // last: its thread ends before the state above goes
};

class FakeM8812 {
 public:
  FakeM8812();
  bool isOpen() const { return line_.isOpen(); }
  const std::string& path() const { return line_.path(); }
  bool slaveSettings(termios& tio) const { return line_.slaveSettings(tio); }
  void hangUp() { line_.hangUp(); }
  void holdLine(bool held) { line_.holdLine(held); }

  QList<QByteArray> commands() const { return line_.commands(); }
  QByteArray received() const { return line_.received(); }
  bool waitCommands(int n, int timeoutMs = 10000) const { return line_.waitCommands(n, timeoutMs); }
  // The supply as the commands left it: the set voltage and the output.
  double voltage() const;
  bool outputOn() const;
  // The voltage at the output terminals: the set voltage while on, else 0.
  double output() const;

 private:
  void onCommand(const QByteArray& line);

  mutable std::mutex mutex_;
  double voltage_ = 0.0;
  bool on_ = false;
  ScpiLine line_;
};

}  // namespace fakes
