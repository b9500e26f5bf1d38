#include "comm/run_end.h"

#include "comm/link_state.h"
#include "core/channels.h"
#include "editor/editor_state.h"
#include "form/main_form.h"
#include "form/page_results.h"
#include "form/page_tasks.h"
#include "run/result_state.h"

namespace {

void AddLine(plat::Memo* memo, plat::TextFile& file, const QString& line) {
  if (memo) memo->addLine(line);
  if (file.isOpen()) (void)file.writeLine(line);  // a failed write is ignored
}

}  // namespace

void CloseFinishedRun(int ch) {
  if (ch < 0 || ch >= kChannels) return;
  plat::Memo* rw = MF ? MF->Results.MemoRw[ch] : nullptr;
  plat::Memo* ck = MF ? MF->Results.MemoCk[ch] : nullptr;
  if (!EndTxt[ch].isEmpty()) {
    AddLine(rw, FlRw[ch], QString());
    AddLine(ck, FlCk[ch], QString());
    AddLine(rw, FlRw[ch], EndTxt[ch]);
    AddLine(ck, FlCk[ch], EndTxt[ch]);
    EndTxt[ch].clear();
  }
  RwFlPth[ch].clear();
  CkFlPth[ch].clear();
  if (TstRnFlg[ch]) {
    ChObjNm[ch].clear();
    if (MF && ch == ChSlct) MF->Tasks.Edit_ObjName->setText(QString());
  }
  TstRnFlg[ch] = 0;
  if (FlRw[ch].isOpen()) (void)FlRw[ch].close();
  if (FlCk[ch].isOpen()) (void)FlCk[ch].close();
}
