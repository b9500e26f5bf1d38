#pragma once
// Controls of the "Postprocessing" page: two result files, ESR correction of
// either, and the adding of File 2's cycles to File 1.
#include "platform/controls.h"

struct PostprocPage {
  QWidget* TabSheetPst = nullptr;
  plat::Label* LabelPPFile1 = nullptr;
  plat::Label* LabelPPFile2 = nullptr;

  // ---- Device line and file type ----
  plat::GroupBox* GroupBoxFDTS = nullptr;
  plat::RadioButton* RadioBPPQvmAxClk = nullptr;
  plat::RadioButton* RadioBPPQvmBxClk = nullptr;
  plat::GroupBox* GroupBoxFTS = nullptr;
  plat::RadioButton* RadioBPPRw = nullptr;
  plat::RadioButton* RadioBPPCk = nullptr;
  // ---- File 1 and File 2: selection, ESR correction, views ----
  plat::GroupBox* GroupBoxFl1slct = nullptr;
  plat::Button* ButtonPPOpenF1 = nullptr;
  plat::Button* ButtonPPSaveF1 = nullptr;
  plat::Button* ButtonPPClearF1 = nullptr;
  plat::GroupBox* GroupBoxF1EsrCrr = nullptr;
  plat::Edit* EditPPESROffsetF1 = nullptr;
  plat::Edit* EditPPESRMulttF1 = nullptr;
  plat::Button* ButtonPPESRcorrF1 = nullptr;
  plat::GroupBox* GroupBoxF2slct = nullptr;
  plat::Button* ButtonPPOpenF2 = nullptr;
  plat::GroupBox* GroupBoxF2EsrCrr = nullptr;
  plat::Edit* EditPPESROffsetF2 = nullptr;
  plat::Edit* EditPPESRMulttF2 = nullptr;
  plat::Button* ButtonPPESRcorrF2 = nullptr;
  plat::GroupBox* GroupBoxClkAdd = nullptr;
  plat::Edit* EditPPDoNuClkF2 = nullptr;
  plat::Edit* EditPPAddMClk = nullptr;
  plat::Button* ButtonPPAddF2toF1 = nullptr;
  plat::GroupBox* GroupBoxF1 = nullptr;
  plat::Label* LabelPPHeadF1 = nullptr;
  plat::Memo* MemoPPClk1 = nullptr;
  plat::GroupBox* GroupBoxF2 = nullptr;
  plat::Label* LabelPPHeadF2 = nullptr;
  plat::Memo* MemoPPClk2 = nullptr;
};
