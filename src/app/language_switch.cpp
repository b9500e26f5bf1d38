#include "app/language_switch.h"

#include "app/model_switch.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_settings.h"
#include "form/page_tasks.h"
#include "lang/language.h"
#include "lang/msg_table.h"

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
