#include "lang/language.h"

#include "core/device_models.h"
#include "core/main_form.h"
#include "lang/msg_table.h"

QStringList StepKindItems(int row) {
  const bool shortList = (row == 2 || row == 44 || row == 47);  // no impulse kinds there
  QStringList items;
  for (int s = 128; s <= 140; ++s) items << MsgTxt[s];
  if (DvcLwVlt == 1) {
    // The low-voltage line offers neither Impulses U, the tables, Pause nor MPPT.
    const QString no = MsgTxt[128];
    const QString logger = MsgTxt[149];
    if (!shortList)
      items << no << MsgTxt[142] << MsgTxt[143] << MsgTxt[144] << no << no << no << no << logger << no << no;
    else
      items << no << no << no << no << logger << no << no;
  } else {
    for (int s = shortList ? 145 : 141; s <= 151; ++s) items << MsgTxt[s];
  }
  return items;
}

QStringList EsrPeriodItems() {
  QStringList periods;
  for (int s = 214; s <= 229; ++s) periods << MsgTxt[s];
  return periods;
}

QString HistoryFileButtonCaption(int n) { return MsgTxt[268] + QString::number(n + 1) + QStringLiteral("..."); }

void SetLngTxts() {
  if (!MF) return;
  const int lang = MF->Settings.ComboBLng->itemIndex();
  if (lang == 0)
    SetMsgTxtEnglish();
  else if (lang == 1)
    SetMsgTxtRussian();

  const QStringList periods = EsrPeriodItems();
  const QString subrange = lang == 1 ? QStringLiteral("Поддиапазон I:") : QStringLiteral("Subrange I:");
  for (int r = 0; r < 48; ++r) {
    StpRowCtrls& row = MF->Tasks.StpRow[r];
    row.StpRowL1->setCaption(MsgTxt[235]);
    row.StpRowL5->setCaption(subrange);
    row.StpRowESRPrd->updateItems(periods);
    row.StpRowMd->updateItems(StepKindItems(r));
  }
  for (int n = 0; n < 8; ++n) {
    const QString caption = HistoryFileButtonCaption(n);
    MF->Charts.BtnHstRwOpn[n]->setCaption(caption);
    MF->Analysis.BtnHstCkOpn[n]->setCaption(caption);
  }
  ApplyDvcTp(0);
}
