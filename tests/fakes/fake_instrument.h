#pragma once
// A fake high-power instrument: a loopback TCP server that sends status
// frames 0x20 and firmware responses 0xA9, built by its own small encoder
// written from the frame tables (both transports' status forms), and
// collects the PC's command frames 0x30 (512 bytes) and firmware block frames
// 0xA8 (270 bytes).
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "fakes/loopback_server.h"

namespace fakes {

// One 16-byte record, given by its fields in raw form.
struct Rec16 {
  uint32_t cycle = 0;
  bool uNeg = false, iNeg = false;
  uint8_t step = 0, mode = 0;
  uint8_t timeExp = 0;
  uint32_t timeMant = 0;  // 20 bits
  uint8_t uExp = 0, iExp = 0;
  uint16_t uMant = 0, iMant = 0;  // 13 bits
  int16_t t = 0;
  uint16_t esr = 0;
};

// Status frame fields, one set for both forms; the serial form narrows the
// voltage (count / 64) and the current (24 bits) and the supply value (byte).
struct InstrStatus {
  uint8_t model = 38;  // TCP: the model code; the serial form always sends 0x1F
  uint32_t packet = 1;
  uint32_t oprMinutes = 0;
  uint16_t canQ = 0;
  uint8_t memFlags = 0;  // TCP: bits 0..2 also flag the calibration block
  uint8_t tableFlags = 0, cond1 = 0, cond2 = 0;
  uint8_t state = 1;
  int32_t uCount = 0, iCount = 0;
  uint32_t memPnts = 0;
  int16_t t = 0;
  uint16_t esr = 0;
  uint32_t cycle = 0;
  uint8_t stepRange = 0;
  uint8_t tLoad = 50, tInv = 50, progress = 0;
  uint16_t block = 0;
  std::vector<Rec16> recs;
  int count = -1;                 // record count byte; -1: recs.size()
  std::array<uint32_t, 37> cal{};  // the calibration block, when memFlags asks for it
  uint64_t serial = 0;
  uint16_t firmware = 0;
  QByteArray tcp() const;     // 316 bytes
  QByteArray serialForm() const;  // 312 bytes
};

// Firmware response (10 bytes) with its check bytes.
QByteArray firmwareResponse(uint8_t type, uint8_t page, uint8_t block, uint8_t status, uint8_t flags);

// True when a sent frame (512 or 270 bytes) carries the PC's check block.
bool sentCheckOk(const QByteArray& frame);

// The PC's frames in a byte stream, cut by their start bytes (0x30: 512
// bytes, 0xA8: 270 bytes); the cutting ends at anything else, and stray
// (when given) counts the bytes left over.
std::vector<QByteArray> cutSentFrames(const QByteArray& bytes, int* stray = nullptr);

class FakeInstrument {
 public:
  explicit FakeInstrument(const QString& address) : server_(address) {}
  bool isListening() const { return server_.isListening(); }
  bool hasClient() const { return server_.hasClient(); }
  int connectionCount() const { return server_.connectionCount(); }
  bool send(const QByteArray& b) { return server_.send(b); }
  // The instrument drops the link (the PC sees it silent).
  void dropClient() { server_.dropClient(); }
  // Frames received, cut by their start bytes and lengths; anything else
  // ends the cutting and shows up in strayBytes().
  std::vector<QByteArray> frames() const;
  int frameCount() const { return static_cast<int>(frames().size()); }
  int strayBytes() const;

 private:
  LoopbackServer server_;
};

}  // namespace fakes
