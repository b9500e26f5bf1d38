// Arbitrary bytes into the calibrator switch link's read path: frame
// assembly, the check bytes, the status decoding and the answer.
//
// Input: byte 0 is the read size; with bit 7 of byte 1 set, the rest is
// taken as status bodies of 20 bytes that get valid check bytes, so the
// decoding is reached with arbitrary field values; otherwise it is the raw
// stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comm/check_blocks.h"
#include "comm/switch_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t chunk = 1 + data[0];
  KmtrRxReset();
  std::vector<uint8_t> stream;
  if (data[1] & 0x80) {
    for (std::size_t at = 2; at < size;) {
      std::vector<uint8_t> f(kClbtrSttsFrmBytes, 0);
      for (std::size_t k = 1; k < 20 && at < size; ++k) f[k] = data[at++];
      f[0] = kClbtrSttsStart;
      ClbtrChkBts(f, 20);
      stream.insert(stream.end(), f.begin(), f.end());
    }
  } else {
    stream.assign(data + 2, data + size);
  }
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    const std::size_t n = stream.size() - at < chunk ? stream.size() - at : chunk;
    KmtrRxBytes(std::span<const uint8_t>(stream.data() + at, n));
  }
  return 0;
}
