// What is here: TMF (single instance MF): the page control, the page structs
// (held by reference, so a file includes only the pages it uses), the channel
// panels, the ten timers, the bitmaps. Its constructor makes the controls as
// designed (geometry, fixed captions, Tags, fixed items) and the timers;
// createRunTimeControls makes the program rows, chart and history rows (with
// the quantity letters over the RAW rows' colour columns), line-buffer memos
// and axis labels. Texts inside a titled group box start below the top line
// of its frame, which the style draws under the caption. No handler is bound
// here and no subsystem is called: the start-up in app does that. onDestroy
// runs first when the form goes.
#include "form/main_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>
#include <algorithm>

#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_condition.h"
#include "form/page_postproc.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "form/page_tables.h"
#include "form/page_tasks.h"
#include "form/placing.h"
#include "platform/guard.h"
#include "platform/timer.h"

// The constructor points this at the new form before any control exists, and the destructor clears
// it only while it still points at the form being destroyed. A newer form that has taken the
// pointer over therefore keeps it when the older one goes.
TMF* MF = nullptr;

using namespace plat;
using formctl::make;
using formctl::place;

// Pages is complete only in this source file, so the constructor and destructor of TMF, which
// create and free it through the unique_ptr pages_, have to be defined below this point. An inline
// destructor in the header would not compile against the incomplete type.
struct TMF::Pages {
  TasksPage tasks;
  TablesPage tables;
  ChartsPage charts;
  ResultsPage results;
  AnalysisPage analysis;
  SettingsPage settings;
  ConditionPage condition;
  PostprocPage postproc;
};

namespace {

// The page is made without a parent because addTab takes it over. Each call appends, so the order
// of the calls fixes the index: Tasks is 0, Tables 1, Charts 2, and so on to Postprocessing at 7.
// A page inserted or moved shifts the indexes after it, and kPgCharts and whatever reads
// activePage must follow.
QWidget* addPage(QTabWidget* tabs, const QString& caption) {
  auto* page = new QWidget;
  tabs->addTab(page, caption);
  return page;
}

}  // namespace

// The page references are bound to members of *pages_, so pages_ has to be initialised first. C++
// initialises members in the order the class declares them, whatever the order written here, so
// pages_ must stay declared ahead of the references.
TMF::TMF(QWidget* owner)
    : QMainWindow(owner),
      pages_(std::make_unique<Pages>()),
      Tasks(pages_->tasks),
      Tables(pages_->tables),
      Charts(pages_->charts),
      Results(pages_->results),
      Analysis(pages_->analysis),
      Settings(pages_->settings),
      Condition(pages_->condition),
      Postproc(pages_->postproc) {
  // Set before the create calls, so code they reach can already use MF, although its control
  // pointers are filled in only as those calls proceed.
  MF = this;
  createDesignControls();
  createTimers();
}

// The hook runs in the destructor's body, while pages_ and the child widgets still exist; members
// go after the body and Qt deletes the children later still. The hook must not let an exception
// out, because a destructor is noexcept by default and the program would end.
TMF::~TMF() {
  if (onDestroy) {
    // The hook is moved out and the member emptied before the call, so anything the hook sets off
    // that looks at onDestroy finds it empty and cannot run it a second time.
    auto last = std::move(onDestroy);
    onDestroy = nullptr;
    last();
  }
  if (MF == this) MF = nullptr;
}

// Gives the index in the order of the addPage calls. It needs PageControl, so it cannot be used
// before createDesignControls has made the tab widget.
int TMF::activePage() const { return PageControl->currentIndex(); }

// The base class handles the event first, so its layout of the central widget is done before the
// hook looks at sizes. The hook is tested because it stays unset until a caller binds it, after
// the constructor has already resized the window.
void TMF::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (onResize) plat::runGuarded("FormResize", onResize);
}

// The query comes first and can stop the close; onClose runs only once the window is really going
// to close. The variable starts as true, so a form without a query hook closes, and only a
// returned false keeps it open.
void TMF::closeEvent(QCloseEvent* e) {
  bool close = true;
  if (onCloseQuery) plat::runGuarded("FormCloseQuery", [&] { close = onCloseQuery(); });
  if (!close) {
    // Ignoring the event is what tells Qt to leave the window open, and the early return keeps
    // onClose from running for a close that was refused.
    e->ignore();
    return;
  }
  if (onClose) plat::runGuarded("FormClose", onClose);
  e->accept();
}

void TMF::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // Qt sends ActivationChange both when the window gains and when it loses activation. The
  // isActiveWindow test lets through the gain alone, so onActivate does not run as the person
  // switches away.
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && onActivate) plat::runGuarded("FormActivate", onActivate);
}

// Called after createDesignControls, so the controls a tick may touch already exist. The form is
// passed as the first argument of each timer, and the last argument repeats the member's name as
// text, so the two should be renamed together.
void TMF::createTimers() {
  TimerRdr = new Timer(this, 200, true, "TimerRdr");
  CnctTmr = new Timer(this, 100, true, "CnctTmr");
  ChrtRwTmr = new Timer(this, 100, true, "ChrtRwTmr");
  ChrtCkTmr = new Timer(this, 1000, false, "ChrtCkTmr");
  RSTmr = new Timer(this, 1000, true, "RSTmr");
  TmrSvSttngs = new Timer(this, 1000, true, "TmrSvSttngs");
  TimerClVrf = new Timer(this, 1000, true, "TimerClVrf");
  TimerSv = new Timer(this, 60000, true, "TimerSv");
  CmTmr = new Timer(this, 50, true, "CmTmr");
  PllTmr = new Timer(this, 10, true, "PllTmr");
}

// Must run once, before createRunTimeControls, which puts its rows into the boxes made here.
// Positions are absolute pixels for the smallest form size; boxes low on a page are placed by
// subtracting from P, so changing the height of one box means checking its neighbours' offsets as
// well.
void TMF::createDesignControls() {
  setWindowTitle(QString::fromLatin1(kAppTitle));
  setFont(windowFont());
  setMinimumSize(kMinFormWidth, kMinFormHeight);
  resize(kMinFormWidth, kMinFormHeight);
  // primaryScreen returns null when there is no screen, and the window then keeps its default
  // place. Otherwise the two centres are subtracted: with an available area centred at x 959 and a
  // window whose own centre is at 599, the left edge goes to 360.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }

  auto* central = new QWidget(this);
  setCentralWidget(central);
  PageControl = new QTabWidget(central);
  // The 148 pixels left over below the pages take the row of channel panels. P repeats this
  // height, and it includes the tab bar, so a page is shorter than P. That is why the lowest boxes
  // stop above it: the one for saving results starts at P - 136, is 100 tall and ends at P - 36.
  PageControl->setGeometry(0, 0, kMinFormWidth - 16, kMinFormHeight - 148);
  const int P = kMinFormHeight - 148;  // page control height at the smallest size
  const int PW = kMinFormWidth - 16;

  // ---- Tasks ----
  QWidget* pg = Tasks.TabSheetPrg = addPage(PageControl, QStringLiteral("Tasks"));
  // Tall enough for the three preparation rows that createRunTimeControls adds: the third has y0 =
  // 44, its fields start at 61 and end at 82, inside the 92.
  Tasks.GroupBPrp = make<GroupBox>(pg, 0, 0, 700, 92, QStringLiteral(" Preparation "));
  Tasks.GroupBPrg = make<GroupBox>(pg, 0, 92, 700, P - 396, QStringLiteral(" Program "));
  Tasks.ScrollBoxPrg = make<ScrollBox>(Tasks.GroupBPrg, 2, 16, 696, 220);
  const int G = P - 396;
  Tasks.Edit_ClkSt = make<Edit>(Tasks.GroupBPrg, 8, G - 28, 60, 21);
  Tasks.LabelClkSt = make<Label>(Tasks.GroupBPrg, 72, G - 25, 40, 13, QStringLiteral("cycles"));
  Tasks.LabelPrg = make<Label>(Tasks.GroupBPrg, 130, G - 25, 50, 13, QStringLiteral("Program:"));
  Tasks.Label_PrgFName = make<Label>(Tasks.GroupBPrg, 185, G - 25, 200, 13);
  Tasks.B_PrgLkPrvs = make<Button>(Tasks.GroupBPrg, 400, G - 28, 110, 23, QStringLiteral("As previous CH..."));
  Tasks.B_PrgLoad = make<Button>(Tasks.GroupBPrg, 515, G - 28, 85, 23, QStringLiteral("Load..."));
  Tasks.B_PrgSave = make<Button>(Tasks.GroupBPrg, 605, G - 28, 85, 23, QStringLiteral("Save..."));
  Tasks.GroupBEnd = make<GroupBox>(pg, 0, P - 269, 700, 90, QStringLiteral(" Completion "));
  Tasks.GroupBoxLimits = make<GroupBox>(pg, 0, P - 179, 590, 42, QStringLiteral(" Limits. Empty = switched off "));
  {
    // Six limits in a row, each a caption, its field and its unit, placed
    // one after another by the width the caption's text needs.
    GroupBox* g = Tasks.GroupBoxLimits;
    const QStringList amps{QStringLiteral("A"), QStringLiteral("mA"), QStringLiteral("uA")};
    int x = 6;
    // x is shared by reference with the two lambdas below, so the order of the calls is the order
    // on the screen. With x at 6 and a caption 30 wide, the field goes to 38 and x moves on to 76.
    // Pass a pointer for nameLabel when the caption has to be reached later, or nullptr when it
    // need not be.
    auto limit = [g, &x](const char* name, Edit*& edit, Label** nameLabel) {
      auto* l = make<Label>(g, x, 20, 34, 13, QString::fromUtf8(name));
      l->setAutoSize(true);  // the whole caption, whatever the language
      // The step that follows uses sizeHint, the width the text asks for, because the 34 passed to
      // make is only a starting size and would let a longer caption run under its field.
      x += l->sizeHint().width() + 2;
      edit = make<Edit>(g, x, 16, 36, 21);
      edit->setMaxLen(6);
      x += 38;
      if (nameLabel) *nameLabel = l;
    };
    auto unitLabel = [g, &x](const QString& unit) {
      auto* u = make<Label>(g, x, 20, 14, 13, unit);
      x += u->sizeHint().width() + 6;
      return u;
    };
    auto currentUnits = [g, &x] {
      auto* c = make<ComboBox>(g, x, 16, 40, 21);
      x += 44;
      return c;
    };
    limit("Umin:", Tasks.EditUObjMn, nullptr);
    unitLabel(QStringLiteral("V"));
    limit("Umax:", Tasks.EditUObjMx, nullptr);
    unitLabel(QStringLiteral("V"));
    limit("ICmax:", Tasks.EditIChMx, nullptr);
    Tasks.ComboBIChMx = currentUnits();
    limit("IDmax:", Tasks.EditIDChMx, nullptr);
    Tasks.ComboBIDChMx = currentUnits();
    limit("t°min:", Tasks.EditTMn, &Tasks.LblEditTMn);
    Tasks.LblEditTMnUnts = unitLabel(QString::fromUtf8("°C"));
    limit("t°max:", Tasks.EditTMx, &Tasks.LblEditTMx);
    Tasks.LblEditTMxUnts = unitLabel(QString::fromUtf8("°C"));
    // Filled once both pickers exist. The item order A, mA, uA fixes what each index means, and
    // index 0 starts them at amperes.
    for (auto* c : {Tasks.ComboBIChMx, Tasks.ComboBIDChMx}) {
      c->setItems(amps);
      c->setItemIndex(0);
    }
  }
  Tasks.GroupBoxdU = make<GroupBox>(pg, 595, P - 179, 105, 42, QStringLiteral(" -dU "));
  Tasks.EditdU = make<Edit>(Tasks.GroupBoxdU, 6, 16, 48, 21);
  Tasks.EditdU->setMaxLen(5);
  Tasks.ComboBdU = make<ComboBox>(Tasks.GroupBoxdU, 56, 16, 44, 21);
  Tasks.ComboBdU->setItems({QStringLiteral("V"), QStringLiteral("mV")});
  Tasks.ComboBdU->setItemIndex(0);
  Tasks.Edit_ClkSt->setMaxLen(8);
  Tasks.GroupBoxSv = make<GroupBox>(pg, 0, P - 136, 700, 100, QStringLiteral(" Settings for saving results "));
  {
    GroupBox* g = Tasks.GroupBoxSv;
    // Each list starts on its first item, so none of them is ever without a selection here. The
    // items carry nothing but text, so a choice is known by index or wording alone: index 3 of the
    // "Save each" list is "10", and an item inserted before it would shift that.
    auto list = [g](int left, int top, int width, const QStringList& items) {
      auto* c = make<ComboBox>(g, left, top, width, 21);
      c->setItems(items);
      c->setItemIndex(0);
      return c;
    };
    Tasks.LabelOjNm = make<Label>(g, 8, 20, 74, 13, QStringLiteral("Object name:"));
    Tasks.Edit_ObjName = make<Edit>(g, 84, 16, 200, 21);
    Tasks.Edit_ObjName->setMaxLen(60);
    Tasks.LabelTmFrmt = make<Label>(g, 292, 20, 86, 13, QStringLiteral("Time format"));
    Tasks.ComboB_TmFrmt = list(380, 16, 72, {QStringLiteral("s"), QStringLiteral("min"), QStringLiteral("h"), QStringLiteral("d"), QStringLiteral("HH:MM:SS")});
    Tasks.LabelSvEch = make<Label>(g, 460, 20, 74, 13, QStringLiteral("Save each"));
    Tasks.ComboB_HdClk = list(536, 16, 56,
                              {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("20"),
                               QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("500"),
                               QStringLiteral("1000"), QStringLiteral("2000"), QStringLiteral("5000"), QStringLiteral("10000")});
    Tasks.LabelClk = make<Label>(g, 596, 20, 34, 13, QStringLiteral("cycle"));
    Tasks.LabelFRw = make<Label>(g, 8, 44, 64, 13, QStringLiteral("RAW files:"));
    Tasks.ComboB_RAWPrd = list(74, 40, 66,
                               {QStringLiteral("100Hz"), QStringLiteral("25Hz"), QStringLiteral("10Hz"), QStringLiteral("5Hz"),
                                QStringLiteral("2Hz"), QStringLiteral("1s"), QStringLiteral("2s"), QStringLiteral("5s"),
                                QStringLiteral("10s"), QStringLiteral("20s"), QStringLiteral("1min"), QStringLiteral("2min"),
                                QStringLiteral("5min"), QStringLiteral("10min"), QStringLiteral("20min"), QStringLiteral("1h")});
    Tasks.CheckB_RSvLg = make<CheckBox>(g, 146, 42, 114, 17, QStringLiteral("Logarithmically"));
    Tasks.CheckB_ResF = make<CheckBox>(g, 262, 42, 76, 17, QStringLiteral("CLK file"));
    Tasks.ComboBCLK = list(338, 40, 126, {QStringLiteral("For each step"), QStringLiteral("For each cycle only")});
    Tasks.CheckB_RwFldr = make<CheckBox>(g, 468, 42, 78, 17, QStringLiteral("Rw Fldr"));
    Tasks.CheckB_PoslNm = make<CheckBox>(g, 546, 42, 54, 17, QStringLiteral("--No."));
    Tasks.B_ChRstsFile = make<Button>(g, 600, 38, 90, 23, QStringLiteral("File..."));
    Tasks.LabelRwFl = make<Label>(g, 8, 66, 50, 13, QStringLiteral("RAW file:"));
    Tasks.LabelChRAWFNm = make<Label>(g, 70, 66, 400, 13);
    Tasks.LabelCkFl = make<Label>(g, 8, 82, 50, 13, QStringLiteral("CLK file:"));
    Tasks.LabelChCLKFNm = make<Label>(g, 70, 82, 400, 13);
  }
  Tasks.BStart = make<Button>(Tasks.GroupBoxSv, 600, 66, 90, 30, QStringLiteral("Start"));
  Tasks.CheckB_ISCP = make<CheckBox>(Tasks.GroupBoxSv, 480, 72, 110, 17, QStringLiteral("ISCP Disable"));
  // Hiding a box hides what is in it without touching the children's own flags. Showing the box
  // later brings its children back, except those hidden on their own, such as the fields of the
  // program rows.
  for (auto* g : {Tasks.GroupBPrp, Tasks.GroupBPrg, Tasks.GroupBEnd, Tasks.GroupBoxLimits, Tasks.GroupBoxdU, Tasks.GroupBoxSv}) g->setVisible(false);
  Tasks.GrpBChSlct = make<GroupBox>(pg, 710, 0, 190, 170, QStringLiteral(" Channel select for setting "));
  // Two columns of six. For i = 7 the button is Ch8, at x 100 and y 44. The Tag counts from 0
  // while the caption counts from 1.
  for (int i = 0; i < 12; ++i) {
    Tasks.RadioBCh[i] = make<RadioButton>(Tasks.GrpBChSlct, 10 + 90 * (i / 6), 20 + 24 * (i % 6), 80, 17, QStringLiteral("Ch") + QString::number(i + 1));
    Tasks.RadioBCh[i]->Tag = i;
  }
  Tasks.RadioBCh[0]->setCheckedState(true);
  Tasks.GrpBChSlct->setVisible(false);
  Tasks.GroupBox_ChSch = make<GroupBox>(pg, 710, 175, 190, 70, QStringLiteral(" Channel mode "));
  Tasks.RadioBChMaster = make<RadioButton>(Tasks.GroupBox_ChSch, 10, 20, 170, 17, QStringLiteral("Master"));
  Tasks.RadioBChSlave = make<RadioButton>(Tasks.GroupBox_ChSch, 10, 42, 170, 17, QStringLiteral("|| to previous"));
  Tasks.RadioBChMaster->setCheckedState(true);
  Tasks.GroupBox_ChSch->setVisible(false);
  Tasks.GroupB_Dbg = make<GroupBox>(pg, 910, 0, 300, 300, QStringLiteral(" Debug "));
  // Four columns by sixteen rows, filled row by row: label 5 stands at x 80, y 33, and label 63 at
  // x 230, y 271, which just fits the 300 by 300 box.
  for (int i = 0; i < 64; ++i) Tasks.LblDbg[i] = make<Label>(Tasks.GroupB_Dbg, 5 + 75 * (i % 4), 16 + 17 * (i / 4), 70, 13);
  Tasks.GroupB_Dbg->setVisible(false);
  {
    // The hidden step selector and the step and command-frame views beside it.
    int top = 310;
    // Each call puts one label at the shared top and moves it down by 15, so the order of the
    // calls is the order in the column. Giving top a new value starts another column; the left
    // edge is 910 unless a call names one.
    auto hidden = [pg, &top](const char* name, int left = 910) {
      auto* l = make<Label>(pg, left, top, 150, 13);
      l->setObjectName(QString::fromLatin1(name));
      l->setAutoSize(false);  // never shown: no need to fit each new text
      l->setVisible(false);
      top += 15;
      return l;
    };
    Tasks.Label267 = hidden("Label267");
    Tasks.Label267->setCaption(QString::fromUtf8("Показать для шага №"));
    Tasks.ComboBStpPrmSlct = make<ComboBox>(pg, 1030, 308, 50, 21);
    Tasks.ComboBStpPrmSlct->setObjectName(QStringLiteral("ComboBStpPrmSlct"));
    QStringList steps;
    // One item for each of the 48 program rows of createRunTimeControls. The item index is the row
    // index and the text is one higher, so both counts have to change together.
    for (int k = 1; k <= 48; ++k) steps << QString::number(k);
    Tasks.ComboBStpPrmSlct->setItems(steps);
    Tasks.ComboBStpPrmSlct->setItemIndex(0);
    Tasks.ComboBStpPrmSlct->setVisible(false);
    Tasks.LabelChStp = hidden("LabelChStp");
    Tasks.LabelStpMd = hidden("LabelStpMd");
    static const char* const stepParams[6] = {"LabelStpP1", "LabelStpP2", "LabelStpP3", "LabelStpP4", "LabelStpP5", "LabelStpP6"};
    for (int i = 0; i < 6; ++i) Tasks.LabelStpP[i] = hidden(stepParams[i]);
    Tasks.LabelStpCHdUnF = hidden("LabelStpCHdUnF");
    Tasks.LabelStpPESR = hidden("LabelStpPESR");
    Tasks.LabelStpDESR = hidden("LabelStpDESR");
    Tasks.LabelStpTtl = hidden("LabelStpTtl");
    // Starts the second column level with LabelChStp, the first label below the selector's line,
    // which stood at 325 as well.
    top = 325;
    const int f = 1070;
    Tasks.LabelPktNm = hidden("LabelPktNm", f);
    Tasks.LabelChNm = hidden("LabelChNm", f);
    Tasks.LabelFlgs = hidden("LabelFlgs", f);
    Tasks.LabelPClkSt = hidden("LabelPClkSt", f);
    Tasks.LabelDtPrd = hidden("LabelDtPrd", f);
    Tasks.LabelClMd = hidden("LabelClMd", f);
    Tasks.LabelKpPktNmClVl = hidden("LabelKpPktNmClVl", f);
    Tasks.LabelKpPktNm = hidden("LabelKpPktNm", f);
    Tasks.LabelULLmt = hidden("LabelULLmt", f);
    Tasks.LabelUHLmt = hidden("LabelUHLmt", f);
    Tasks.LabelIChLmt = hidden("LabelIChLmt", f);
    Tasks.LabelIDChLmt = hidden("LabelIDChLmt", f);
    Tasks.LabelTLLmt = hidden("LabelTLLmt", f);
    Tasks.LabelTHLmt = hidden("LabelTHLmt", f);
    Tasks.LabeldU = hidden("LabeldU", f);
    top = 325;
    const int s = 1230;
    Tasks.LabelMd = hidden("LabelMd", s);
    Tasks.LabelIRng = hidden("LabelIRng", s);
    static const char* const slotParams[6] = {"LabelP1", "LabelP2", "LabelP3", "LabelP4", "LabelP5", "LabelP6"};
    // The six labels are made in two halves because LabelDPESR and LabelMdN stand between them:
    // the first three fall at 355, 370 and 385, those two at 400 and 415, and the fourth parameter
    // at 430. A single loop over all six would change the order in the column.
    for (int i = 0; i < 3; ++i) Tasks.LabelP[i] = hidden(slotParams[i], s);
    Tasks.LabelDPESR = hidden("LabelDPESR", s);
    Tasks.LabelMdN = hidden("LabelMdN", s);
    for (int i = 3; i < 6; ++i) Tasks.LabelP[i] = hidden(slotParams[i], s);
    Tasks.LabelDPESRN = hidden("LabelDPESRN", s);
  }

  // ---- Tables ----
  pg = Tables.TabSheetTbl = addPage(PageControl, QStringLiteral("Tables"));
  const char* tableCaptions[4] = {" Voltage table ", " Current table ", " Power table ", " Resistance table "};
  for (int k = 0; k < 4; ++k) {
    auto* g = Tables.GroupBTbl[k] = make<GroupBox>(pg, 4 + 302 * k, 0, 298, kMinFormHeight - 192, QString::fromLatin1(tableCaptions[k]));
    Tables.LabelFlTbl[k] = make<Label>(g, 8, 18, 280, 13);
    // The memo takes the height the box has left: it starts at 36 and ends at T - 161, T being the
    // box height, which leaves the bottom 161 pixels for the three edits and their captions. It
    // relies on make having set the box's size already.
    Tables.MemoTbl[k] = make<Memo>(g, 8, 36, 282, g->height() - 197);
    const int T = g->height();
    // A neutral offset: a first loaded profile plays its file values.
    Tables.EditOftVlTbl[k] = make<Edit>(g, 150, T - 105, 80, 21, QStringLiteral("0"));
    Tables.EditMltVlTbl[k] = make<Edit>(g, 150, T - 85, 80, 21, QStringLiteral("1"));
    Tables.EditMltTmTbl[k] = make<Edit>(g, 150, T - 65, 80, 21, QStringLiteral("1"));
    for (Edit* e : {Tables.EditOftVlTbl[k], Tables.EditMltVlTbl[k], Tables.EditMltTmTbl[k]}) {
      e->setMaxLen(10);
      e->setEnabled(false);  // the refresh enables them while no table works
    }
  }

  // ---- Charts ----
  pg = Charts.TabSheetRw = addPage(PageControl, QStringLiteral("Charts"));
  // Four pixels are left between this box, which ends at PW - 276, and the right-hand column
  // starting at PW - 272. Changing one of the two widths means changing the other.
  Charts.GroupBChrtRw = make<GroupBox>(pg, 0, 0, PW - 276, P - 75);
  Charts.LabelChrtRwNm = make<Label>(Charts.GroupBChrtRw, 60, 2, 300, 13);
  {
    GroupBox* g = Charts.GroupBChrtRw;
    const int GW = g->width(), GH = g->height();
    // Fixed-width centred names; the renderer moves them with the group's size.
    auto axisName = [g](const char* name, int left, int top, int width) {
      auto* l = place<Label>(QString::fromLatin1(name), g, left, top, width, 13);
      // A label that fits itself to its text has no spare width, so centring would do nothing and
      // the text would move as its length changed. With the size fixed, the name stays centred
      // over its axis.
      l->setAutoSize(false);
      l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
      return l;
    };
    Charts.LabelChrtRwNm->setObjectName(QStringLiteral("LabelChrtRwNm"));
    Charts.LabelChrtRwNm->setAutoSize(false);
    Charts.LabelChrtRwNm->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    Charts.LabelChrtRwNm->setBounds(GW / 2 - 100, 1, 200, 13);
    Charts.LabelChrtRwL1AxNm = axisName("LabelChrtRwL1AxNm", 4, GH - 17, 40);
    Charts.LabelChrtRwL2AxNm = axisName("LabelChrtRwL2AxNm", 48, GH - 17, 40);
    Charts.LabelChrtRwR1AxNm = axisName("LabelChrtRwR1AxNm", GW - 89, GH - 17, 40);
    Charts.LabelChrtRwR2AxNm = axisName("LabelChrtRwR2AxNm", GW - 45, GH - 17, 40);
    Charts.LabelChrtRwBAxNm = axisName("LabelChrtRwBAxNm", GW / 2 - 100, GH - 17, 200);
    // The plot starts at 83 and ends at GW - 84, which leaves room on each side for two columns of
    // axis numbers and the 4-pixel strips at 39 and GW - 44. The lower bound of 1 keeps the size
    // positive if the group is smaller than these margins.
    Charts.ImgChrtRw = place<Label>(QStringLiteral("ImgChrtRw"), g, 83, 22, std::max(1, GW - 167), std::max(1, GH - 52));
    Charts.ImgChrtRwLAx = place<Label>(QStringLiteral("ImgChrtRwLAx"), g, 39, 22, 4, std::max(1, GH - 52));
    Charts.ImgChrtRwRAx = place<Label>(QStringLiteral("ImgChrtRwRAx"), g, GW - 44, 22, 4, std::max(1, GH - 52));
    // These labels serve as drawing areas and have no text, so they must keep the size given here
    // and not fit themselves to their contents.
    for (Label* img : {Charts.ImgChrtRw, Charts.ImgChrtRwLAx, Charts.ImgChrtRwRAx}) img->setAutoSize(false);
  }
  // Sized for its rows: the sixteenth source list starts at 289 and ends at 306. The history box
  // below holds eight rows of 30, whose last file label ends at 260 of 262. Another row in either
  // needs a taller box.
  Charts.GroupBChrtRwSt = make<GroupBox>(pg, PW - 272, 0, 262, 312);
  Charts.GroupBHstRwF = make<GroupBox>(pg, PW - 272, 314, 262, 262);
  // The 400 here and the 405 of the next box are provisional. In
  // createChartStyleAndServiceControls, limitEdits widens or narrows this box to fit its captions,
  // and areaPanels then moves the next one to 5 pixels right of it.
  Charts.GroupBChrtRwVrt = make<GroupBox>(pg, 0, P - 77, 400, 50);
  Charts.GroupBChrtRwAdd = make<GroupBox>(pg, 405, P - 77, 400, 50);

  // ---- Results ----
  pg = Results.TabSheetRslt = addPage(PageControl, QStringLiteral("Results"));
  for (int i = 0; i < 40; ++i) {
    Results.RadioBRsltGrp[i] = make<RadioButton>(pg, 2 + 30 * i, 0, 30, 14, QString::number(i + 1));
    Results.RadioBRsltGrp[i]->Tag = i;
  }
  Results.RadioBRsltGrp[0]->setCheckedState(true);
  Results.Label_RAWNm = make<Label>(pg, 1, 14, 458, 13);
  Results.Label_CLKNm = make<Label>(pg, 460, 14, 752, 13);
  for (auto* l : {Results.Label_RAWNm, Results.Label_CLKNm}) {
    QFont mono("Courier New");
    // The style hint matters where Courier New is not installed: Qt then looks for another
    // fixed-pitch font, and columns in the text stay aligned.
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(8);
    l->setFont(mono);
  }
  Results.LabelTstFName = make<Label>(pg, 0, 0, 10, 13);
  Results.LabelTstFName->setVisible(false);

  // ---- Analysis ----
  pg = Analysis.TabSheetCk = addPage(PageControl, QStringLiteral("Analysis"));
  Analysis.GroupBChrtCk = make<GroupBox>(pg, 0, 0, PW - 222, P - 76);
  Analysis.LabelChrtCkNm = make<Label>(Analysis.GroupBChrtCk, 60, 2, 300, 13);
  Analysis.RadioBCkClk = make<RadioButton>(Analysis.GroupBChrtCk, (PW - 222) / 2 - 60, P - 76 - 19, 70, 17, QStringLiteral("Cycle"));
  Analysis.RadioBCkTmp = make<RadioButton>(Analysis.GroupBChrtCk, (PW - 222) / 2 + 13, P - 76 - 19, 90, 17, QStringLiteral("Temperature"));
  Analysis.RadioBCkClk->setCheckedState(true);
  // The same side margins as the RAW chart's plot, 83 left and 84 right, but 32 pixels below it
  // instead of 30, since the line underneath holds the two radio buttons and not just a name.
  // Nothing is clamped because the size comes from constants.
  Analysis.ImgChrtCk = formctl::place<Label>(QStringLiteral("ImgChrtCk"), Analysis.GroupBChrtCk, 83, 22, PW - 222 - 167, P - 76 - 54);
  Analysis.ImgChrtCkLAx = formctl::place<Label>(QStringLiteral("ImgChrtCkLAx"), Analysis.GroupBChrtCk, 39, 22, 4, P - 76 - 54);
  Analysis.ImgChrtCkRAx = formctl::place<Label>(QStringLiteral("ImgChrtCkRAx"), Analysis.GroupBChrtCk, PW - 222 - 44, 22, 4, P - 76 - 54);
  for (auto* img : {Analysis.ImgChrtCk, Analysis.ImgChrtCkLAx, Analysis.ImgChrtCkRAx}) img->setAutoSize(false);
  {
    const char* axisNames[4] = {"LabelChrtCkL1AxNm", "LabelChrtCkL2AxNm", "LabelChrtCkR1AxNm", "LabelChrtCkR2AxNm"};
    // The index runs outer left, inner left, inner right, outer right, the order axisLabels uses
    // for its first four columns too. The offsets are those of the RAW chart, counted from this
    // group's width, PW - 222.
    const int axisLefts[4] = {4, 48, PW - 222 - 89, PW - 222 - 45};
    for (int a = 0; a < 4; ++a) {
      auto* l = Analysis.LabelChrtCkAxNm[a] = formctl::place<Label>(QString::fromLatin1(axisNames[a]), Analysis.GroupBChrtCk, axisLefts[a], P - 76 - 17, 40, 13);
      l->setAutoSize(false);
      l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    }
  }
  Analysis.GroupBChrtAnSt = make<GroupBox>(pg, PW - 218, 0, 208, 312);
  Analysis.GroupBHstCkF = make<GroupBox>(pg, PW - 218, 314, 208, 186);
  // As on the Charts page, this width and the next box's position are provisional until limitEdits
  // and areaPanels set them.
  Analysis.GroupBChrtCkVrt = make<GroupBox>(pg, 0, P - 77, 400, 50);
  Analysis.GroupBChrtCkAdd = make<GroupBox>(pg, 405, P - 77, 400, 50);

  // ---- Settings ----
  pg = Settings.TabSheetSettings = addPage(PageControl, QStringLiteral("Settings"));
  Settings.LabelDTp = make<Label>(pg, 8, 12, 60, 13, QStringLiteral("Analyzer:"));
  Settings.LabelDTp->setObjectName(QStringLiteral("LabelDTp"));
  Settings.ComboBoxDTp = make<ComboBox>(pg, 78, 8, 100, 21);
  Settings.ComboBoxDTp->setItems({QStringLiteral("QVMA1"), QStringLiteral("QVMA2"), QStringLiteral("QVMA8"), QStringLiteral("QVMM"),
                                  QStringLiteral("QVMB2"), QStringLiteral("QVMB12"), QStringLiteral("QVMH1"), QStringLiteral("QVMH2")});
  Settings.ComboBoxDTp->setItemIndex(0);
  // The language list speaks for itself ("English", "Русский").
  Settings.ComboBLng = make<ComboBox>(pg, 190, 8, 100, 21);
  Settings.ComboBLng->setItems({QStringLiteral("English"), QStringLiteral("Русский")});
  Settings.ComboBLng->setItemIndex(0);
  Settings.CheckBoxSvMFPstn = make<CheckBox>(pg, 370, 10, 220, 17, QStringLiteral("Save the window position"));
  Settings.GroupBoxTCP = make<GroupBox>(pg, 8, 40, 300, 70, QStringLiteral(" TCP "));
  Settings.Edit_QVM_IP = make<Edit>(Settings.GroupBoxTCP, 8, 20, 120, 21, QStringLiteral("192.168.0.100"));
  Settings.GroupBoxDvMem = make<GroupBox>(pg, 8, 115, 300, 120, QStringLiteral(" Analyzer memory "));
  Settings.GroupBoxDvAdd = make<GroupBox>(pg, 8, 240, 300, 80, QStringLiteral(" Additionally "));
  Settings.Label_DTime = make<Label>(Settings.GroupBoxDvAdd, 150, 18, 48, 13, QStringLiteral("?"));
  Settings.LblOprTm = make<Label>(Settings.GroupBoxDvAdd, 150, 33, 48, 13, QStringLiteral("?"));
  Settings.GroupBoxDvCl = make<GroupBox>(pg, 8, 325, 300, 120, QStringLiteral(" Analyzer verification / calibration "));
  Settings.EditPASSWORD = make<Edit>(Settings.GroupBoxDvCl, 8, 20, 120, 21);
  Settings.EditPASSWORD->setEchoMode(QLineEdit::Password);
  Settings.GroupBoxQVMMCnnct = make<GroupBox>(pg, 320, 40, 420, 330, QStringLiteral(" Instrument(s) connection "));
  {
    // "No" takes index 0, so the index of every other item equals its port number: index 7 is
    // COM7. Keep "No" first and the ports without gaps, or that equality is lost.
    QStringList ports{QStringLiteral("No")};
    for (int k = 1; k <= 32; ++k) ports << QStringLiteral("COM") + QString::number(k);
    for (int i = 0; i < 12; ++i) {
      make<Label>(Settings.GroupBoxQVMMCnnct, 8, 24 + 25 * i, 50, 13, QStringLiteral("Is") + QString::number(i + 1));
      auto* c = Settings.ComboBoxComNCh[i] = make<ComboBox>(Settings.GroupBoxQVMMCnnct, 60, 20 + 25 * i, 80, 21);
      c->setItems(ports);
      c->setItemIndex(0);
      // The Tag is the row counted from 0, while the caption beside it counts from 1, so the list
      // next to "Is1" has Tag 0.
      c->Tag = i;
      Settings.PanelDSttsD[i] = make<Panel>(Settings.GroupBoxQVMMCnnct, 150, 20 + 25 * i, 21, 21);
    }
  }
  // Takes exactly the same rectangle as GroupBoxQVMMCnnct and has the same caption. Both are
  // hidden below, and whoever shows one has to keep the other hidden, or they cover each other.
  Settings.GroupBoxQVMHCnnct = make<GroupBox>(pg, 320, 40, 420, 330, QStringLiteral(" Instrument(s) connection "));
  for (int i = 0; i < 12; ++i) Settings.EdtIPD[i] = make<Edit>(Settings.GroupBoxQVMHCnnct, 26, 44 + 24 * i, 100, 21);
  Settings.GroupB_KMTR = make<GroupBox>(pg, 8, 530, 300, 80, QStringLiteral(" Калибратор QVM "));
  Settings.Edit_KMTR_IP = make<Edit>(Settings.GroupB_KMTR, 8, 20, 120, 21);
  Settings.BKMTRConnect = make<Button>(Settings.GroupB_KMTR, 134, 18, 92, 25, QStringLiteral("Connect"));
  Settings.BKMTRDisconnect = make<Button>(Settings.GroupB_KMTR, 230, 18, 92, 25, QStringLiteral("Disconnect"));
  Settings.CheckBoxKMTRAutoConnect = make<CheckBox>(Settings.GroupB_KMTR, 8, 48, 220, 17, QStringLiteral("Cnnct automatically"));
  Settings.BKMTRConnect->setObjectName(QStringLiteral("BKMTRConnect"));
  Settings.BKMTRDisconnect->setObjectName(QStringLiteral("BKMTRDisconnect"));
  Settings.CheckBoxKMTRAutoConnect->setObjectName(QStringLiteral("CheckBoxKMTRAutoConnect"));
  for (auto* g : {Settings.GroupBoxTCP, Settings.GroupBoxDvMem, Settings.GroupBoxDvAdd, Settings.GroupBoxDvCl, Settings.GroupBoxQVMMCnnct, Settings.GroupBoxQVMHCnnct, Settings.GroupB_KMTR})
    g->setVisible(false);
  Settings.GroupBox_FwUpd = make<GroupBox>(pg, 750, 40, 440, 100, QStringLiteral(" Firmware update "));
  Settings.Label_FWFilePath = make<Label>(Settings.GroupBox_FwUpd, 8, 20, 420, 13);
  Settings.Label_FWUpdateStatus = make<Label>(Settings.GroupBox_FwUpd, 60, 40, 280, 13);
  Settings.GroupBoxFWUpdate = make<GroupBox>(pg, 750, 150, 440, 100, QStringLiteral(" Firmware update "));
  Settings.LabelFWFilePath = make<Label>(Settings.GroupBoxFWUpdate, 8, 20, 420, 13);
  Settings.LabelFWUpdateStatus = make<Label>(Settings.GroupBoxFWUpdate, 60, 40, 280, 13);
  Settings.GroupBox_FwUpd->setVisible(false);
  Settings.GroupBoxFWUpdate->setVisible(false);

  // ---- Condition, Postprocessing ----
  Condition.TabSheetState = addPage(PageControl, QStringLiteral("Condition"));
  pg = Postproc.TabSheetPst = addPage(PageControl, QStringLiteral("Postprocessing"));
  Postproc.LabelPPFile1 = make<Label>(pg, 8, 8, 500, 13);
  Postproc.LabelPPFile2 = make<Label>(pg, 8, 28, 500, 13);

  // ---- Channel panels below the pages ----
  for (int i = 0; i < 12; ++i) {
    // The panels belong to the central widget and not to a page, so they stay in view whichever
    // tab is open. They are 99 wide at steps of 101, leaving 2 pixels between them; the twelfth
    // starts at 1113 and ends at 1212.
    GroupBxCtrlCh[i] = make<GroupBox>(central, 2 + 101 * i, kMinFormHeight - kPanelTopFromBottom, 99, kPanelHeight, QStringLiteral(" Ch ") + QString::number(i + 1) + QLatin1Char(' '));
  }

  createCaptionedControls();
  // Needs the limit, style and area boxes and the Settings page made above. It also puts
  // CheckBmQmE into Analysis.GroupBoxDpyCk, which this method does not make itself, so that box
  // has to exist by now; keep the order of these calls.
  createChartStyleAndServiceControls();
  createStatusControls();
  createServicePanel();
  createReferenceControls();
  // The window opens on "Charts" until the settings say otherwise.
  PageControl->setCurrentIndex(kPgCharts);
}

// Run once, after the constructor, since every row goes into a box made by createDesignControls. A
// second run would lay new controls over the old ones and overwrite the pointers to them.
void TMF::createRunTimeControls() {
  // ---- Program rows ----
  const QStringList subRanges{QStringLiteral("2.5A"), QStringLiteral("500mA"), QStringLiteral("100mA"), QStringLiteral("20mA"),
                              QStringLiteral("5mA"),  QStringLiteral("1mA"),   QStringLiteral("200uA"), QStringLiteral("50uA")};
  const QStringList pulses{QStringLiteral("1min"), QStringLiteral("20s"),   QStringLiteral("10s"),   QStringLiteral("5s"),
                           QStringLiteral("2s"),   QStringLiteral("1s"),    QStringLiteral("1Hz"),   QStringLiteral("2.5Hz"),
                           QStringLiteral("5Hz"),  QStringLiteral("10Hz"),  QStringLiteral("25Hz"),  QStringLiteral("50Hz"),
                           QStringLiteral("100Hz"), QStringLiteral("250Hz"), QStringLiteral("500Hz"), QStringLiteral("1000Hz")};
  // Four blank items give the unit pickers a valid index 0 before any unit names are known; an
  // empty list would have nothing to select.
  const QStringList fourEmpty{QString(), QString(), QString(), QString()};
  // One index runs through three boxes: 0 to 2 go to the preparation box, 3 to 44 to the scrolled
  // program and 45 to 47 to the completion box. Each branch sets an origin, x0 and y0, and
  // everything below is placed from it, so the layout of a row is written once.
  for (int r = 0; r < 48; ++r) {
    QWidget* parent;
    int x0, y0;
    if (r <= 2) {
      parent = Tasks.GroupBPrp;
      x0 = 0;
      y0 = 22 * r;
    } else if (r <= 44) {
      parent = Tasks.ScrollBoxPrg->content();
      x0 = -8;
      // Brings the first scrolled row to the top of the content: for r = 3 y0 is -16, and the
      // fields, 17 lower, start at 1. For r = 44 y0 is 886 and the fields start at 903.
      y0 = 22 * r - 82;
    } else {
      parent = Tasks.GroupBEnd;
      x0 = 0;
      y0 = 22 * (r - 45);
    }
    StpRowCtrls& row = Tasks.StpRow[r];
    row.StpRowMd = make<ComboBox>(parent, x0 + 23, y0 + 17, 94, 21);
    // The mode picker is the one control of a row left visible, but it starts disabled. The
    // labels, edits and lists after it start hidden, and the edits and lists are disabled as well,
    // so showing one is not enough to make it usable.
    row.StpRowMd->setEnabled(false);
    auto label = [&](int left, int width) {
      auto* l = make<Label>(parent, left, y0 + 21, width, 13);
      l->setAutoSize(false);
      l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      l->setVisible(false);
      return l;
    };
    auto edit = [&](int left) {
      auto* e = make<Edit>(parent, left, y0 + 17, 37, 21);
      e->setMaxLen(5);
      e->setVisible(false);
      e->setEnabled(false);
      return e;
    };
    auto units = [&](int left, int width) {
      auto* c = make<ComboBox>(parent, left, y0 + 17, width, 21);
      c->setItems(fourEmpty);
      c->setItemIndex(0);
      c->setVisible(false);
      c->setEnabled(false);
      return c;
    };
    row.StpRowL1 = label(x0 + 97, 18);
    row.StpRowV1 = edit(x0 + 119);
    row.StpRowU1 = units(x0 + 156, 63);
    row.StpRowL2 = label(x0 + 190, 45);
    row.StpRowV2 = edit(x0 + 239);
    row.StpRowU2 = units(x0 + 276, 58);
    row.StpRowL3 = label(x0 + 337, 18);
    row.StpRowV3 = edit(x0 + 359);
    row.StpRowU3 = units(x0 + 396, 58);
    row.StpRowL4 = label(x0 + 456, 18);
    // The box's indicator and its whole caption, up to the ESR label.
    row.StpRowdU = make<CheckBox>(parent, x0 + 476, y0 + 20, 44, 17, QStringLiteral("-dU"));
    row.StpRowdU->setVisible(false);
    row.StpRowdU->setEnabled(false);
    row.StpRowL5 = make<Label>(parent, x0 + 483, y0 + 21, 60, 13);
    row.StpRowL5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // This label is not given a fixed size as the others are, so aligning its text cannot hold it
    // in place. Its right edge is kept instead, at x0 + 543, just before the lists that start at
    // 545, and longer text grows to the left.
    row.StpRowL5->setKeepRightEdge(true);
    row.StpRowL5->setVisible(false);
    row.StpRowLESR = make<Label>(parent, x0 + 520, y0 + 21, 26, 13, QStringLiteral("ESR:"));
    row.StpRowLESR->setVisible(false);
    auto list = [&](int left, int width, const QStringList& items) {
      auto* c = make<ComboBox>(parent, left, y0 + 17, width, 21);
      // StpRowESRPrd is made with no items, and selecting index 0 is skipped for it because there
      // is no such item yet.
      if (!items.isEmpty()) {
        c->setItems(items);
        c->setItemIndex(0);
      }
      c->setVisible(false);
      c->setEnabled(false);
      return c;
    };
    row.StpRowESRI = list(x0 + 546, 65, subRanges);
    // Lies over StpRowESRI, which starts one pixel further right, so the two are alternatives and
    // only one of them can be shown in a row at a time.
    row.StpRowESRPrd = list(x0 + 545, 76, {});
    row.StpRowDESR = list(x0 + 621, 62, pulses);
  }
  // Has to follow the loop, because the content's extent is known only when the last row is in.
  // The rows reach down to 924 in a box 220 tall, so most of them are reached by scrolling.
  Tasks.ScrollBoxPrg->fitContent();

  // ---- RAW chart data rows ----
  static constexpr int kRwPanelLeft[8] = {114, 125, 136, 147, 158, 169, 180, 191};
  // Indexed by quantity in the order of kRwPanelLetter below: U, I, P, RG, T, Q, E, ESR. U, T, Q
  // and E start with the same green, so the colour alone does not tell those columns apart.
  static constexpr Colour kRwPanelColour[8] = {rgbColour(0, 128, 0),   rgbColour(255, 0, 0), rgbColour(255, 0, 255),
                                              rgbColour(0, 0, 255),   rgbColour(0, 128, 0), rgbColour(0, 128, 0),
                                              rgbColour(0, 128, 0),   rgbColour(255, 127, 0)};
  for (int i = 0; i < 16; ++i) {
    // Each row is split without overlap: the source list covers 44 to 112, the eight colour panels
    // 114 to 201, and the point-type picker, made earlier by pointTypePickers at the same step of
    // 18, starts at 205.
    auto* c = Charts.CmbRwGrpSrc[i] = make<ComboBox>(Charts.GroupBChrtRwSt, 44, 18 * i + 19, 68, 17);
    c->Tag = i;
    for (int p = 0; p < 8; ++p) {
      auto* panel = Charts.PnlRwGrpClr[p][i] = make<Panel>(Charts.GroupBChrtRwSt, kRwPanelLeft[p], 18 * i + 22, 10, 12);
      panel->setColour(kRwPanelColour[p]);
      // The Tag gives the row but not the column. The array has the quantity first and the row
      // second, so code that starts from a panel must learn its quantity some other way.
      panel->Tag = i;
    }
  }
  // The quantity letters over the colour columns, in the caption's line and
  // in the smaller type. The columns are 11 pixels apart, narrower than "RG"
  // and "ESR": each letter stands centred over its own column, and the
  // letters take two lines in turn (the first column's on the lower), so
  // neighbours never run together; none reaches past the outer columns.
  static const char* const kRwPanelLetter[8] = {"U", "I", "P", "RG", "T", "Q", "E", "ESR"};
  static constexpr int kLetterTop[2] = {9, 1};  // lower and upper line
  const int columnsLeft = kRwPanelLeft[0], columnsRight = kRwPanelLeft[7] + 10;
  for (int p = 0; p < 8; ++p) {
    auto* letter = new Label(Charts.GroupBChrtRwSt);
    // Font, then caption, then width: the label fits itself to its text, and the width read below
    // is right only once both are set.
    letter->setFont(windowFont(9));
    letter->setCaption(QString::fromLatin1(kRwPanelLetter[p]));
    const int centred = kRwPanelLeft[p] + 5 - letter->width() / 2;
    // The clamp keeps wide letters inside the outer columns. An "ESR" 20 wide would be centred at
    // 186 and end at 206, so it is pulled back to 181 and ends at 201. std::clamp needs its lower
    // bound not above the upper one, so no letter may be wider than 87.
    letter->move(std::clamp(centred, columnsLeft, columnsRight - letter->width()), kLetterTop[p % 2]);
  }
  // ---- RAW history rows ----
  static constexpr int kStepLeft[8] = {37, 67, 91, 109, 121, 133, 151, 175};
  // Each width is one more than the distance to the next button's left edge, so neighbours share a
  // border line: the first covers 37 to 68 and the second starts at 67. Change these together with
  // kStepLeft.
  static constexpr int kStepWidth[8] = {31, 25, 19, 13, 13, 19, 25, 31};
  static const char* const kStepCaption[8] = {"<<<<", "<<<", "<<", "<", ">", ">>", ">>>", ">>>>"};
  for (int n = 0; n < 8; ++n) {
    auto* open = Charts.BtnHstRwOpn[n] = make<Button>(Charts.GroupBHstRwF, 5, 30 * n + 20, 33, 17);
    open->Tag = n;
    for (int b = 0; b < 8; ++b) {
      auto* step = Charts.BtnHstRwStp[b][n] = make<Button>(Charts.GroupBHstRwF, kStepLeft[b], 30 * n + 20, kStepWidth[b], 17, QString::fromLatin1(kStepCaption[b]));
      // All eight step buttons of a row have the same Tag, the row. Which step was pressed follows
      // from the first index, b, so that has to be known where a handler is bound.
      step->Tag = n;
      step->setFont(windowFont(9));  // 13 to 31 pixels wide: the arrows in a smaller type
    }
    auto* clk = Charts.LblHstRwClk[n] = make<Label>(Charts.GroupBHstRwF, 209, 30 * n + 22, 48, 13, QStringLiteral("?"));
    clk->setAutoSize(false);
    clk->setAlignment(Qt::AlignCenter);
    Charts.LblHstRwFl[n] = make<Label>(Charts.GroupBHstRwF, 5, 30 * n + 37, 250, 13);
  }
  // ---- Line buffers ----
  for (int s = 0; s < 40; ++s) {
    // The forty memos lie on top of one another in the left part of the page, and the twenty below
    // do the same from 460 on. They start hidden; no more than one of each stack can usefully be
    // shown at a time.
    auto* m = Results.MemoRw[s] = make<Memo>(Results.TabSheetRslt, 1, 27, 458, 608);
    m->setVisible(false);
  }
  for (int s = 0; s < 20; ++s) {
    auto* m = Results.MemoCk[s] = make<Memo>(Results.TabSheetRslt, 460, 27, 752, 608);
    m->setVisible(false);
  }
  // ---- Analysis chart data rows ----
  static constexpr int kCkPanelLeft[4] = {102, 114, 126, 138};
  static constexpr Colour kCkPanelColour[4] = {rgbColour(0, 128, 0), rgbColour(255, 0, 0), rgbColour(255, 0, 255), rgbColour(0, 0, 255)};
  for (int i = 0; i < 16; ++i) {
    auto* c = Analysis.CmbCkGrpSrc[i] = make<ComboBox>(Analysis.GroupBChrtAnSt, 35, 18 * i + 20, 65, 17);
    c->Tag = i;
    for (int a = 0; a < 4; ++a) {
      // As on the RAW chart, the column comes first in the array and the Tag holds the row. The
      // four panels end at 148, just before the point-type pickers at 151.
      auto* panel = Analysis.PnlCkGrpClr[a][i] = make<Panel>(Analysis.GroupBChrtAnSt, kCkPanelLeft[a], 18 * i + 23, 10, 12);
      panel->setColour(kCkPanelColour[a]);
      panel->Tag = i;
    }
  }
  // ---- CLK history rows ----
  for (int n = 0; n < 8; ++n) {
    auto* open = Analysis.BtnHstCkOpn[n] = make<Button>(Analysis.GroupBHstCkF, 5, 20 * n + 20, 33, 17, QStringLiteral("F") + QString::number(n + 1) + QStringLiteral("..."));
    open->Tag = n;
    Analysis.LblHstCkFl[n] = make<Label>(Analysis.GroupBHstCkF, 40, 20 * n + 21, 160, 13);  // rows below the frame's top line
  }
  // ---- Axis number labels: outer left, inner left, inner right, outer right, bottom ----
  auto axisLabels = [](GroupBox* group, std::array<std::array<Label*, 61>, 5>& grid, int bottomWidth) {
    // The width is read once, so the left edges below are right for the group's present size only.
    // They leave 3 pixels to what they describe: the outer left numbers end at 36 before the strip
    // at 39, and the inner right ones start at gw - 81 after a plot ending at gw - 84.
    const int gw = group->width();
    const int lefts[5] = {3, 47, gw - 81, gw - 37, 4};
    const Qt::Alignment align[5] = {Qt::AlignRight, Qt::AlignRight, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignHCenter};
    for (int j = 0; j <= 60; ++j) {
      for (int k = 0; k < 5; ++k) {
        // All 61 labels of an axis start on the same spot and hidden, so a label has to be moved
        // to its mark before it is shown. Numbers left of the plot are aligned right and those
        // right of it left, so they end or begin next to their axis.
        auto* l = grid[k][j] = make<Label>(group, lefts[k], 16, k == 4 ? bottomWidth : 33, 11);
        l->setAutoSize(false);
        l->setAlignment(align[k] | Qt::AlignVCenter);
        l->setVisible(false);
      }
    }
  };
  axisLabels(Charts.GroupBChrtRw, Charts.LblChrtRwAx, 33);
  // The bottom labels get 50 pixels here against 33 on the RAW chart; the side columns are the
  // same on both.
  axisLabels(Analysis.GroupBChrtCk, Analysis.LblChrtCkAx, 50);
  // ---- Bitmaps and lists ----
  BmpChrtRw = QImage(1, 1, QImage::Format_RGB32);
  // Both bitmaps start at one pixel because a QImage without size is null and cannot be painted
  // on. They have to be replaced by images of the plot's size before a chart is drawn.
  BmpChrtCk = QImage(1, 1, QImage::Format_RGB32);
  LstDESR.clear();
  LstIRng.clear();
}
