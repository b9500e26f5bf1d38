// What is here: the end of a run (end text, paths, object name, files),
// shared by the analyzer and instrument decoders. The end text goes into both
// result files whether the minute's close left them open or not (through
// run/results/result_output.h, after any line still held for them), and the
// run's last lines go into a journal record then, since no block follows to
// take them. A channel still taken up at start, or whose own records (a
// PC-run group's) still wait to be written (run/record_writer.h), has its end
// closed at a later status.
#include "comm/run_end.h"

#include "comm/link_state.h"
#include "core/channels.h"
#include "editor/editor_state.h"
#include "form/main_form.h"
#include "form/page_results.h"
#include "form/page_tasks.h"
#include "run/record_writer.h"
#include "run/result_state.h"
#include "run/results/result_output.h"

namespace {

void AddLine(plat::Memo* rw, plat::Memo* ck, int ch, const QString& line) {
  if (rw) rw->addLine(line);
  if (ck) ck->addLine(line);
  // The minute's close may have closed the files: they are reopened for
  // appending. The RAW file takes the line while the cycle's lines go to it.
  if (RwSvOn[ch] == 1) writeResultLine(ch, ResultFile::Raw, RwFlPth[ch], line);
  writeResultLine(ch, ResultFile::Clk, CkFlPth[ch], line);
}

}  // namespace

void CloseFinishedRun(int ch) {
  if (ch < 0 || ch >= kChannels) return;
  // A channel still taken up at start has its run's state to come, and the
  // program's own last records of it may wait to be written: the end is
  // closed at a later status, once they are.
  if (resultTakeUp[ch] || ownRecordsWait(ch)) return;
  plat::Memo* rw = MF ? MF->Results.MemoRw[ch] : nullptr;
  plat::Memo* ck = MF ? MF->Results.MemoCk[ch] : nullptr;
  if (!EndTxt[ch].isEmpty()) {
    AddLine(rw, ck, ch, QString());
    AddLine(rw, ck, ch, EndTxt[ch]);
    EndTxt[ch].clear();
  } else if (resultLinesHeld(ch) && (!RwFlPth[ch].isEmpty() || !CkFlPth[ch].isEmpty())) {
    writeHeldLines(ch);  // what the run still owes its files, once at its end
  }
  RwFlPth[ch].clear();
  CkFlPth[ch].clear();
  if (TstRnFlg[ch]) {
    ChObjNm[ch].clear();
    if (MF && ch == ChSlct) MF->Tasks.Edit_ObjName->setText(QString());
  }
  TstRnFlg[ch] = 0;
  // The run's last lines go into a journal record of their own, as every
  // line no device block writes does (result_output.h).
}
