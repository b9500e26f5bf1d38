// SetLngTxts finds each control of the caption tables (lang/captions.h) by
// its object name and writes its caption, the model list's caption, the
// dialogs' titles and filters, Qt's own dialog texts (its Russian translation
// on or off), the application title, the message table, the fixed list items
// (an item only when its text differs, the selection kept, no handler run),
// then the common tail (program rows' step and ESR lists, ApplyDvcTp(0),
// history rows). ComboBLngChange then refreshes the pages and builds both
// charts again. SetStoredLanguage selects a stored language index, anything
// but 1 giving English.
#include "app/language_switch.h"

#include <QHash>
#include <QTabWidget>

#include "app/model_switch.h"
#include "charts/charts.h"
#include "core/device_models.h"
#include "display/display.h"
#include "form/file_dialog.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_settings.h"
#include "form/page_tasks.h"
#include "lang/captions.h"
#include "lang/language.h"
#include "lang/msg_table.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/qt_translation.h"

namespace {

// The form's named objects, by name (one pass over the form's children).
QHash<QString, QObject*> namedObjects(TMF& form) {
  QHash<QString, QObject*> byName;
  byName.reserve(4096);
  for (QObject* o : form.findChildren<QObject*>()) {
    const QString& name = o->objectName();
    if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) byName.insert(name, o);
  }
  return byName;
}

// Sets the caption of a label, button, check box, radio button, group box,
// panel or page (its tab's text).
void setCaption(TMF& form, QObject* o, const QString& text) {
  if (auto* l = dynamic_cast<plat::Label*>(o)) return l->setCaption(text);
  if (auto* b = dynamic_cast<plat::Button*>(o)) return b->setCaption(text);
  if (auto* g = dynamic_cast<plat::GroupBox*>(o)) return g->setCaption(text);
  if (auto* c = dynamic_cast<plat::CheckBox*>(o)) return c->setCaption(text);
  if (auto* r = dynamic_cast<plat::RadioButton*>(o)) return r->setCaption(text);
  if (auto* p = dynamic_cast<plat::Panel*>(o)) return p->setCaption(text);
  if (auto* w = qobject_cast<QWidget*>(o)) {
    const int tab = form.PageControl->indexOf(w);
    if (tab >= 0 && form.PageControl->tabText(tab) != text) form.PageControl->setTabText(tab, text);
  }
}

// The list-item rule: keep the selected index, replace an item only when its
// text differs; no change handler runs.
void setListItem(plat::ComboBox* list, int item, const QString& text) {
  const int selected = list->itemIndex();
  list->setItemText(item, text);
  list->setItemIndex(selected);
}

void runBlock(TMF& form, int language) {
  const QHash<QString, QObject*> byName = namedObjects(form);
  auto find = [&byName](const QString& name) { return byName.value(name, nullptr); };

  for (const CaptionText& row : CaptionTexts()) {
    if (QObject* o = find(row.name)) setCaption(form, o, row.text(language));
    if (row.name == QLatin1String("RadioBChSlave")) {
      // The channel-mode box by model; the single-channel analyzer and the
      // serial instruments keep the caption it has.
      const CaptionText* mode = nullptr;
      if (DvcTp == kQVMA2 || DvcTp == kQVMA8 || DvcTp == kQVMB2 || DvcTp == kQVMB12) mode = &kChannelModeCaption;
      if (DvcTp == kQVMH1 || DvcTp == kQVMH2) mode = &kInstrumentModeCaption;
      if (mode) form.Tasks.GroupBox_ChSch->setCaption(mode->text(language));
    }
  }
  for (const DialogText& d : DialogTexts()) {
    if (auto* dialog = dynamic_cast<FileDialog*>(find(d.name))) {
      dialog->Title = d.title[language];
      dialog->Filter = d.filter[language];
    }
  }
  plat::setApplicationTitle(ApplicationTitle(language));
  plat::setQtRussian(language == 1);  // Qt's own dialog texts
  if (language == 1)
    SetMsgTxtRussian();
  else
    SetMsgTxtEnglish();
  for (const ListItemText& item : ListItemTexts())
    if (auto* list = dynamic_cast<plat::ComboBox*>(find(item.list))) setListItem(list, item.item, item.text(language));
  form.Settings.LabelDTp->setCaption(ModelListCaption(language));
  const QString subrange = SubrangeCaption(language);
  for (StpRowCtrls& row : form.Tasks.StpRow) row.StpRowL5->setCaption(subrange);
}

void runTail(TMF& form) {
  const QStringList periods = EsrPeriodItems();
  for (int r = 0; r < 48; ++r) {
    StpRowCtrls& row = form.Tasks.StpRow[r];
    row.StpRowMd->updateItems(StepKindItems(r));
    row.StpRowESRPrd->updateItems(periods);
    row.StpRowL1->setCaption(MsgTxt[235]);
  }
  ApplyDvcTp(0);
  for (int n = 0; n < 8; ++n) {
    const QString caption = HistoryFileButtonCaption(n);
    form.Charts.BtnHstRwOpn[n]->setCaption(caption);
    form.Analysis.BtnHstCkOpn[n]->setCaption(caption);
    form.Charts.LblHstRwFl[n]->setCaption(MsgTxt[153]);
    form.Analysis.LblHstCkFl[n]->setCaption(MsgTxt[153]);
  }
}

}  // namespace

void SetLngTxts() {
  if (!MF) return;
  const int language = MF->Settings.ComboBLng->itemIndex();
  if (language == 0 || language == 1) runBlock(*MF, language);
  runTail(*MF);
}

void ComboBLngChange() {
  SetLngTxts();
  RfrshFrm();
  // The charts' titles and axis captions come from the message table: both
  // charts are built again at once.
  ChrtRwUpdt();
  ChrtCkUpdt();
}

void SetStoredLanguage(int stored) {
  if (MF) MF->Settings.ComboBLng->setItemIndex(stored == 1 ? 1 : 0);
}
