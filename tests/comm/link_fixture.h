#pragma once
// A main form with the link controls bound, the shared state at its start
// values, one model applied, and a recorder in place of the result writers.
#include <gtest/gtest.h>

#include <QByteArray>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "comm/analyzer_decode.h"
#include "comm/analyzer_link.h"
#include "comm/analyzer_state.h"
#include "comm/firmware_state.h"
#include "comm/link_state.h"
#include "comm/links.h"
#include "core/device_models.h"
#include "editor/editor_state.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "fakes/dialog_recorder.h"
#include "form/main_form.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "lang/msg_table.h"
#include "run/pc_run_state.h"
#include "run/record_writer.h"
#include "run/result_state.h"
#include "run/table_state.h"
#include "run/writer_state.h"
#include "service/service_state.h"
#include "support/temp_dir.h"

namespace linktest {

// One record as handed to a writer; t is NaN for the four-value layout.
struct Rec {
  int ch;
  uint32_t cycle;
  int step;
  double t, i, u, esr, time;
  uint8_t mode;
};

inline std::vector<Rec>& Recs() {
  static std::vector<Rec> r;
  return r;
}

inline void RecordRec(uint8_t ch, int32_t cycle, uint8_t step, double i, double u, double esr, double time,
                      uint8_t mode) {
  Recs().push_back({ch, static_cast<uint32_t>(cycle), step, std::nan(""), i, u, esr, time, mode});
  AnlzKpPktNm = static_cast<uint16_t>(AnlzRecBlkNm);
}
inline void RecordRecT(uint8_t ch, int32_t cycle, uint8_t step, double t, double i, double u, double esr,
                       double time, uint8_t mode) {
  Recs().push_back({ch, static_cast<uint32_t>(cycle), step, t, i, u, esr, time, mode});
  AnlzKpPktNm = static_cast<uint16_t>(AnlzRecBlkNm);
}

inline void ResetShared() {
  SetMsgTxtEnglish();
  ResetModelState();
  ResetEditorState();
  ResetProgramState();
  ResetStepState();
  ResetResultState();
  ResetWriterState();
  ResetPcRunState();
  ResetTableState();
  ResetLinkState();
  ResetAnalyzerState();
  ResetFirmwareState();
  ResetServiceState();
  Recs().clear();
}

inline void ApplyModel(uint8_t tp) {
  DvcTp = tp;
  SetDvcPrms();
}

inline std::span<const uint8_t> Bytes(const QByteArray& a) {
  return {reinterpret_cast<const uint8_t*>(a.constData()), static_cast<std::size_t>(a.size())};
}

inline uint8_t At(const QByteArray& a, int i) { return static_cast<uint8_t>(a[i]); }

// State, model and recorder only (no form): for the decoders and builders.
// A result file a test names by a bare name lands in the test's own folder.
class StateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShared();
    RecWriters = {RecordRec, RecordRecT};
    QvmRxReset();
  }
  void TearDown() override {
    RecWriters = {SvSmplRec, SvSmplRecT};
    QvmRxReset();
    ResetShared();
  }

  ScopedWorkDir workDir;
};

// The same with a main form whose link controls are bound.
class FormFixture : public StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    form = std::make_unique<TMF>();
    form->createRunTimeControls();
    bindLinkHandlers();
  }
  void TearDown() override {
    form.reset();
    StateFixture::TearDown();
  }
  SettingsPage& S() { return form->Settings; }
  void Ticks(int n) {
    for (int k = 0; k < n; ++k) CnctTmrTimer();
  }

  DialogRecorder dialogs;
  std::unique_ptr<TMF> form;
};

}  // namespace linktest
