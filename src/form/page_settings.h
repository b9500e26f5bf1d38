#pragma once
// Controls of the "Settings" page: model, language, links and service.
#include <array>

#include "platform/controls.h"

struct SettingsPage {
  QWidget* TabSheetSettings = nullptr;
  plat::Label* LabelDTp = nullptr;         // the model list's caption
  plat::ComboBox* ComboBoxDTp = nullptr;   // device model
  plat::ComboBox* ComboBLng = nullptr;     // 0 English, 1 Russian
  plat::CheckBox* CheckBoxSvMFPstn = nullptr;
  plat::GroupBox* GroupBoxTCP = nullptr;          // analyzer link
  plat::Edit* Edit_QVM_IP = nullptr;
  plat::GroupBox* GroupBoxDvMem = nullptr;        // analyzer memory
  plat::GroupBox* GroupBoxDvAdd = nullptr;        // additionally
  plat::Label* Label_DTime = nullptr;             // analyzer clock
  plat::Label* LblOprTm = nullptr;                // analyzer operating hours
  plat::GroupBox* GroupBoxDvCl = nullptr;         // verification / calibration
  plat::Edit* EditPASSWORD = nullptr;
  plat::RadioButton* RadioB_ClVrfHnd = nullptr;
  plat::GroupBox* GroupBoxQVMMCnnct = nullptr;    // serial instruments
  std::array<plat::ComboBox*, 12> ComboBoxComNCh{};  // "No", "COM1" .. "COM32"
  std::array<plat::Panel*, 12> PanelDSttsD{};        // port state
  plat::GroupBox* GroupBoxQVMHCnnct = nullptr;    // TCP instruments
  std::array<plat::Edit*, 12> EdtIPD{};
  plat::GroupBox* GroupB_KMTR = nullptr;          // calibrator switch
  plat::Edit* Edit_KMTR_IP = nullptr;
  plat::Button* BKMTRConnect = nullptr;
  plat::Button* BKMTRDisconnect = nullptr;
  plat::CheckBox* CheckBoxKMTRAutoConnect = nullptr;  // "Cnnct automatically"
  plat::GroupBox* GroupBox_FwUpd = nullptr;       // analyzer firmware
  plat::Label* Label_FWFilePath = nullptr;
  plat::Label* Label_FWUpdateStatus = nullptr;
  plat::GroupBox* GroupBoxFWUpdate = nullptr;     // instrument firmware
  plat::Label* LabelFWFilePath = nullptr;
  plat::Label* LabelFWUpdateStatus = nullptr;

  // ---- Captioned controls of the analyzer boxes, the type box and the firmware boxes ----
  plat::Button* BQVMConnect = nullptr;
  plat::Button* BQVMDisconnect = nullptr;
  plat::CheckBox* CheckBoxQVMAutoConnect = nullptr;
  plat::Button* Button_FwUpd = nullptr;
  plat::Button* ButtonClStart = nullptr;
  plat::Button* ButtonClAbort = nullptr;
  plat::GroupBox* GroupBoxDTp = nullptr;
  plat::Button* Button_FWOpen = nullptr;
  plat::Button* Button_FWUpdate = nullptr;
  plat::Button* Button_FWUpdateClose = nullptr;
  plat::Button* ButtonFWOpen = nullptr;
  plat::Button* ButtonFWUpdate = nullptr;
  plat::Button* ButtonFWUpdateClose = nullptr;
  // ---- Instrument rows: firmware buttons (both boxes), TCP connect, disconnect, automatic ----
  std::array<plat::Button*, 12> ButtonFwUpD{};
  std::array<plat::Button*, 12> BtnFwUpD{};
  std::array<plat::Button*, 12> BtnCnnctD{};
  std::array<plat::Button*, 12> BtnDsCnnctD{};
  std::array<plat::CheckBox*, 12> ChckBxAutoD{};
  // Instrument columns: clock, operating time, serial number (read-only, upper
  // case) and firmware version; "Label"/"Edit" in GroupBoxQVMMCnnct and
  // "Lbl"/"Edt" in GroupBoxQVMHCnnct.
  std::array<plat::Label*, 12> LabelDTmD{}, LblDTmD{}, LabelOTmD{}, LblOTmD{}, LabelDFvrsD{}, LblDFvrsD{};
  std::array<plat::Edit*, 12> EditDSnD{}, EdtDSnD{};

  // ---- Service panel: reference instruments and the channels to calibrate ----
  plat::GroupBox* GroupB_CalDevsSlct = nullptr;
  plat::CheckBox* CheckB_DM3068 = nullptr;
  plat::CheckBox* CheckB_M8812 = nullptr;
  plat::CheckBox* CheckB_KMTR = nullptr;
  plat::ComboBox* ComboB_DM3068CmNm = nullptr;  // "COM 1" .. "COM 99"
  plat::ComboBox* ComboB_M8812CmNm = nullptr;   // "COM1" .. "COM99"
  plat::GroupBox* GroupB_ClChsSclt = nullptr;
  std::array<plat::CheckBox*, 16> CheckB_ClCh{};  // CheckB_ClCh1 .. CheckB_ClCh16

  // ---- Service panel: the work chosen, progress lists, data panel, report ----
  // Calibration or verification, automatic or by hand: two independent pairs
  // (RadioB_ClVrfHnd above is the "by hand" button of the second pair).
  plat::GroupBox* GroupB_ClMdSlct = nullptr;
  plat::RadioButton* RadioB_Vrf = nullptr;
  plat::RadioButton* RadioB_Cl = nullptr;
  plat::RadioButton* RadioB_ClVrfAuto = nullptr;
  // Progress lists, one label per step in the order of the step codes.
  plat::GroupBox* GroupB_ClMdQvmAx = nullptr;     // calibration, low-voltage line
  plat::Label* Label_ClCh = nullptr;
  std::array<plat::Label*, 56> ClStpLblQvmA{};
  plat::GroupBox* GroupB_ClMdQvmBx = nullptr;     // calibration, mid-voltage line
  plat::Label* Label_ClChQvmBx = nullptr;
  std::array<plat::Label*, 43> ClStpLblQvmB{};
  plat::GroupBox* GrpBx_ClQvmH = nullptr;         // calibration, high-power instruments
  std::array<plat::Label*, 23> ClStpLblQvmH{};
  plat::GroupBox* GroupB_VrfMdQvmAx = nullptr;    // verification, low-voltage line (no list)
  plat::GroupBox* GroupB_VrfMdQvmBx = nullptr;    // verification, mid-voltage line
  plat::Label* Label_VrfChQvmBx = nullptr;
  std::array<plat::Label*, 31> VrfStpLblQvmB{};
  plat::GroupBox* GrpBx_VfQvmH = nullptr;         // verification, high-power instruments
  std::array<plat::Label*, 19> VrfStpLblQvmH{};
  // High-power calibration data: the instrument's block (word i of the 37;
  // word 6 has no label) and the 28 values the computer worked out.
  plat::GroupBox* GrpBxQVMHAdc = nullptr;
  plat::GroupBox* GrpBx_ClVlQvmH = nullptr;
  std::array<plat::Label*, 37> ClCoefRdLbl{};
  std::array<plat::Label*, 28> ClCoefWrLbl{};
  plat::Label* Lbl_ClQvmH_Bfr = nullptr;
  plat::Label* Lbl_ClQvmH_Aftr = nullptr;
  // Report of the automatic run.
  plat::GroupBox* GroupB_ClRprt = nullptr;
  plat::Memo* Memo_ClRprt = nullptr;
  plat::Button* Button_ClRprtSv = nullptr;

  // ---- Debug group " Dbg " (hidden and disabled) ----
  plat::GroupBox* GroupBox1 = nullptr;
  // Label_aaa, Label_bbb, Label_ccc, Label_ddd, Label_eee, Label_fff,
  // Label_ggg, Label_hhh, Label_mmm, Label_nnn, Label_ooo, Label_ppp.
  std::array<plat::Label*, 12> LabelDbgVl{};

  // ---- Status values the page refresh writes ----
  plat::Label* LabelQVM_PC_IP = nullptr;  // computer address, analyzer link box
  plat::Label* LabelPCIP = nullptr;       // the same, TCP instruments box
  plat::Label* LblDKpCnt = nullptr;       // analyzer memory: records held
  plat::Label* LblDKpCntPnt = nullptr;    // records held, per cent of the volume
  plat::Label* LabelDKpSpc = nullptr;     // volume
  plat::Label* LblDFlsh50Pnt = nullptr;   // more than half full
  plat::Label* LblDFlshOvf = nullptr;     // memory overflow
  plat::Label* LblDFlshBfOvf = nullptr;   // buffer overflow
  plat::Label* LblDFlshStt = nullptr;     // memory status
  plat::ProgressBar* PrgrssBrDFlshTrsfr = nullptr;  // read-out of the backlog
  plat::Label* LabelPntTmStp = nullptr;   // data arrival period, ms
  plat::Label* LblSPIQlty = nullptr;      // MCD connection quality
  // Calibrator switch: clock, operating time, temperature and its relays.
  plat::Label* LabelKMTRTm = nullptr;
  plat::Label* LabelCbtrOperTm = nullptr;
  plat::Label* LabelCbtrTmp = nullptr;
  std::array<plat::Panel*, 16> PnlClbtrPCh{};  // PnlClbtrPCh01 .. PnlClbtrPCh16
  std::array<plat::Panel*, 16> PnlClbtrTCh{};  // PnlClbtrTCh01 .. PnlClbtrTCh16
  plat::Panel* PnlClbtrPTSns = nullptr;
  plat::Panel* PnlClbtrISns = nullptr;
  plat::Panel* PnlClbtrPS5V = nullptr;
  plat::Panel* PnlClbtrVD = nullptr;
  plat::Panel* PnlClbtrPPS = nullptr;
  // Current-range shunts, in range order: 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 25 A
  // (PnlClbtrIRng005 .. PnlClbtrIRng25).
  std::array<plat::Panel*, 9> PnlClbtrIRng{};
  // The switch's command, one radio group per row of lamps: relay
  // (RdBClbtrPCh01 .. RdBClbtrPCh16, RdBClbtrTCh01 .. RdBClbtrTCh16,
  // RdBClbtrPChNo), voltmeter, source and shunt (RdBClbtrIRng005 ..
  // RdBClbtrIRng25, in range order).
  std::array<plat::RadioButton*, 16> RdBClbtrPCh{};
  std::array<plat::RadioButton*, 16> RdBClbtrTCh{};
  plat::RadioButton* RdBClbtrPChNo = nullptr;
  plat::RadioButton* RdBClbtrPTSns = nullptr;
  plat::RadioButton* RdBClbtrISns = nullptr;
  plat::RadioButton* RdBClbtrSnsNo = nullptr;
  plat::RadioButton* RdBClbtrVD = nullptr;
  plat::RadioButton* RdBClbtrPS5V = nullptr;
  plat::RadioButton* RdBClbtrPPS = nullptr;
  plat::RadioButton* RdBClbtrPSNo = nullptr;
  std::array<plat::RadioButton*, 9> RdBClbtrIRng{};

  // ---- Reference multimeter and supply: port, state, values, manual buttons ----
  plat::GroupBox* GroupB_DM3068 = nullptr;     // " DM3068 - Образцовый мультиметр "
  plat::Label* Lbl_CmAccssDM3068 = nullptr;    // "Ok", "Error!" or empty
  plat::Label* LabelMesDM3068 = nullptr;       // latest reading
  plat::Label* LabelMesDM3068Av = nullptr;     // mean of the last block of 8
  // Range buttons by range index 0..10: ButtonDM3068200mV, DM30682V,
  // DM306820V, DM3068200V, DM30681000V, DM3068200uA, DM30682mA, DM306820mA,
  // DM3068200mA, DM30682A, DM306810A.
  std::array<plat::Button*, 11> ButtonDM3068Rng{};
  plat::GroupBox* GroupB_M8812 = nullptr;      // " M8812 "
  plat::Label* Lbl_CmAccssM8812 = nullptr;
  // Voltage buttons by request index 0..17 (Button_M8812250mV ..
  // Button_M881276V); indexes 5 and 7 have none and stay null.
  std::array<plat::Button*, 18> Button_M8812V{};
  plat::Button* Button_M8812Off = nullptr;
};
