#pragma once
// Controls of the "Results" page: the line buffers of every result slot.
#include <array>

#include "platform/controls.h"

struct ResultsPage {
  QWidget* TabSheetRslt = nullptr;
  plat::Label* LabelTstFName = nullptr;  // hidden; text measurement
  plat::Label* Label_RAWNm = nullptr;    // RAW column titles
  plat::Label* Label_CLKNm = nullptr;    // CLK column titles
  std::array<plat::RadioButton*, 40> RadioBRsltGrp{};
  // Made by the constructor: slots 0..11 channels, 12..19 history, +20 previous cycle.
  std::array<plat::Memo*, 40> MemoRw{};
  std::array<plat::Memo*, 20> MemoCk{};
};
