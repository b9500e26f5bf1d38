/*
 * Puts the shared state back to its defaults by running each folder's own reset in a fixed
 * sequence, after the message table is filled with English.
 */
#include "app/defaults.h"

#include "charts/charts_state.h"
#include "comm/analyzer_state.h"
#include "comm/firmware_state.h"
#include "comm/link_state.h"
#include "core/app_state.h"
#include "core/device_models.h"
#include "display/display_state.h"
#include "editor/editor_state.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "lang/msg_table.h"
#include "run/pc_run_state.h"
#include "run/result_state.h"
#include "run/writer_state.h"
#include "run/table_state.h"
#include "service/service_state.h"
#include "settings/settings_state.h"

void InitDefVars() {
  // These texts serve the captions and lists built during start-up until SetLngTxts runs, after
  // the stored settings have given the language.
  SetMsgTxtEnglish();
  // Lowest layer first, each folder's own start values.
  ResetAppState();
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
  ResetDisplayState();
  ResetChartState();
  ResetSettingsState();
  ResetServiceState();
}
