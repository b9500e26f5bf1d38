/*
 * Bytes read from the socket go through one assembler, which hands each accepted frame to
 * QvmFrame; that decodes it, marks the link alive and sends the answer for its kind. The assembler
 * lives across reads, so a frame split between two reads is completed by the later one, and
 * QvmRxReset has to empty it when the stream changes.
 */
#include "comm/analyzer_link.h"

#include <vector>

#include "comm/analyzer_answer.h"
#include "comm/analyzer_decode.h"
#include "comm/analyzer_state.h"
#include "comm/block_in_hand.h"
#include "comm/frame_assembler.h"
#include "comm/link_state.h"
#include "comm/links.h"
#include "editor/editor.h"
#include "platform/client_socket.h"

namespace {

FrameAssembler& Assembler() {
  static FrameAssembler a(QvmFrameKinds());
  return a;
}

void Send(const QvmCmdFrm& f) {
  if (plat::ClientSocket* s = ClntScktQvm()) (void)s->sendBuf(f.data(), static_cast<int>(f.size()));
}

}  // namespace

void QvmFrame(int kind, std::span<const uint8_t> frame) {
  switch (kind) {
    case kQvmSttsB: (void)DcdQvmSttsB(frame); break;
    case kQvmRecB: (void)DcdQvmRecB(frame); break;
    case kQvmSttsA: (void)DcdQvmSttsA(frame); break;
    case kQvmRecA: (void)DcdQvmRecA(frame); break;
    default: return;
  }
  // The decoders' results are ignored, so a stale or undecoded frame also proves the link alive.
  // VldtChTsk runs only on the change from 0.
  if (AnlzLnk == 0) {
    AnlzLnk = 1;
    VldtChTsk();
  }
  AnlzNoDtCnt = 0;
  AnlzRcnctCnt = 0;
  std::optional<QvmCmdFrm> answer;
  switch (kind) {
    case kQvmSttsB: answer = QvmAnsSttsB(); break;
    case kQvmRecB: answer = QvmAnsRecB(); break;
    case kQvmSttsA: answer = QvmAnsSttsA(); break;
    default: answer = QvmAnsRecA(); break;
  }
  if (answer) Send(*answer);
}

void QvmRxBytes(std::span<const uint8_t> bytes) {
  FrameAssembler& a = Assembler();
  // The assembler's count is a running total that clear() leaves alone, so only its growth during
  // this feed is added.
  const uint64_t before = a.droppedBytes();
  a.feed(bytes, QvmFrame);
  AnlzDrpBytes += a.droppedBytes() - before;
}

// A new stream: the block the device sends on it is another block in hand,
// whatever it was before (an acknowledgement waiting for the block before's
// record never stands on it).
void QvmRxReset() {
  Assembler().clear();
  blockStreamAnew(kAnalyzerInHand);
}

void ClntScktQvmRead(plat::ClientSocket& socket) {
  static std::vector<uint8_t> buf;
  const int n = socket.receiveLength();
  if (n <= 0) return;
  buf.resize(static_cast<std::size_t>(n));
  const int got = socket.receiveBuf(buf.data(), n);
  if (got > 0) QvmRxBytes(std::span<const uint8_t>(buf.data(), static_cast<std::size_t>(got)));
}
