#include "editor/step_views.h"

#include <QString>
#include <algorithm>
#include <optional>

#include "core/channels.h"
#include "core/device_models.h"
#include "core/format.h"
#include "editor/step_state.h"
#include "form/main_form.h"
#include "form/page_tasks.h"
#include "platform/number_text.h"

namespace {

// Step slots end where the check block of a command frame begins.
constexpr size_t kFrameBody = 504;
constexpr size_t kFirstSlot = 24;
constexpr size_t kSlotSize = 10;

QString num(int64_t v) { return plat::intToStr(v); }
QString hex2(uint32_t v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }

// Reads unsigned fields of a frame in one byte order, never past the frame's
// body or the bytes given.
class FrameReader {
 public:
  FrameReader(std::span<const uint8_t> frame, bool bigEndian)
      : bytes_(frame.first(std::min(frame.size(), kFrameBody))), bigEndian_(bigEndian) {}

  // `width` bytes from `at` as an unsigned value; nothing when they do not fit.
  std::optional<uint32_t> u(size_t at, size_t width) const {
    if (at + width > bytes_.size()) return std::nullopt;
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) {
      const uint8_t b = bigEndian_ ? bytes_[at + i] : bytes_[at + width - 1 - i];
      v = (v << 8) | b;
    }
    return v;
  }

 private:
  std::span<const uint8_t> bytes_;
  bool bigEndian_;
};

enum class Shown { Unsigned, Signed, Hex, UnsignedAndSigned };

// The text of a field, "-" when it lies beyond the frame.
QString fieldText(const FrameReader& r, size_t at, size_t width, Shown shown) {
  const std::optional<uint32_t> v = r.u(at, width);
  if (!v) return QStringLiteral("-");
  const int bits = static_cast<int>(width * 8);
  const int64_t sign = static_cast<int64_t>(1) << (bits - 1);
  const int64_t asSigned = (*v & sign) ? static_cast<int64_t>(*v) - 2 * sign : static_cast<int64_t>(*v);
  switch (shown) {
    case Shown::Unsigned: return num(*v);
    case Shown::Signed: return num(asSigned);
    case Shown::Hex: return hex2(*v);
    case Shown::UnsignedAndSigned: return num(*v) + QStringLiteral(" / ") + num(asSigned);
  }
  return QString();
}

void show(plat::Label* label, const char* prefix, const QString& value) { label->setCaption(QString::fromUtf8(prefix) + value); }

// The selected step's slot s and the slot after it (the second slot of a
// six-value step), the same fields in every layout.
void showSlots(TasksPage& t, const FrameReader& r, size_t s) {
  show(t.LabelMd, "Md: ", fieldText(r, s, 1, Shown::Unsigned));
  show(t.LabelIRng, "IRng(1): ", fieldText(r, s + 1, 1, Shown::Unsigned));
  show(t.LabelP[0], "P1: ", fieldText(r, s + 2, 2, Shown::UnsignedAndSigned));
  show(t.LabelP[1], "P2: ", fieldText(r, s + 4, 2, Shown::UnsignedAndSigned));
  show(t.LabelP[2], "P3: ", fieldText(r, s + 6, 3, Shown::Unsigned));
  show(t.LabelDPESR, "DPESR/IRng(2): ", fieldText(r, s + 9, 1, Shown::Unsigned));
  show(t.LabelMdN, "MdNxt: ", fieldText(r, s + 10, 1, Shown::Unsigned));
  show(t.LabelP[3], "P4: ", fieldText(r, s + 11, 3, Shown::Unsigned));
  show(t.LabelP[4], "P5: ", fieldText(r, s + 14, 2, Shown::UnsignedAndSigned));
  show(t.LabelP[5], "P6: ", fieldText(r, s + 16, 3, Shown::Unsigned));
  show(t.LabelDPESRN, "DPESRNxt: ", fieldText(r, s + 19, 1, Shown::Unsigned));
}

// The limits of bytes 12..23, in the instrument frame and the analyzer's
// big-endian form alike.
void showLimits(TasksPage& t, const FrameReader& r, size_t at) {
  show(t.LabelULLmt, "ULLmt: ", fieldText(r, at, 2, Shown::Signed));
  show(t.LabelUHLmt, "UHLmt: ", fieldText(r, at + 2, 2, Shown::Signed));
  show(t.LabelIChLmt, "IChLmt: ", fieldText(r, at + 4, 2, Shown::Unsigned));
  show(t.LabelIDChLmt, "IDChLmt: ", fieldText(r, at + 6, 2, Shown::Unsigned));
  // The temperature limits and -dU stand at the same places in every form.
  show(t.LabelTLLmt, "TLLmt: ", fieldText(r, 20, 1, Shown::Signed));
  show(t.LabelTHLmt, "THLmt: ", fieldText(r, 21, 1, Shown::Signed));
  show(t.LabeldU, "dU: ", fieldText(r, 22, 2, Shown::Unsigned));
}

// The eight bits of a byte from bit 7 down, as "1" and "0".
QString bits(const FrameReader& r, size_t at, size_t width) {
  const std::optional<uint32_t> v = r.u(at, width);
  if (!v) return QStringLiteral("-");
  QString out;
  for (int b = static_cast<int>(width * 8) - 1; b >= 0; --b) out += (*v >> b) & 1 ? QLatin1Char('1') : QLatin1Char('0');
  return out;
}

void showInstrumentFrame(TasksPage& t, const FrameReader& r, bool tcp) {
  show(t.LabelPktNm, "PktNm: 0x", fieldText(r, 0, 1, Shown::Hex));
  show(t.LabelChNm, "ChNm: -", QString());
  show(t.LabelFlgs, "Flgs: 0x", fieldText(r, 1, 1, Shown::Hex));
  show(t.LabelPClkSt, "ClkSt: ", fieldText(r, 2, 3, Shown::Unsigned));
  show(t.LabelDtPrd, "DtPrd: ", fieldText(r, 5, 1, Shown::Unsigned));
  show(t.LabelClMd, tcp ? "RmtMd/ClMd: " : "ClMd: ", fieldText(r, 6, 1, Shown::Unsigned));
  show(t.LabelKpPktNmClVl, tcp ? "RmtVl/TblVl/ClVl: " : "TblVl/ClVl: ", fieldText(r, 7, 3, Shown::Unsigned));
  show(t.LabelKpPktNm, "KpPktNm: ", fieldText(r, 10, 2, Shown::Unsigned));
  showLimits(t, r, 12);
}

// The analyzer's big-endian form: channel, flags, a 32-bit clock preset, the
// data period, the parallel scheme or calibration mode (bytes 8..9), the
// calibration value (9..11) or acknowledged block (10..11), then the limits
// at the instrument frame's places.
void showAnalyzerFrameB(TasksPage& t, const FrameReader& r) {
  show(t.LabelPktNm, "PktNm: 0x", fieldText(r, 0, 1, Shown::Hex));
  show(t.LabelChNm, "ChNm: ", fieldText(r, 1, 1, Shown::Unsigned));
  show(t.LabelFlgs, "Flgs: 0x", fieldText(r, 2, 1, Shown::Hex));
  show(t.LabelPClkSt, "ClkSt: ", fieldText(r, 3, 4, Shown::Unsigned));
  show(t.LabelDtPrd, "DtPrd: ", fieldText(r, 7, 1, Shown::Unsigned));
  show(t.LabelClMd, "ChSch/ClMd: ", bits(r, 8, 2) + QStringLiteral(" / ") + fieldText(r, 8, 1, Shown::Unsigned));
  show(t.LabelKpPktNmClVl, "ClVl: ", fieldText(r, 9, 3, Shown::Unsigned));
  show(t.LabelKpPktNm, "KpPktNm: ", fieldText(r, 10, 2, Shown::Unsigned));
  showLimits(t, r, 12);
}

// The analyzer's little-endian form of the low-voltage line.
void showAnalyzerFrameA(TasksPage& t, const FrameReader& r) {
  show(t.LabelPktNm, "PktNm: 0x", fieldText(r, 0, 1, Shown::Hex));
  show(t.LabelChNm, "ChNm: ", fieldText(r, 1, 1, Shown::Unsigned));
  show(t.LabelFlgs, "Flgs: 0x", fieldText(r, 2, 1, Shown::Hex));
  show(t.LabelPClkSt, "ClkSt: ", fieldText(r, 3, 3, Shown::Unsigned));
  show(t.LabelDtPrd, "DtPrd: ", fieldText(r, 6, 1, Shown::Unsigned));
  show(t.LabelClMd, "ChSch/ClMd: ", bits(r, 7, 1) + QStringLiteral(" / ") + fieldText(r, 7, 1, Shown::Unsigned));
  show(t.LabelKpPktNmClVl, "KpPktNmClVl: ", fieldText(r, 8, 2, Shown::Unsigned));
  show(t.LabelKpPktNm, "KpPktNm: -", QString());
  showLimits(t, r, 10);
}

}  // namespace

void ShwStpInf(int ch, int step) {
  if (!MF || ch < 0 || ch >= kChannels || step < 0 || step >= kSteps) return;
  TasksPage& t = MF->Tasks;
  t.LabelChStp->setCaption(QString::fromUtf8("Канал: ") + num(ch + 1) + QString::fromUtf8(", Шаг:") + num(step + 1));
  show(t.LabelStpMd, "Md: ", num(StpMd[ch][step]));
  const double* params[6] = {&StpP1[ch][step], &StpP2[ch][step], &StpP3[ch][step], &StpP4[ch][step], &StpP5[ch][step], &StpP6[ch][step]};
  for (int i = 0; i < 6; ++i)
    t.LabelStpP[i]->setCaption(QStringLiteral("StpP") + num(i + 1) + QStringLiteral(": ") + FltToFixed(*params[i], 7));
  show(t.LabelStpCHdUnF, "CHdUnF: ", num(StpCHdUnF[ch][step]));
  show(t.LabelStpPESR, "PESR: ", num(StpPESR[ch][step]));
  show(t.LabelStpDESR, "DESR: ", num(StpDESR[ch][step]));
  show(t.LabelStpTtl, "Ttl: ", StpTtl[ch][step]);
}

void ShwPrgPkt(std::span<const uint8_t> frame) {
  if (!MF) return;
  TasksPage& t = MF->Tasks;
  int k = t.ComboBStpPrmSlct->itemIndex();
  if (k < 0 || k >= kSteps) k = 0;
  const size_t slot = kFirstSlot + kSlotSize * static_cast<size_t>(k);
  const bool littleEndian = DvcTp == kQVMA1 || DvcTp == kQVMA2 || DvcTp == kQVMA8;
  const FrameReader r(frame, !littleEndian);
  if (IsInstrModel(DvcTp))
    showInstrumentFrame(t, r, DvcTp != kQVMM);
  else if (littleEndian)
    showAnalyzerFrameA(t, r);
  else
    showAnalyzerFrameB(t, r);
  showSlots(t, r, slot);
}
