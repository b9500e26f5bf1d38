/*
 * Builds and checks the switch's frames and plays the switch on top of a loopback server. Chunks
 * go from the server to onReceive(), which cuts out valid commands and, when following is on,
 * turns each into the status that the next sendStatus() sends. answers() works apart from this: it
 * cuts the server's own record from the first byte, by start byte and length, without testing the
 * check bytes.
 */
#include "fakes/fake_switch.h"

namespace fakes {

namespace {

constexpr int kStatusBytes = 24;
constexpr int kStatusBody = 20;
constexpr int kCommandBytes = 8;
constexpr int kCommandBody = 5;

void putBe(QByteArray& f, int at, uint64_t v, int bytes) {
  // Most significant byte first: 0x01020304 in 4 bytes is stored as 01 02 03 04.
  for (int k = 0; k < bytes; ++k) f[at + k] = static_cast<char>(v >> (8 * (bytes - 1 - k)));
}

uint8_t byteAt(const QByteArray& f, int i) { return static_cast<uint8_t>(f[i]); }

}  // namespace

void putSwitchCheck(QByteArray& frame, int body) {
  uint8_t sum = 0;
  for (int k = 0; k < frame.size(); ++k) {
    // Each check byte enters the sum for the next one. Body 81 01 00 00 00 sums to 0x82, so the
    // check bytes are 83, 06 and 0C.
    if (k >= body) frame[k] = static_cast<char>(sum + 1);
    sum = static_cast<uint8_t>(sum + byteAt(frame, k));
  }
}

bool switchCheckOk(const QByteArray& frame, int body) {
  // Rewrites the check bytes on a copy and compares, so the caller's frame stays untouched. The
  // frame must be longer than body for anything to be tested.
  QByteArray copy = frame;
  putSwitchCheck(copy, body);
  return copy == frame;
}

QByteArray SwitchStatus::frame() const {
  QByteArray f(kStatusBytes, '\0');
  f[0] = static_cast<char>(0x80);
  putBe(f, 1, relays, 4);
  f[5] = static_cast<char>(md);
  f[6] = static_cast<char>(shunt);
  putBe(f, 7, clock, 8);
  f[15] = static_cast<char>(temperature);
  putBe(f, 16, minutes, 4);
  putSwitchCheck(f, kStatusBody);
  return f;
}

QByteArray switchCommand(uint8_t relay, uint8_t meter, uint8_t source, uint8_t shunt) {
  QByteArray f(kCommandBytes, '\0');
  f[0] = static_cast<char>(0x81);
  f[1] = static_cast<char>(relay);
  f[2] = static_cast<char>(meter);
  f[3] = static_cast<char>(source);
  f[4] = static_cast<char>(shunt);
  putSwitchCheck(f, kCommandBody);
  return f;
}

FakeSwitch::FakeSwitch(const QString& address) : server_(address) {
  server_.onReceive = [this](const QByteArray& chunk) { onReceive(chunk); };
  QObject::connect(&timer_, &QTimer::timeout, &server_, [this] {
    if (server_.hasClient()) sendStatus();
  });
}

void FakeSwitch::setStatus(const SwitchStatus& status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

SwitchStatus FakeSwitch::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void FakeSwitch::setFollowCommands(bool on) {
  std::lock_guard lock(mutex_);
  follow_ = on;
}

// status() returns a copy and releases the lock, so none is held during the write.
bool FakeSwitch::sendStatus() { return server_.send(status().frame()); }

void FakeSwitch::startSending(int periodMs) {
  timer_.setInterval(periodMs);
  timer_.start();
}

void FakeSwitch::onReceive(const QByteArray& chunk) {
  std::lock_guard lock(mutex_);
  pending_ += chunk;
  while (pending_.size() >= kCommandBytes) {
    const QByteArray f = pending_.left(kCommandBytes);
    if (byteAt(f, 0) != 0x81 || !switchCheckOk(f, kCommandBody)) {
      // Drops one byte, not eight, so a command behind stray bytes is still found: with one stray
      // byte in front, the second try lines up. Fewer than 8 bytes wait for the next chunk.
      pending_.remove(0, 1);
      continue;
    }
    pending_.remove(0, kCommandBytes);
    // The command is already removed, so turning following on later does not replay it.
    if (!follow_) continue;
    // The relay code closes one power (1..16: bits 0..15) or temperature
    // (17..32: bits 16..31) relay.
    const uint8_t relay = byteAt(f, 1);
    // Replaces the whole set, so at most one relay is closed: code 1 gives bit 0, 17 gives bit 16,
    // and 0 or anything above 32 opens them all.
    status_.relays = relay >= 1 && relay <= 32 ? 1u << (relay - 1) : 0u;
    static const uint8_t kMeterBits[3] = {0, 1 << 3, 1 << 2};          // none, PTSns, ISns
    static const uint8_t kSourceBits[4] = {0, 1 << 1, 1 << 0, 1 << 4};  // none, VD, PS5V, PPS
    const uint8_t meter = byteAt(f, 2);
    const uint8_t source = byteAt(f, 3);
    // Meter 1 with source 2 gives 0x08 | 0x01 = 0x09. Codes past the tables add no bit.
    status_.md = static_cast<uint8_t>((meter < 3 ? kMeterBits[meter] : 0) | (source < 4 ? kSourceBits[source] : 0));
    status_.shunt = byteAt(f, 4);
  }
}

std::vector<QByteArray> FakeSwitch::answers() const {
  std::vector<QByteArray> out;
  const QByteArray& r = server_.received();
  for (int at = 0; at + kCommandBytes <= r.size() && byteAt(r, at) == 0x81; at += kCommandBytes) out.push_back(r.mid(at, kCommandBytes));
  return out;
}

int FakeSwitch::strayBytes() const {
  // An unfinished frame at the end counts as stray too: 20 bytes that begin with two frames leave
  // 4.
  return server_.received().size() - kCommandBytes * answerCount();
}

}  // namespace fakes
