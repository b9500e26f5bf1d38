/*
 * Builds and splits fields byte by byte with shifts, so neither the host's byte order nor the
 * alignment of p matters.
 */
#pragma once
// Reading and writing multi-byte fields of device frames. Callers check the
// frame length first; these never check.
#include <cstdint>

namespace bo {

inline uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
// The shift binds tighter than the OR: bytes 01 02 03 give 0x0102 << 8 | 0x03 = 0x010203.
inline uint32_t be24(const uint8_t* p) { return be16(p) << 8 | p[2]; }
inline uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
// Widened before the shift, since shifting a 32-bit value by 32 is undefined.
inline uint64_t be64(const uint8_t* p) { return static_cast<uint64_t>(be32(p)) << 32 | be32(p + 4); }
inline uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[1]) << 8 | p[0]; }
inline uint32_t le24(const uint8_t* p) { return static_cast<uint32_t>(p[2]) << 16 | le16(p); }
inline uint64_t le40(const uint8_t* p) { return static_cast<uint64_t>(p[4]) << 32 | static_cast<uint64_t>(p[3]) << 24 | le24(p); }

// Higher bits are dropped without notice: 0x12345 is stored as 23 45.
inline void putBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void putBe24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  putBe16(p + 1, v);
}
inline void putBe32(uint8_t* p, uint32_t v) {
  putBe16(p, v >> 16);
  putBe16(p + 2, v);
}
inline void putLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putLe24(uint8_t* p, uint32_t v) {
  putLe16(p, v);
  p[2] = static_cast<uint8_t>(v >> 16);
}

}  // namespace bo
