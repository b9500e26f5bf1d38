#pragma once
// A fake QVMM instrument on the far end of a pseudo-terminal: the port's
// resolver is pointed at path(); the fake sends serial status frames (312
// bytes) and firmware responses built by the encoder of fake_instrument.h,
// and collects the PC's command frames (512 bytes) and firmware blocks (270
// bytes).
#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_instrument.h"
#include "fakes/pty_peer.h"

namespace fakes {

class FakeSerialInstrument {
 public:
  FakeSerialInstrument() = default;
  ~FakeSerialInstrument();
  FakeSerialInstrument(const FakeSerialInstrument&) = delete;
  FakeSerialInstrument& operator=(const FakeSerialInstrument&) = delete;

  bool isOpen() const { return peer_.isOpen(); }
  const std::string& path() const { return peer_.slavePath(); }
  bool send(const QByteArray& bytes) { return peer_.write(bytes); }
  // The device goes away: the port sees a hang-up.
  void hangUp() { peer_.close(); }

  // Takes in what the port sent; true once n whole frames came (waits up to
  // timeoutMs).
  bool waitFrames(int n, int timeoutMs = 10000);
  std::vector<QByteArray> frames();
  int strayBytes();

  // Sends serial status frames back to back at the line's rate (460800
  // baud, 10 bit times per byte) for durationMs from a thread of its own,
  // packet numbers from firstPacket up, each with one record whose cycle
  // number is its packet number; meanwhile takes in what the port sends.
  void startStream(uint32_t firstPacket, int durationMs);
  // Waits for the stream to end; returns how many frames it sent.
  int joinStream();

 private:
  void takeIn(int timeoutMs);

  PtyPeer peer_;
  std::mutex mutex_;
  QByteArray received_;
  std::thread stream_;
  std::atomic<int> sent_{0};
};

// A serial status frame with one record whose cycle number is the packet
// number.
QByteArray serialStatusWithRecord(uint32_t packet, uint8_t state = 1);

}  // namespace fakes
