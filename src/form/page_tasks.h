#pragma once
// Controls of the "Tasks" page: the task editor of the selected channel.
#include <array>

#include "platform/controls.h"

// The 17 controls of one program row.
struct StpRowCtrls {
  plat::ComboBox* StpRowMd = nullptr;      // step kind
  plat::Label* StpRowL1 = nullptr;
  plat::Edit* StpRowV1 = nullptr;
  plat::ComboBox* StpRowU1 = nullptr;
  plat::Label* StpRowL2 = nullptr;
  plat::Edit* StpRowV2 = nullptr;
  plat::ComboBox* StpRowU2 = nullptr;
  plat::Label* StpRowL3 = nullptr;
  plat::Edit* StpRowV3 = nullptr;
  plat::ComboBox* StpRowU3 = nullptr;
  plat::Label* StpRowL4 = nullptr;
  plat::CheckBox* StpRowdU = nullptr;
  plat::Label* StpRowL5 = nullptr;         // "Subrange I:"
  plat::Label* StpRowLESR = nullptr;
  plat::ComboBox* StpRowESRI = nullptr;    // current sub-range of the step
  plat::ComboBox* StpRowESRPrd = nullptr;  // ESR period
  plat::ComboBox* StpRowDESR = nullptr;    // ESR pulse duration
};

struct TasksPage {
  QWidget* TabSheetPrg = nullptr;
  plat::GroupBox* GroupBPrp = nullptr;     // preparation rows 1..3
  plat::GroupBox* GroupBPrg = nullptr;     // program rows 4..45
  plat::ScrollBox* ScrollBoxPrg = nullptr;
  plat::GroupBox* GroupBEnd = nullptr;     // completion rows 46..48
  plat::GroupBox* GroupBoxLimits = nullptr;
  plat::GroupBox* GroupBoxdU = nullptr;
  plat::GroupBox* GroupBoxSv = nullptr;
  plat::GroupBox* GrpBChSlct = nullptr;    // channel selector
  std::array<plat::RadioButton*, 12> RadioBCh{};
  plat::GroupBox* GroupBox_ChSch = nullptr;  // master / parallel
  plat::RadioButton* RadioBChMaster = nullptr;
  plat::RadioButton* RadioBChSlave = nullptr;
  plat::Edit* Edit_ClkSt = nullptr;        // preset cycles
  plat::Label* LabelClkSt = nullptr;
  plat::Label* LabelPrg = nullptr;
  plat::Label* Label_PrgFName = nullptr;
  plat::Button* B_PrgLkPrvs = nullptr;
  plat::Button* B_PrgLoad = nullptr;
  plat::Button* B_PrgSave = nullptr;
  // Task limits.
  plat::Edit* EditUObjMn = nullptr;
  plat::Edit* EditUObjMx = nullptr;
  plat::Edit* EditIChMx = nullptr;
  plat::Edit* EditIDChMx = nullptr;
  plat::Edit* EditTMn = nullptr;
  plat::Edit* EditTMx = nullptr;
  plat::Edit* EditdU = nullptr;
  plat::Button* BStart = nullptr;
  plat::CheckBox* CheckB_ISCP = nullptr;
  plat::GroupBox* GroupB_Dbg = nullptr;    // never shown
  std::array<plat::Label*, 64> LblDbg{};
  std::array<StpRowCtrls, 48> StpRow{};    // made by the constructor

  // ---- Result-saving controls (captions from the language switch) ----
  plat::Label* LabelOjNm = nullptr;
  plat::Label* LabelFRw = nullptr;
  plat::Label* LabelRwFl = nullptr;
  plat::Label* LabelCkFl = nullptr;
  plat::Label* LabelTmFrmt = nullptr;
  plat::Label* LabelSvEch = nullptr;
  plat::Label* LabelClk = nullptr;
  plat::Label* LabelChRAWFNm = nullptr;    // RAW file of the selected channel
  plat::Label* LabelChCLKFNm = nullptr;    // CLK file of the selected channel
  plat::CheckBox* CheckB_ResF = nullptr;   // keep a CLK file
  plat::CheckBox* CheckB_RSvLg = nullptr;
  plat::CheckBox* CheckB_PoslNm = nullptr;
  plat::CheckBox* CheckB_RwFldr = nullptr;
  plat::Button* B_ChRstsFile = nullptr;
  plat::ComboBox* ComboBCLK = nullptr;     // "For each step", "For each cycle only"
};
