#include "display/display.h"

#include "comm/link_state.h"
#include "core/app_state.h"
#include "core/device_models.h"
#include "display/panels.h"
#include "editor/editor_state.h"
#include "editor/step_views.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "form/page_tasks.h"
#include "platform/number_text.h"
#include "run/restart/writer_resume.h"

void ShwDbg() {
  if (!MF) return;
  // Nothing but the defaults writes the demonstration flag, and they clear it,
  // so the counters stay at zero.
  for (auto* label : MF->Tasks.LblDbg) label->setCaption(plat::intToStr(0));
}

void RfrshChPnls() {
  if (!MF) return;
  // Window title by model: the analyzers' titles name the application and,
  // while the link is up, the analyzer's address.
  QString title;
  // The caption slot of the applied model (the list's order), not of the
  // list's current choice: a choice not yet applied must not mix one
  // model's title with another's prefix.
  int item = 0;
  for (int i = 0; i < 8; ++i)
    if (DvcTpOfItem(i) == DvcTp) item = i;
  const QString& modelTitle = MsgTxt[item];
  if (IsInstrModel(DvcTp))
    title = modelTitle;
  else if (AnlzLnk)
    title = QStringLiteral("Vx316 IP") + MF->Settings.Edit_QVM_IP->text() + modelTitle;
  else
    title = QStringLiteral("Vx316") + modelTitle;
  // While the start-up's take-up leaves a device's blocks to it, the title
  // says the result files are being read.
  if (takeUpHoldsBlocks()) title += TakeUpCaption(messageLanguage());
  if (MF->windowTitle() != title) MF->setWindowTitle(title);
  if (IsInstrModel(DvcTp))
    RfrshInstrPnls();
  else
    RfrshAnlzPnls();
  RfrshLinesWait();
}
