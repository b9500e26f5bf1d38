#pragma once
// Starts the main window in a temporary working folder, with a dialog
// recorder in place and, optionally, stored settings played in before the
// model is applied.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <memory>

#include "app/language_switch.h"
#include "app/main_form_build.h"
#include "app/model_switch.h"
#include "charge_task.h"
#include "charts/history.h"
#include "editor/editor.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_condition.h"
#include "form/page_postproc.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "form/page_tables.h"
#include "form/page_tasks.h"
#include "platform/timer.h"
#include "run/restart/writer_resume.h"
#include "fakes/dialog_recorder.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

class StartupTest : public ::testing::Test {
 protected:
  // How long the take-up and the reads at start may go before the test
  // counts them as stalled: reading a long run's files back from a slow
  // share takes seconds on an idle machine, and several times that on one
  // loaded with four busy processes per core.
  static constexpr qint64 kStartReadsMs = 60000;

  // The window as a person finds it a moment after the start: the run
  // folder's take-up, which ends off the window's thread when the storage
  // work is not inline, has ended.
  void start(std::function<void()> stored = {}) {
    startWithTakeUpUnderWay(std::move(stored));
    QElapsedTimer t;
    t.start();
    while (runFolderTakeUpUnderWay() && t.elapsed() < kStartReadsMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(runFolderTakeUpUnderWay()) << "the run folder's take-up never ended";
  }
  // The window as the start-up leaves it, its take-up perhaps still under way.
  void startWithTakeUpUnderWay(std::function<void()> stored = {}) {
    SttngsStoredValues = std::move(stored);
    form = createMainForm();
    SttngsStoredValues = nullptr;
  }
  void TearDown() override { form.reset(); }
  // Runs the event loop until the run folder is taken up and the result
  // files read at start are in their buffers (and the previous cycles'
  // files they ask for).
  void waitForResultFiles() {
    QElapsedTimer t;
    t.start();
    auto loading = [this] {
      if (runFolderTakeUpUnderWay() || historyReadsUnderWay()) return true;
      for (auto* m : form->Results.MemoRw)
        if (m->isLoading()) return true;
      for (auto* m : form->Results.MemoCk)
        if (m->isLoading()) return true;
      return false;
    };
    while (loading() && t.elapsed() < kStartReadsMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(loading());
  }

  ScopedWorkDir dir;
  DialogRecorder dialogs;
  std::unique_ptr<TMF> form;
};
