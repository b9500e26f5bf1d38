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

  // ---- Open and close buttons and the row captions of the four boxes ----
  std::array<plat::Button*, 4> ButtonFOpnTbl{};
  std::array<plat::Button*, 4> ButtonFClsTbl{};
  std::array<plat::Label*, 4> LabelMnTblTbl{};   // smallest value in the file
  std::array<plat::Label*, 4> LabelMxTblTbl{};   // largest value in the file
  std::array<plat::Label*, 4> LabelDrtTblTbl{};  // duration in the file
  std::array<plat::Label*, 4> LabelOfstVlTbl{};  // LabelOfstVlTblU, LabelOfstVlTbII, ...P, ...R
  std::array<plat::Label*, 4> LabelMultVlTbl{};
  std::array<plat::Label*, 4> LabelMultTTbl{};
  std::array<plat::Label*, 4> LabelMnTbl{};      // smallest value to run
  std::array<plat::Label*, 4> LabelMxTbl{};      // largest value to run
  std::array<plat::Label*, 4> LabelDrtTbl{};     // duration to run
  // ---- Values beside the row captions (the refresh writes them) ----
  std::array<plat::Label*, 4> LabelMnVlTblTbl{};  // LabelMnVlTblTblU ..R: smallest value in the file
  std::array<plat::Label*, 4> LabelMxVlTblTbl{};  // largest value in the file
  std::array<plat::Label*, 4> LabelDrtVlTblTbl{}; // duration in the file
  std::array<plat::Label*, 4> LabelMnVlTbl{};     // LabelMnVlTblU ..R: smallest value to run
  std::array<plat::Label*, 4> LabelMxVlTbl{};     // largest value to run
  std::array<plat::Label*, 4> LabelDrtVlTbl{};    // duration to run
  plat::Label* LabelTbl = nullptr;                // the note under the boxes
};
