/*
 * Filters typed keys through a reference parameter and passes timer ticks on to the subsystems.
 * The three filters share one test for digits and backspace and differ in the extra characters
 * they admit. They judge a single key, not the field's text, so "1.2.3" passes key by key.
 */
#include "app/form_handlers.h"

#include "charts/analysis_chart.h"
#include "charts/charts.h"
#include "comm/links.h"
#include "comm/serial_exchange.h"
#include "display/display.h"
#include "form/main_form.h"
#include "run/pc_run/pc_run.h"
#include "service/run_control.h"
#include "service/references.h"
#include "settings/settings.h"

namespace {

bool digitOrBackspace(QChar key) { return (key >= QLatin1Char('0') && key <= QLatin1Char('9')) || key == QChar(8); }

}  // namespace

void Edit_KeyPress(QChar& key) {
  if (!digitOrBackspace(key)) key = QChar(0);
}

void Edit_KeyPress_Point(QChar& key) {
  if (!digitOrBackspace(key) && key != QLatin1Char('.')) key = QChar(0);
}

void Edit_KeyPress_PointMns(QChar& key) {
  if (!digitOrBackspace(key) && key != QLatin1Char('.') && key != QLatin1Char('-')) {
    // A swallowed key leaves the text unchanged, so it returns before the redraw requests.
    key = QChar(0);
    return;
  }
  ChrtRwRdrwRqst();
  ChrtCkRdrwDly(1000);
}

// Timer handlers. Each subsystem fills its own as it is built.
void formTimers::TimerRdrTimer() {
  RfrshChPnls();
  RfrshFrm();
}
// The leading :: is needed: without it the name would resolve to this handler itself and recurse
// endlessly.
void formTimers::CnctTmrTimer() { ::CnctTmrTimer(); }
void formTimers::ChrtRwTmrTimer() { ChrtRwTmrTick(); }
void formTimers::ChrtCkTmrTimer() { ChrtCkTmrTick(); }
void formTimers::RSTmrTimer() { ::RSTmrTimer(); }
void formTimers::TmrSvSttngsTimer() { countDownSettingsSave(); }
void formTimers::TimerClVrfTimer() { ::TimerClVrfTimer(); }
void formTimers::CmTmrTimer() { ::CmTmrTimer(); }
void formTimers::PllTmrTimer() { ::PllTmrTimer(); }
