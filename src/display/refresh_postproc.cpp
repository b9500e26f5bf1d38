// "Postprocessing" page: the layout choice locked while a file is loaded or
// being read, the six fields into the postprocessing parameters, the file
// and column-title labels (a file being read or saved says so), and the Open,
// Save and Correct buttons.
#include "charts/charts_state.h"
#include "display/field_check.h"
#include "display/page_refresh.h"
#include "form/main_form.h"
#include "form/page_postproc.h"
#include "lang/captions.h"
#include "lang/msg_table.h"

namespace {

constexpr int kFileLabelWidth = 426;
constexpr double kEsrLow = -9999999.0;
constexpr double kEsrHigh = 9999999.0;

QString fileText(FittedPath& fitted, const QString& path, bool reading, bool saving) {
  if (reading) return HistoryReadingCaption(messageLanguage());
  if (saving) return FileSavingCaption(messageLanguage());
  return path.isEmpty() ? MsgTxt[153] : fitPath(fitted, path, kFileLabelWidth);
}

}  // namespace

void RfrshPstPg() {
  PostprocPage& p = MF->Postproc;

  const bool fileLoaded = !PPF1Name.isEmpty() || !PPF2Name.isEmpty() || PPReading[0] || PPReading[1];
  for (plat::RadioButton* b : {p.RadioBPPRw, p.RadioBPPCk, p.RadioBPPQvmAxClk, p.RadioBPPQvmBxClk}) b->setEnabled(!fileLoaded);

  PPEsrOfs[0] = checkedReal(p.EditPPESROffsetF1, kEsrLow, kEsrHigh, kNotValid);
  PPEsrOfs[1] = checkedReal(p.EditPPESROffsetF2, kEsrLow, kEsrHigh, kNotValid);
  PPEsrMlt[0] = checkedReal(p.EditPPESRMulttF1, kEsrLow, kEsrHigh, kNotValid);
  PPEsrMlt[1] = checkedReal(p.EditPPESRMulttF2, kEsrLow, kEsrHigh, kNotValid);
  PPDoNuClkF2 = checkedCount(p.EditPPDoNuClkF2, 0, 9);
  PPAddMClk = checkedCount(p.EditPPAddMClk, 0, 9999999);

  static FittedPath fitted1, fitted2;
  p.LabelPPFile1->setCaption(fileText(fitted1, PPF1Name, PPReading[0], PPSaving > 0));
  p.LabelPPFile2->setCaption(fileText(fitted2, PPF2Name, PPReading[1], false));

  // Column titles of the chosen device line and file type.
  const bool low = p.RadioBPPQvmAxClk->checked();
  const bool mid = !low && p.RadioBPPQvmBxClk->checked();
  const bool raw = p.RadioBPPRw->checked();
  const bool clk = !raw && p.RadioBPPCk->checked();
  QString title;
  if ((low || mid) && (raw || clk)) title = MsgTxt[low ? (raw ? 198 : 208) : (raw ? 203 : 213)];
  p.LabelPPHeadF1->setCaption(title);
  p.LabelPPHeadF2->setCaption(title);

  // File 2 is always a CLK file.
  const bool chosen = (low || mid) && (raw || clk);
  p.ButtonPPOpenF1->setEnabled(chosen);
  p.ButtonPPOpenF2->setEnabled(chosen && clk);
  p.ButtonPPSaveF1->setEnabled(p.MemoPPClk1->lineCount() > 0);
  p.ButtonPPESRcorrF1->setEnabled(PPEsrOfs[0] != kNotValid && PPEsrMlt[0] != kNotValid && PPHdrLn[0] != 0);
  p.ButtonPPESRcorrF2->setEnabled(PPEsrOfs[1] != kNotValid && PPEsrMlt[1] != kNotValid && PPHdrLn[1] != 0);
}
