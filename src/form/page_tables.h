#pragma once
// Controls of the "Tables" page: the four table profiles U, I, P, R.
#include <array>

#include "platform/controls.h"

struct TablesPage {
  QWidget* TabSheetTbl = nullptr;
  std::array<plat::GroupBox*, 4> GroupBTbl{};   // GroupBTblU .. GroupBTblR
  std::array<plat::Memo*, 4> MemoTbl{};         // MemoTblU .. MemoTblR
  std::array<plat::Label*, 4> LabelFlTbl{};     // file labels
  std::array<plat::Edit*, 4> EditOftVlTbl{};
  std::array<plat::Edit*, 4> EditMltVlTbl{};
  std::array<plat::Edit*, 4> EditMltTmTbl{};

  // ---- Open and close buttons of the four boxes ----
  std::array<plat::Button*, 4> ButtonFOpnTbl{};
  std::array<plat::Button*, 4> ButtonFClsTbl{};
};
