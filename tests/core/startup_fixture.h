#pragma once
// Starts the main window in a temporary working folder, with a dialog
// recorder in place and, optionally, stored settings played in before the
// model is applied.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/main_form.h"
#include "fakes/dialog_recorder.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

class StartupTest : public ::testing::Test {
 protected:
  void start(std::function<void()> stored = {}) {
    SttngsStoredValues = std::move(stored);
    form = std::make_unique<TMF>();
    SttngsStoredValues = nullptr;
  }
  void TearDown() override { form.reset(); }

  ScopedWorkDir dir;
  DialogRecorder dialogs;
  std::unique_ptr<TMF> form;
};
