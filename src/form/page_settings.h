#pragma once
// Controls of the "Settings" page: model, language, links and service.
#include <array>

#include "platform/controls.h"

struct SettingsPage {
  QWidget* TabSheetSettings = nullptr;
  plat::ComboBox* ComboBoxDTp = nullptr;   // device model
  plat::ComboBox* ComboBLng = nullptr;     // 0 English, 1 Russian
  plat::CheckBox* CheckBoxSvMFPstn = nullptr;
  plat::GroupBox* GroupBoxTCP = nullptr;          // analyzer link
  plat::Edit* Edit_QVM_IP = nullptr;
  plat::GroupBox* GroupBoxDvMem = nullptr;        // analyzer memory
  plat::GroupBox* GroupBoxDvAdd = nullptr;        // additionally
  plat::GroupBox* GroupBoxDvCl = nullptr;         // verification / calibration
  plat::Edit* EditPASSWORD = nullptr;
  plat::RadioButton* RadioB_ClVrfHnd = nullptr;
  plat::GroupBox* GroupBoxQVMMCnnct = nullptr;    // serial instruments
  std::array<plat::ComboBox*, 12> ComboBoxComNCh{};  // "No", "COM1" .. "COM32"
  std::array<plat::Panel*, 12> PanelDSttsD{};        // port state
  plat::GroupBox* GroupBoxQVMHCnnct = nullptr;    // TCP instruments
  plat::GroupBox* GroupBox_FwUpd = nullptr;       // analyzer firmware
  plat::Label* Label_FWFilePath = nullptr;
  plat::GroupBox* GroupBoxFWUpdate = nullptr;     // instrument firmware
  plat::Label* LabelFWFilePath = nullptr;
};
