#include "charts/history.h"

#include <cstdlib>
#include <functional>
#include <optional>

#include "charts/chart_data.h"
#include "charts/charts.h"
#include "charts/clk_lines.h"
#include "core/file_limits.h"
#include "core/format.h"
#include "form/file_dialog.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_results.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/number_text.h"
#include "run/result_state.h"

namespace {

constexpr int kRwLabelPx = 250;
constexpr int kCkLabelPx = 162;
constexpr int kStep[8] = {-1000, -100, -10, -1, 1, 10, 100, 1000};

plat::Memo* rawMemo(int32_t slot) { return MF->Results.MemoRw[slot]; }

// The path of cycle `cycle` of the test whose RAW file is `path`: the last 12
// characters are the zero-padded number and ".txt".
QString cyclePath(const QString& path, int32_t cycle) {
  return path.left(path.size() - 12) + PadLZr(plat::intToStr(cycle), 8) + QStringLiteral(".txt");
}

void setRawLabel(int32_t slot, const QString& text) {
  if (slot >= 12 && slot < 20) MF->Charts.LblHstRwFl[slot - 12]->setCaption(text);
}

}  // namespace

bool HstRwChk(int32_t slot, int32_t cycle) {
  if (!MF || slot < 0 || slot > 39 || cycle == -1) return false;
  const RawChartData* data = rawChartDataNow(rawMemo(slot));
  return data && data->titleUsable() && data->onlyCycle(cycle);
}

int32_t HstRwLstClk(int32_t slot) {
  if (!MF || slot < 0 || slot > 39) return -1;
  const RawChartData* data = rawChartDataNow(rawMemo(slot));
  // The first line is never examined.
  const auto c = data ? data->lastCycle() : std::nullopt;
  if (!c) return -1;
  return HstRwChk(slot, *c) ? *c : -1;
}

namespace {

// The previous cycle's file of slot 0..19 asked into slot + 20; false (the
// slot emptied) when there is none to ask for or it cannot be opened.
bool askPrevious(int32_t slot, std::function<void(bool)> loaded) {
  plat::Memo* prevMemo = rawMemo(slot + 20);
  if (ChrtRwSt.Clk[slot] == -1 || RwFlPth[slot].size() < 17 || ChrtRwSt.Clk[slot] - 1 < 0) {
    prevMemo->clearLines();
    return false;
  }
  RwFlPth[slot + 20] = cyclePath(RwFlPth[slot], ChrtRwSt.Clk[slot] - 1);
  if (!prevMemo->loadFromFile(RwFlPth[slot + 20], kRawFileMaxBytes, std::move(loaded))) {
    ChrtRwSt.Clk[slot + 20] = -1;
    prevMemo->clearLines();
    return false;
  }
  return true;
}

// The previous cycle's lines are in slot + 20 (or could not be read): the
// slot shows that cycle when they pass the check.
bool takePrevious(int32_t slot, int32_t prev, bool read) {
  plat::Memo* prevMemo = rawMemo(slot + 20);
  if (read) {
    ChrtRwSt.Clk[slot + 20] = prev;
    if (HstRwChk(slot + 20, prev)) return true;
  }
  ChrtRwSt.Clk[slot + 20] = -1;
  prevMemo->clearLines();
  return false;
}

}  // namespace

bool HstRwLdPrv(int32_t slot) {
  if (!MF || slot < 0 || slot >= 20) return false;
  bool read = false;
  if (!askPrevious(slot, [&read](bool ok) { read = ok; })) return false;
  rawMemo(slot + 20)->lineCount();  // waits for the file
  return takePrevious(slot, ChrtRwSt.Clk[slot] - 1, read);
}

void loadPreviousCycleLater(int32_t slot, std::function<void()> done) {
  if (!MF || slot < 0 || slot >= 20) return;
  const int32_t prev = ChrtRwSt.Clk[slot] - 1;
  askPrevious(slot, [slot, prev, done = std::move(done)](bool ok) {
    takePrevious(slot, prev, ok);
    if (done) done();
  });
}

bool HstRwStp(int32_t slot, int32_t step) {
  if (!MF || slot < 0 || slot >= 20) return false;
  if (step == 0 || ChrtRwSt.Clk[slot] == -1 || RwFlPth[slot].size() < 17) return false;
  const QString path = RwFlPth[slot];
  const int32_t target = std::max(0, ChrtRwSt.Clk[slot] + step);

  // 1: loaded and valid, 0: loaded but corrupted, -1: no such file.
  auto attempt = [&](int32_t k) -> int {
    RwFlPth[slot] = cyclePath(path, k);
    if (!rawMemo(slot)->loadFromFile(RwFlPth[slot], kRawFileMaxBytes)) return -1;
    ChrtRwSt.Clk[slot] = k;
    setRawLabel(slot, ShrtFlPath(RwFlPth[slot], kRwLabelPx, MsgTxt[153]));
    if (HstRwChk(slot, k)) {
      HstRwLdPrv(slot);
      return 1;
    }
    plat::showMessage(MsgTxt[323]);
    return 0;
  };

  int r = attempt(target);
  if (r >= 0) return r == 1;
  // Onward in the direction of the step.
  const int32_t dir = step > 0 ? 1 : -1;
  if (target != 0) {
    int32_t k = target;
    for (int n = 0; n < 10000; ++n) {
      k += dir;
      r = attempt(k);
      if (r >= 0) return r == 1;
      if (k == 0) break;
    }
  }
  // Back from the target towards the starting file.
  int32_t k = target;
  for (int32_t n = 0; n < std::abs(step); ++n) {
    k -= dir;
    if (k < 0) break;
    r = attempt(k);
    if (r >= 0) return r == 1;
  }
  return false;
}

int32_t HstCkChk(int32_t slot) {
  if (!MF || slot < 0 || slot >= 20) return -1;
  const ClkChartData* data = clkChartDataNow(MF->Results.MemoCk[slot]);
  if (!data || !data->hasTitle()) return -1;
  return static_cast<int32_t>(data->rows().size());
}

void BttnHstRwFOpnClick(int row) {
  if (!MF || row < 0 || row > 7) return;
  const int32_t s = 12 + row;
  FileDialog* dlg = MF->OpenDialogHstRwRz;
  if (!dlg->Execute()) {
    rawMemo(s)->clearLines();
    rawMemo(s + 20)->clearLines();
    RwFlPth[s].clear();
    RwFlPth[s + 20].clear();
    ChrtRwSt.Clk[s] = -1;
    setRawLabel(s, MsgTxt[153]);
    ChrtRwUpdt();
    return;
  }
  if (dlg->FileName.isEmpty()) return;
  RwFlPth[s] = dlg->FileName;
  if (!rawMemo(s)->loadFromFile(RwFlPth[s], kRawFileMaxBytes)) plat::showMessage(MsgTxt[321]);
  ChrtRwSt.Clk[s] = HstRwLstClk(s);
  if (ChrtRwSt.Clk[s] == -1) {
    plat::showMessage(MsgTxt[322]);
    setRawLabel(s, MsgTxt[153]);
    return;
  }
  setRawLabel(s, ShrtFlPath(RwFlPth[s], kRwLabelPx, MsgTxt[153]));
  HstRwLdPrv(s);
  ChrtRwUpdt();
}

void BttnHstRwStpClick(int b, int row) {
  if (b < 0 || b > 7 || row < 0 || row > 7) return;
  if (HstRwStp(12 + row, kStep[b])) ChrtRwUpdt();
}

void BttnHstAnFOpnClick(int row) {
  if (!MF || row < 0 || row > 7) return;
  const int32_t s = 12 + row;
  FileDialog* dlg = MF->OpenDialogHstCkRz;
  plat::Label* label = MF->Analysis.LblHstCkFl[row];
  plat::Memo* memo = MF->Results.MemoCk[s];
  if (!dlg->Execute()) {
    // The stored path stays.
    memo->clearLines();
    label->setCaption(MsgTxt[153]);
    ChrtCkUpdt();
    return;
  }
  if (dlg->FileName.isEmpty()) return;
  CkFlPth[s] = dlg->FileName;
  if (!memo->loadFromFile(CkFlPth[s], kClkFileMaxBytes)) plat::showMessage(MsgTxt[324]);
  if (HstCkChk(s) > 0) {
    label->setCaption(ShrtFlPath(CkFlPth[s], kCkLabelPx, MsgTxt[153]));
  } else {
    plat::showMessage(MsgTxt[325]);
    label->setCaption(MsgTxt[153]);
  }
  ChrtCkUpdt();
}

void bindHistoryHandlers(TMF& f) {
  for (int n = 0; n < 8; ++n) {
    auto* open = f.Charts.BtnHstRwOpn[n];
    open->onClick = [open] { BttnHstRwFOpnClick(open->Tag); };
    for (int b = 0; b < 8; ++b) {
      auto* step = f.Charts.BtnHstRwStp[b][n];
      step->onClick = [step, b] { BttnHstRwStpClick(b, step->Tag); };
    }
    auto* ck = f.Analysis.BtnHstCkOpn[n];
    ck->onClick = [ck] { BttnHstAnFOpnClick(ck->Tag); };
  }
}
