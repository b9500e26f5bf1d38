#pragma once
// Controls of the "Condition" page: the controller box and one box per
// channel or instrument, each a column of caption labels with value labels
// ("?" until the refresh writes them) or progress bars beside them.
#include <array>

#include "platform/controls.h"

struct ConditionPage {
  QWidget* TabSheetState = nullptr;

  // ---- Controller box (mid-voltage analyzers) ----
  plat::GroupBox* GroupBoxCtrl = nullptr;
  plat::Label* LabelTCtrl = nullptr;
  plat::Label* LabelV12Ctrl = nullptr;
  plat::Label* LabelVFn = nullptr;
  plat::ProgressBar* ProgressBPFn = nullptr;

  // ---- Channel boxes, index 0..11 for box 1..12 ----
  using Col = std::array<plat::Label*, 12>;
  std::array<plat::GroupBox*, 12> GroupBxCndCh{};
  // Captions the refresh writes by model.
  Col LabelMCDCh{}, LabelIvTCh{}, LabelCnctCh{}, LabelIvOHCh{};
  // Captions of the fan-rate and memory rows, shown for the instruments only.
  Col LabelFrCh{}, LabelMemCh{}, LabelMmAlCh{}, LabelMm50PcntCh{}, LabelMmOvfCh{}, LabelBfOvfCh{}, LabelMmPntsCh{}, LabelMmFillCh{},
      LabelDtLdCh{};
  // Values (LabelCh1ChFlg .. LabelCh12ChFlg and so on).
  Col LabelChChFlg{}, LabelChObjOn{}, LabelChOOR{}, LabelChTLd{}, LabelChTInv{}, LabelChCanQ{}, LabelChOvTLd{}, LabelChOvTInv{},
      LabelChBRp{}, LabelChSRp{}, LabelChPSAl{}, LabelChInvAl{}, LabelChBOv{}, LabelChSOv{}, LabelChPSOv{}, LabelChInvOl{},
      LabelChIPOl{}, LabelChOT{}, LabelChStbAl{}, LabelChObjAl{};
  Col LabelMemAlCh{}, LabelMem50PcntCh{}, LabelMemOvfCh{}, LabelBufOvfCh{}, LabelMemPntsCh{}, LabelMemFillCh{};
  std::array<plat::ProgressBar*, 12> ProgressBFrCh{};
  std::array<plat::ProgressBar*, 12> ProgressBDtLdCh{};
};
