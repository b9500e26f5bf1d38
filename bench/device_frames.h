#pragma once
// Device frames for the comm benchmarks, built from the frame tables: the
// check block of received frames and the instrument status frame of either
// transport with 16 records.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace benchframes {

// Pairs of running sums right after the body, high byte first.
inline void Seal(std::vector<uint8_t>& f, std::size_t body, int pairs) {
  uint32_t s = 1;
  for (std::size_t k = 0; k < body; ++k) s += f[k];
  s &= 0xFFFF;
  for (int j = 0; j < pairs; ++j) {
    f[body + 2 * j] = static_cast<uint8_t>(s >> 8);
    f[body + 2 * j + 1] = static_cast<uint8_t>(s);
    s = (s + (s >> 8) + (s & 0xFF)) & 0xFFFF;
  }
}

// Instrument status frame, idle, with 16 records: over TCP (316 bytes, type
// byte the model code) or over a serial line (312 bytes, type byte 0x1F).
inline std::vector<uint8_t> InstrStatus(bool tcp, uint8_t model, uint32_t packet) {
  const std::size_t body = tcp ? 308 : 304;
  std::vector<uint8_t> f(body + 8, 0);
  f[0] = 0x20;
  f[1] = tcp ? model : 0x1F;
  for (int k = 0; k < 4; ++k) f[2 + k] = static_cast<uint8_t>(packet >> (24 - 8 * k));
  f[tcp ? 15 : 14] = 1;
  uint8_t* area = f.data() + (tcp ? 38 : 34);
  area[2] = static_cast<uint8_t>(packet);
  area[3] = 16;
  for (int k = 0; k < 16; ++k) {
    uint8_t* r = area + 4 + 16 * k;
    r[2] = 1;
    r[3] = static_cast<uint8_t>(k);
    r[5] = 0x10;
    r[7] = static_cast<uint8_t>(k);
    r[8] = 0x25;
    r[9] = 0x80;
    r[10] = 0x43;
    r[12] = 0x09;
  }
  Seal(f, body, 4);
  return f;
}

}  // namespace benchframes
