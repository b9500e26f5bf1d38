// What is here: the DM3068 multimeter and the M8812 supply. RSTmrTimer (1 s)
// opens each port while its box in the equipment choice is set and the
// service mode is on (9600 baud 8N1, no flow control, DTR and RTS off,
// through SerialChannel of comm and the COMk mapping), closes it when either
// goes, and exchanges at most one text command per device and tick: the first
// pending range, voltage, output-on or output-off request, else the
// multimeter's measure query, whose reply (15 bytes, 16 with a '-') the next
// tick takes. Each port's write thread takes the commands, so a stalled line
// never holds up the tick.
//
// A request is served only once its command has been written whole (its flag
// reads 2 while the command is on its way): a held line delays the device's
// next commands, in order, and drops none; a request that could not be
// written (the port closed or gone) waits for the next opening, where an
// output-off waiting among them drops the output-on (the output stays off). A
// port that fails to open, or whose line hangs up or fails (the device
// unplugged), shows "Error!", sends nothing (its requests wait) and stays
// failed until its device is switched off and on; the multimeter's reading
// goes with it.
//
// The window's close writes the rest commands still requested, the supply's
// output-off and the multimeter's 1000 V range, after the command on its way
// and ahead of everything else waiting (WriteReferenceRest; the multimeter's
// no sooner than a tick after its last command), then closes both ports. A
// command other than the rest command sets meterOutOfRest / supplyOutOfRest
// (the rest command clears it), so the end rests a device set by hand too.
//
// Blocks of eight readings give DmmAvg and DmmAvgRdy; FreshDmmVl gives the
// reading only while it was accepted at the last or the one before the last
// tick. It also holds the manual buttons' handlers and what the service tick
// uses: showing the three reference boxes, enabling their manual controls,
// the rest position of the switch's radio buttons, and closing both ports at
// the window's close. Benchmark: bench/service_references_bench.cpp (the tick
// with a supply command, the supply's line drained and stalled).
#include "service/references.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <span>

#include "comm/serial_ports.h"
#include "core/format.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "platform/number_text.h"
#include "service/service_state.h"

namespace {

constexpr int kRefBaud = 9600;
// The reference tick's interval (RSTmr): one command per device and tick.
constexpr std::chrono::milliseconds kRefTick{1000};
// One exchange takes at most this many received bytes.
constexpr std::size_t kRxBytes = 64;
// A request flag: 1 pending; 2 its command has been handed to the port and is
// not yet known to be written whole; 0 served. A request made again while
// its command is being written sets 1 and gets a command of its own.
constexpr uint8_t kReqPending = 1;
constexpr uint8_t kReqWriting = 2;

// Range commands of the multimeter by range index, and the unit each sets.
constexpr const char* kDmmRngCmd[11] = {
    ":MEASure:VOLTage:DC 0", ":MEASure:VOLTage:DC 1", ":MEASure:VOLTage:DC 2", ":MEASure:VOLTage:DC 3",
    ":MEASure:VOLTage:DC 4", ":MEASure:CURRent:DC 0", ":MEASure:CURRent:DC 1", ":MEASure:CURRent:DC 2",
    ":MEASure:CURRent:DC 3", ":MEASure:CURRent:DC 4", ":MEASure:CURRent:DC 5"};
constexpr int kFirstCurrentRange = 5;
constexpr int k1000VRange = 4;
// Supply voltages by request index.
constexpr const char* kPsVolts[18] = {"0.25", "0.5", "1",     "2",  "2.232", "2.732", "3",  "3.232", "3.732",
                                      "4.5",  "5",   "10",    "15", "20",    "30",    "40", "60",    "76"};

struct ReferencePort {
  ReferencePort(uint8_t* rest, uint8_t* outOfRestFlag) : restFlag(rest), outOfRest(outOfRestFlag) {}

  SerialChannel channel;
  RefPortState state = RefPortState::Closed;
  // The command last handed to the port until it is known written whole or
  // not: its flag (none for the measure query) and the port's count of
  // written commands before it.
  bool busy = false;
  uint8_t* flag = nullptr;
  uint64_t writtenBefore = 0;
  // When a command was last handed to the port.
  std::chrono::steady_clock::time_point lastHanded{};
  // The request of the command that puts the device at rest, and the state
  // that tells it is out of rest (set by every other request's command,
  // cleared by the rest command).
  uint8_t* const restFlag;
  uint8_t* const outOfRest;
};

ReferencePort& Dmm() {
  static ReferencePort p(&DmmRngReq[k1000VRange], &meterOutOfRest);
  return p;
}
ReferencePort& Ps() {
  static ReferencePort p(&PsOffReq, &supplyOutOfRest);
  return p;
}

const QString& Volts() {
  static const QString v = QStringLiteral(" V");
  return v;
}
const QString& Amperes() {
  static const QString a = QStringLiteral(" A");
  return a;
}

// Opens the port chosen in the list; the outcome shows in the state label.
// A held line delays the port's commands and never drops one.
void OpenPort(ReferencePort& p, const plat::ComboBox* list, plat::Label* status) {
  const int port = list->itemIndex() + 1;
  if (p.channel.open(port, kRefBaud, /*modemLinesOff=*/true, /*waitOutStalls=*/true)) {
    p.state = RefPortState::Open;
    status->setCaption(QStringLiteral("Ok"));
  } else {
    p.state = RefPortState::Failed;
    status->setCaption(QStringLiteral("Error!"));
  }
}

// Settles the command last handed to the port, if any: written whole, its
// request is served (unless made again meanwhile); not written, and the port
// closed or gone (ended), its request is pending again. False while it is
// still being written: the port takes no other command before it.
bool Settle(ReferencePort& p, bool ended = false) {
  if (!p.busy) return true;
  // Idle first: a write that has ended has already been counted.
  const bool idle = p.channel.sendIdle();
  const bool written = p.channel.framesWritten() > p.writtenBefore;
  if (!written && !idle && !ended) return false;
  if (p.flag && *p.flag == kReqWriting) *p.flag = written ? 0 : kReqPending;
  p.busy = false;
  p.flag = nullptr;
  return true;
}

// Closes the port and forgets what it held: bytes nobody read and a command
// not written whole, whose request waits for the next opening, must not
// reach it from here.
void ClosePort(ReferencePort& p, RefPortState next = RefPortState::Closed) {
  p.channel.close();
  Settle(p, /*ended=*/true);
  p.channel.withRing([](SerialRxRing& r) {
    r.skip(r.CmRxCnt);
    return 0;
  });
  p.channel.queue({});
  p.state = next;
}

// A port whose line hung up or failed (the device unplugged) becomes a
// failed port, as if its opening had failed: "Error!", no further command,
// not opened again until its device is switched off and on. True when so.
bool LosePortIfGone(ReferencePort& p, plat::Label* status) {
  if (p.state != RefPortState::Open || !p.channel.gone()) return false;
  ClosePort(p, RefPortState::Failed);
  if (status) status->setCaption(QStringLiteral("Error!"));
  return true;
}

// Hands one command, with CR LF, to the port's write thread; flag is the
// request it serves (null for the measure query). Only an open port with
// nothing being written takes one.
void Write(ReferencePort& p, uint8_t* flag, const char* command) {
  if (p.state != RefPortState::Open || p.busy) return;
  QByteArray bytes(command);
  bytes.append("\r\n");
  p.writtenBefore = p.channel.framesWritten();
  p.busy = true;
  p.flag = flag;
  p.lastHanded = std::chrono::steady_clock::now();
  if (flag) {
    *flag = kReqWriting;
    // The rest command on its way puts the device at rest: the end waits
    // for that one, and one not written goes back to its request.
    *p.outOfRest = flag == p.restFlag ? 0 : 1;
  }
  p.channel.queue(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size())));
}

// One rest command of the window's close, ahead of every other request
// waiting: written once the command in flight is (and, with tickApart, no
// sooner than a reference tick after the command before it, as the device
// is asked everywhere else), served once written whole. True then, or when
// the port cannot take it (closed, failed or gone: the request waits for the
// next opening).
bool WriteRest(ReferencePort& p, uint8_t& flag, const char* command, bool tickApart) {
  if (p.state != RefPortState::Open || p.channel.gone()) return true;
  if (!Settle(p)) return false;
  const bool tickPassed = std::chrono::steady_clock::now() - p.lastHanded >= kRefTick;
  if (flag == kReqPending && (tickPassed || !tickApart)) Write(p, &flag, command);
  return flag == 0;
}

// Whatever has arrived from the multimeter, at most 64 bytes.
std::size_t Read(ReferencePort& p, std::array<uint8_t, kRxBytes>& rx) {
  if (p.state != RefPortState::Open) return 0;
  return p.channel.withRing([&rx](SerialRxRing& r) {
    const std::size_t n = std::min<std::size_t>(r.CmRxCnt, kRxBytes);
    r.copy(0, n, rx.data());
    r.skip(n);
    return n;
  });
}

// A reply is one number in exponent form and a terminator: 15 bytes for a
// value without sign ("1.23456789E+00" and one byte), 16 with a leading '-'.
std::optional<double> ParseReply(std::span<const uint8_t> b) {
  const std::size_t n = b.size();
  const bool plain = n == 15 && b[1] == '.' && b[10] == 'E';
  const bool negative = n == 16 && b[0] == '-' && b[2] == '.' && b[11] == 'E';
  if (!plain && !negative) return std::nullopt;
  const QString text = QString::fromLatin1(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(n - 1));
  return plat::parseDouble(text);
}

void Accept(double v) {
  DmmVl = v;
  dmmReadingTick = referenceTick;
  DmmAvgSum += v;
  ++DmmAvgN;  // wraps at 256, a multiple of 8
  if (DmmAvgN % 8 == 0) {
    DmmAvg = DmmAvgSum * 0.125;
    DmmAvgSum = 0.0;
    DmmAvgRdy = 1;
  }
}

QString Reading(double v) { return FltToFixed(v, 7) + DmmUnit; }

// Every button of the switch panel's four radio groups.
template <class F>
void ForEachSwitchButton(SettingsPage& s, F&& f) {
  for (auto* b : s.RdBClbtrPCh) f(b);
  for (auto* b : s.RdBClbtrTCh) f(b);
  for (auto* b : {s.RdBClbtrPChNo, s.RdBClbtrPTSns, s.RdBClbtrISns, s.RdBClbtrSnsNo, s.RdBClbtrVD, s.RdBClbtrPS5V,
                  s.RdBClbtrPPS, s.RdBClbtrPSNo})
    f(b);
  for (auto* b : s.RdBClbtrIRng) f(b);
}

}  // namespace

void ShowReferencePanels(bool shown) {
  if (!MF) return;
  SettingsPage& s = MF->Settings;
  for (plat::GroupBox* g : {s.GroupB_KMTR, s.GroupB_DM3068, s.GroupB_M8812}) g->setVisible(shown);
}

void EnableReferenceControls(bool byHand) {
  if (!MF) return;
  SettingsPage& s = MF->Settings;
  const bool dmm = byHand && s.CheckB_DM3068->checked();
  for (auto* b : s.ButtonDM3068Rng) b->setEnabled(dmm);
  s.ComboB_DM3068CmNm->setEnabled(dmm);
  const bool ps = byHand && s.CheckB_M8812->checked();
  for (auto* b : s.Button_M8812V)
    if (b) b->setEnabled(ps);
  s.Button_M8812Off->setEnabled(ps);
  s.ComboB_M8812CmNm->setEnabled(ps);
  const bool sw = byHand && s.CheckB_KMTR->checked();
  ForEachSwitchButton(s, [sw](plat::RadioButton* b) { b->setEnabled(sw); });
}

void ClbtrCmdAtRest() {
  if (!MF) return;
  SettingsPage& s = MF->Settings;
  for (auto* b : {s.RdBClbtrPChNo, s.RdBClbtrSnsNo, s.RdBClbtrPSNo, s.RdBClbtrIRng[0]}) b->setCheckedState(true);
}

void RstDmmAvg() {
  DmmAvgSum = 0.0;
  DmmAvgN = 0;
  DmmAvg = 0.0;
  DmmAvgRdy = 0;
}

std::optional<double> FreshDmmVl() {
  if (dmmReadingTick == 0 || referenceTick - dmmReadingTick > 1) return std::nullopt;
  return DmmVl;
}

bool WriteReferenceRest() {
  // Both each time: neither waits for the other. The multimeter answers its
  // query within the tick it was sent in, so its range command waits for
  // the next tick; the supply's output goes off at once.
  const bool dmm = WriteRest(Dmm(), DmmRngReq[k1000VRange], kDmmRngCmd[k1000VRange], /*tickApart=*/true);
  const bool ps = WriteRest(Ps(), PsOffReq, ":OUTP 0", /*tickApart=*/false);
  return dmm && ps;
}

void askReferencesToRest() {
  if (meterOutOfRest) {
    DmmRngReq[k1000VRange] = 1;
    DmmUnit = Volts();
  }
  if (supplyOutOfRest) PsOffReq = 1;
  ClbtrCmdAtRest();
}

void CloseReferencePorts() {
  if (Dmm().state != RefPortState::Closed) ClosePort(Dmm());
  if (Ps().state != RefPortState::Closed) ClosePort(Ps());
}

void OpnDM3068Port() {
  if (!MF) return;
  OpenPort(Dmm(), MF->Settings.ComboB_DM3068CmNm, MF->Settings.Lbl_CmAccssDM3068);
}

void OpnM8812Port() {
  if (!MF) return;
  OpenPort(Ps(), MF->Settings.ComboB_M8812CmNm, MF->Settings.Lbl_CmAccssM8812);
}

void DM3068Xchg() {
  ReferencePort& p = Dmm();
  if (p.state == RefPortState::Closed) return;
  if (LosePortIfGone(p, MF ? MF->Settings.Lbl_CmAccssDM3068 : nullptr)) {
    // The reading goes with the device, as at a failed opening.
    DmmVl = 0.0;
    dmmReadingTick = 0;
    RstDmmAvg();
  }
  std::array<uint8_t, kRxBytes> rx{};
  const std::size_t n = Read(p, rx);
  if (n > 0 && DmmQryPnd == 1) {
    DmmQryPnd = 0;
    const std::optional<double> v = ParseReply(std::span<const uint8_t>(rx.data(), n));
    if (v && *v != 0.0) Accept(*v);
  }
  if (MF) {
    MF->Settings.LabelMesDM3068->setCaption(Reading(DmmVl));
    MF->Settings.LabelMesDM3068Av->setCaption(Reading(DmmAvg));
  }
  // The command of the last tick still being written (a held line) holds
  // this tick's; a failed port sends nothing and its requests wait.
  if (!Settle(p) || p.state != RefPortState::Open) return;
  for (int r = 0; r < 11; ++r) {
    if (DmmRngReq[r] == 0) continue;
    Write(p, &DmmRngReq[r], kDmmRngCmd[r]);
    return;
  }
  Write(p, nullptr, DmmUnit == Volts() ? ":MEASure:VOLTage:DC?" : ":MEASure:CURRent:DC?");
  DmmQryPnd = 1;
}

void M8812Snd() {
  ReferencePort& p = Ps();
  if (p.state == RefPortState::Closed) return;
  LosePortIfGone(p, MF ? MF->Settings.Lbl_CmAccssM8812 : nullptr);
  if (!Settle(p) || p.state != RefPortState::Open) return;
  for (int i = 0; i < 18; ++i) {
    if (PsVReq[i] == 0) continue;
    Write(p, &PsVReq[i], (QByteArray(":VOLT ") + kPsVolts[i]).constData());
    return;
  }
  if (PsOnReq != 0)
    Write(p, &PsOnReq, ":OUTP 1");
  else if (PsOffReq != 0)
    Write(p, &PsOffReq, ":OUTP 0");
}

void RSTmrTimer() {
  if (!MF) return;
  SettingsPage& s = MF->Settings;
  ++referenceTick;
  if (s.CheckB_DM3068->checked() && SrvcMd) {
    if (Dmm().state == RefPortState::Closed) {
      OpnDM3068Port();
      DmmRngReq[k1000VRange] = 1;
      DmmUnit = Volts();
    }
  } else {
    if (Dmm().state != RefPortState::Closed) ClosePort(Dmm());
    s.Lbl_CmAccssDM3068->setCaption(QString());
    s.LabelMesDM3068->setCaption(QStringLiteral("?"));
    s.LabelMesDM3068Av->setCaption(QStringLiteral("?"));
    DmmVl = 0.0;
    dmmReadingTick = 0;
    RstDmmAvg();
  }
  if (s.CheckB_M8812->checked() && SrvcMd) {
    if (Ps().state == RefPortState::Closed) {
      OpnM8812Port();
      // Requests kept while the port was closed or failed go out now; an
      // output-off among them keeps the output off (a run stopped while the
      // supply was away), so an output-on kept from before it is dropped.
      if (PsOffReq != 0) PsOnReq = 0;
    }
  } else {
    if (Ps().state != RefPortState::Closed) ClosePort(Ps());
    s.Lbl_CmAccssM8812->setCaption(QString());
  }
  DM3068Xchg();
  M8812Snd();
}

void DmmRngClick(int range) {
  if (range < 0 || range > 10) return;
  DmmRngReq[range] = 1;
  DmmUnit = range >= kFirstCurrentRange ? Amperes() : Volts();
}

void PsVClick(int index) {
  if (index < 0 || index > 17) return;
  PsVReq[index] = 1;
  PsOnReq = 1;
}

void Button_M8812OffClick() { PsOffReq = 1; }

void bindReferenceHandlers() {
  if (!MF) return;
  SettingsPage& s = MF->Settings;
  for (int r = 0; r < 11; ++r) s.ButtonDM3068Rng[r]->onClick = [r] { DmmRngClick(r); };
  for (int i = 0; i < 18; ++i)
    if (s.Button_M8812V[i]) s.Button_M8812V[i]->onClick = [i] { PsVClick(i); };
  s.Button_M8812Off->onClick = Button_M8812OffClick;
}

RefPortState DmmPortState() { return Dmm().state; }
RefPortState PsPortState() { return Ps().state; }
std::size_t DmmPendingBytes() { return Dmm().channel.waiting(); }

bool ReferenceCommandsWritten() { return Dmm().channel.sendIdle() && Ps().channel.sendIdle(); }
