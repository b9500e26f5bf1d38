/*
 * Plays a status-sending instrument on a serial line and gathers what the port writes back. Bytes
 * are read only inside waitFrames() or the stream's loop; frames() and strayBytes() read nothing
 * and cut the whole collected buffer afresh at each call. The mutex guards that buffer, which the
 * test's thread and the stream's thread share.
 */
#include "fakes/fake_serial_instrument.h"

#include <algorithm>
#include <chrono>

namespace fakes {

namespace {

using Clock = std::chrono::steady_clock;

// 312 bytes of 10 bit times at 460800 baud.
constexpr auto kFramePeriod = std::chrono::microseconds(312 * 10 * 1000000LL / 460800);

}  // namespace

QByteArray serialStatusWithRecord(uint32_t packet, uint8_t state) {
  InstrStatus s;
  s.packet = packet;
  s.state = state;
  s.memPnts = 5;  // records left: no end of run
  // The block number keeps only the low 16 bits: packet 65537 gives block 1, while the record's
  // cycle stays 65537.
  s.block = static_cast<uint16_t>(packet);
  Rec16 r;
  r.cycle = packet;
  r.step = 3;
  r.uMant = 100;
  r.iMant = 10;
  s.recs.push_back(r);
  return s.serialForm();
}

FakeSerialInstrument::~FakeSerialInstrument() {
  // Destroying a joinable std::thread would end the process. The join can last as long as the
  // stream has left to run.
  if (stream_.joinable()) stream_.join();
}

void FakeSerialInstrument::takeIn(int timeoutMs) {
  const QByteArray got = peer_.readSome(timeoutMs);
  if (got.isEmpty()) return;
  std::lock_guard lock(mutex_);
  received_ += got;
}

bool FakeSerialInstrument::waitFrames(int n, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (static_cast<int>(frames().size()) >= n) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    // Slices of at most 20 ms, so frames that the stream's thread took in are noticed as well.
    takeIn(static_cast<int>(std::min<long long>(left, 20)));
  }
}

std::vector<QByteArray> FakeSerialInstrument::frames() {
  std::lock_guard lock(mutex_);
  return cutSentFrames(received_);
}

int FakeSerialInstrument::strayBytes() {
  std::lock_guard lock(mutex_);
  int stray = 0;
  cutSentFrames(received_, &stray);
  return stray;
}

void FakeSerialInstrument::startStream(uint32_t firstPacket, int durationMs) {
  // An earlier stream must be joined first, as assigning over a running thread ends the process.
  // sent_ is not reset, so counts add up over streams.
  stream_ = std::thread([this, firstPacket, durationMs] {
    const auto end = Clock::now() + std::chrono::milliseconds(durationMs);
    auto next = Clock::now();
    for (uint32_t packet = firstPacket; Clock::now() < end; ++packet) {
      if (!peer_.write(serialStatusWithRecord(packet))) return;
      sent_.fetch_add(1);
      // Counted from the previous due time, not from now, so one late frame does not slow the
      // average rate. The period comes to 6770 microseconds.
      next += kFramePeriod;
      // The PC's frames are taken in while the line is busy with this one.
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        if (left <= 0) break;
        takeIn(static_cast<int>(left));
      }
      // The loop above ends with less than a whole millisecond left; this waits out the rest.
      std::this_thread::sleep_until(next);
    }
  });
}

int FakeSerialInstrument::joinStream() {
  if (stream_.joinable()) stream_.join();
  return sent_.load();
}

}  // namespace fakes
