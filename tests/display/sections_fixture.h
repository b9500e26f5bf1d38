#pragma once
// A main form with its run-time controls, the shared state at its start
// values and one model applied, for the sections of the page refresh.
#include <gtest/gtest.h>

#include <memory>

#include "comm/analyzer_state.h"
#include "comm/firmware_state.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "display/display_state.h"
#include "form/main_form.h"
#include "form/page_condition.h"
#include "form/page_settings.h"
#include "lang/msg_table.h"
#include "platform/colour.h"
#include "platform/controls.h"

namespace sectiontest {

inline constexpr plat::Colour kFuchsia = plat::rgbColour(255, 0, 255);

inline void ResetShared() {
  SetMsgTxtEnglish();
  ResetModelState();
  ResetLinkState();
  ResetAnalyzerState();
  ResetFirmwareState();
  ResetDisplayState();
}

class SectionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShared();
    form = std::make_unique<TMF>();
    form->createRunTimeControls();
  }
  void TearDown() override {
    form.reset();
    ResetShared();
  }
  void Model(uint8_t tp) {
    DvcTp = tp;
    SetDvcPrms();
  }
  SettingsPage& S() { return form->Settings; }
  ConditionPage& C() { return form->Condition; }

  std::unique_ptr<TMF> form;
};

// Text and font colour of a label in one value for the assertions.
struct Word {
  QString text;
  plat::Colour colour;
  bool operator==(const Word&) const = default;
};
inline Word WordOf(const plat::Label* l) { return {l->caption(), l->fontColour()}; }
inline void PrintTo(const Word& w, std::ostream* os) { *os << '"' << w.text.toStdString() << "\" colour 0x" << std::hex << w.colour; }

}  // namespace sectiontest
