// Arbitrary bytes into the instrument frame decoder: the TCP read path of an
// instrument link (assembly, tests, status and record decoding, firmware
// responses, the answer) and the serial status form through its frame kinds.
//
// Input: byte 0 picks the transport, the model and how the rest is used;
// byte 1 the instrument and pending requests; byte 2 the read size. With bit 7
// of byte 0 set the rest is taken as frame bodies that get a valid check, so
// the decoders see arbitrary field values; otherwise it is the raw stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comm/frame_assembler.h"
#include "comm/instrument_decode.h"
#include "comm/instrument_link.h"
#include "comm/link_state.h"
#include "comm/record_sink.h"
#include "core/device_models.h"
#include "service/service_state.h"

namespace {

void NoRec(uint8_t, int32_t, uint8_t, double, double, double, double, uint8_t) {}
void NoRecT(uint8_t, int32_t, uint8_t, double, double, double, double, double, uint8_t) {}

void SealStatus(std::vector<uint8_t>& f, std::size_t body) {
  uint32_t s = 1;
  for (std::size_t k = 0; k < body; ++k) s += f[k];
  s &= 0xFFFF;
  for (int j = 0; j < 4; ++j) {
    const uint8_t hi = static_cast<uint8_t>(s >> 8), lo = static_cast<uint8_t>(s);
    f[body + 2 * j] = hi;
    f[body + 2 * j + 1] = lo;
    s = (s + hi + lo) & 0xFFFF;
  }
}

void SealResponse(std::vector<uint8_t>& f) {
  uint8_t c = 1;
  for (int k = 0; k < 6; ++k) c = static_cast<uint8_t>(c + f[k]);
  for (int k = 6; k < 10; ++k) {
    f[k] = c;
    c = static_cast<uint8_t>(c + c + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool tcp = (data[0] & 1) == 0;
  DvcTp = tcp ? ((data[0] & 2) ? kQVMH2 : kQVMH1) : kQVMM;
  SetDvcPrms();
  RecWriters = {NoRec, NoRecT};
  const int i = data[1] % 12;
  PrgSndCnt[i] = (data[1] & 0x10) ? 2 : 0;
  StpSndCnt[i] = (data[1] & 0x20) ? 2 : 0;
  FwUpdD = static_cast<uint8_t>((data[1] & 0x40) ? i + 1 : 0);
  FwUpdSt = (data[1] & 0x40) ? 20 : 0;
  ClVrfCh = static_cast<uint8_t>((data[1] & 0x80) ? i + 1 : 0);
  InstrLstPktNm[i] = 0;
  const std::size_t chunk = 1 + data[2] * 4u;
  const uint8_t type = tcp ? DvcTp : 0x1F;
  const std::size_t statusBytes = tcp ? kInstrSttsTcpBytes : kInstrSttsSerBytes;

  std::vector<uint8_t> stream;
  if (data[0] & 0x80) {
    std::size_t at = 3;
    while (at < size) {
      const bool response = data[at++] & 1;
      std::vector<uint8_t> f(response ? kFwRspBytes : statusBytes, 0);
      const std::size_t body = response ? 6 : statusBytes - 8;
      for (std::size_t k = 0; k < body && at < size; ++k) f[k] = data[at++];
      f[0] = response ? 0xA9 : 0x20;
      f[1] = type;
      if (response) SealResponse(f);
      else SealStatus(f, body);
      stream.insert(stream.end(), f.begin(), f.end());
    }
  } else {
    stream.assign(data + 3, data + size);
  }

  static FrameAssembler serial(InstrFrameKinds(/*tcp=*/false));
  InstrRxReset(i);
  serial.clear();
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    const std::size_t n = stream.size() - at < chunk ? stream.size() - at : chunk;
    const std::span<const uint8_t> part(stream.data() + at, n);
    if (tcp) {
      InstrRxBytes(i, part);
    } else {
      serial.feed(part, [i](int kind, std::span<const uint8_t> f) {
        if (kind == kInstrStts) (void)DcdInstrStts(i, f, /*tcp=*/false);
      });
    }
  }
  return 0;
}
