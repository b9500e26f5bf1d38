#pragma once
// Controls of the "Charts" page: the RAW chart, its data rows and the RAW history.
#include <QImage>
#include <array>

#include "platform/controls.h"

struct ChartsPage {
  QWidget* TabSheetRw = nullptr;
  plat::GroupBox* GroupBChrtRw = nullptr;     // the chart
  plat::GroupBox* GroupBChrtRwSt = nullptr;   // data rows
  plat::GroupBox* GroupBHstRwF = nullptr;     // history rows
  plat::GroupBox* GroupBChrtRwVrt = nullptr;
  plat::GroupBox* GroupBChrtRwAdd = nullptr;
  plat::Label* LabelChrtRwNm = nullptr;       // chart title
  // Axis names L1, L2, R1, R2 and bottom.
  plat::Label* LabelChrtRwL1AxNm = nullptr;
  plat::Label* LabelChrtRwL2AxNm = nullptr;
  plat::Label* LabelChrtRwR1AxNm = nullptr;
  plat::Label* LabelChrtRwR2AxNm = nullptr;
  plat::Label* LabelChrtRwBAxNm = nullptr;
  // The plot image and the left (L1) and right (R2) axis strips; each shows a picture.
  plat::Label* ImgChrtRw = nullptr;
  plat::Label* ImgChrtRwLAx = nullptr;
  plat::Label* ImgChrtRwRAx = nullptr;
  // Made by the constructor.
  std::array<plat::ComboBox*, 16> CmbRwGrpSrc{};
  std::array<std::array<plat::Panel*, 16>, 8> PnlRwGrpClr{};  // [U,I,P,R,T,Q,E,ESR][row]
  std::array<plat::Button*, 8> BtnHstRwOpn{};
  std::array<std::array<plat::Button*, 8>, 8> BtnHstRwStp{};  // [<<<<..>>>>][row]
  std::array<plat::Label*, 8> LblHstRwClk{};
  std::array<plat::Label*, 8> LblHstRwFl{};
  std::array<std::array<plat::Label*, 61>, 5> LblChrtRwAx{};

  // ---- Display on charts: axis parameters, cycles and points drawn ----
  plat::GroupBox* GroupBChrtRwMn = nullptr;
  plat::ComboBox* ComboBChrtRwL1PrmSlct = nullptr;
  plat::ComboBox* ComboBChrtRwL2PrmSlct = nullptr;
  plat::ComboBox* ComboBChrtRwR1PrmSlct = nullptr;
  plat::ComboBox* ComboBChrtRwR2PrmSlct = nullptr;
  plat::ComboBox* ComboBChrtRwBPrmSlct = nullptr;
  plat::ComboBox* ComboBRwClkCnt = nullptr;
  plat::ComboBox* ComboBRwDt = nullptr;

  // ---- Axis limits, point types and area colours ----
  // Limit edits in pairs (minimum, maximum) of U, I, P, R, T, Q, E, ESR:
  // EditChrtRwUMn, EditChrtRwUMx, EditChrtRwIMn .. EditChrtRwESRMx.
  std::array<plat::Edit*, 16> EditChrtRwLmt{};
  std::array<plat::ComboBox*, 16> ComboBChrtRwPntsTp{};  // ComboBChrtRwPntsTp01 .. 16: point type 0..12
  plat::Panel* PanelChrtRwClrGnd = nullptr;
  plat::Panel* PanelChrtRwClrGrd = nullptr;
  plat::Panel* PanelChrtRwClrMnrGrd = nullptr;
};
