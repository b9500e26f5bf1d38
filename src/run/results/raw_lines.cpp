/*
 * Writes and reads back the fixed-width text lines of measured records, in two layouts that `five`
 * chooses between. For writing, the compiled step's pulse settings scale the current, it is
 * clamped to its column, and a head is built to which a tail of two more values is appended. For
 * reading, fields are cut from the same line by column number, so the widths written and the
 * columns cut must change together. The mode tables serve both directions, code to three letters
 * and back. The channel and step arrays of the editor are only read here.
 */
#include "run/results/raw_lines.h"

#include <array>

#include "core/channels.h"
#include "core/device_models.h"
#include "core/format.h"
#include "editor/editor_state.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "platform/number_text.h"
#include "run/time_format.h"

namespace {

// Index 0 is a placeholder: duty returns before using it, so the shortest period that counts is at
// index 1. The pulse tables differ, their index 0 being a real length.
constexpr double kPeriodA[16] = {0, 0.99, 1.99, 4.99, 9.99, 20, 60, 120, 300, 600, 1200, 3600, 7200, 18000, 36000, 86400};
constexpr double kPeriodB[16] = {0, 0.999, 1.999, 4.999, 9.999, 20, 60, 120, 300, 600, 1200, 3600, 7200, 18000, 36000, 86400};
constexpr double kPulseA[16] = {0.0008, 0.0015, 0.003, 0.009, 0.016, 0.029, 0.06, 0.11,
                                0.22,   0.52,   1.02,  2.02,  5.02,  10.02, 20.02, 60.02};
constexpr double kPulseB[16] = {0.001, 0.002, 0.003, 0.006, 0.011, 0.021, 0.051, 0.101,
                                0.201, 0.501, 1.001, 2.001, 5.001, 10,    20,    60};

// Share of the time the step's current flows, period / (period + pulse). With the A tables, p = 5
// and d = 5 give 20 / (20 + 0.029), about 0.99855. A zero p or an index past the tables gives 1.0,
// which leaves the current unscaled.
double duty(const double* period, const double* pulse, uint8_t p, uint8_t d) {
  if (p == 0 || p > 15 || d > 15) return 1.0;
  return period[p] / (period[p] + pulse[d]);
}

using MnemonicTable = std::array<const char*, 256>;

struct Range {
  int from, to;
  const char* text;
};

// Ranges are inclusive at both ends and a later one overwrites an earlier one. Bounds are not
// checked, so they must stay within 0..255.
MnemonicTable buildTable(std::initializer_list<Range> ranges) {
  MnemonicTable t;
  // Filled first, so a code no range names still prints three characters and the columns after it
  // keep their place.
  t.fill("???");
  for (const auto& r : ranges)
    for (int c = r.from; c <= r.to; ++c) t[c] = r.text;
  return t;
}

const MnemonicTable kMnemonicsA = buildTable({
    {0, 0, "INI"},     {1, 1, "IDL"},     {2, 2, "END"},     {5, 5, "ESR"},     {10, 10, "CCC"},
    {17, 17, "CCC"},   {12, 12, "CCP"},   {19, 19, "CCP"},   {14, 14, "CCV"},   {22, 22, "CCV"},
    {11, 11, "DCC"},   {16, 16, "DCC"},   {13, 13, "DCP"},   {18, 18, "DCP"},   {20, 20, "DCR"},
    {15, 15, "DCV"},   {21, 21, "DCV"},   {23, 24, "RLX"},   {25, 28, "SNU"},   {29, 32, "SNI"},
    {33, 36, "SNP"},   {37, 37, "SNR"},   {38, 41, "IPI"},   {42, 45, "IPP"},   {46, 46, "IPR"},
    {47, 48, "LGU"},   {80, 135, "CLB"},  {140, 183, "VRF"}, {200, 200, "OAL"}, {201, 201, "OUP"},
    {202, 202, "OUN"}, {203, 203, "OVI"}, {204, 204, "OVT"}, {210, 210, "PAL"}, {215, 215, "VAL"},
    {220, 220, "ULL"}, {221, 221, "UHL"}, {222, 222, "ICL"}, {223, 223, "IDL"}, {250, 250, "IAL"},
    {255, 255, "MAL"},
});

// Five-value codes 3..32 (run by the device) and 41..65 (run by the PC)
// name the same modes, 33 apart from 10 on.
const MnemonicTable kMnemonicsB = [] {
  MnemonicTable t = buildTable({
      {0, 0, "INI"},     {1, 1, "IDL"},     {2, 2, "END"},     {5, 5, "ESR"},     {3, 3, "OON"},
      {41, 41, "OON"},   {4, 4, "OOF"},     {42, 42, "OOF"},   {10, 10, "CCC"},   {11, 11, "CCP"},
      {12, 12, "CCV"},   {13, 13, "DCC"},   {14, 14, "DCP"},   {15, 15, "DCR"},   {16, 16, "DCV"},
      {17, 17, "RLX"},   {18, 18, "SNU"},   {19, 19, "SNI"},   {20, 20, "SNP"},   {21, 21, "SNR"},
      {22, 22, "IPU"},   {23, 23, "IPI"},   {24, 24, "IPP"},   {25, 25, "IPR"},   {26, 26, "TBU"},
      {27, 27, "TBI"},   {28, 28, "TBP"},   {29, 29, "TBR"},   {30, 30, "LGU"},   {31, 31, "PSE"},
      {32, 32, "MPT"},   {80, 122, "CLB"},  {130, 160, "VRF"}, {200, 200, "MAL"}, {201, 201, "VAL"},
      {210, 210, "OUB"}, {211, 211, "OUS"}, {212, 212, "PSA"}, {213, 213, "OUP"}, {214, 214, "OTL"},
      {215, 215, "OTI"}, {216, 216, "OLI"}, {217, 217, "OLP"}, {218, 218, "RPB"}, {219, 219, "RPS"},
      {220, 220, "ICL"}, {221, 221, "IDL"}, {222, 222, "ULL"}, {223, 223, "UHL"}, {224, 224, "TLL"},
      {225, 225, "THL"}, {226, 226, "IVA"}, {227, 227, "OLS"}, {228, 228, "ITA"}, {229, 230, "OAL"},
      {231, 231, "PAL"}, {232, 232, "PCA"}, {237, 237, "PCA"}, {236, 236, "FAL"}, {238, 238, "ISA"},
      {239, 239, "DMA"}, {250, 250, "IAL"},
  });
  // Must follow buildTable, whose entries it copies: 10 (CCC) also becomes 43, and 32 (MPT)
  // becomes 65. A mode renamed in 10..32 is thereby renamed for the PC's codes too.
  for (int c = 10; c <= 32; ++c) t[c + 33] = t[c];
  return t;
}();

// The compiled step modes whose current the ESR pulses interrupt.
bool carriesCurrent(uint8_t md) {
  switch (md) {
    case 1: case 2: case 4: case 5: case 6: case 10: case 11: case 12:
      return true;
    default:
      return false;
  }
}

// Only a bounds check for the step arrays; it does not tell whether the step holds a program.
bool compiled(int ch, int step) { return ch >= 0 && ch < kChannels && step >= 0 && step < kSteps; }

// Columns count from 1 and both ends are included: cut(line, 8, 10) is mid(7, 3). A line ending
// inside the field gives the part it has, one ending before it an empty view. The view points into
// the caller's text, which must outlive it.
QStringView cut(QStringView line, int from, int to) {
  if (from > line.size()) return {};
  return line.mid(from - 1, std::min<qsizetype>(to, line.size()) - from + 1);
}

// Columns 1..29 of both layouts.
void appendCommonHead(QString& s, int32_t cycle, int step, const char* mnemonic, int tmFrmt, double time,
                      double u) {
  // Cycle and step are padded to 7 and 3 columns, and the zero-based step is printed from 1.
  s += PadLSpc(QString::number(cycle), 7);
  s += PadLSpc(QString::number(step + 1), 3);
  s += QLatin1String(mnemonic);
  s += FmtTm(tmFrmt, time);
  s += u' ';
  s += FltToStrW6(u);
}

}  // namespace

double EsrDutyA(uint8_t p, uint8_t d) { return duty(kPeriodA, kPulseA, p, d); }
double EsrDutyB(uint8_t p, uint8_t d) { return duty(kPeriodB, kPulseB, p, d); }

QString ModeMnemonicA(uint8_t mode) { return QString::fromLatin1(kMnemonicsA[mode]); }
QString ModeMnemonicB(uint8_t mode) { return QString::fromLatin1(kMnemonicsB[mode]); }

double RwCurrentA(int ch, int step, double amps) {
  double ma = amps * 1000.0;
  if (compiled(ch, step) && carriesCurrent(StpMd[ch][step])) ma *= EsrDutyA(StpPESR[ch][step], StpDESR[ch][step]);
  // Both bounds take seven characters, the negative one spending one on its sign.
  if (ma > 9999999.0) ma = 9999999.0;
  if (ma < -999999.0) ma = -999999.0;
  return ma;
}

// Stays in amperes, unlike layout A, so the clamp is to six characters.
double RwCurrentB(int ch, int step, double amps) {
  double a = amps;
  // On instrument models a channel with a group size of 2 or more keeps its current unscaled,
  // whatever its step's pulse settings are.
  const bool groupHead = IsInstrModel(DvcTp) && ch >= 0 && ch < kChannels && GrpSz[ch] >= 2;
  if (compiled(ch, step) && !groupHead && carriesCurrent(StpMd[ch][step]))
    a *= EsrDutyB(StpPESR[ch][step], StpDESR[ch][step]);
  if (a > 999999.0) a = 999999.0;
  if (a < -99999.0) a = -99999.0;
  return a;
}

// The current must already be in milliamperes and clamped, as RwCurrentA returns it; nothing is
// converted here.
QString RwLnHeadA(int32_t cycle, int step, uint8_t mode, int tmFrmt, double time, double u, double current,
                  double esr) {
  QString s;
  s.reserve(kRawLineWidth);
  appendCommonHead(s, cycle, step, kMnemonicsA[mode], tmFrmt, time, u);
  s += u' ';
  s += FltToStrD7(current);
  s += u' ';
  s += FltToStrD6(esr);
  return s;
}

QString RwLnHeadB(int32_t cycle, int step, uint8_t mode, int tmFrmt, double time, double u, double current,
                  double t, double esr) {
  QString s;
  s.reserve(kRawLineWidth);
  appendCommonHead(s, cycle, step, kMnemonicsB[mode], tmFrmt, time, u);
  s += u' ';
  s += FltToStrD6(current);
  s += u' ';
  // A t of -300 or below, or one that is not a number, is printed as 0.
  s += FltToStrD4(t > -300.0 ? t : 0.0);
  s += u' ';
  // This layout prints the ESR times 1000, where layout A prints it as passed.
  s += FltToStrD6(esr * 1000.0);
  return s;
}

QString RwRecordHead(int ch, bool five, int32_t cycle, int step, uint8_t mode, double time, double u, double amps,
                     double t, double esr) {
  // A channel out of range falls back to format 0, still passed through ValidTmFrmt.
  const int fmt = ValidTmFrmt(ch >= 0 && ch < kChannels ? ChTmFrmt[ch] : 0);
  if (five) return RwLnHeadB(cycle, step, mode, fmt, time, u, RwCurrentB(ch, step, amps), t, esr);
  return RwLnHeadA(cycle, step, mode, fmt, time, u, RwCurrentA(ch, step, amps), esr);
}

// Each value brings its own leading space, so a tail is appended straight to its head. Both
// layouts end at column 62.
QString RwLnTailA(double q, double e) { return u' ' + FltToStrD8(q) + u' ' + FltToStrD8(e); }
QString RwLnTailB(double q, double e) { return u' ' + FltToStrD6(q) + u' ' + FltToStrD6(e); }

QStringView RwFldCycle(QStringView line) { return cut(line, 1, 7); }
QStringView RwFldStep(QStringView line) { return cut(line, 8, 10); }
QStringView RwFldMnemonic(QStringView line) { return cut(line, 11, 13); }
QStringView RwFldTime(QStringView line) { return cut(line, 14, 22); }
// This cut, like those of current, T and ESR, starts on the separating space; those of Q and E
// start just after it.
QStringView RwFldU(QStringView line) { return cut(line, 23, 29); }
QStringView RwFldIA(QStringView line) { return cut(line, 30, 37); }
QStringView RwFldIB(QStringView line) { return cut(line, 30, 36); }
QStringView RwFldI(QStringView line, bool five) { return five ? RwFldIB(line) : RwFldIA(line); }
QStringView RwFldESR(QStringView line, bool five) { return five ? cut(line, 42, 48) : cut(line, 38, 44); }
QStringView RwFldT(QStringView line) { return cut(line, 37, 41); }
QStringView RwFldQ(QStringView line, bool five) { return five ? cut(line, 50, 55) : cut(line, 46, 53); }
QStringView RwFldE(QStringView line, bool five) { return five ? cut(line, 57, 62) : cut(line, 55, 62); }
QStringView RwHead(QStringView line, bool five) { return line.left(five ? kRawHeadWidthB : kRawHeadWidthA); }

double RwNumOr(QStringView field, double fallback) {
  const auto v = plat::parseDouble(field);
  return v ? *v : fallback;
}

// Demands the exact line width before looking at numbers, so a line cut short is refused even if
// its cycle and step are readable. The step is limited to 1..99 though its field has three
// columns.
bool RwIsRecordLine(QStringView line) {
  if (line.size() != kRawLineWidth) return false;
  const auto cycle = plat::parseInt(RwFldCycle(line));
  const auto step = plat::parseInt(RwFldStep(line));
  return cycle && *cycle >= 0 && step && *step >= 1 && *step <= 99;
}

// Compares just the seven cycle columns, spaces included, with the English or Russian heading.
bool RwIsTitleLine(QStringView line) {
  const QStringView cycle = RwFldCycle(line);
  return cycle == u"  Cycle" || cycle == u"   Цикл";
}

// Several codes share a mnemonic, and the lowest from the starting point wins: CCC in layout B
// gives 10, or 43 for a PC run. The second pass starts from 0 to find names with no code from 43
// up, such as INI. Text found in neither pass gives 255.
uint8_t ModeOfMnemonic(QStringView mnemonic, bool five, bool pcRun) {
  const MnemonicTable& table = five ? kMnemonicsB : kMnemonicsA;
  const int first = five && pcRun ? 43 : 0;
  for (int pass = 0; pass < 2; ++pass)
    for (int c = pass == 0 ? first : 0; c < 256; ++c)
      if (mnemonic == QLatin1String(table[static_cast<size_t>(c)])) return static_cast<uint8_t>(c);
  return 255;
}
