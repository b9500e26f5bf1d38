// What is here: the step-row compiler RdPrgStpRw: the row frame (cleared
// record, editability, the second row of a two-row step, dispatch on the mode
// item) and one section per step kind: Charge CC/CP/CV, Discharge
// CC/CP/CR/CV, Rest, Scanning U/I/P/R, the two-row Impulses U/I/P/R, Table
// U/I/P/R (checked against the loaded table profiles, tableFitsModel, their
// first value tableFirstValue; a table whose file is still being read is not
// refused, its row yellow until the read ends), Logger U, Pause and MPPT; the
// ESR duration and current sub-range lists. The low-voltage conductance
// counts of Scanning R come from the value codecs through two hooks the
// start-up installs (resistanceRangeCount, resistanceFixedCount).
#include "editor/step_rows.h"

#include <array>
#include <cmath>

#include "comm/link_state.h"
#include "core/device_models.h"
#include "core/format.h"
#include "editor/editor_state.h"
#include "editor/field_value.h"
#include "editor/step_state.h"
#include "form/main_form.h"
#include "form/page_tasks.h"
#include "lang/msg_table.h"
#include "run/table_state.h"
#include "run/result_state.h"

using plat::clBadInput;
using plat::clWindow;
using plat::clYellow;
using plat::Colour;

namespace {

// ---- Lists ----

const QStringList kEsrDurations{QStringLiteral("1min"), QStringLiteral("20s"),   QStringLiteral("10s"),   QStringLiteral("5s"),
                                QStringLiteral("2s"),   QStringLiteral("1s"),    QStringLiteral("1Hz"),   QStringLiteral("2.5Hz"),
                                QStringLiteral("5Hz"),  QStringLiteral("10Hz"),  QStringLiteral("25Hz"),  QStringLiteral("50Hz"),
                                QStringLiteral("100Hz"), QStringLiteral("250Hz"), QStringLiteral("500Hz"), QStringLiteral("1000Hz")};

// ---- Unit lists ----

// The four items of a unit list, the factor of each to the SI unit and
// whether the item is a rejected (empty) unit.
struct UnitFamily {
  QStringList items;
  std::array<double, 4> factor;
  std::array<bool, 4> rejected;
};

const UnitFamily kCurrent{{QStringLiteral("A"), QStringLiteral("mA"), QStringLiteral("uA"), QString()}, {1, 0.001, 0.000001, 1}, {false, false, false, true}};
const UnitFamily kPower{{QStringLiteral("W"), QStringLiteral("mW"), QStringLiteral("uW"), QString()}, {1, 0.001, 0.000001, 1}, {false, false, false, true}};
const UnitFamily kVoltage{{QStringLiteral("V"), QStringLiteral("mV"), QString(), QString()}, {1, 0.001, 1, 1}, {false, false, true, true}};
const UnitFamily kResistance{{QStringLiteral("R"), QStringLiteral("kR"), QStringLiteral("MR"), QString()}, {1, 1000, 1000000, 1}, {false, false, false, true}};
const UnitFamily kTime{{QStringLiteral("s"), QStringLiteral("min"), QStringLiteral("h"), QStringLiteral("d")}, {1, 60, 3600, 86400}, {false, false, false, false}};
const UnitFamily kVoltageRate{{QStringLiteral("V/s"), QStringLiteral("mV/s"), QStringLiteral("uV/s"), QStringLiteral("nV/s")}, {1, 0.001, 0.000001, 0.000000001}, {false, false, false, false}};
const UnitFamily kCurrentRate{{QStringLiteral("A/s"), QStringLiteral("mA/s"), QStringLiteral("uA/s"), QStringLiteral("nA/s")}, {1, 0.001, 0.000001, 0.000000001}, {false, false, false, false}};
const UnitFamily kPowerRate{{QStringLiteral("W/s"), QStringLiteral("mW/s"), QStringLiteral("uW/s"), QStringLiteral("nW/s")}, {1, 0.001, 0.000001, 0.000000001}, {false, false, false, false}};
// The first resistance rate is the milliohm one; the empty item is a bad unit.
const UnitFamily kResistanceRate{{QStringLiteral("mR/s"), QStringLiteral("R/s"), QStringLiteral("kR/s"), QString()}, {0.001, 1, 1000, 1}, {false, false, false, true}};
// The empty item of the conductance rate counts as its first unit.
const UnitFamily kConductanceRate{{QStringLiteral("Sm/s"), QStringLiteral("mSm/s"), QStringLiteral("uSm/s"), QString()}, {1, 0.001, 0.000001, 1}, {false, false, false, false}};

// Writes the family's texts into a unit list (only items that differ), keeping its index.
void setUnits(plat::ComboBox* list, const UnitFamily& family) { list->updateItems(family.items); }

// ---- Row columns ----

// Columns 1..16 of a row, in column order.
std::array<QWidget*, 17> columnsOf(const StpRowCtrls& r) {
  return {r.StpRowMd,  r.StpRowL1, r.StpRowV1, r.StpRowU1, r.StpRowL2,   r.StpRowV2,   r.StpRowU2,     r.StpRowL3,   r.StpRowV3,
          r.StpRowU3,  r.StpRowL4, r.StpRowdU, r.StpRowL5, r.StpRowLESR, r.StpRowESRI, r.StpRowESRPrd, r.StpRowDESR};
}

constexpr uint32_t col(int k) { return 1u << k; }
constexpr uint32_t kInteractive = col(0) | col(2) | col(3) | col(5) | col(6) | col(8) | col(9) | col(11) | col(14) | col(15) | col(16);
constexpr uint32_t kValues3 = col(2) | col(3) | col(4) | col(5) | col(6) | col(7) | col(8) | col(9);

// Shows exactly the columns 1..16 of `shown`.
void showColumns(const StpRowCtrls& row, uint32_t shown) {
  const auto cols = columnsOf(row);
  for (int k = 1; k <= 16; ++k) cols[k]->setVisible((shown & col(k)) != 0);
}

void enableInteractive(const StpRowCtrls& row, bool on) {
  const auto cols = columnsOf(row);
  for (int k = 0; k <= 16; ++k)
    if ((kInteractive & col(k)) && cols[k]->isEnabled() != on) cols[k]->setEnabled(on);
}

// The unit lists of values 1 to 3 and the captions in front of values 2 and 3.
void arrangeValues(const StpRowCtrls& row, const UnitFamily& u1, const QString& caption2, const UnitFamily& u2, const QString& caption3,
                   const UnitFamily& u3) {
  setUnits(row.StpRowU1, u1);
  row.StpRowL2->setCaption(caption2);
  setUnits(row.StpRowU2, u2);
  row.StpRowL3->setCaption(caption3);
  setUnits(row.StpRowU3, u3);
}

bool lowVoltage() { return DvcLwVlt == 1; }

// ---- One row ----

enum class Need { Required, Optional };

struct Value {
  double v = 0.0;
  bool notSet = false;  // an empty optional value
};

class RowCompiler {
 public:
  RowCompiler(int ch, int r) : ch_(ch), r_(r), row_(MF->Tasks.StpRow[r]), n_(GrpSz[ch]) {}

  bool run();

 private:
  // Reads one value edit as the common rules say and colours it: `valid`
  // judges the value after the unit factor. An empty optional edit is yellow
  // and not set; a bad value is light pink and 0. With `colourOut` the colour
  // is handed back instead of written (a later check may still reject it).
  template <class Valid>
  Value readIf(plat::Edit* edit, plat::ComboBox* unit, const UnitFamily& family, Need need, Valid valid, Colour good = clWindow,
               bool unitTextMustShow = false, Colour* colourOut = nullptr) {
    const QString text = edit->text();
    const auto parsed = plat::parseDouble(text);
    double v = parsed ? *parsed : kNoNumber;
    const int item = unit->itemIndex();
    bool badUnit = unitTextMustShow && unit->textShown().isEmpty();
    if (item >= 0 && item < 4) {  // a list without a selection applies no factor
      v *= family.factor[item];
      badUnit = badUnit || family.rejected[item];
    }
    Colour colour = good;
    Value result{v, false};
    if (need == Need::Optional && text.isEmpty()) {
      colour = clYellow;
      result = {kNotSet, true};
    } else if (!parsed || text.isEmpty() || badUnit || !valid(v)) {
      colour = clBadInput;
      ok_ = false;
      result = {0.0, false};
    }
    if (colourOut)
      *colourOut = colour;
    else
      edit->setColour(colour);
    return result;
  }

  Value read(plat::Edit* edit, plat::ComboBox* unit, const UnitFamily& family, double lo, double hi, Need need,
             bool byMagnitude = false, Colour good = clWindow) {
    return readIf(edit, unit, family, need, [=](double v) {
      const double judged = byMagnitude ? std::fabs(v) : v;
      return judged >= lo && judged <= hi;
    }, good);
  }

  // Value of one member of the group, and its sign for a discharge.
  double perMember(double v) const { return n_ == 0 ? 0.0 : v / n_; }
  static double discharge(double v) { return v == 0.0 ? 0.0 : -std::fabs(v); }

  // The ESR columns (13, 15, 16) to show; refills the duration list when the model or group changed it.
  uint32_t esrBlock();
  void esrFlags() {
    StpPESR[ch_][r_] = static_cast<uint8_t>(row_.StpRowESRPrd->itemIndex() & 0xFF);
    StpDESR[ch_][r_] = static_cast<uint8_t>((15 - row_.StpRowDESR->itemIndex()) & 0xFF);
  }
  bool groupHidesEsr() const { return GrpSz[ChSlct] > 1 && IsInstrModel(DvcTp); }

  QString head(int kind) const { return PadLSpc(QString::number(r_ + 1), 2) + QLatin1Char(' ') + MsgTxt[128 + kind]; }
  // "to" end value "or" limit, or "during " limit, from values 2 and 3 of a row.
  static QString endText(const StpRowCtrls& row);
  QString threeValueText(int kind) const;
  QString esrTail() const;

  uint32_t subRangeBlock(StpRowCtrls& row);
  StpRowCtrls& next() { return MF->Tasks.StpRow[r_ + 1]; }

  void chargeDischarge(int kind);
  void lengthOnly(int kind);
  void scanning(int kind);
  void impulses(int kind);
  void table(int kind);
  void logger();
  void mppt();
  void notStep();

  int ch_, r_;
  StpRowCtrls& row_;
  int n_;
  bool ok_ = true;
};

uint32_t RowCompiler::esrBlock() {
  const bool shown = !groupHidesEsr();
  uint32_t cols = shown ? (col(13) | col(15)) : 0;
  if (row_.StpRowESRPrd->itemIndex() == 0) return cols;  // not measured: no duration
  if (row_.StpRowDESR->count() != MF->LstDESR.size()) row_.StpRowDESR->updateItems(MF->LstDESR);
  return shown ? cols | col(16) : cols;
}

QString RowCompiler::endText(const StpRowCtrls& row) {
  if (!row.StpRowV2->text().isEmpty())
    return MsgTxt[234] + QLatin1Char(' ') + row.StpRowV2->text() + row.StpRowU2->textShown() + QLatin1Char(' ') + MsgTxt[237] +
           QLatin1Char(' ') + row.StpRowV3->text() + row.StpRowU3->textShown();
  return MsgTxt[238] + row.StpRowV3->text() + row.StpRowU3->textShown();
}

QString RowCompiler::threeValueText(int kind) const {
  return head(kind) + QLatin1Char(' ') + row_.StpRowV1->text() + row_.StpRowU1->textShown() + QLatin1Char(' ') + endText(row_);
}

QString RowCompiler::esrTail() const {
  const QString period = row_.StpRowESRPrd->textShown();
  if (period != MsgTxt[214]) return MsgTxt[230] + period + MsgTxt[231] + row_.StpRowDESR->textShown() + QLatin1Char('.');
  return QStringLiteral(" ESR: ") + MsgTxt[214];
}

// Charge CC, Charge CP, Charge CV, Discharge CC, Discharge CP, Discharge CR, Discharge CV.
void RowCompiler::chargeDischarge(int kind) {
  const bool charge = kind <= 3;
  const bool cv = kind == 3 || kind == 7;
  const bool withEsr = !cv;
  const auto& P = DvcPrms;
  const double n = n_;

  uint32_t shown = kValues3;
  if (kind == 1 || kind == 2) shown |= col(10) | col(11);
  if (withEsr) shown |= esrBlock();
  showColumns(row_, shown);
  row_.StpRowMd->setColour(clWindow);

  const UnitFamily& unit1 = cv ? kVoltage : (kind == 2 || kind == 5) ? kPower : kind == 6 ? kResistance : kCurrent;
  arrangeValues(row_, unit1, MsgTxt[234], cv ? kCurrent : kVoltage, MsgTxt[237], kTime);
  if (kind == 1 || kind == 2) row_.StpRowL4->setCaption(MsgTxt[237]);

  StpMd[ch_][r_] = static_cast<uint8_t>(kind);

  // Lowest voltage a charge may end at or hold: 0 V on the low-voltage line.
  const double chargeULo = lowVoltage() ? 0.0 : P[11];
  double p1 = 0.0, p2 = 0.0;
  switch (kind) {
    case 1:
      p1 = perMember(read(row_.StpRowV1, row_.StpRowU1, kCurrent, P[4] * n, P[5] * n, Need::Required).v);
      break;
    case 2:
      p1 = perMember(read(row_.StpRowV1, row_.StpRowU1, kPower, P[6] * n, P[7] * n, Need::Required).v);
      break;
    case 3:
      p1 = read(row_.StpRowV1, row_.StpRowU1, kVoltage, chargeULo, P[13], Need::Required, false, clYellow).v;
      break;
    case 4:
      p1 = discharge(perMember(read(row_.StpRowV1, row_.StpRowU1, kCurrent, P[4] * n, P[5] * n, Need::Required, true).v));
      break;
    case 5:
      p1 = discharge(perMember(read(row_.StpRowV1, row_.StpRowU1, kPower, P[6] * n, P[8] * n, Need::Required, true).v));
      break;
    case 6: {
      const double lo = n_ == 0 ? P[9] : P[9] / n;
      const double hi = n_ == 0 ? P[10] : P[10] / n;
      p1 = read(row_.StpRowV1, row_.StpRowU1, kResistance, lo, hi, Need::Required).v * n;
      break;
    }
    case 7:
      p1 = read(row_.StpRowV1, row_.StpRowU1, kVoltage, P[11], P[13], Need::Required, false, clYellow).v;
      break;
  }
  if (cv) {
    const double lo = lowVoltage() ? 0.0 : P[4] * n;
    const Value end = read(row_.StpRowV2, row_.StpRowU2, kCurrent, lo, P[5] * n, Need::Optional, kind == 7);
    p2 = end.notSet ? kNotSet : (kind == 7 ? discharge(perMember(end.v)) : perMember(end.v));
  } else if (kind == 6) {
    // The end voltage of a resistance step has no empty rule: an empty text is rejected.
    p2 = read(row_.StpRowV2, row_.StpRowU2, kVoltage, P[12], P[13], Need::Required).v;
  } else {
    const Value end = read(row_.StpRowV2, row_.StpRowU2, kVoltage, charge ? chargeULo : P[11], P[13], Need::Optional);
    p2 = end.notSet ? kNotSet : end.v;
  }
  const double p3 = read(row_.StpRowV3, row_.StpRowU3, kTime, P[14], P[15], Need::Required).v;
  StpP1[ch_][r_] = p1;
  StpP2[ch_][r_] = p2;
  StpP3[ch_][r_] = p3;

  if (kind == 1 || kind == 2) StpCHdUnF[ch_][r_] = row_.StpRowdU->checked() ? 1 : 0;
  if (withEsr) esrFlags();

  QString text = threeValueText(kind);
  if ((kind == 1 || kind == 2) && row_.StpRowdU->checked())
    text += QLatin1Char(' ') + MsgTxt[237] + QStringLiteral(" -dU ") + MF->Tasks.EditdU->text() + MF->Tasks.ComboBdU->textShown() + QLatin1Char('.');
  else
    text += QLatin1Char('.');
  if (withEsr) text += esrTail();
  StpTtl[ch_][r_] = text;
}

// Rest and Pause: only a length.
void RowCompiler::lengthOnly(int kind) {
  showColumns(row_, col(2) | col(3));
  row_.StpRowMd->setColour(clWindow);
  setUnits(row_.StpRowU1, kTime);
  StpMd[ch_][r_] = static_cast<uint8_t>(kind);
  StpP3[ch_][r_] = read(row_.StpRowV1, row_.StpRowU1, kTime, DvcPrms[14], DvcPrms[15], Need::Required).v;
  StpTtl[ch_][r_] = head(kind) + QLatin1Char(' ') + MsgTxt[238] + row_.StpRowV1->text() + row_.StpRowU1->textShown() + QLatin1Char('.');
}

uint32_t RowCompiler::subRangeBlock(StpRowCtrls& row) {
  plat::ComboBox* list = row.StpRowESRI;
  const QStringList& ranges = MF->LstIRng;
  if (list->count() != ranges.size() || (list->count() > 0 && list->itemText(0) != ranges.first())) list->updateItems(ranges);
  return groupHidesEsr() ? 0 : col(12) | col(14);
}

// Scanning U, I, P, R: start and end value and the sweep duration from the rate.
void RowCompiler::scanning(int kind) {
  const auto& P = DvcPrms;
  const double n = n_;
  uint32_t shown = kValues3;
  shown |= kind == 9 ? subRangeBlock(row_) : esrBlock();
  showColumns(row_, shown);
  row_.StpRowMd->setColour(clWindow);

  static const UnitFamily* const rates[4] = {&kVoltageRate, &kCurrentRate, &kPowerRate, &kResistanceRate};
  static const UnitFamily* const values[4] = {&kVoltage, &kCurrent, &kPower, &kResistance};
  const UnitFamily& rateUnits = *rates[kind - 9];
  const UnitFamily& valueUnits = *values[kind - 9];
  arrangeValues(row_, rateUnits, MsgTxt[233], valueUnits, MsgTxt[234], valueUnits);
  StpMd[ch_][r_] = static_cast<uint8_t>(kind);

  double lo = 0, hi = 0;
  switch (kind) {
    case 9:
      lo = P[11], hi = P[13];
      break;
    case 10:
      lo = -(P[5] * n), hi = P[5] * n;
      break;
    case 11:
      lo = -(P[8] * n), hi = P[7] * n;
      break;
    default:
      lo = n_ == 0 ? P[9] : P[9] / n;
      hi = n_ == 0 ? P[10] : P[10] / n;
      break;
  }
  auto store = [&](double v) {
    if (kind == 9) return v;
    if (kind == 12) return discharge(v * n);  // resistances are sent negative
    return perMember(v);
  };
  const double start = store(read(row_.StpRowV2, row_.StpRowU2, valueUnits, lo, hi, Need::Required, false, kind == 9 ? clYellow : clWindow).v);
  StpP1[ch_][r_] = start;
  Colour endColour = clWindow;
  const double end = store(readIf(row_.StpRowV3, row_.StpRowU3, valueUnits, Need::Required, [=](double v) { return v >= lo && v <= hi; },
                                  clWindow, false, &endColour).v);
  StpP2[ch_][r_] = end;
  if (kind == 12 && lowVoltage() && resistanceRangeCount && resistanceFixedCount) {
    // Both resistances must be measurable on the range of the smaller one.
    const bool startSmaller = std::fabs(start) < std::fabs(end);
    const int a = resistanceRangeCount(ch_, startSmaller ? start : end);
    const int b = resistanceFixedCount(PrgRngCd[ch_], startSmaller ? end : start);
    if (std::abs(a) < 640 || std::abs(b) < 640) {
      endColour = clBadInput;
      ok_ = false;
    }
  }
  row_.StpRowV3->setColour(endColour);

  // Rate: the sweep must last from the shortest to the longest step time.
  const QString rateText = row_.StpRowV1->text();
  const auto parsed = plat::parseDouble(rateText);
  double rate = parsed ? *parsed : kNoNumber;
  const int item = row_.StpRowU1->itemIndex();
  if (item >= 0 && item < 4) rate *= rateUnits.factor[item];
  double d = rate != 0.0 ? std::fabs(start - end) / rate : 0.0;
  if (d < P[14] || d > P[15] || rateText.isEmpty() || (kind == 12 && item == 3)) {
    row_.StpRowV1->setColour(clBadInput);
    d = 0.0;
    ok_ = false;
  } else {
    row_.StpRowV1->setColour(clWindow);
  }
  StpP3[ch_][r_] = kind == 9 ? d : kind == 12 ? (n_ == 0 ? 0.0 : d / n) : d * n;

  QString text = head(kind) + QLatin1Char(' ') + row_.StpRowV1->text() + row_.StpRowU1->textShown() + QLatin1Char(' ') + MsgTxt[233] +
                 QLatin1Char(' ') + row_.StpRowV2->text() + row_.StpRowU2->textShown() + QLatin1Char(' ') + MsgTxt[234] + QLatin1Char(' ') +
                 row_.StpRowV3->text() + row_.StpRowU3->textShown();
  if (kind == 9) {
    row_.StpRowESRI->setColour(clYellow);
    text += MsgTxt[274] + row_.StpRowESRI->textShown() + QLatin1Char('.');
  } else {
    esrFlags();
    text += QLatin1Char('.') + esrTail();
  }
  StpTtl[ch_][r_] = text;
}

// Impulses U, I, P, R: two rows, six values, compiled into the first row.
void RowCompiler::impulses(int kind) {
  const auto& P = DvcPrms;
  const double n = n_;
  StpRowCtrls& low = next();
  showColumns(row_, kValues3);
  showColumns(low, kind == 13 ? (col(1) | col(2) | col(3) | col(7) | col(8) | col(9) | subRangeBlock(low)) : (col(1) | kValues3));
  row_.StpRowMd->setColour(clWindow);

  static const UnitFamily* const levels[4] = {&kVoltage, &kCurrent, &kPower, &kResistance};
  const UnitFamily& levelUnits = *levels[kind - 13];
  arrangeValues(row_, levelUnits, MsgTxt[235], kTime, MsgTxt[236], levelUnits);
  if (kind != 13) {
    arrangeValues(low, kTime, MsgTxt[234], kVoltage, MsgTxt[237], kTime);
  } else {
    setUnits(low.StpRowU1, kTime);
    low.StpRowL3->setCaption(MsgTxt[234]);
    setUnits(low.StpRowU3, kTime);
  }
  StpMd[ch_][r_] = static_cast<uint8_t>(lowVoltage() ? kind - 1 : kind);
  StpMd[ch_][r_ + 1] = 0;

  auto level = [&](plat::Edit* edit, plat::ComboBox* unit) {
    switch (kind) {
      case 13:
        return read(edit, unit, kVoltage, P[11], P[13], Need::Required).v;
      case 14:
        return perMember(read(edit, unit, kCurrent, P[4] * n, P[5] * n, Need::Required, true).v);
      case 15:
        return perMember(readIf(edit, unit, kPower, Need::Required,
                                [&](double v) { return std::fabs(v) >= P[6] * n && v >= -(P[8] * n) && v <= P[7] * n; }).v);
      default: {
        const double lo = n_ == 0 ? P[9] : P[9] / n;
        const double hi = n_ == 0 ? P[10] : P[10] / n;
        return read(edit, unit, kResistance, lo, hi, Need::Required).v * n;
      }
    }
  };
  StpP1[ch_][r_] = level(row_.StpRowV1, row_.StpRowU1);
  StpP2[ch_][r_] = level(row_.StpRowV3, row_.StpRowU3);
  StpP3[ch_][r_] = read(row_.StpRowV2, row_.StpRowU2, kTime, P[16], P[17], Need::Required).v;
  StpP4[ch_][r_] = read(low.StpRowV1, low.StpRowU1, kTime, P[16], P[17], Need::Required).v;
  if (kind != 13) {
    const Value end = read(low.StpRowV2, low.StpRowU2, kVoltage, kind == 16 ? P[12] : P[11], P[13], Need::Optional);
    StpP5[ch_][r_] = end.notSet ? kNotSet : end.v;
  } else {
    StpP5[ch_][r_] = kNotSet;
  }
  StpP6[ch_][r_] = read(low.StpRowV3, low.StpRowU3, kTime, P[14], P[15], Need::Required).v;

  QString text = head(kind) + QLatin1Char(' ') + row_.StpRowV1->text() + row_.StpRowU1->textShown() + QLatin1Char(' ') + MsgTxt[235] +
                 QLatin1Char(' ') + row_.StpRowV2->text() + row_.StpRowU2->textShown() + QLatin1Char(' ') + MsgTxt[236] + QLatin1Char(' ') +
                 row_.StpRowV3->text() + row_.StpRowU3->textShown() + QLatin1Char(' ') + MsgTxt[235] + QLatin1Char(' ') + low.StpRowV1->text() +
                 low.StpRowU1->textShown() + QLatin1Char(' ');
  if (kind == 13) {
    low.StpRowESRI->setColour(clYellow);
    text += MsgTxt[238] + low.StpRowV3->text() + low.StpRowU3->textShown() + MsgTxt[274] + low.StpRowESRI->textShown() + QLatin1Char('.');
  } else {
    text += endText(low) + QLatin1Char('.');
  }
  StpTtl[ch_][r_] = text;
}

// Table U, I, P, R: the step follows its table profile, checked against the model.
void RowCompiler::table(int kind) {
  const auto& P = DvcPrms;
  const int k = kind - 17;  // kTblU .. kTblR
  uint32_t shown = 0;
  if (kind == 17)
    shown = subRangeBlock(row_);
  else if (kind == 20)
    shown = col(4) | col(5) | col(6);
  else
    shown = col(4) | col(5) | col(6) | col(7) | col(8) | col(9);
  showColumns(row_, shown);
  if (kind == 18 || kind == 19) {
    row_.StpRowL2->setCaption(MsgTxt[239]);
    setUnits(row_.StpRowU2, kVoltage);
    row_.StpRowL3->setCaption(MsgTxt[236]);
    setUnits(row_.StpRowU3, kVoltage);
  } else if (kind == 20) {
    row_.StpRowL2->setCaption(MsgTxt[234]);
    setUnits(row_.StpRowU2, kVoltage);
  }
  StpMd[ch_][r_] = static_cast<uint8_t>(kind);

  // The table as scaled for execution must fit the model. One whose file
  // is still being read is not refused: the row is yellow meanwhile, and a
  // Start waits for the read and checks the table then.
  const bool reading = tableReading[static_cast<size_t>(k)] != 0;
  const bool tableOk = reading || tableFitsModel(kind);
  row_.StpRowMd->setColour(reading ? clYellow : tableOk ? clWindow : clBadInput);
  if (!tableOk) ok_ = false;

  const auto voltage = [&](double v) { return v >= P[11] && v <= P[13]; };
  if (kind == 18 || kind == 19 || kind == 20) {
    const Value lower = readIf(row_.StpRowV2, row_.StpRowU2, kVoltage, Need::Optional, voltage, clWindow, true);
    StpP1[ch_][r_] = lower.notSet ? kNotSet : lower.v;
  }
  if (kind == 18 || kind == 19) {
    const double below = StpP1[ch_][r_];
    const Value upper = readIf(row_.StpRowV3, row_.StpRowU3, kVoltage, Need::Optional, [&](double v) { return voltage(v) && v > below; },
                               clWindow, true);
    StpP2[ch_][r_] = upper.notSet ? kNotSet : upper.v;
  }
  StpP5[ch_][r_] = tableFirstValue(kind);

  const QString number = PadLSpc(QString::number(r_ + 1), 2);
  const QString v2 = row_.StpRowV2->text() + row_.StpRowU2->textShown();
  const QString v3 = row_.StpRowV3->text() + row_.StpRowU3->textShown();
  const bool has2 = !row_.StpRowV2->text().isEmpty();
  const bool has3 = !row_.StpRowV3->text().isEmpty();
  QString text;
  if (kind == 17) {
    row_.StpRowESRI->setColour(clYellow);
    text = number + MsgTxt[275] + row_.StpRowESRI->textShown() + QLatin1Char('.');
  } else if (kind == 20) {
    text = has2 ? number + MsgTxt[284] + v2 + QLatin1Char('.') : number + MsgTxt[285];
  } else {
    const int base = kind == 18 ? 276 : 280;
    if (has2 && has3)
      text = number + MsgTxt[base] + v2 + QStringLiteral(" and ") + v3 + QLatin1Char('.');
    else if (has2)
      text = number + MsgTxt[base + 1] + v2 + QLatin1Char('.');
    else if (has3)
      text = number + MsgTxt[base + 2] + v3 + QLatin1Char('.');
    else
      text = number + MsgTxt[base + 3];
  }
  StpTtl[ch_][r_] = text;
  ChTblUse[ch_] = 1;
}

void RowCompiler::logger() {
  const auto& P = DvcPrms;
  showColumns(row_, col(4) | col(5) | col(6) | col(7) | col(8) | col(9));
  row_.StpRowMd->setColour(clWindow);
  row_.StpRowL2->setCaption(MsgTxt[234]);
  setUnits(row_.StpRowU2, kVoltage);
  row_.StpRowL3->setCaption(MsgTxt[237]);
  setUnits(row_.StpRowU3, kTime);
  StpMd[ch_][r_] = lowVoltage() ? 16 : 21;
  const Value end = read(row_.StpRowV2, row_.StpRowU2, kVoltage, P[11], P[13], Need::Optional);
  StpP2[ch_][r_] = end.notSet ? kNotSet : end.v;
  StpP3[ch_][r_] = read(row_.StpRowV3, row_.StpRowU3, kTime, P[14], P[15], Need::Required).v;
  StpTtl[ch_][r_] = head(21) + QLatin1Char(' ') + endText(row_) + QLatin1Char('.');
}

void RowCompiler::mppt() {
  const auto& P = DvcPrms;
  const double n = n_;
  showColumns(row_, kValues3 | subRangeBlock(row_));
  row_.StpRowMd->setColour(clWindow);
  arrangeValues(row_, kConductanceRate, QStringLiteral("dP"), kPower, MsgTxt[235], kTime);
  StpMd[ch_][r_] = 23;
  StpP1[ch_][r_] = perMember(read(row_.StpRowV1, row_.StpRowU1, kConductanceRate, P[24] * n, P[25] * n, Need::Required).v);
  StpP2[ch_][r_] = std::fabs(read(row_.StpRowV2, row_.StpRowU2, kPower, P[26] * n, P[27] * n, Need::Required, true).v);
  StpP3[ch_][r_] = read(row_.StpRowV3, row_.StpRowU3, kTime, P[14], P[15], Need::Required).v;
  row_.StpRowESRI->setColour(clYellow);
  StpTtl[ch_][r_] = head(23) + QLatin1Char(' ') + QStringLiteral("dP") + QLatin1Char(' ') + row_.StpRowV1->text() + row_.StpRowU1->textShown() +
                    QLatin1Char(' ') + MsgTxt[234] + QLatin1Char(' ') + row_.StpRowV2->text() + row_.StpRowU2->textShown() + QLatin1Char(' ') +
                    MsgTxt[235] + QLatin1Char(' ') + row_.StpRowV3->text() + row_.StpRowU3->textShown() + MsgTxt[274] +
                    row_.StpRowESRI->textShown() + QLatin1Char('.');
}

void RowCompiler::notStep() {
  showColumns(row_, 0);
  row_.StpRowMd->setColour(clWindow);
}

bool RowCompiler::run() {
  // Editability: link up, channel idle, heading an idle group, nothing unread, no start pending, the run
  // folder taken up.
  const bool instruments = IsInstrModel(DvcTp);
  const bool editable = (AnlzLnk != 0 || InstrCnnctd[ch_] != 0) && (instruments ? InstrSt[ch_] == 1 : ChSt[ch_] == 1) &&
                        ChMstr[ch_] != 0 && GrpOk[ch_] != 0 && DvcKpCnt == 0 && InstrMemPnts[ch_] == 0 && PrgSndCnt[ch_] == 0 &&
                        startPending[ch_] == 0 && resultTakeUp[ch_] == 0;
  if (!editable) {
    enableInteractive(row_, false);
    row_.StpRowMd->setColour(clWindow);
    ok_ = false;
    if (ChMstr[ch_] == 0) {
      showColumns(row_, 0);  // a channel run by its master shows only its disabled mode list
      return false;
    }
  } else {
    enableInteractive(row_, true);
  }

  // The second row of a two-row step belongs to the step above it.
  if (r_ != 0 && r_ != 3 && r_ != 45) {
    const plat::ComboBox* above = MF->Tasks.StpRow[r_ - 1].StpRowMd;
    const int m = above->itemIndex();
    const bool impulses = lowVoltage() ? (m >= 14 && m <= 16) : (m >= 13 && m <= 16);
    const bool second = above->visible() && impulses;
    row_.StpRowMd->setVisible(!second);
    if (second) return ok_;
  } else {
    row_.StpRowMd->setVisible(true);
  }

  const int m = row_.StpRowMd->itemIndex();
  const bool shortRow = r_ == 2 || r_ == 44 || r_ == 47;  // no impulse items there
  int kind = -1;
  if (shortRow)
    kind = (m >= 0 && m <= 12) ? m : (m >= 13 && m <= 19) ? m + 4 : -1;
  else if (m >= 0 && m <= 23)
    kind = m;
  if (lowVoltage() && (kind == 13 || (kind >= 17 && kind <= 20) || kind == 22 || kind == 23)) kind = 0;  // not on this line

  switch (kind) {
    case 0:
      notStep();
      break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
      chargeDischarge(kind);
      break;
    case 8:
    case 22:
      lengthOnly(kind);
      break;
    case 9:
    case 10:
    case 11:
    case 12:
      scanning(kind);
      break;
    case 13:
    case 14:
    case 15:
    case 16:
      impulses(kind);
      break;
    case 17:
    case 18:
    case 19:
    case 20:
      table(kind);
      break;
    case 21:
      logger();
      break;
    case 23:
      mppt();
      break;
    default:
      break;  // no item chosen: the controls stay as they are
  }
  return ok_;
}

}  // namespace

std::function<int(int ch, double ohm)> resistanceRangeCount;
std::function<int(int range, double ohm)> resistanceFixedCount;

const QStringList& AllEsrDurations() { return kEsrDurations; }

bool tableFitsModel(int kind) {
  if (kind < 17 || kind > 20) return false;
  const auto& P = DvcPrms;
  const TblRecord& t = TblRec[static_cast<size_t>(kind - 17)];
  auto inRange = [&](double v) {
    switch (kind) {
      case 17:
        return v >= P[11] && v <= P[13];
      case 18:
        return std::fabs(v) <= P[5];
      case 19:
        return v >= -P[8] && v <= P[7];
      default:
        return v >= P[9] && v <= P[10];
    }
  };
  return t.TblLd == 1 && inRange(t.MnVl) && inRange(t.MxVl) && t.DrtVl >= P[14] && t.DrtVl <= P[15];
}

double tableFirstValue(int kind) {
  if (kind < 17 || kind > 20) return 0;
  const TblRecord& t = TblRec[static_cast<size_t>(kind - 17)];
  return (t.FrstVl + t.OftVl) * t.MltVl;
}

QStringList EsrDurationItems(int groupSize) {
  if (IsInstrModel(DvcTp)) return kEsrDurations;
  static const QStringList slow = kEsrDurations.mid(0, 8);
  static const QStringList fast = kEsrDurations.mid(0, 13);
  if (groupSize >= 2) return slow;
  return DvcHiFrqOk != 0 ? kEsrDurations : fast;
}

QStringList SubRangeItems() {
  static const QStringList h1{QStringLiteral("30A"), QStringLiteral("6A"), QStringLiteral("1A"), QStringLiteral("200mA")};
  static const QStringList h2{QStringLiteral("15A"), QStringLiteral("3A"), QStringLiteral("500mA"), QStringLiteral("100mA")};
  static const QStringList m{QStringLiteral("5A"), QStringLiteral("1A"), QStringLiteral("200mA")};
  static const QStringList b{QStringLiteral("10A"), QStringLiteral("2A"), QStringLiteral("500mA"), QStringLiteral("100mA")};
  static const QStringList a{QStringLiteral("2.5A"), QStringLiteral("500mA"), QStringLiteral("100mA"), QStringLiteral("20mA"),
                             QStringLiteral("5mA"),  QStringLiteral("1mA"),   QStringLiteral("200uA"), QStringLiteral("50uA")};
  switch (DvcTp) {
    case kQVMH1:
      return h1;
    case kQVMH2:
      return h2;
    case kQVMM:
      return m;
    case kQVMB2:
    case kQVMB12:
      return b;
    default:
      return a;
  }
}

bool RdPrgStpRw(int ch, int row) {
  if (!MF || ch < 0 || ch >= kChannels || row < 0 || row >= kSteps) return false;
  MF->LstDESR = EsrDurationItems(GrpSz[ChSlct]);
  MF->LstIRng = SubRangeItems();

  StpMd[ch][row] = 0;
  StpP1[ch][row] = StpP2[ch][row] = StpP3[ch][row] = StpP4[ch][row] = StpP5[ch][row] = StpP6[ch][row] = 0.0;
  StpCHdUnF[ch][row] = 0;
  StpPESR[ch][row] = 0;
  StpDESR[ch][row] = 0;
  StpTtl[ch][row].clear();

  RowCompiler compiler(ch, row);
  return compiler.run();
}
