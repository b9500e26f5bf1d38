#pragma once
// Controls of the "Postprocessing" page.
#include "platform/controls.h"

struct PostprocPage {
  QWidget* TabSheetPst = nullptr;
  plat::Label* LabelPPFile1 = nullptr;
  plat::Label* LabelPPFile2 = nullptr;
};
