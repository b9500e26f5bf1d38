// What is here: the calibrator switch link: its frame kind (24-byte status
// 0x80 with four check bytes ClbtrChkBts) in the shared frame assembly, the
// read handler KMTRClntScktRead with its own drop count, the status shown on
// the switch panel (ShwClbtrStt, clock, temperature, operating hours, lamps
// lit in lime, unlit in the window scheme's button face) and the 8-byte
// answer 0x81 built from the panel's radio buttons (GtClbtrCmd), one per
// accepted frame; KmtrRestSent tells that the rest command the radio buttons
// give after a stop went out in the last answer and has left (or that none is
// asked, or the link is not up), which the window's close waits for.
#include "comm/switch_link.h"

#include "comm/byte_order.h"
#include "comm/check_blocks.h"
#include "comm/link_state.h"
#include "comm/links.h"
#include "core/format.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "platform/client_socket.h"
#include "service/service_state.h"

namespace {

constexpr std::size_t kSttsBody = 20;  // four check bytes follow
constexpr std::size_t kCmdBody = 5;    // three check bytes follow

// Source and voltmeter relay bits of the status byte.
constexpr uint8_t kMdPS5V = 1 << 0;
constexpr uint8_t kMdVD = 1 << 1;
constexpr uint8_t kMdISns = 1 << 2;
constexpr uint8_t kMdPTSns = 1 << 3;
constexpr uint8_t kMdPPS = 1 << 4;

FrameAssembler& Assembler() {
  static FrameAssembler a(KmtrFrameKinds());
  return a;
}

uint64_t gDropped = 0;

// An unlit lamp shows the window scheme's button face.
plat::Colour Lamp(bool lit, plat::Colour unlit) { return lit ? plat::clLime : unlit; }

bool Checked(const plat::RadioButton* b) { return b && b->checked(); }

// The code of the first checked button of a group, 0 when none is.
template <class Buttons>
uint8_t CodeOf(const Buttons& buttons) {
  for (const auto& [button, code] : buttons)
    if (Checked(button)) return code;
  return 0;
}

void ShowStatus(std::span<const uint8_t> f) {
  if (!MF) return;
  SettingsPage& s = MF->Settings;
  s.LabelKMTRTm->setCaption(QString::number(bo::be64(&f[7])));
  s.LabelCbtrTmp->setCaption(QString::number(static_cast<int>(f[15]) - 50));
  s.LabelCbtrOperTm->setCaption(FltToFixed(static_cast<double>(bo::be32(&f[16])) * 0.016666666667, 1));
}

}  // namespace

std::vector<FrameKind> KmtrFrameKinds() {
  return {FrameKind{0, kClbtrSttsStart, kClbtrSttsFrmBytes,
                    [](std::span<const uint8_t> f) { return ClbtrChkBtsOk(f, kSttsBody); }, {}}};
}

void ShwClbtrStt() {
  if (!MF) return;
  SettingsPage& s = MF->Settings;
  const plat::Colour unlit = plat::buttonFace();
  for (int i = 0; i < 16; ++i) {
    s.PnlClbtrPCh[i]->setColour(Lamp((ClbtrChMsk >> i) & 1, unlit));
    s.PnlClbtrTCh[i]->setColour(Lamp((ClbtrChMsk >> (16 + i)) & 1, unlit));
  }
  s.PnlClbtrPS5V->setColour(Lamp(ClbtrMd & kMdPS5V, unlit));
  s.PnlClbtrVD->setColour(Lamp(ClbtrMd & kMdVD, unlit));
  s.PnlClbtrISns->setColour(Lamp(ClbtrMd & kMdISns, unlit));
  s.PnlClbtrPTSns->setColour(Lamp(ClbtrMd & kMdPTSns, unlit));
  s.PnlClbtrPPS->setColour(Lamp(ClbtrMd & kMdPPS, unlit));
  for (int r = 0; r < 9; ++r) s.PnlClbtrIRng[r]->setColour(Lamp(ClbtrIRng == r, unlit));
}

std::array<uint8_t, 4> ClbtrCmdOfRadios() {
  std::array<uint8_t, 4> cmd{};
  if (!MF) return cmd;
  SettingsPage& s = MF->Settings;
  for (int i = 0; i < 16; ++i) {
    if (Checked(s.RdBClbtrPCh[i])) cmd[0] = static_cast<uint8_t>(1 + i);
    if (Checked(s.RdBClbtrTCh[i])) cmd[0] = static_cast<uint8_t>(17 + i);
  }
  const std::pair<plat::RadioButton*, uint8_t> meter[] = {{s.RdBClbtrPTSns, 1}, {s.RdBClbtrISns, 2}};
  const std::pair<plat::RadioButton*, uint8_t> source[] = {{s.RdBClbtrVD, 1}, {s.RdBClbtrPS5V, 2}, {s.RdBClbtrPPS, 3}};
  cmd[1] = CodeOf(meter);
  cmd[2] = CodeOf(source);
  // The smallest shunt, "0.05A", is code 0 and is not read.
  for (int r = 1; r < 9; ++r)
    if (Checked(s.RdBClbtrIRng[r])) cmd[3] = static_cast<uint8_t>(r);
  return cmd;
}

void GtClbtrCmd() { ClbtrCmd = ClbtrCmdOfRadios(); }

bool KmtrRestSent() {
  const plat::ClientSocket* s = KMTRClntSckt();
  if (!KmtrLnk || !s || !s->isConnected()) return true;
  constexpr std::array<uint8_t, 4> kRest{};
  if (ClbtrCmdOfRadios() != kRest) return true;
  // ClbtrCmd is what the last answer carried.
  return ClbtrCmd == kRest && s->allSent();
}

ClbtrCmdFrm BldClbtrCmdFrm() {
  ClbtrCmdFrm f{};
  f[0] = kClbtrCmdStart;
  for (int k = 0; k < 4; ++k) f[1 + k] = ClbtrCmd[k];
  ClbtrChkBts(f, kCmdBody);
  return f;
}

ClbtrCmdFrm KmtrFrame(std::span<const uint8_t> f) {
  ShowStatus(f);
  ClbtrChMsk = bo::be32(&f[1]);
  ClbtrMd = f[5];
  ClbtrIRng = f[6];
  ShwClbtrStt();
  KmtrLnk = 1;
  KmtrNoDtCnt = 0;
  KmtrRcnctCnt = 0;
  GtClbtrCmd();
  return BldClbtrCmdFrm();
}

void KmtrRxBytes(std::span<const uint8_t> bytes) {
  FrameAssembler& a = Assembler();
  const uint64_t before = a.droppedBytes();
  a.feed(bytes, [](int, std::span<const uint8_t> f) {
    const ClbtrCmdFrm answer = KmtrFrame(f);
    if (plat::ClientSocket* s = KMTRClntSckt()) (void)s->sendBuf(answer.data(), static_cast<int>(answer.size()));
  });
  gDropped += a.droppedBytes() - before;
}

void KmtrRxReset() { Assembler().clear(); }

uint64_t KmtrDrpBytes() { return gDropped; }

void KMTRClntScktRead(plat::ClientSocket& socket) {
  static std::vector<uint8_t> buf;
  const int n = socket.receiveLength();
  if (n <= 0) return;
  buf.resize(static_cast<std::size_t>(n));
  const int got = socket.receiveBuf(buf.data(), n);
  if (got > 0) KmtrRxBytes(std::span<const uint8_t>(buf.data(), static_cast<std::size_t>(got)));
}
