#pragma once
// A main window with its run-time controls, the chart source lists and the
// editor's handlers, in a temporary working folder, without the start-up of
// app: the settings are loaded and saved by calling LdSttngs and SvSttngs.
#include <gtest/gtest.h>

#include <QFile>
#include <memory>

#include "charts/charts_state.h"
#include "core/app_state.h"
#include "core/device_models.h"
#include "editor/editor.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "fakes/dialog_recorder.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "form/page_tables.h"
#include "form/page_tasks.h"
#include "lang/msg_table.h"
#include "run/result_state.h"
#include "run/table_state.h"
#include "run/writer_state.h"
#include "settings/settings.h"
#include "settings/settings_lines.h"
#include "support/fixture_files.h"
#include "support/temp_dir.h"

class SettingsTest : public ::testing::Test {
 protected:
  // A first start: no settings file yet.
  void SetUp() override {
    startForm();
    LdSttngs();
  }
  void TearDown() override { form.reset(); }

  // Defaults and a new form, as a start of the program before the load.
  void startForm() {
    form.reset();
    SetMsgTxtEnglish();
    ResetAppState();
    ResetModelState();
    ResetEditorState();
    ResetProgramState();
    ResetStepState();
    ResetResultState();
    ResetWriterState();
    ResetTableState();
    ResetChartState();
    ResetSettingsState();
    form = std::make_unique<TMF>();
    form->createRunTimeControls();
    bindEditorHandlers([](QChar&) {}, [](QChar&) {});
    QStringList sources;
    for (int i = 0; i < 21; ++i) sources << QString::number(i);
    for (int g = 0; g < 16; ++g) {
      form->Charts.CmbRwGrpSrc[g]->setItems(sources);
      form->Charts.CmbRwGrpSrc[g]->setItemIndex(0);
      form->Analysis.CmbCkGrpSrc[g]->setItems(sources);
      form->Analysis.CmbCkGrpSrc[g]->setItemIndex(0);
    }
  }
  // Saves as a running program does.
  void save() {
    SttngsRdy = 1;
    SvSttngs();
  }
  // A new start in the same folder that loads the files and, as the start-up
  // does, puts the selected channel's program into the editor.
  void restart() {
    startForm();
    LdSttngs();
    ChSlct = GtChSlct();
    LdChPrgToEd(ChSlct);
  }
  // The lines of a file that ends every line in CR LF (empty when one does not).
  static QStringList fileLines(const QString& name) {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> parts = f.readAll().split('\n');
    if (parts.isEmpty() || !parts.back().isEmpty()) return {};
    parts.pop_back();
    QStringList out;
    for (const QByteArray& l : parts) {
      if (!l.endsWith('\r')) return {};
      out << QString::fromLatin1(l.chopped(1));
    }
    return out;
  }
  static QByteArray fileBytes(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void writeBytes(const QString& name, const QByteArray& bytes) { ASSERT_TRUE(writeFixture(name, bytes)); }

  ScopedWorkDir dir;
  DialogRecorder dialogs;
  std::unique_ptr<TMF> form;
};
