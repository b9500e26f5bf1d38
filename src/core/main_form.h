#pragma once
// The main window: one form with eight pages, the channel panels below them
// and the ten timers that drive the system. Its single instance MF lives
// from start to exit; all work runs in its handlers on the GUI thread.
#include <QImage>
#include <QMainWindow>
#include <QStringList>
#include <QTabWidget>
#include <array>

#include "core/page_analysis.h"
#include "core/page_charts.h"
#include "core/page_condition.h"
#include "core/page_postproc.h"
#include "core/page_results.h"
#include "core/page_settings.h"
#include "core/page_tables.h"
#include "core/page_tasks.h"
#include "platform/controls.h"
#include "platform/timer.h"

class TMF : public QMainWindow {
 public:
  explicit TMF(QWidget* owner = nullptr);
  ~TMF() override;

  // Page indexes of PageControl.
  enum Page { kPgTasks = 0, kPgTables, kPgCharts, kPgResults, kPgAnalysis, kPgSettings, kPgCondition, kPgPostproc };

  QTabWidget* PageControl = nullptr;
  TasksPage Tasks;
  TablesPage Tables;
  ChartsPage Charts;
  ResultsPage Results;
  AnalysisPage Analysis;
  SettingsPage Settings;
  ConditionPage Condition;
  PostprocPage Postproc;

  // Channel panels below the page control, on no page.
  std::array<plat::GroupBox*, 12> GroupBxCtrlCh{};

  // The ten timers (intervals fixed here; only ChrtCkTmr is changed by code).
  plat::Timer* TimerRdr = nullptr;     // 200 ms: panels, page refresh
  plat::Timer* CnctTmr = nullptr;      // 100 ms: link watchdog
  plat::Timer* ChrtRwTmr = nullptr;    // 100 ms: deferred RAW chart redraw
  plat::Timer* ChrtCkTmr = nullptr;    // 1000 ms, off at start: delayed analysis chart redraw
  plat::Timer* RSTmr = nullptr;        // 1000 ms: reference instruments
  plat::Timer* TmrSvSttngs = nullptr;  // 1000 ms: settings-save countdown
  plat::Timer* TimerClVrf = nullptr;   // 1000 ms: service mode, calibration, verification
  plat::Timer* TimerSv = nullptr;      // 60000 ms: close result files, save settings
  plat::Timer* CmTmr = nullptr;        // 50 ms: serial instruments
  plat::Timer* PllTmr = nullptr;       // 10 ms: PC-run groups

  // Off-screen chart bitmaps and the step-row lists.
  QImage BmpChrtRw;
  QImage BmpChrtCk;
  QStringList LstDESR;
  QStringList LstIRng;

  // Timer handlers (their bodies live with the subsystems that own them).
  void TimerRdrTimer();
  void CnctTmrTimer();
  void ChrtRwTmrTimer();
  void ChrtCkTmrTimer();
  void RSTmrTimer();
  void TmrSvSttngsTimer();
  void TimerClVrfTimer();
  void TimerSvTimer();
  void CmTmrTimer();
  void PllTmrTimer();

  // The index of the page shown.
  int activePage() const { return PageControl->currentIndex(); }

 private:
  void createDesignControls();
  void createTimers();
  void createRunTimeControls();
  void reloadResultBuffers();
};

extern TMF* MF;

// The application title.
inline constexpr const char* kAppTitle = "DLV analyzer";
// The smallest window size.
inline constexpr int kMinFormWidth = 1237;
inline constexpr int kMinFormHeight = 814;
