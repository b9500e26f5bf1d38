#pragma once
// A main window with its program rows, lists and editor handlers, the
// English message table and a chosen model, without the start-up of app.
#include <gtest/gtest.h>

#include <memory>

#include "comm/link_state.h"
#include "core/device_models.h"
#include "editor/editor.h"
#include "editor/program_state.h"
#include "editor/step_rows.h"
#include "editor/step_state.h"
#include "form/main_form.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "form/page_tasks.h"
#include "lang/language.h"
#include "lang/msg_table.h"
#include "run/result_state.h"
#include "run/table_state.h"

namespace editortest {

// Values of one program row as the user sets them.
struct RowInput {
  int mode = 0;
  const char* v1 = "";
  int u1 = 0;
  const char* v2 = "";
  int u2 = 0;
  const char* v3 = "";
  int u3 = 0;
  bool dU = false;
  int esrPeriod = 0;
  int esrDuration = 0;
};

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMsgTxtEnglish();
    ResetModelState();
    ResetEditorState();
    ResetProgramState();
    ResetStepState();
    ResetResultState();
    ResetTableState();
    ResetLinkState();
    form = std::make_unique<TMF>();
    form->createRunTimeControls();
    bindEditorHandlers([](QChar&) {}, [](QChar&) {});
    useModel(kQVMB12);
  }
  void TearDown() override {
    form.reset();
    ResetLinkState();
    ResetEditorState();
    ResetModelState();
  }

  TasksPage& tasks() { return form->Tasks; }
  StpRowCtrls& row(int r) { return form->Tasks.StpRow[r]; }

  // Applies a model and the item lists of the program rows for its line.
  void useModel(uint8_t tp) {
    DvcTp = tp;
    SetDvcPrms();
    TskRfrshOff = 1;
    for (int r = 0; r < kSteps; ++r) {
      row(r).StpRowMd->updateItems(StepKindItems(r));
      row(r).StpRowESRPrd->updateItems(EsrPeriodItems());
      if (row(r).StpRowMd->itemIndex() < 0) row(r).StpRowMd->setItemIndex(0);
      if (row(r).StpRowESRPrd->itemIndex() < 0) row(r).StpRowESRPrd->setItemIndex(0);
    }
    TskRfrshOff = 0;
  }

  // Every channel linked and idle, nothing unread, nothing pending.
  void linkAll() {
    AnlzLnk = 1;
    ChSt.fill(1);
    InstrCnnctd.fill(1);
    InstrSt.fill(1);
  }

  // Channel ch heads a group of n channels.
  void group(int ch, int n) {
    for (int k = ch + 1; k < ch + n && k < kChannels; ++k) ChMstr[k] = 0;
    if (ch + n < kChannels) ChMstr[ch + n] = 1;
  }

  // Types a row without running the task check.
  void setRow(int r, const RowInput& in) {
    TskRfrshOff = 1;
    StpRowCtrls& w = row(r);
    w.StpRowMd->setItemIndex(in.mode);
    w.StpRowV1->setText(QString::fromUtf8(in.v1));
    w.StpRowU1->setItemIndex(in.u1);
    w.StpRowV2->setText(QString::fromUtf8(in.v2));
    w.StpRowU2->setItemIndex(in.u2);
    w.StpRowV3->setText(QString::fromUtf8(in.v3));
    w.StpRowU3->setItemIndex(in.u3);
    w.StpRowdU->setCheckedState(in.dU);
    w.StpRowESRPrd->setItemIndex(in.esrPeriod);
    w.StpRowDESR->setItemIndex(in.esrDuration);
    TskRfrshOff = 0;
  }

  // A valid task apart from the program: cycles, -dU, object name, result file.
  void validTaskFields(int ch = 0) {
    TskRfrshOff = 1;
    tasks().Edit_ClkSt->setText(QStringLiteral("1"));
    tasks().EditdU->setText(QStringLiteral("5"));
    tasks().ComboBdU->setItemIndex(1);
    tasks().Edit_ObjName->setText(QStringLiteral("cell"));
    RwFlPth[ch] = QStringLiteral("/tmp/cell-00000000.txt");
    TskRfrshOff = 0;
  }

  std::unique_ptr<TMF> form;
};

}  // namespace editortest
