#include "platform/cp1251.h"

#include <array>
#include <cstdint>

namespace plat {

namespace {

// Unicode of the bytes 0x80..0xFF (Windows-1251). Bytes below 0x80 are ASCII.
// Byte 0x98 has no character in cp1251; it is taken as U+0098 here and U+0098
// is written back as 0x98, so every byte value survives a read and a write.
constexpr std::array<char16_t, 128> kHigh = {
    // 0x80
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    // 0x90
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    // 0xA0
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    // 0xB0
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0..0xFF: А..я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Reverse table indexed by code unit up to the highest one in kHigh (U+2122);
// 0 means "no cp1251 byte" (no entry of kHigh maps to a byte below 0x80).
constexpr char16_t kReverseLimit = 0x2123;

struct Reverse {
  std::array<uint8_t, kReverseLimit> byte{};
  constexpr Reverse() {
    for (int i = 0; i < 128; ++i) byte[kHigh[i]] = static_cast<uint8_t>(0x80 + i);
  }
};
constexpr Reverse kReverse;

// The cp1251 byte of one UTF-16 code unit, or -1.
inline int byteOf(char16_t u) {
  if (u < 0x80) return u;
  if (u < kReverseLimit && kReverse.byte[u] != 0) return kReverse.byte[u];
  return -1;
}

}  // namespace

QString fromCp1251(QByteArrayView bytes) {
  QString s(bytes.size(), Qt::Uninitialized);
  QChar* out = s.data();
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    out[i] = QChar(b < 0x80 ? char16_t(b) : kHigh[b - 0x80]);
  }
  return s;
}

QByteArray toCp1251(QStringView text, bool* ok) {
  QByteArray out;
  out.reserve(text.size());
  bool all = true;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text[i].unicode();
    const int b = byteOf(u);
    if (b >= 0) {
      out.append(static_cast<char>(b));
      continue;
    }
    all = false;
    out.append('?');
    // A character outside the BMP is one character in two code units: one '?'.
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
  }
  if (ok) *ok = all;
  return out;
}

bool isCp1251Encodable(QStringView text) {
  for (QChar c : text)
    if (byteOf(c.unicode()) < 0) return false;
  return true;
}

}  // namespace plat
