#pragma once
// A main window with its run-time controls, the English message table and
// every chart, history and postprocessing handler bound; settings-save
// requests are counted and dialogs answered by the recorder.
#include <gtest/gtest.h>

#include <QFile>
#include <memory>

#include "charts/chart_handlers.h"
#include "charts/charts_state.h"
#include "form/main_form.h"
#include "lang/msg_table.h"
#include "platform/cp1251.h"
#include "run/result_state.h"
#include "support/fixture_files.h"
#include "support/temp_dir.h"
#include "fakes/dialog_recorder.h"

namespace chartstest {

class ChartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMsgTxtEnglish();
    ResetChartState();
    ResetResultState();
    form = std::make_unique<TMF>();
    form->createRunTimeControls();
    bindChartHandlers(*form, [](QChar&) {}, [](QChar&) {});
    chartHooks.scheduleSave = [this] { ++saves; };
  }
  void TearDown() override {
    chartHooks.scheduleSave = nullptr;
    form.reset();
    ResetResultState();
    ResetChartState();
  }

  // Writes lines as a cp1251 file with CR LF after every line.
  QString writeFile(const QString& name, const QStringList& lines) {
    const QString path = dir.file(name);
    QByteArray bytes;
    for (const QString& l : lines) bytes += plat::toCp1251(l) + "\r\n";
    EXPECT_TRUE(writeFixture(path, bytes));
    return path;
  }
  QByteArray readBytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }

  ScopedWorkDir dir;
  DialogRecorder dialogs;
  std::unique_ptr<TMF> form;
  int saves = 0;
};

}  // namespace chartstest
