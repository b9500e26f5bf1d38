#pragma once
// A main window with its program rows and the English message table, the
// settings marked as loaded and a chosen model, without the start-up of app.
#include <gtest/gtest.h>

#include <QTabWidget>
#include <memory>

#include "charts/charts_state.h"
#include "comm/link_state.h"
#include "core/app_state.h"
#include "core/device_models.h"
#include "display/display.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "form/main_form.h"
#include "form/page_tasks.h"
#include "lang/language.h"
#include "lang/msg_table.h"
#include "run/table_state.h"

namespace displaytest {

class RefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMsgTxtEnglish();
    ResetModelState();
    ResetAppState();
    ResetEditorState();
    ResetTableState();
    ResetLinkState();
    ResetChartState();
    ResetDisplayState();
    form = std::make_unique<TMF>();
    form->createRunTimeControls();
    bindEditorHandlers([](QChar&) {}, [](QChar&) {});
    useModel(kQVMB12);
    SttngsRdy = 1;
  }
  void TearDown() override {
    form.reset();
    SttngsRdy = 0;
    ResetLinkState();
    ResetEditorState();
    ResetTableState();
    ResetChartState();
    ResetModelState();
  }

  // Applies a model and the item lists of the program rows for its line.
  void useModel(uint8_t tp) {
    DvcTp = tp;
    SetDvcPrms();
    TskRfrshOff = 1;
    for (int r = 0; r < kSteps; ++r) {
      auto& row = form->Tasks.StpRow[r];
      row.StpRowMd->updateItems(StepKindItems(r));
      row.StpRowESRPrd->updateItems(EsrPeriodItems());
      if (row.StpRowMd->itemIndex() < 0) row.StpRowMd->setItemIndex(0);
      if (row.StpRowESRPrd->itemIndex() < 0) row.StpRowESRPrd->setItemIndex(0);
    }
    TskRfrshOff = 0;
  }

  void showPage(int page) { form->PageControl->setCurrentIndex(page); }

  std::unique_ptr<TMF> form;
};

}  // namespace displaytest
