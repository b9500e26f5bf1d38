#pragma once
// The main window: one form with eight pages, the channel panels below them
// and the ten timers that drive the system. Its single instance MF lives
// from start to exit; all work runs in its handlers on the GUI thread.
//
// This header declares the form only. The pages are held by reference to
// types declared in their own headers (form/page_*.h), so a file includes the
// pages it uses and a change to one page rebuilds only its users. The form's
// own constructor makes the controls as designed (geometry, fixed captions,
// no handlers); the start-up that binds handlers and runs the subsystems
// lives in app/.
#include <QFont>
#include <QImage>
#include <QMainWindow>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

class QTabWidget;
class FileDialog;
namespace plat {
class Button;
class GroupBox;
class Label;
class Timer;
}  // namespace plat

struct TasksPage;
struct TablesPage;
struct ChartsPage;
struct ResultsPage;
struct AnalysisPage;
struct SettingsPage;
struct ConditionPage;
struct PostprocPage;

class TMF : public QMainWindow {
 public:
  explicit TMF(QWidget* owner = nullptr);
  ~TMF() override;

  // Page indexes of PageControl.
  enum Page { kPgTasks = 0, kPgTables, kPgCharts, kPgResults, kPgAnalysis, kPgSettings, kPgCondition, kPgPostproc };

 private:
  struct Pages;
  std::unique_ptr<Pages> pages_;  // owns the page structs below; made first

 public:
  QTabWidget* PageControl = nullptr;
  TasksPage& Tasks;
  TablesPage& Tables;
  ChartsPage& Charts;
  ResultsPage& Results;
  AnalysisPage& Analysis;
  SettingsPage& Settings;
  ConditionPage& Condition;
  PostprocPage& Postproc;

  // Channel panels below the page control, on no page.
  std::array<plat::GroupBox*, 12> GroupBxCtrlCh{};

  // The ten timers (intervals fixed here; only ChrtCkTmr is changed by code).
  // Their handlers are bound at start-up.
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

  // The timers' handlers are the start-up's (app/form_handlers.h: formTimers),
  // which binds them: they call every subsystem above the form.

  // Makes the controls that the design does not hold: 48 program rows, the
  // chart data and history rows, 60 line-buffer memos, the axis labels, the
  // bitmaps. Geometry, Tags and fixed items only; lists whose items come from
  // the message table are left empty, and no handler is bound.
  void createRunTimeControls();

  // Window events, bound at start-up: the first and every later activation,
  // a size change, the close request (false keeps the window open) and the
  // close itself.
  std::function<void()> onActivate;
  std::function<void()> onResize;
  std::function<bool()> onCloseQuery;
  std::function<void()> onClose;
  // Runs first when the form is destroyed, while every control still exists
  // (start-up sets it to close what the subsystems hold open).
  std::function<void()> onDestroy;

  // The index of the page shown.
  int activePage() const;

  // ---- Controls of the channel panels, index 0..11 for panel 1..12 ----
  std::array<plat::Button*, 12> B_ChStop{};      // "Stop"
  std::array<plat::Label*, 12> LblMdCh{};        // state word, bold
  std::array<plat::Label*, 12> LabelChClkNm{};   // cycle number
  std::array<plat::Label*, 12> LabelChStpNm{};   // step number
  std::array<plat::Label*, 12> LabelSchCh{};     // group role, right-aligned
  std::array<plat::Label*, 12> LabelIRngCh{};    // current sub-range caption
  std::array<plat::Label*, 12> LabelChU{};       // voltage, bold
  std::array<plat::Label*, 12> LabelChI{};       // current, bold
  std::array<plat::Label*, 12> LabelChESR{};     // ESR, bold
  std::array<plat::Label*, 12> LabelChTLbl{};    // "t°:", hidden at creation
  std::array<plat::Label*, 12> LabelChT{};       // object temperature, bold, hidden at creation
  std::array<plat::Label*, 12> LabelChWait{};    // under "Stop": the channel's lines wait for its files, bold red, hidden at creation

  // ---- The fourteen file dialogs (titles and filters set by the language switch) ----
  FileDialog* DataSaveDialog = nullptr;
  FileDialog* SaveDialogPrg = nullptr;
  FileDialog* SaveDialogClRprt = nullptr;
  FileDialog* OpenDialogPrg = nullptr;
  FileDialog* OpenDialogHstCkRz = nullptr;
  FileDialog* OpenDialogHstRwRz = nullptr;
  FileDialog* OpenDialogPPFile1 = nullptr;
  FileDialog* OpenDialogPPFile2 = nullptr;
  FileDialog* SaveDialogPPFile1 = nullptr;
  FileDialog* OpenDialogTblR = nullptr;
  FileDialog* OpenDialogTblP = nullptr;
  FileDialog* OpenDialogTblI = nullptr;
  FileDialog* OpenDialogTblU = nullptr;
  FileDialog* OpenDialogFirmWareUpdate = nullptr;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void createDesignControls();
  void createTimers();
  // Captions, labels, buttons, lists and boxes of every page that the
  // language switch names, the file dialogs, and the Qt object names by
  // which the switch finds each control.
  void createCaptionedControls();
  // The axis-limit edits, point-type pickers and area-colour panels of both
  // charts, "-Q -E", and the service panel's instrument and channel choices.
  void createChartStyleAndServiceControls();
  // The status values of the "Settings" page (computer address, analyzer
  // memory and extras, calibrator switch indicators).
  void createStatusControls();
  // The rest of the service panel: the choice of work, the progress lists,
  // the high-power calibration data and the report (fixed Russian captions).
  void createServicePanel();
  // The reference multimeter's and supply's boxes of the service panel:
  // port lists, state and value labels, manual buttons.
  void createReferenceControls();
};

extern TMF* MF;

// The window's font at a pixel size (11 for the form).
QFont windowFont(int pixelSize = 11);

// The application title.
inline constexpr const char* kAppTitle = "DLV analyzer";
// The smallest window size.
inline constexpr int kMinFormWidth = 1237;
inline constexpr int kMinFormHeight = 814;
// The channel panels: their top this far above the window's bottom edge,
// just below the page control (whose bottom lies 148 pixels above it); the
// first row of values below the top line of the frame, which the style draws
// under the caption; the panel's height (a row under the Stop button for the
// line that says the channel's lines wait).
inline constexpr int kPanelTopFromBottom = 146;
inline constexpr int kPanelFirstRow = 21;
inline constexpr int kPanelHeight = 132;
