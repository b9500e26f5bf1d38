#pragma once
// A main form with the service panel's handlers bound, the shared state at
// its start values, the default access code and a chosen model, without the
// start-up of app. A Stop on the "Tasks" page ends a run through the same
// hook the start-up installs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "comm/analyzer_link.h"
#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "editor/editor_state.h"
#include "fakes/dialog_recorder.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "lang/msg_table.h"
#include "platform/controls.h"
#include "run/pc_run_state.h"
#include "run/result_state.h"
#include "run/start_stop.h"
#include "service/access_code.h"
#include "service/run_control.h"
#include "service/service_state.h"
#include "service/step_frame.h"
#include "support/temp_dir.h"

namespace servicetest {

inline void ResetShared() {
  SetMsgTxtEnglish();
  ResetModelState();
  ResetEditorState();
  ResetResultState();
  ResetPcRunState();
  ResetLinkState();
  ResetAnalyzerState();
  ResetServiceState();
  QvmRxReset();
}

// A dialog recorder that also runs a check at the moment a message shows:
// what a person sees (and what the timers see) while the box is open.
class SnapshotRecorder : public DialogRecorder {
 public:
  std::function<void()> atMessage;
  plat::MsgResult message(const QString& text, const QString& caption, plat::MsgButtons buttons, plat::MsgIcon icon) override {
    if (atMessage) atMessage();
    return DialogRecorder::message(text, caption, buttons, icon);
  }
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShared();
    loadServiceCode(dir.path());  // no code file: the default
    form = makeForm();
    bindServiceHandlers();
    startStopHooks.procedureAtRest = StpClVrf;
    bindStartStopHandlers();
    useModel(kQVMB12);
  }
  void TearDown() override {
    startStopHooks.procedureAtRest = nullptr;
    form.reset();
    ResetShared();
  }

  // The form the tests work on: a bare one (the service handlers are bound
  // on it afterwards).
  virtual std::unique_ptr<TMF> makeForm() { return std::make_unique<TMF>(); }

  SettingsPage& S() { return form->Settings; }
  void useModel(uint8_t tp) {
    DvcTp = tp;
    SetDvcPrms();
  }
  void tick() { TimerClVrfTimer(); }
  void ticks(int n) {
    for (int k = 0; k < n; ++k) tick();
  }
  // The code typed with a device linked, all three reference devices chosen
  // and the switch link up, then the work chosen; one tick applies it.
  void unlock(bool automatic, bool calibration) {
    if (!IsInstrModel(DvcTp)) AnlzLnk = 1;
    else InstrCnnctd[0] = 1;
    KmtrLnk = 1;
    S().EditPASSWORD->setText(QStringLiteral("8270"));
    for (plat::CheckBox* c : {S().CheckB_DM3068, S().CheckB_M8812, S().CheckB_KMTR}) c->setCheckedState(true);
    tick();
    (automatic ? S().RadioB_ClVrfAuto : S().RadioB_ClVrfHnd)->setCheckedState(true);
    (calibration ? S().RadioB_Cl : S().RadioB_Vrf)->setCheckedState(true);
    tick();
  }
  void check(std::initializer_list<int> channels) {
    for (plat::CheckBox* c : S().CheckB_ClCh) c->setCheckedState(false);
    for (int n : channels) S().CheckB_ClCh[n - 1]->setCheckedState(true);
  }
  void idle(std::initializer_list<int> channels) {
    for (int n : channels) ChSt[n - 1] = 1;
  }

  ScopedWorkDir dir;
  SnapshotRecorder dialogs;
  std::unique_ptr<TMF> form;
};

}  // namespace servicetest
