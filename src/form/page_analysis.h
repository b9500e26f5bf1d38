#pragma once
// Controls of the "Analysis" page: the analysis chart, its data rows and the CLK history.
#include <array>

#include "platform/controls.h"

struct AnalysisPage {
  QWidget* TabSheetCk = nullptr;
  plat::GroupBox* GroupBChrtCk = nullptr;
  plat::GroupBox* GroupBChrtAnSt = nullptr;
  plat::GroupBox* GroupBHstCkF = nullptr;
  plat::GroupBox* GroupBChrtCkVrt = nullptr;
  plat::GroupBox* GroupBChrtCkAdd = nullptr;
  plat::Label* LabelChrtCkNm = nullptr;
  plat::RadioButton* RadioBCkClk = nullptr;
  plat::RadioButton* RadioBCkTmp = nullptr;
  // The chart's image and its left and right axis strips (each shows a pixmap).
  plat::Label* ImgChrtCk = nullptr;
  plat::Label* ImgChrtCkLAx = nullptr;
  plat::Label* ImgChrtCkRAx = nullptr;
  // Axis names of L1, L2, R1, R2.
  std::array<plat::Label*, 4> LabelChrtCkAxNm{};  // LabelChrtCkL1AxNm .. LabelChrtCkR2AxNm
  // Made by the constructor.
  std::array<plat::ComboBox*, 16> CmbCkGrpSrc{};
  std::array<std::array<plat::Panel*, 16>, 4> PnlCkGrpClr{};  // [L1,L2,R1,R2][row]
  std::array<plat::Button*, 8> BtnHstCkOpn{};
  std::array<plat::Label*, 8> LblHstCkFl{};
  std::array<std::array<plat::Label*, 61>, 5> LblChrtCkAx{};

  // ---- Display on charts and display setting ----
  plat::GroupBox* GroupBoxDpyCk = nullptr;
  plat::ComboBox* ComboBChrtCkPrmL1 = nullptr;
  plat::ComboBox* ComboBChrtCkPrmL2 = nullptr;
  plat::ComboBox* ComboBChrtCkPrmR1 = nullptr;
  plat::ComboBox* ComboBChrtCkPrmR2 = nullptr;
  plat::ComboBox* ComboBCkDt = nullptr;
  plat::GroupBox* GrpBCkSt = nullptr;
  plat::CheckBox* CheckB_Clk0Hd = nullptr;
  plat::CheckBox* CheckB_Clk1Hd = nullptr;
  plat::CheckBox* CheckBmQmE = nullptr;  // "-Q -E"

  // ---- Axis limits, point types and area colours ----
  // Limit edits in pairs (minimum, maximum) of T, ESR, Q, E, C, Ilk, EFq, EFe:
  // EditChrtCkTMn, EditChrtCkTMx, EditChrtCkESRMn .. EditChrtCkEFeMx.
  std::array<plat::Edit*, 16> EditChrtCkLmt{};
  std::array<plat::ComboBox*, 16> ComboBChrtCkPntsTp{};  // ComboBChrtCkPntsTp01 .. 16: point type 0..12
  plat::Panel* PanelChrtCkClrGnd = nullptr;
  plat::Panel* PanelChrtCkClrGrd = nullptr;
  plat::Panel* PanelChrtCkClrMnrGrd = nullptr;
};
