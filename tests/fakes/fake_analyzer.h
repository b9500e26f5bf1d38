#pragma once
// A fake analyzer: a loopback TCP server that sends status and record-block
// frames of both forms, built by its own small encoder written from the frame
// tables, and collects the 512-byte command frames the client answers with.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "fakes/loopback_server.h"

class QTimer;

namespace fakes {

// Appends the check block of a received frame: s0 = 1 + sum of the body
// (mod 65536); pair j holds s_j, s_(j+1) = s_j + the two bytes of pair j.
void appendDeviceCheck(QByteArray& body, int pairs, bool highFirst);
// True when the last 8 bytes of a 512-byte command frame are the check block
// of the PC's frames: pair j = (low, high) of s_j, s_(j+1) = s_j + low + high + 1.
bool commandCheckOk(const QByteArray& frame);

// Status frame, form B (0x10, 512 bytes, big-endian).
struct StatusB {
  uint8_t model = 23;
  uint64_t clock = 1;
  uint8_t flash = 0;
  uint8_t state = 0;
  uint8_t ctrlTemp = 50;  // + 50
  uint16_t u12 = 0, uFan = 0;
  uint8_t fanPower = 0;
  uint64_t memSize = 0, kept = 0;
  uint32_t oprMinutes = 0;
  uint16_t scheme = 0;
  std::array<uint8_t, 12> chState{};
  std::array<uint32_t, 12> cycle{};
  std::array<uint8_t, 12> step{}, validRange{}, quality{};
  std::array<int32_t, 12> u{}, i{};
  std::array<int16_t, 12> t{};
  std::array<uint16_t, 12> esr{};
  std::array<uint8_t, 24> cond{};  // two bytes per channel
  std::array<uint8_t, 12> tLoad{}, tInv{};
  std::array<uint16_t, 8> tableRows{};
  uint16_t fwEcho = 0;
  uint32_t clEcho = 0;
  int32_t shuntT = 0, clValue = 0;
  QByteArray encode() const;
};

// Status frame, form A (0x01, 128 bytes, little-endian), eight channel slots.
struct StatusA {
  uint8_t model = 21;
  uint64_t clock = 1;  // 40 bits
  uint8_t flags = 0;
  uint8_t state = 0;
  uint8_t scheme = 0;
  std::array<uint8_t, 8> chState{};
  std::array<uint32_t, 8> cycle{};
  std::array<uint8_t, 8> step{};
  std::array<int16_t, 8> u{}, iCount{};
  std::array<uint8_t, 8> iRange{};
  std::array<uint16_t, 8> esr{};
  uint16_t spiA = 0, spiB = 0;
  uint32_t kept = 0;
  uint32_t oprUnits = 0;
  QByteArray encode() const;
};

// One record of form B (22 bytes).
struct RecB {
  uint8_t ch = 0;
  uint32_t cycle = 0;
  uint8_t step = 0, mode = 0;
  uint32_t time = 0;  // 0.01 s
  int32_t u = 0, i = 0;
  int16_t t = 0;
  uint16_t esr = 0;
};
// Record block, form B (0x15, 1024 bytes).
QByteArray recordBlockB(uint8_t model, uint8_t repeat, uint16_t block, const std::vector<RecB>& recs);

// One record of form A (15 bytes).
struct RecA {
  uint8_t ch = 0;
  uint32_t cycle = 0;
  uint8_t step = 0, mode = 0;
  uint16_t timeMant = 0;
  uint8_t timeShift = 0;
  uint16_t esr = 0;
  int16_t u = 0, iCount = 0;
  uint8_t iMult = 0, iRange = 0;
};
// Record block, form A (0x05, 512 bytes); count may be given larger than the
// records passed, to make a frame that lies about its length.
QByteArray recordBlockA(uint32_t repeat, uint16_t block, const std::vector<RecA>& recs, int count = -1);

// The server side: one analyzer at an address of its own, port 5003.
class FakeAnalyzer {
 public:
  explicit FakeAnalyzer(const QString& address);
  ~FakeAnalyzer();
  bool isListening() const { return server_.isListening(); }
  bool hasClient() const { return server_.hasClient(); }
  int connectionCount() const { return server_.connectionCount(); }
  bool send(const QByteArray& bytes);
  void dropClient() { server_.dropClient(); }
  // Command frames received so far, cut at 512 bytes (without the answers
  // to the frames keepLinkUp sent).
  std::vector<QByteArray> answers() const;
  int answerCount() const { return static_cast<int>(server_.received().size() / 512); }
  // Bytes received that do not fill a frame.
  int strayBytes() const { return static_cast<int>(server_.received().size() % 512); }
  void clearAnswers();

  // Keeps the link up while the test sends nothing, as a device does, which
  // reports its state several times a second: a test that waits for the
  // program's storage (a sync that takes seconds on a loaded machine) would
  // otherwise leave the link silent past the 2.5 s after which the program
  // counts the device as gone and drops the link. Once every frame sent on
  // the link is answered and none was sent for kServedMs, `status()` is sent;
  // its answer is taken out of what the test sees, so answers() and
  // answerCount() hold the answers to the test's own frames alone. The frame
  // does in the program what a device's status frame does (a start or stop
  // request that waits goes out in its answer).
  void keepLinkUp(std::function<QByteArray()> status);

 private:
  void tick();
  void taken();
  void newConnection();
  int unanswered() const { return sent_ - (answerCount() - answeredBefore_); }

  LoopbackServer server_;
  std::function<QByteArray()> status_;
  std::unique_ptr<QTimer> keepTimer_;
  QElapsedTimer lastSent_;
  int connection_ = 0;
  int sent_ = 0;                   // frames sent on this connection
  int answeredBefore_ = 0;         // answers received before it
  std::optional<int> keptAnswer_;  // where the answer to the keep-up frame sent lands
};

}  // namespace fakes
