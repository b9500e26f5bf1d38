#include "run/tables.h"

#include "form/main_form.h"
#include "form/page_tables.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"

void ClsTbl(int k) {
  if (k < 0 || k > 3) return;
  TblRecord& t = TblRec[k];
  if (MF) MF->Tables.MemoTbl[k]->clearLines();
  t.Ldd = 0;
  t.Pth.clear();
  t.MnVlTbl = t.MxVlTbl = t.DrtVlTbl = -1e15;
  t.Plyng = {};
}

void LdTbl(int k) {
  if (k < 0 || k > 3 || !MF) return;
  // Slots 342..345: "<kind> table file could not be opened!"
  if (!MF->Tables.MemoTbl[k]->loadFromFile(TblRec[k].Pth)) {
    ClsTbl(k);
    plat::showMessage(MsgTxt[342 + k]);
  }
}
