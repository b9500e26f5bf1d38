/*
 * Encodes status and record-block frames byte by byte, big-endian for form B and little-endian for
 * form A, and closes each with a check block summed over the finished body. The server half
 * matches 512-byte answers to sent frames by count alone, so sent_, answeredBefore_ and
 * keptAnswer_ must change together with the receive buffer. A timer sends a keep-up frame only
 * when nothing is outstanding, which makes the next answer to arrive the one to remove. Both
 * send() and tick() look for a new connection first, so counts of an earlier link never mix with
 * the present one.
 */
#include "fakes/fake_analyzer.h"

#include <QTimer>

namespace fakes {

namespace {

// Stores the low `bytes` bytes of v, highest first: 0x0102 in two bytes gives 01 02. Higher bits
// are dropped silently, and the buffer must already reach past at + bytes - 1.
void be(QByteArray& f, int at, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) f[at + k] = static_cast<char>(v >> (8 * (bytes - 1 - k)));
}
void le(QByteArray& f, int at, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) f[at + k] = static_cast<char>(v >> (8 * k));
}
uint8_t u8(const QByteArray& f, int at) { return static_cast<uint8_t>(f[at]); }

}  // namespace

// Call it last, since the sum covers whatever is in `body` by then. With a byte sum of 0x10, s
// starts at 0x11; high first, the pairs are 00 11, then 00 22.
void appendDeviceCheck(QByteArray& body, int pairs, bool highFirst) {
  uint32_t s = 1;
  // Without the cast a signed char of 0xFF would take 1 off the sum instead of adding 255.
  for (char c : body) s += static_cast<uint8_t>(c);
  s &= 0xFFFF;
  for (int j = 0; j < pairs; ++j) {
    const uint8_t hi = static_cast<uint8_t>(s >> 8), lo = static_cast<uint8_t>(s);
    body.append(static_cast<char>(highFirst ? hi : lo));
    body.append(static_cast<char>(highFirst ? lo : hi));
    s = (s + hi + lo) & 0xFFFF;
  }
}

// The low byte comes first here and each step adds one more than in appendDeviceCheck: over 504
// zero bytes the sums run 1, 3, 7, 15.
bool commandCheckOk(const QByteArray& frame) {
  if (frame.size() != 512) return false;
  uint32_t s = 1;
  for (int k = 0; k < 504; ++k) s += u8(frame, k);
  s &= 0xFFFF;
  for (int j = 0; j < 4; ++j) {
    const uint8_t lo = static_cast<uint8_t>(s), hi = static_cast<uint8_t>(s >> 8);
    if (u8(frame, 504 + 2 * j) != lo || u8(frame, 505 + 2 * j) != hi) return false;
    s = (s + lo + hi + 1) & 0xFFFF;
  }
  return true;
}

QByteArray StatusB::encode() const {
  // 502 bytes of body and five check pairs make 512.
  QByteArray f(502, '\0');
  f[0] = 0x10;
  f[1] = static_cast<char>(model);
  be(f, 2, clock, 8);
  f[10] = static_cast<char>(flash);
  f[12] = static_cast<char>(state);
  f[13] = static_cast<char>(ctrlTemp);
  be(f, 14, u12, 2);
  be(f, 16, uFan, 2);
  f[18] = static_cast<char>(fanPower);
  be(f, 19, memSize, 8);
  be(f, 27, kept, 8);
  be(f, 35, oprMinutes, 4);
  be(f, 39, scheme, 2);
  // Each field has room for 16 channels (chState 41..56, cycle 57..120); the twelve here leave the
  // last four slots zero.
  for (int k = 0; k < 12; ++k) {
    f[41 + k] = static_cast<char>(chState[k]);
    be(f, 57 + 4 * k, cycle[k], 4);
    f[121 + k] = static_cast<char>(step[k]);
    f[137 + k] = static_cast<char>(validRange[k]);
    f[153 + k] = static_cast<char>(quality[k]);
    be(f, 169 + 4 * k, static_cast<uint32_t>(u[k]), 4);
    be(f, 233 + 4 * k, static_cast<uint32_t>(i[k]), 4);
    be(f, 297 + 2 * k, static_cast<uint16_t>(t[k]), 2);
    be(f, 329 + 2 * k, esr[k], 2);
    f[361 + 2 * k] = static_cast<char>(cond[2 * k]);
    f[362 + 2 * k] = static_cast<char>(cond[2 * k + 1]);
    f[393 + k] = static_cast<char>(tLoad[k]);
    f[409 + k] = static_cast<char>(tInv[k]);
  }
  for (int r = 0; r < 8; ++r) be(f, 425 + 2 * r, tableRows[r], 2);
  be(f, 441, fwEcho, 2);
  be(f, 490, clEcho, 4);
  be(f, 494, static_cast<uint32_t>(shuntT), 4);
  be(f, 498, static_cast<uint32_t>(clValue), 4);
  appendDeviceCheck(f, 5, true);
  return f;
}

QByteArray StatusA::encode() const {
  // 118 bytes of body and five check pairs make 128.
  QByteArray f(118, '\0');
  f[0] = 0x01;
  f[1] = static_cast<char>(model);
  le(f, 2, clock, 5);
  f[7] = static_cast<char>(flags);
  f[8] = static_cast<char>(state);
  f[9] = static_cast<char>(scheme);
  for (int k = 0; k < 8; ++k) {
    f[10 + k] = static_cast<char>(chState[k]);
    le(f, 18 + 3 * k, cycle[k], 3);
    f[42 + k] = static_cast<char>(step[k]);
    le(f, 50 + 2 * k, static_cast<uint16_t>(u[k]), 2);
    // Three bytes per channel: two of count, then the range byte at 68 + 3 * k.
    le(f, 66 + 3 * k, static_cast<uint16_t>(iCount[k]), 2);
    f[68 + 3 * k] = static_cast<char>(iRange[k]);
    le(f, 90 + 2 * k, esr[k], 2);
  }
  le(f, 108, spiA, 2);
  le(f, 110, spiB, 2);
  le(f, 112, kept, 3);
  le(f, 115, oprUnits, 3);
  appendDeviceCheck(f, 5, false);
  return f;
}

QByteArray recordBlockB(uint8_t model, uint8_t repeat, uint16_t block, const std::vector<RecB>& recs) {
  QByteArray f(1018, '\0');
  f[0] = 0x15;
  f[1] = static_cast<char>(model);
  f[2] = static_cast<char>(repeat);
  be(f, 3, block, 2);
  f[5] = static_cast<char>(recs.size());
  int at = 6;
  for (const RecB& r : recs) {
    // 46 records fill the body exactly (6 + 46 * 22 = 1018); further ones are not written.
    if (at + 22 > 1018) break;
    f[at] = static_cast<char>(r.ch);
    be(f, at + 1, r.cycle, 3);
    f[at + 4] = static_cast<char>(r.step);
    f[at + 5] = static_cast<char>(r.mode);
    be(f, at + 6, r.time, 4);
    be(f, at + 10, static_cast<uint32_t>(r.u), 4);
    be(f, at + 14, static_cast<uint32_t>(r.i), 4);
    be(f, at + 18, static_cast<uint16_t>(r.t), 2);
    be(f, at + 20, r.esr, 2);
    at += 22;
  }
  appendDeviceCheck(f, 3, true);
  return f;
}

QByteArray recordBlockA(uint32_t repeat, uint16_t block, const std::vector<RecA>& recs, int count) {
  QByteArray f(502, '\0');
  f[0] = 0x05;
  // A negative count stands for the real number of records; any other value goes out as given,
  // whatever follows.
  f[1] = static_cast<char>(count >= 0 ? count : static_cast<int>(recs.size()));
  int at = 2;
  for (const RecA& r : recs) {
    // Room for 33 records (2 + 33 * 15 = 497), which keeps them clear of the repeat and block
    // numbers behind.
    if (at + 15 > 497) break;
    le(f, at, r.cycle, 3);
    f[at + 3] = static_cast<char>(r.step);
    f[at + 4] = static_cast<char>(r.mode);
    le(f, at + 5, r.timeMant, 2);
    // The shift sits in the high nibble and the channel in the low three bits: shift 2, channel 3
    // gives 0x23.
    f[at + 7] = static_cast<char>((r.timeShift << 4) | (r.ch & 7));
    le(f, at + 8, r.esr, 2);
    le(f, at + 10, static_cast<uint16_t>(r.u), 2);
    le(f, at + 12, static_cast<uint16_t>(r.iCount), 2);
    f[at + 14] = static_cast<char>((r.iMult & 0x0F) | ((r.iRange & 7) << 4));
    at += 15;
  }
  le(f, 497, repeat, 3);
  le(f, 500, block, 2);
  appendDeviceCheck(f, 5, false);
  return f;
}

FakeAnalyzer::FakeAnalyzer(const QString& address) : server_(address) {
  server_.onReceive = [this](const QByteArray&) { taken(); };
}

// Defined here because the header only declares QTimer, and deleting keepTimer_ needs the complete
// type.
FakeAnalyzer::~FakeAnalyzer() = default;

bool FakeAnalyzer::send(const QByteArray& bytes) {
  // Must come before the count goes up, or the first frame to a new client would be wiped from
  // sent_ by the next check.
  if (server_.connectionCount() != connection_) newConnection();
  if (!server_.send(bytes)) return false;
  ++sent_;
  lastSent_.start();
  return true;
}

// Buffer and counters are reset as one, because unanswered() is their difference. Frames still
// waiting for an answer are forgotten too.
void FakeAnalyzer::clearAnswers() {
  server_.clearReceived();
  sent_ = 0;
  answeredBefore_ = 0;
  keptAnswer_.reset();
}

void FakeAnalyzer::keepLinkUp(std::function<QByteArray()> status) {
  status_ = std::move(status);
  // A second call only replaces the status source; the running timer picks it up at its next tick.
  if (keepTimer_) return;
  keepTimer_ = std::make_unique<QTimer>();
  QObject::connect(keepTimer_.get(), &QTimer::timeout, [this] { tick(); });
  keepTimer_->start(100);
}

// A new program on the link: the frames sent to the one before are never
// answered.
void FakeAnalyzer::newConnection() {
  connection_ = server_.connectionCount();
  sent_ = 0;
  // Answers already in the buffer are set off against the old link: with 5 held, the sixth counts
  // as the first of this one.
  answeredBefore_ = answerCount();
  keptAnswer_.reset();
}

void FakeAnalyzer::tick() {
  if (server_.connectionCount() != connection_) newConnection();
  // A partly received frame also holds the keep-up back, since its answer could not be told from
  // the rest by position.
  if (!hasClient() || strayBytes() != 0 || unanswered() > 0) return;
  if (lastSent_.isValid() && lastSent_.elapsed() < kServedMs) return;
  // Read before sending: with every frame answered, the next whole frame lands at exactly this
  // index.
  const int at = answerCount();
  if (send(status_())) keptAnswer_ = at;
}

// The answer to a keep-up frame is taken out as soon as it is in.
void FakeAnalyzer::taken() {
  if (!keptAnswer_ || answerCount() <= *keptAnswer_) return;
  // Removed by position, as answers to the test's own later frames may already follow it. Lowering
  // sent_ as well leaves unanswered() as it was.
  server_.dropReceived(static_cast<qsizetype>(*keptAnswer_) * 512, 512);
  keptAnswer_.reset();
  --sent_;
}

std::vector<QByteArray> FakeAnalyzer::answers() const {
  std::vector<QByteArray> out;
  const QByteArray& r = server_.received();
  for (int at = 0; at + 512 <= r.size(); at += 512) out.push_back(r.mid(at, 512));
  return out;
}

}  // namespace fakes
