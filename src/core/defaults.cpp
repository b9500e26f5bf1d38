#include "core/defaults.h"

#include "charts/charts.h"
#include "comm/link_state.h"
#include "comm/serial_ports.h"
#include "comm/value_codecs.h"
#include "core/app_state.h"
#include "core/device_models.h"
#include "display/display.h"
#include "editor/editor.h"
#include "editor/step_record.h"
#include "lang/msg_table.h"
#include "run/pc_run.h"
#include "run/result_state.h"
#include "run/table_state.h"
#include "service/service_state.h"
#include "settings/settings.h"

void InitDefVars() {
  SetMsgTxtEnglish();

  // Start-up, settings and window.
  WrkDir.clear();
  SttngsRdy = 0;
  SvSttngsCnt = -1;
  WndTop = 100;
  WndLeft = 100;
  FrmActvtd = 1;
  ChrtCkRdy = 0;

  // Device model: the low-voltage constants for 0..21 (index 2 1e-06) and
  // the mid-voltage ones for 22..27, until a model is applied.
  DvcTp = 0;
  DvcChCnt = 0;
  DvcLwVlt = 0;
  DvcMemSz = 270336;
  DvcHiFrqOk = 1;
  DvcPrms = {0.0065536, 0.00015625, 1e-06, 7.6294e-06, 2.4999e-06, 2.50000001, 1e-05,
             11.2500001, 11.2500001, 0.99999999, 1000000.01, -4.5000001, 0.09999999, 4.50000001,
             0.19999999, 28147497.0, 0.19999999, 28147497.0, 1.0, 9999998.0, 0.00199999,
             1.00000001, -40.000001, 125.000001, 9.9999e-05, 1.000000001, 0.000999999, 25.00000001};

  // Editor, groups, task limits and the compiled program.
  PrllMsk = 0xFFFF;
  PrgOk = 1;
  ChSlct = 0;
  TskRfrshOff = 0;
  PrgEdBsy = 0;
  PrgFlNm.clear();
  ChMstr = {};
  GrpSz = {};
  GrpOk = {};
  for (auto* limits : {&ChClkSt, &ChdU, &ChULLmt, &ChUHLmt, &ChIChLmt, &ChIDChLmt, &ChTLLmt, &ChTHLmt}) *limits = {};
  StpMd = {};
  StpP1 = {}; StpP2 = {}; StpP3 = {}; StpP4 = {}; StpP5 = {}; StpP6 = {};
  StpCHdUnF = {};
  StpPESR = {};
  StpDESR = {};
  PrgRngCd = {};

  // Links, status, packet numbering, requests and firmware update.
  ResetLinkState();

  // Results, PC-run and tables.
  ResetResultState();
  ResetPcRunState();
  ResetTblRecDefaults();
  ChTblUse = {};
  TblWrk = 0;

  // Calibration, verification and reference instruments.
  ResetServiceState();

  // Charts and postprocessing.
  ResetChartDefaults();
  ResetPostprocDefaults();

  DbgDemoFill = false;
}
