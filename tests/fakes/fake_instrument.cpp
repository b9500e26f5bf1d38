/*
 * Builds the instrument's status frame in its TCP and serial layouts and its block request, and
 * checks and cuts the frames the PC sends. Both status layouts share one 260-byte area, filled by
 * area(), and end in the check block from appendDeviceCheck(), which therefore has to come last.
 * Frames from the PC are told apart by their start byte, 0x30 for 512 bytes and 0xA8 for 270, and
 * FakeInstrument recuts its whole receive buffer on each call instead of keeping a position.
 */
#include "fakes/fake_instrument.h"

#include "fakes/fake_analyzer.h"

namespace fakes {

namespace {

void be(QByteArray& f, int at, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) f[at + k] = static_cast<char>(v >> (8 * (bytes - 1 - k)));
}

// The area holds either the 37 `cal` values or a record block, never both. Bits 0 and 2 of
// memFlags choose the former, in the TCP form alone.
QByteArray area(const InstrStatus& s, bool tcp) {
  QByteArray a(260, '\0');
  if (tcp && (s.memFlags & 0x05)) {
    for (int k = 0; k < 37; ++k) be(a, 4 + 4 * k, s.cal[k], 4);
    return a;
  }
  be(a, 1, s.block, 2);
  a[3] = static_cast<char>(s.count >= 0 ? s.count : static_cast<int>(s.recs.size()));
  int at = 4;
  for (const Rec16& r : s.recs) {
    // 16 records fill the area exactly (4 + 16 * 16 = 260); more are left out, though the count
    // byte is not lowered for them.
    if (at + 16 > 260) break;
    be(a, at, r.cycle, 3);
    // Both signs share the byte with the step, which keeps six bits: a negative u at step 5 gives
    // 0x85.
    a[at + 3] = static_cast<char>((r.uNeg ? 0x80 : 0) | (r.iNeg ? 0x40 : 0) | (r.step & 0x3F));
    a[at + 4] = static_cast<char>(r.mode);
    // The exponent sits above a 20-bit mantissa: exponent 1, mantissa 5 gives 10 00 05. Only its
    // low four bits fit the three bytes.
    be(a, at + 5, (static_cast<uint32_t>(r.timeExp) << 20) | (r.timeMant & 0xFFFFF), 3);
    // Three bits of exponent over 13 of mantissa: exponent 2, mantissa 100 gives 0x4064. The sign
    // is in the step byte.
    be(a, at + 8, (static_cast<uint32_t>(r.uExp) << 13) | (r.uMant & 0x1FFF), 2);
    be(a, at + 10, (static_cast<uint32_t>(r.iExp) << 13) | (r.iMant & 0x1FFF), 2);
    be(a, at + 12, static_cast<uint16_t>(r.t), 2);
    be(a, at + 14, r.esr, 2);
    at += 16;
  }
  return a;
}

}  // namespace

QByteArray InstrStatus::tcp() const {
  QByteArray f(308, '\0');
  f[0] = 0x20;
  f[1] = static_cast<char>(model);
  be(f, 2, packet, 4);
  be(f, 6, oprMinutes, 3);
  be(f, 9, canQ, 2);
  f[11] = static_cast<char>(memFlags);
  f[12] = static_cast<char>(tableFlags);
  f[13] = static_cast<char>(cond1);
  f[14] = static_cast<char>(cond2);
  f[15] = static_cast<char>(state);
  be(f, 16, static_cast<uint32_t>(uCount), 4);
  be(f, 20, static_cast<uint32_t>(iCount), 4);
  be(f, 24, memPnts, 3);
  be(f, 27, static_cast<uint16_t>(t), 2);
  be(f, 29, esr, 2);
  be(f, 31, cycle, 3);
  f[34] = static_cast<char>(stepRange);
  f[35] = static_cast<char>(tLoad);
  f[36] = static_cast<char>(tInv);
  f[37] = static_cast<char>(progress);
  // Replaces 260 bytes by as many, so the fields from 298 on keep their places.
  f.replace(38, 260, area(*this, true));
  be(f, 298, serial, 8);
  be(f, 306, firmware, 2);
  appendDeviceCheck(f, 4, true);
  return f;
}

// Carries the same state in 312 bytes instead of 316: no model, one byte of canQ, and narrower u
// and i values.
QByteArray InstrStatus::serialForm() const {
  QByteArray f(304, '\0');
  f[0] = 0x20;
  f[1] = 0x1F;
  be(f, 2, packet, 4);
  be(f, 6, oprMinutes, 3);
  f[9] = static_cast<char>(canQ);
  // The low four bits are cleared, in step with area() being told to send records whatever they
  // say.
  f[10] = static_cast<char>(memFlags & 0xF0);
  f[11] = static_cast<char>(tableFlags);
  f[12] = static_cast<char>(cond1);
  f[13] = static_cast<char>(cond2);
  f[14] = static_cast<char>(state);
  // Sent in units of 64 counts to fit 16 bits: 6400 goes out as 100, and the remainder is lost.
  be(f, 15, static_cast<uint16_t>(static_cast<int16_t>(uCount / 64)), 2);
  be(f, 17, static_cast<uint32_t>(iCount) & 0xFFFFFF, 3);
  be(f, 20, memPnts, 3);
  be(f, 23, static_cast<uint16_t>(t), 2);
  be(f, 25, esr, 2);
  be(f, 27, cycle, 3);
  f[30] = static_cast<char>(stepRange);
  f[31] = static_cast<char>(tLoad);
  f[32] = static_cast<char>(tInv);
  f[33] = static_cast<char>(progress);
  f.replace(34, 260, area(*this, false));
  be(f, 294, serial, 8);
  be(f, 302, firmware, 2);
  appendDeviceCheck(f, 4, true);
  return f;
}

QByteArray firmwareResponse(uint8_t type, uint8_t page, uint8_t block, uint8_t status, uint8_t flags) {
  QByteArray f;
  for (uint8_t b : {uint8_t{0xA9}, type, page, block, status, flags}) f.append(static_cast<char>(b));
  // An 8-bit sum that wraps at 256, unlike the 16-bit pairs of the other frames. From c = 5 the
  // four check bytes are 5, 11, 23, 47.
  uint8_t c = 1;
  for (char b : f) c = static_cast<uint8_t>(c + static_cast<uint8_t>(b));
  for (int k = 0; k < 4; ++k) {
    f.append(static_cast<char>(c));
    c = static_cast<uint8_t>(c + c + 1);
  }
  return f;
}

bool sentCheckOk(const QByteArray& frame) {
  // The size alone decides the layout: 512 bytes end in four check pairs, 270 in five, and any
  // other length fails.
  const int body = frame.size() == 512 ? 504 : frame.size() == 270 ? 260 : -1;
  if (body < 0) return false;
  const int pairs = (frame.size() - body) / 2;
  uint32_t s = 1;
  for (int k = 0; k < body; ++k) s += static_cast<uint8_t>(frame[k]);
  s &= 0xFFFF;
  for (int j = 0; j < pairs; ++j) {
    const uint8_t lo = static_cast<uint8_t>(s), hi = static_cast<uint8_t>(s >> 8);
    if (static_cast<uint8_t>(frame[body + 2 * j]) != lo || static_cast<uint8_t>(frame[body + 2 * j + 1]) != hi)
      return false;
    s = (s + lo + hi + 1) & 0xFFFF;
  }
  return true;
}

// Stops at the first unknown start byte or incomplete frame and reports all the rest as stray: 512
// + 270 + 100 bytes give two frames and 100 stray. One wrong byte therefore hides every frame
// behind it.
std::vector<QByteArray> cutSentFrames(const QByteArray& r, int* stray) {
  std::vector<QByteArray> out;
  int at = 0;
  while (at < r.size()) {
    const int len = r[at] == char(0x30) ? 512 : r[at] == char(0xA8) ? 270 : 0;
    if (len == 0 || at + len > r.size()) break;
    out.push_back(r.mid(at, len));
    at += len;
  }
  if (stray) *stray = static_cast<int>(r.size()) - at;
  return out;
}

std::vector<QByteArray> FakeInstrument::frames() const { return cutSentFrames(server_.received()); }

int FakeInstrument::strayBytes() const {
  int stray = 0;
  cutSentFrames(server_.received(), &stray);
  return stray;
}

}  // namespace fakes
