#pragma once
// A main window with its run-time controls, the English message table, a
// chosen model and the link state cleared, without the start-up of app.
#include <gtest/gtest.h>

#include <memory>

#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "display/display.h"
#include "editor/editor_state.h"
#include "form/main_form.h"
#include "form/page_condition.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "form/page_tasks.h"
#include "lang/msg_table.h"
#include "platform/controls.h"
#include "run/pc_run_state.h"
#include "run/result_state.h"

namespace displaytest {

class PanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMsgTxtEnglish();
    resetAll();
    form = std::make_unique<TMF>();
    form->createRunTimeControls();
  }
  void TearDown() override {
    form.reset();
    resetAll();
  }
  static void resetAll() {
    ResetModelState();
    ResetLinkState();
    ResetAnalyzerState();
    ResetEditorState();
    ResetPcRunState();
    startPending = {};
  }

  void useModel(uint8_t tp) {
    DvcTp = tp;
    SetDvcPrms();
  }

  // Panel k (1..12).
  QString text(const std::array<plat::Label*, 12>& col, int k) const { return col[k - 1]->caption(); }
  QString lbl(std::array<plat::Label*, 12> TMF::*col, int k) const { return ((*form).*col)[k - 1]->caption(); }

  std::unique_ptr<TMF> form;
};

}  // namespace displaytest
