// "Tables" page: each table's file (or that it is being read), its values as the file holds them and as
// they will run, the three scale fields of each table, TblWrk, and the lock
// of each table's buttons and fields while a table is in use.
#include <array>

#include "comm/link_state.h"
#include "core/device_models.h"
#include "core/format.h"
#include "display/field_check.h"
#include "display/page_refresh.h"
#include "form/main_form.h"
#include "form/page_tables.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "run/table_state.h"
#include "run/tables/tables.h"

namespace {

// Width of a table's file label, pixels.
constexpr int kFileLabelWidth = 288;
// Range of the three scale fields.
constexpr double kScaleLow = -9999999.0;
constexpr double kScaleHigh = 9999999.0;

struct Bounds {
  double low, high;
};

// The model's range of table k's values.
Bounds valueBounds(int k) {
  switch (k) {
    case kTblU:
      return {DvcPrms[11], DvcPrms[13]};
    case kTblI:
      return {-DvcPrms[5], DvcPrms[5]};
    case kTblP:
      return {-DvcPrms[8], DvcPrms[7]};
    default:
      return {DvcPrms[9], DvcPrms[10]};
  }
}

QString valueText(double v, int decimals, const QString& unit) {
  if (v == kNotValid) return QStringLiteral("?");
  return FltToFixed(v, decimals) + unit;
}

// An executed value: red outside the model's range, black inside and for "?".
void showExecuted(plat::Label* label, double v, int decimals, const QString& unit, Bounds b) {
  label->setCaption(valueText(v, decimals, unit));
  const bool outside = v != kNotValid && (v < b.low || v > b.high);
  label->setFontColour(outside ? plat::clRed : plat::clBlack);
}

// A table is in use: a linked instrument whose program has a table step is
// running or still holds records; on the analyzers, with the link up, a
// channel whose program has a table step is not idle.
uint8_t tableWork() {
  const int n = std::min<int>(DvcChCnt, kChannels);
  if (IsInstrModel(DvcTp)) {
    for (int i = 0; i < n; ++i)
      if (InstrCnnctd[i] != 0 && ChTblUse[i] != 0 && (InstrSt[i] != 1 || InstrMemPnts[i] != 0)) return 1;
    return 0;
  }
  if (AnlzLnk == 0) return 0;
  for (int i = 0; i < n; ++i)
    if (ChSt[i] != 1 && ChTblUse[i] != 0) return 1;
  return 0;
}

}  // namespace

void RfrshTblPg() {
  TablesPage& t = MF->Tables;
  static const char* const kUnits[4] = {" V", " A", " W", " Ohm"};
  const QString seconds = QStringLiteral(" s");
  const Bounds duration{DvcPrms[14], DvcPrms[15]};

  // File labels.
  static std::array<FittedPath, 4> fitted;
  for (int k = 0; k < 4; ++k) {
    const QString& path = TblRec[k].Pth;
    if (tableReading[k])
      t.LabelFlTbl[k]->setCaption(HistoryReadingCaption(messageLanguage()));
    else
      t.LabelFlTbl[k]->setCaption(path.isEmpty() ? MsgTxt[153] : fitPath(fitted[k], path, kFileLabelWidth));
  }
  // Values as the record stands before this call's scale fields: a changed
  // field shows on the next call.
  for (int k = 0; k < 4; ++k) {
    const TblRecord& r = TblRec[k];
    const QString unit = QString::fromLatin1(kUnits[k]);
    t.LabelMnVlTblTbl[k]->setCaption(valueText(r.MnVlTbl, 3, unit));
    t.LabelMxVlTblTbl[k]->setCaption(valueText(r.MxVlTbl, 3, unit));
    t.LabelDrtVlTblTbl[k]->setCaption(valueText(r.DrtTbl, 2, seconds));
    const Bounds b = valueBounds(k);
    showExecuted(t.LabelMnVlTbl[k], r.MnVl, 3, unit, b);
    showExecuted(t.LabelMxVlTbl[k], r.MxVl, 3, unit, b);
    showExecuted(t.LabelDrtVlTbl[k], r.DrtVl, 2, seconds, duration);
  }

  TblWrk = tableWork();
  const bool free = TblWrk == 0 && (IsInstrModel(DvcTp) || (AnlzLnk != 0 && DvcKpCnt == 0));

  for (int k = 0; k < 4; ++k) {
    TblRecord& r = TblRec[k];
    r.OftVl = checkedReal(t.EditOftVlTbl[k], kScaleLow, kScaleHigh, kNotValid);
    r.MltVl = checkedReal(t.EditMltVlTbl[k], kScaleLow, kScaleHigh, kNotValid);
    r.MltTm = checkedReal(t.EditMltTmTbl[k], kScaleLow, kScaleHigh, kNotValid);

    scaleTable(r);

    t.ButtonFOpnTbl[k]->setEnabled(free);
    t.ButtonFClsTbl[k]->setEnabled(free && !r.Pth.isEmpty());
    for (plat::Edit* e : {t.EditOftVlTbl[k], t.EditMltVlTbl[k], t.EditMltTmTbl[k]}) e->setEnabled(free);
  }
}
