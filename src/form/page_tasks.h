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
  plat::ComboBox* ComboBIChMx = nullptr;   // "A", "mA", "uA"
  plat::Edit* EditIDChMx = nullptr;
  plat::ComboBox* ComboBIDChMx = nullptr;  // "A", "mA", "uA"
  plat::Label* LblEditTMn = nullptr;
  plat::Edit* EditTMn = nullptr;
  plat::Label* LblEditTMnUnts = nullptr;
  plat::Label* LblEditTMx = nullptr;
  plat::Edit* EditTMx = nullptr;
  plat::Label* LblEditTMxUnts = nullptr;
  plat::Edit* EditdU = nullptr;
  plat::ComboBox* ComboBdU = nullptr;      // "V", "mV"
  // Settings for saving results.
  plat::Label* LabelOjNm = nullptr;
  plat::Edit* Edit_ObjName = nullptr;
  plat::Label* LabelFRw = nullptr;
  plat::ComboBox* ComboB_RAWPrd = nullptr;  // RAW recording period, items by model
  plat::CheckBox* CheckB_ResF = nullptr;    // keep a CLK file
  plat::ComboBox* ComboBCLK = nullptr;      // CLK lines for each step or cycle
  plat::Label* LabelSvEch = nullptr;
  plat::ComboBox* ComboB_HdClk = nullptr;   // save each N-th cycle
  plat::Label* LabelClk = nullptr;
  plat::CheckBox* CheckB_RSvLg = nullptr;
  plat::Label* LabelTmFrmt = nullptr;
  plat::ComboBox* ComboB_TmFrmt = nullptr;
  plat::CheckBox* CheckB_RwFldr = nullptr;
  plat::CheckBox* CheckB_PoslNm = nullptr;
  plat::Button* B_ChRstsFile = nullptr;
  plat::Label* LabelRwFl = nullptr;
  plat::Label* LabelChRAWFNm = nullptr;
  plat::Label* LabelCkFl = nullptr;
  plat::Label* LabelChCLKFNm = nullptr;
  plat::Button* BStart = nullptr;
  plat::CheckBox* CheckB_ISCP = nullptr;
  plat::GroupBox* GroupB_Dbg = nullptr;    // never shown
  // Hidden step selector with its caption, and the two hidden views: one
  // compiled step of the selected channel and the last command frame.
  plat::Label* Label267 = nullptr;
  plat::ComboBox* ComboBStpPrmSlct = nullptr;  // "1".."48"
  plat::Label* LabelChStp = nullptr;
  plat::Label* LabelStpMd = nullptr;
  std::array<plat::Label*, 6> LabelStpP{};     // LabelStpP1..LabelStpP6
  plat::Label* LabelStpCHdUnF = nullptr;
  plat::Label* LabelStpPESR = nullptr;
  plat::Label* LabelStpDESR = nullptr;
  plat::Label* LabelStpTtl = nullptr;
  plat::Label* LabelPktNm = nullptr;
  plat::Label* LabelChNm = nullptr;
  plat::Label* LabelFlgs = nullptr;
  plat::Label* LabelPClkSt = nullptr;
  plat::Label* LabelDtPrd = nullptr;
  plat::Label* LabelClMd = nullptr;
  plat::Label* LabelKpPktNmClVl = nullptr;
  plat::Label* LabelKpPktNm = nullptr;
  plat::Label* LabelULLmt = nullptr;
  plat::Label* LabelUHLmt = nullptr;
  plat::Label* LabelIChLmt = nullptr;
  plat::Label* LabelIDChLmt = nullptr;
  plat::Label* LabelTLLmt = nullptr;
  plat::Label* LabelTHLmt = nullptr;
  plat::Label* LabeldU = nullptr;
  plat::Label* LabelMd = nullptr;
  plat::Label* LabelIRng = nullptr;
  std::array<plat::Label*, 6> LabelP{};        // LabelP1..LabelP6
  plat::Label* LabelDPESR = nullptr;
  plat::Label* LabelMdN = nullptr;
  plat::Label* LabelDPESRN = nullptr;
  std::array<plat::Label*, 64> LblDbg{};
  std::array<StpRowCtrls, 48> StpRow{};    // made by the constructor
};
