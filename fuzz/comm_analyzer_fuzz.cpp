// Arbitrary bytes into the analyzer link's read path: frame assembly, the
// frame tests, the decoders and the answer selection.
//
// Input: byte 0 picks the model and how the rest is used; byte 1 sets
// pending requests; byte 2 the read size. With bit 7 of byte 0 set, the rest
// is taken as frame bodies that get a valid check block, so the decoders are
// reached with arbitrary field values; otherwise it is the raw stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comm/analyzer_decode.h"
#include "comm/analyzer_link.h"
#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "service/service_state.h"

namespace {

void NoRec(uint8_t, int32_t, uint8_t, double, double, double, double, uint8_t) {}
void NoRecT(uint8_t, int32_t, uint8_t, double, double, double, double, double, uint8_t) {}

// Appends the check block of a device frame (pairs high-first or low-first).
void Seal(std::vector<uint8_t>& f, std::size_t body, int pairs, bool highFirst) {
  uint32_t s = 1;
  for (std::size_t k = 0; k < body; ++k) s += f[k];
  s &= 0xFFFF;
  for (int j = 0; j < pairs; ++j) {
    const uint8_t hi = static_cast<uint8_t>(s >> 8), lo = static_cast<uint8_t>(s);
    f[body + 2 * j] = highFirst ? hi : lo;
    f[body + 2 * j + 1] = highFirst ? lo : hi;
    s = (s + hi + lo) & 0xFFFF;
  }
}

struct Layout {
  uint8_t start;
  std::size_t length, body;
  int pairs;
  bool highFirst;
};
constexpr Layout kLayouts[4] = {
    {0x10, 512, 502, 5, true}, {0x15, 1024, 1018, 3, true}, {0x01, 128, 118, 5, false}, {0x05, 512, 502, 5, false}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const uint8_t kModels[5] = {kQVMA1, kQVMA2, kQVMA8, kQVMB2, kQVMB12};
  DvcTp = kModels[(data[0] & 0x7F) % 5];
  SetDvcPrms();
  RecWriters = {NoRec, NoRecT};
  const uint8_t req = data[1];
  PrgSndCnt[req % 12] = (req & 0x10) ? 2 : 0;
  StpSndCnt[(req >> 2) % 12] = (req & 0x20) ? 2 : 0;
  ClMdSndCnt = (req & 0x40) ? 2 : 0;
  ClVrfCh = static_cast<uint8_t>((req & 0x80) ? (req & 0x0F) : 0);
  FwUpdSt = (req & 0x08) ? 14 : 0;
  FwPktCnt = static_cast<uint16_t>(1 + req * 7);
  const std::size_t chunk = 1 + data[2] * 8u;
  QvmRxReset();

  std::vector<uint8_t> stream;
  if (data[0] & 0x80) {
    // Frame bodies: each starts with a layout choice byte.
    std::size_t at = 3;
    while (at < size) {
      const Layout& l = kLayouts[data[at++] % 4];
      std::vector<uint8_t> f(l.length, 0);
      for (std::size_t k = 0; k < l.body && at < size; ++k) f[k] = data[at++];
      f[0] = l.start;
      if (l.start != 0x05) f[1] = DvcTp;
      Seal(f, l.body, l.pairs, l.highFirst);
      stream.insert(stream.end(), f.begin(), f.end());
    }
  } else {
    stream.assign(data + 3, data + size);
  }
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    const std::size_t n = stream.size() - at < chunk ? stream.size() - at : chunk;
    QvmRxBytes(std::span<const uint8_t>(stream.data() + at, n));
  }
  return 0;
}
