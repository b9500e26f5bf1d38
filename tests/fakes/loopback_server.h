#pragma once
// A fake device peer on a loopback address: a TCP server that takes one
// client at a time, records every byte it receives and can send bytes to the
// client or drop it. Each test listens on its own 127.0.0.x address so tests
// can run in parallel.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace fakes {

// Runs the Qt event loop until pred holds or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);

// How long a test lets the program hold a thread, working or sleeping
// outside its event loop, before it counts the program as stalled, not
// served (the time a loaded machine leaves the thread without the processor
// is not held: support/thread_times.h), well inside the 2.5 s after which a
// link counts its device as silent; also the pace at which a fake device
// keeps its link up. How fast the program answers is the benchmarks' to
// report, not a test's to bound.
constexpr int kServedMs = 1000;

// How long a test lets the window's thread, or an answer or a return the
// program owes, wait before it counts a wait on what the test holds (storage
// held until the test lets it go, tens of seconds at the least; a box that
// stays open): a machine loaded with four busy processes per core leaves a
// thread without the processor for a second or two, and work that takes
// 200 ms on an idle machine takes seconds there. A test whose hold ends
// sooner cannot tell the two apart with this bound.
constexpr int kStalledMs = 10000;

class LoopbackServer : public QObject {
 public:
  explicit LoopbackServer(const QString& address, quint16 port = 5003);
  ~LoopbackServer() override;

  bool isListening() const;
  QString errorString() const;

  bool hasClient() const;
  // Connections accepted so far.
  int connectionCount() const { return connections_; }

  // Everything received since the start or the last clearReceived().
  const QByteArray& received() const { return received_; }
  void clearReceived() { received_.clear(); }
  // Takes `count` bytes from `at` out of what was received.
  void dropReceived(qsizetype at, qsizetype count) { received_.remove(at, count); }

  // Sends bytes to the connected client; false when there is none.
  bool send(const QByteArray& bytes);
  // Closes the client's connection at once (the client sees a lost link).
  void dropClient();
  // Stops listening and drops the client.
  void stop();

  // Called with each chunk as it arrives, after it is recorded, so a fake
  // device can answer.
  std::function<void(const QByteArray&)> onReceive;

 private:
  void acceptPending();

  QTcpServer* server_;
  QTcpSocket* client_ = nullptr;
  QByteArray received_;
  int connections_ = 0;
};

}  // namespace fakes
