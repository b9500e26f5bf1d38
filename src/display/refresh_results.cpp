// "Results" page: the line buffers of the checked result group are shown,
// every other buffer hidden; the previous-cycle groups (21 to 40) have no CLK
// buffer.
#include "display/page_refresh.h"
#include "form/main_form.h"
#include "form/page_results.h"

void RfrshRsltPg() {
  ResultsPage& r = MF->Results;
  for (size_t s = 0; s < r.MemoRw.size(); ++s) {
    const bool shown = r.RadioBRsltGrp[s]->checked();
    r.MemoRw[s]->setVisible(shown);
    if (s < r.MemoCk.size()) r.MemoCk[s]->setVisible(shown);
  }
}
