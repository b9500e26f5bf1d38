#pragma once
// A fake calibrator switch: a loopback TCP server that sends 24-byte status
// frames 0x80, built by its own small encoder from the frame table, and
// records the PC's 8-byte command frames 0x81. It can act on each valid
// command as the switch's relays would (followCommands), so the status it
// sends next shows what the PC asked for, and it can send on a timer of its
// own like a real switch.
//
// The server and its timer belong to the thread that made the fake (the
// test's thread, whose event loop runs them); the status is guarded by a
// mutex and may be set or read from any thread.
#include <QByteArray>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <mutex>
#include <vector>

#include "fakes/loopback_server.h"

namespace fakes {

// The fields of a status frame.
struct SwitchStatus {
  uint32_t relays = 0;  // bit n: power relay of channel n + 1; bit 16 + n: its temperature relay
  uint8_t md = 0;       // bits: 0 PS5V, 1 VD, 2 ISns, 3 PTSns, 4 PPS
  uint8_t shunt = 0;    // 0..8: "0.05A" .. "25A"
  uint64_t clock = 0;
  uint8_t temperature = 75;  // degrees Celsius + 50
  uint32_t minutes = 0;      // operating time
  QByteArray frame() const;  // 24 bytes with the check bytes
};

// The check bytes of the switch's frames: each is 1 plus the sum (mod 256)
// of every byte before it. Written over bytes body.. of the frame.
void putSwitchCheck(QByteArray& frame, int body);
bool switchCheckOk(const QByteArray& frame, int body);
// A command frame as the PC should send it.
QByteArray switchCommand(uint8_t relay, uint8_t meter, uint8_t source, uint8_t shunt);

class FakeSwitch {
 public:
  explicit FakeSwitch(const QString& address);
  bool isListening() const { return server_.isListening(); }
  bool hasClient() const { return server_.hasClient(); }
  int connectionCount() const { return server_.connectionCount(); }
  void dropClient() { server_.dropClient(); }
  void stop() { server_.stop(); }

  void setStatus(const SwitchStatus& status);
  SwitchStatus status() const;
  // Each valid command frame received sets the relays, the source and
  // voltmeter bits and the shunt as a switch would.
  void setFollowCommands(bool on);

  // Sends one status frame from the current status.
  bool sendStatus();
  bool send(const QByteArray& bytes) { return server_.send(bytes); }
  // Sends a status frame every periodMs while a client is connected.
  void startSending(int periodMs);
  void stopSending() { timer_.stop(); }

  // The command frames received, cut at each 0x81 by their length; anything
  // else ends the cutting and counts in strayBytes().
  std::vector<QByteArray> answers() const;
  int answerCount() const { return static_cast<int>(answers().size()); }
  int strayBytes() const;
  void clearAnswers() { server_.clearReceived(); }

 private:
  void onReceive(const QByteArray& chunk);

  LoopbackServer server_;
  QTimer timer_;
  mutable std::mutex mutex_;
  SwitchStatus status_;
  bool follow_ = false;
  QByteArray pending_;  // received bytes not yet taken as a command
};

}  // namespace fakes
