// What is here: the read handler of the twelve TCP instrument links, one
// routine with the instrument index; each link assembles its own frames. Only
// the instrument being updated gets firmware blocks: a block request
// (firmware response) of any other instrument, or of the target outside the
// update states 18..22, gets its ordinary answer by design, so no other
// instrument's boot loader may take the target's blocks, and a boot loader
// left asking after a failed update waits for the next one. It marks the
// PC-run code each command frame carries and the code each decoded status
// frame could report, which time the PC-run follow window (run/pc_run).
#include "comm/instrument_link.h"

#include <array>
#include <memory>
#include <vector>

#include "comm/block_in_hand.h"
#include "comm/frame_assembler.h"
#include "comm/frame_fields.h"
#include "comm/instrument_answer.h"
#include "comm/instrument_decode.h"
#include "comm/link_state.h"
#include "comm/links.h"
#include "core/channels.h"
#include "platform/client_socket.h"
#include "run/pc_run_state.h"

namespace {

constexpr uint8_t kFwWalkFirst = 18;  // the TCP instrument update walk: states 18..22
constexpr uint8_t kFwWalkLast = 22;

FrameAssembler& Assembler(int i) {
  static std::array<std::unique_ptr<FrameAssembler>, kChannels> a;
  auto& slot = a[static_cast<std::size_t>(i)];
  if (!slot) slot = std::make_unique<FrameAssembler>(InstrFrameKinds(/*tcp=*/true));
  return *slot;
}

template <std::size_t N>
void Send(int i, const std::array<uint8_t, N>& f) {
  if (plat::ClientSocket* s = ClntScktD(i)) (void)s->sendBuf(f.data(), static_cast<int>(N));
  // The PC-run code this frame carries (none in a firmware block or the
  // calibration form): the instrument can report it in its next status frame.
  const bool carries = N == std::tuple_size<InstrCmdFrm>::value && PcRun[i] && !(f[instrCmd::flgs] & kInstrCmdCal);
  pcRunCodeSent[i] = carries ? f[instrCmd::clMd] : 0;
}

void MarkAlive(int i) {
  InstrCnnctd[i] = 1;
  InstrNoDtCnt[i] = 0;
  InstrRcnctCnt[i] = 0;
}

// A firmware response. Only the instrument being updated gets a block: a
// boot loader of any other instrument would otherwise take the target's
// blocks; it keeps its ordinary answers.
void FwResponse(int i, std::span<const uint8_t> f) {
  InstrSt[i] = f[fwRsp::status];
  MarkAlive(i);
  const bool target = FwUpdD == i + 1 && FwUpdSt >= kFwWalkFirst && FwUpdSt <= kFwWalkLast;
  if (!target) {
    Send(i, SndNxtCmd(i));
    return;
  }
  DcdFwRsp(f);
  FwSndCnt = 0;
  Send(i, BldFwBlk());
}

void Frame(int i, int kind, std::span<const uint8_t> f) {
  if (kind == kInstrFwRsp) {
    FwResponse(i, f);
    return;
  }
  if (DcdInstrStts(i, f, /*tcp=*/true)) pcRunCodeDue[i] = pcRunCodeSent[i];
  Send(i, SndNxtCmd(i));
}

std::array<uint64_t, kChannels> gDropped{};

}  // namespace

void InstrRxBytes(int i, std::span<const uint8_t> bytes) {
  if (i < 0 || i >= kChannels) return;
  FrameAssembler& a = Assembler(i);
  const uint64_t before = a.droppedBytes();
  a.feed(bytes, [i](int kind, std::span<const uint8_t> f) { Frame(i, kind, f); });
  gDropped[static_cast<std::size_t>(i)] += a.droppedBytes() - before;
}

// A new stream: no acknowledgement of the stream before goes out on it.
void InstrRxReset(int i) {
  if (i < 0 || i >= kChannels) return;
  Assembler(i).clear();
  blockStreamAnew(i);
}

uint64_t InstrDrpBytes(int i) { return (i >= 0 && i < kChannels) ? gDropped[static_cast<std::size_t>(i)] : 0; }

void RcvInstrPkt(int i, plat::ClientSocket& socket) {
  static std::vector<uint8_t> buf;
  const int n = socket.receiveLength();
  if (n <= 0) return;
  buf.resize(static_cast<std::size_t>(n));
  const int got = socket.receiveBuf(buf.data(), n);
  if (got > 0) InstrRxBytes(i, std::span<const uint8_t>(buf.data(), static_cast<std::size_t>(got)));
}
