// The controls of the pages that carry the switched captions, as designed:
// each made with its English caption and its object name, by which the
// language switch finds it. Captions of labels size the label (AutoSize), so
// a longer text never clips; the positions leave room for the longer of the
// two languages.
//
// What is here: the controls that carry the switched captions on every page
// and in the channel panels (labels, buttons, check and radio buttons, group
// boxes, the fixed lists, the "Condition" and "Postprocessing" pages whole),
// the value labels of the channel panels (hidden at creation, Stop disabled)
// and the instrument columns of the two connection groups, the fourteen file
// dialogs, and the Qt object name of every control the language switch names,
// the line under each panel's "Stop" that the display tick shows while the
// channel's lines wait (hidden at creation); windowFont (Tahoma, 11 pixels,
// where the fonts-wine package installed it).
#include <QFontDatabase>
#include <QStyle>
#include <QTabWidget>

#include "form/file_dialog.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_condition.h"
#include "form/page_postproc.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "form/page_tables.h"
#include "form/page_tasks.h"
#include "form/placing.h"

using namespace plat;
using formctl::named;
using formctl::place;

namespace {

// Joins a name stem and a plain decimal number without a leading zero: ("RadioBCh", 3) gives
// "RadioBCh3". Names with two-digit numbers, such as "RadioBRsltGrp03" or "LabelRwGr03", are built
// where they are needed instead, and the two forms must not be mixed, because a control is looked
// up by its exact name.
QString numbered(const char* stem, int n) { return QString::fromLatin1(stem) + QString::number(n); }

// Left edge of the value labels of the channel panels (U, ESR, state; the
// current's too while its caption is short).
constexpr int kValueLeft = 30;

// Left edge of the value labels of the "Tables" page, right of the longest row caption.
constexpr int kTableValueLeft = 218;

// An auto-sized label at (left, top).
Label* label(const QString& name, QWidget* parent, int left, int top, const char* caption) {
  // The caption is decoded as UTF-8 because some literals hold characters beyond Latin-1 text
  // bytes, such as the degree sign of "t°:"; fromLatin1 would show it as two wrong characters.
  auto* l = new Label(parent, QString::fromUtf8(caption));
  l->move(left, top);
  // With an empty name the label stays anonymous, so the language switch cannot find it and its
  // caption stays as made here. That suits texts such as "U:", "ESR:" and "%".
  if (!name.isEmpty()) l->setObjectName(name);
  return l;
}

// Makes a drop-down list 21 pixels high with its first item chosen. The items go in before the
// index is set, since an empty list has nothing to select; a caller that wants another start item
// sets the index again after this returns.
ComboBox* list(const QString& name, QWidget* parent, int left, int top, int width, const QStringList& items) {
  auto* c = place<ComboBox>(name, parent, left, top, width, 21);
  c->setItems(items);
  c->setItemIndex(0);
  return c;
}

// The boxes of a chart page and the sixteen group labels of its data box
// ("Gr. 01:" or "Gr.01:" by prefix).
void chartPage(GroupBox* chart, const char* chartCaption, GroupBox* data, const char* groupStem, const char* groupPrefix, int groupLeft,
               int groupTop, GroupBox* history, const char* historyCaption, GroupBox* axes, GroupBox* colours) {
  // Works on five boxes that already exist: it sets their captions and adds the sixteen group
  // labels to the data box. The stem, prefix and position arguments carry what differs between the
  // "Charts" and "Analysis" pages, so both get their labels from one loop.
  chart->setCaption(QString::fromLatin1(chartCaption));
  data->setCaption(QStringLiteral(" Data selection "));
  history->setCaption(QString::fromLatin1(historyCaption));
  axes->setCaption(QStringLiteral(" Graph area axis settings (Min/Max) "));
  colours->setCaption(QStringLiteral(" Graph area colors "));
  for (int i = 0; i < 16; ++i) {
    // Two digits with a leading zero, used in both the caption and the object name. For i = 0 the
    // Charts page gets "Gr. 01:" named "LabelRwGr01"; for i = 15 it gets "Gr. 16:" named
    // "LabelRwGr16", at top 18 * 15 + 21 = 291.
    const QString n = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    auto* l = new Label(data, QString::fromLatin1(groupPrefix) + n + QLatin1Char(':'));
    l->move(groupLeft, 18 * i + groupTop);
    l->setObjectName(QString::fromLatin1(groupStem) + n);
  }
}

// One instrument's row of the columns under instrumentHeads: serial number
// (read-only edit), clock, firmware version and operating time, "?" until the
// panels fill them.
void instrumentColumns(QWidget* box, const char* labelStem, const char* editStem, int i, int top, int idLeft, int clockLeft, int firmwareLeft,
                       int timeLeft, Edit*& id, Label*& clock, Label*& firmware, Label*& time) {
  // Hands the four new controls back through the reference parameters, which the caller binds to
  // the page's arrays at index i. Object names count from 1: stems "Label" and "Edit" with i = 0
  // give "EditDSnD1", "LabelDTmD1", "LabelDFvrsD1" and "LabelOTmD1", while "Lbl" and "Edt" keep
  // the other box's names distinct.
  const int n = i + 1;
  const QString l = QString::fromLatin1(labelStem);
  id = place<Edit>(QString::fromLatin1(editStem) + QStringLiteral("DSnD%1").arg(n), box, idLeft, top, 110, 21, QStringLiteral("?"));
  id->setReadOnly(true);
  // The labels sit four pixels below the row's top, so that a text line about 13 pixels high is
  // centred against the 21-pixel edit beside it.
  clock = label(l + QStringLiteral("DTmD%1").arg(n), box, clockLeft, top + 4, "?");
  firmware = label(l + QStringLiteral("DFvrsD%1").arg(n), box, firmwareLeft, top + 4, "?");
  time = label(l + QStringLiteral("OTmD%1").arg(n), box, timeLeft, top + 4, "?");
}

// Column heads of an instrument box: serial number, clock, firmware version
// and operating time (the last two over two lines, both below the top line
// of the box's frame and above the first row); `stem` is "Label" or "Lbl".
void instrumentHeads(QWidget* box, const char* stem, int idLeft, int clockLeft, int firmwareLeft, int timeLeft) {
  // The stem goes in front of each name, giving "LabelClock" in one box and "LblClock" in the
  // other, so the twelve heads of the two boxes can be told apart by name. The left edges must be
  // the ones the caller also passes to instrumentColumns, or heads and values no longer line up.
  const QString st = QString::fromLatin1(stem);
  label(st + QStringLiteral("ID"), box, idLeft, 22, "Instrument ID");
  label(st + QStringLiteral("Clock"), box, clockLeft, 22, "Inst. clock");
  label(st + QStringLiteral("FW1"), box, firmwareLeft, 18, "Firmvare");
  label(st + QStringLiteral("FW2"), box, firmwareLeft, 30, "version");
  label(st + QStringLiteral("OT1"), box, timeLeft, 18, "Operation");
  label(st + QStringLiteral("OT2"), box, timeLeft, 30, "time");
}

// The captions of a chart's colour box: background, grid, minor grid.
void colourLabels(QWidget* box, const char* back, const char* grid, const char* minor) {
  // Positions are the same on both chart pages, and just the object names differ, so the caller
  // passes those three.
  label(QString::fromLatin1(back), box, 8, 24, "Back:");
  label(QString::fromLatin1(grid), box, 110, 24, "Grid:");
  label(QString::fromLatin1(minor), box, 215, 24, "MinorGrid:");
}

// Keeps the order of the words. That order matters: callers and item indexes refer to a word by
// its position in the list, so inserting one in the middle shifts the meaning of every later
// index.
QStringList words(std::initializer_list<const char*> items) {
  QStringList out;
  for (const char* s : items) out << QString::fromUtf8(s);
  return out;
}

}  // namespace

// Gives the form's font at a size in pixels. Pixels rather than points keep the text in step with
// the control positions, which are pixel values too, whatever the screen's resolution. The size
// must be greater than zero.
QFont windowFont(int pixelSize) {
  // Tahoma (metric-compatible, from the fonts-wine package) where it is
  // installed: the narrow small sans-serif the form's geometry was laid out
  // for. Otherwise the system's sans-serif at the same size.
  static const bool registered = [] {
    // The enclosing static is initialised on the first call, so the font files are tried once per
    // run and later calls reuse the answer. addApplicationFont returns -1 for a file it cannot
    // load, and the first path that loads ends the search. Qt's application object must exist
    // before that first call.
    for (const char* path : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/fonts/truetype/wine/tahoma.ttf"})
      if (QFontDatabase::addApplicationFont(QString::fromLatin1(path)) >= 0) return true;
    return false;
  }();
  // Without Tahoma the family name is left empty and the style hint below asks Qt for a sans-serif
  // face. Text widths can then differ from those the positions were laid out for.
  QFont f(registered ? QStringLiteral("Tahoma") : QString());
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(pixelSize);
  return f;
}

// Runs after the page constructors, because it names, captions and measures controls they made,
// and before anything looks a control up by name. It first names the existing controls, then goes
// page by page, adding the captioned ones and storing those used later in the page structures.
// Several boxes are placed from the bounds of earlier ones, so the order of the blocks matters.
void TMF::createCaptionedControls() {
  // ---- Names of the controls made above ----
  named(Tasks.TabSheetPrg, QStringLiteral("TabSheetPrg"));
  named(Tables.TabSheetTbl, QStringLiteral("TabSheetTbl"));
  named(Charts.TabSheetRw, QStringLiteral("TabSheetRw"));
  named(Results.TabSheetRslt, QStringLiteral("TabSheetRslt"));
  named(Analysis.TabSheetCk, QStringLiteral("TabSheetCk"));
  named(Settings.TabSheetSettings, QStringLiteral("TabSheetSettings"));
  named(Condition.TabSheetState, QStringLiteral("TabSheetState"));
  named(Postproc.TabSheetPst, QStringLiteral("TabSheetPst"));
// Turns the member's own spelling into the object name, so the two cannot drift apart:
// DLV_NAME(Tasks, BStart) names Tasks.BStart "BStart". It suits plain members alone; for an array
// element the text would include the brackets, as in "GroupBTbl[k]", which is why arrays are named
// in the loops below.
#define DLV_NAME(page, member) named(page.member, QStringLiteral(#member))
  DLV_NAME(Tasks, GroupBPrp);
  DLV_NAME(Tasks, GroupBPrg);
  DLV_NAME(Tasks, GroupBEnd);
  DLV_NAME(Tasks, GroupBoxLimits);
  DLV_NAME(Tasks, GroupBoxSv);
  DLV_NAME(Tasks, LabelClkSt);
  DLV_NAME(Tasks, LabelPrg);
  DLV_NAME(Tasks, B_PrgLoad);
  DLV_NAME(Tasks, B_PrgSave);
  DLV_NAME(Tasks, B_PrgLkPrvs);
  DLV_NAME(Tasks, BStart);
  DLV_NAME(Tasks, CheckB_ISCP);
  DLV_NAME(Tasks, GroupBox_ChSch);
  DLV_NAME(Tasks, RadioBChMaster);
  DLV_NAME(Tasks, RadioBChSlave);
  DLV_NAME(Charts, GroupBChrtRw);
  DLV_NAME(Charts, GroupBChrtRwSt);
  DLV_NAME(Charts, GroupBHstRwF);
  DLV_NAME(Charts, GroupBChrtRwVrt);
  DLV_NAME(Charts, GroupBChrtRwAdd);
  DLV_NAME(Analysis, GroupBChrtCk);
  DLV_NAME(Analysis, GroupBChrtAnSt);
  DLV_NAME(Analysis, GroupBHstCkF);
  DLV_NAME(Analysis, GroupBChrtCkVrt);
  DLV_NAME(Analysis, GroupBChrtCkAdd);
  DLV_NAME(Analysis, RadioBCkClk);
  DLV_NAME(Analysis, RadioBCkTmp);
  DLV_NAME(Settings, ComboBoxDTp);
  DLV_NAME(Settings, ComboBLng);
  DLV_NAME(Settings, CheckBoxSvMFPstn);
  DLV_NAME(Settings, GroupBoxTCP);
  DLV_NAME(Settings, Edit_QVM_IP);
  DLV_NAME(Settings, GroupBoxDvMem);
  DLV_NAME(Settings, GroupBoxDvAdd);
  DLV_NAME(Settings, GroupBoxDvCl);
  DLV_NAME(Settings, EditPASSWORD);
  DLV_NAME(Settings, GroupBoxQVMMCnnct);
  DLV_NAME(Settings, GroupBoxQVMHCnnct);
  DLV_NAME(Settings, GroupBox_FwUpd);
  DLV_NAME(Settings, Label_FWFilePath);
  DLV_NAME(Settings, GroupBoxFWUpdate);
  DLV_NAME(Settings, LabelFWFilePath);
  DLV_NAME(Postproc, LabelPPFile1);
  DLV_NAME(Postproc, LabelPPFile2);
#undef DLV_NAME
  // Maps a table index to its letter: 0 U, 1 I, 2 P, 3 R. The same order holds for the table
  // arrays and for the word lists further down, so a change here has to be made in all of them.
  static const char* const kBox = "UIPR";
  for (int k = 0; k < 4; ++k) named(Tables.GroupBTbl[k], QStringLiteral("GroupBTbl") + QLatin1Char(kBox[k]));
  // Arrays count from 0 and names from 1, so channel index 0 is "RadioBCh1", "GroupBxCtrlCh1" and
  // "ComboBoxComNCh1".
  for (int i = 0; i < 12; ++i) {
    named(Settings.ComboBoxComNCh[i], numbered("ComboBoxComNCh", i + 1));
    named(Tasks.RadioBCh[i], numbered("RadioBCh", i + 1));
    named(GroupBxCtrlCh[i], numbered("GroupBxCtrlCh", i + 1));
  }
  // These names carry two digits, "RadioBRsltGrp01" to "RadioBRsltGrp40", so numbered() cannot
  // build them.
  for (int i = 0; i < 40; ++i) named(Results.RadioBRsltGrp[i], QStringLiteral("RadioBRsltGrp%1").arg(i + 1, 2, 10, QLatin1Char('0')));

  // ---- Design captions the switch names, as in its English block ----
  for (int k = 0; k < 4; ++k) Tables.GroupBTbl[k]->setCaption(QStringLiteral(" Table ") + QLatin1Char(kBox[k]) + QLatin1Char(' '));
  Analysis.RadioBCkClk->setCaption(QStringLiteral("Cycles"));
  Analysis.RadioBCkTmp->setCaption(QStringLiteral("Temperature, °C"));
  Analysis.RadioBCkTmp->setWidthPx(130);  // room for the Russian "Температура, °C"
  Settings.CheckBoxSvMFPstn->setCaption(QStringLiteral("Remember the position on the screen"));
  Settings.GroupBox_FwUpd->setCaption(QStringLiteral(" Instrument firmware update "));
  // The eight history files are F1..F8; the previous-cycle slots 21..40 are never offered.
  // Result groups: channels "Ch1".."Ch12", history files "F1".."F8", and
  // below them the hidden previous-cycle slots "21".."40".
  static const int kRsltLeft[20] = {3, 46, 89, 132, 175, 218, 261, 304, 347, 390, 439, 488, 558, 600, 642, 684, 726, 766, 806, 846};
  for (int i = 0; i < 40; ++i) {
    // Both rows share the twenty left edges, so button i and button i + 20 stand in one column.
    // The tops -2 and 15 with a height of 17 make the rows touch without overlapping.
    const int k = i % 20;
    // The width follows the column, with more room for the two-digit "Ch10" to "Ch12". For i = 9,
    // k is 9, so the button stands at 390 and is 44 wide. The next line narrows the end of the
    // second row: i = 33 has k = 13, left 600 and a width of 33 instead of 40.
    int width = k < 9 ? 39 : k < 12 ? 44 : k < 16 ? 40 : 38;
    if (i >= 32) width = i < 36 ? 33 : 31;
    RadioButton* r = Results.RadioBRsltGrp[i];
    r->setBounds(kRsltLeft[k], i < 20 ? -2 : 15, width, 17);
    // Index 0 to 11 gives "Ch1" to "Ch12", 12 to 19 gives "F1" to "F8" (12 - 11 = 1, 19 - 11 = 8),
    // and from 20 on the plain number i + 1.
    r->setCaption(i < 12 ? QStringLiteral("Ch") + QString::number(i + 1) : i < 20 ? QStringLiteral("F") + QString::number(i - 11) : QString::number(i + 1));
    if (i >= 20) r->setVisible(false);
  }

  // ---- Tasks: step numbers, result-saving settings ----
  for (int r = 0; r < 48; ++r) {
    // The 48 program rows are spread over three containers: rows 0 to 2 in the top box, 3 to 44 in
    // the scrolled area and 45 to 47 in the end box. A number has to be a child of the container
    // its row is in, or it would not scroll with it.
    QWidget* parent = r <= 2 ? static_cast<QWidget*>(Tasks.GroupBPrp) : r <= 44 ? Tasks.ScrollBoxPrg->content() : static_cast<QWidget*>(Tasks.GroupBEnd);
    const int x0 = (r >= 3 && r <= 44) ? -8 : 0;
    // Restarts the row position in each container, 22 pixels a row. The label goes 21 below it:
    // row 0 at 21, row 3 at 22 * 3 - 82 + 21 = 5, row 44 at 907, and row 45 at 21 again.
    const int y0 = r <= 2 ? 22 * r : r <= 44 ? 22 * r - 82 : 22 * (r - 45);
    // In the scrolled area x0 + 2 would be -6 and cut the number at the edge, so the left edge
    // stops at 0. The right edge stays at x0 + 22 either way: 2 to 22 in the boxes, 0 to 14 in the
    // scrolled area.
    const int left = std::max(0, x0 + 2);
    auto* n = new Label(parent, QString::number(r + 1) + QLatin1Char('.'));
    // Auto-sizing is switched off so that the label keeps the box given below. With right
    // alignment inside it the full stops of "9." and "10." stand under each other.
    n->setAutoSize(false);
    n->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    n->setBounds(left, y0 + 21, x0 + 22 - left, 13);
  }
  // The result-saving controls are made with the Tasks page; the switch
  // finds them by name.
  named(Tasks.LabelOjNm, QStringLiteral("LabelOjNm"));
  named(Tasks.LabelTmFrmt, QStringLiteral("LabelTmFrmt"));
  named(Tasks.LabelFRw, QStringLiteral("LabelFRw"));
  named(Tasks.CheckB_RwFldr, QStringLiteral("CheckB_RwFldr"));
  named(Tasks.CheckB_PoslNm, QStringLiteral("CheckB_PoslNm"));
  named(Tasks.LabelRwFl, QStringLiteral("LabelRwFl"));
  named(Tasks.LabelChRAWFNm, QStringLiteral("LabelChRAWFNm"));
  named(Tasks.B_ChRstsFile, QStringLiteral("B_ChRstsFile"));
  named(Tasks.LabelSvEch, QStringLiteral("LabelSvEch"));
  named(Tasks.LabelClk, QStringLiteral("LabelClk"));
  named(Tasks.CheckB_RSvLg, QStringLiteral("CheckB_RSvLg"));
  named(Tasks.LabelCkFl, QStringLiteral("LabelCkFl"));
  named(Tasks.LabelChCLKFNm, QStringLiteral("LabelChCLKFNm"));
  named(Tasks.CheckB_ResF, QStringLiteral("CheckB_ResF"));
  named(Tasks.ComboBCLK, QStringLiteral("ComboBCLK"));

  // ---- Channel panels: rows of 12 pixels for U, I, ESR, t° (with the group
  // role at the right), Md, Ccl and Stp, the first below the frame's top
  // line; the Stop button below, and under it the line of lines that wait ----
  const int y0 = kPanelFirstRow;
  // Builds the twelve panels alike. The rows hang on y0, so moving kPanelFirstRow moves a whole
  // panel's content together; the steps between rows are written into each line and must be kept
  // in order when one is added.
  for (int i = 0; i < 12; ++i) {
    GroupBox* g = GroupBxCtrlCh[i];
    const int n = i + 1;
    // Makes a value label that ends at pixel 95 of the panel whatever its left edge: from 30 it is
    // 65 wide, from 82 just 13. The bold font is set while the label still sizes itself, and the
    // fixed bounds come last so that they stand.
    auto value = [&](const QString& name, int left, int top, bool bold) {
      Label* l = label(name, g, left, top, "?");
      if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
      }
      // A fixed box to the panel's inner edge: the text changes on every
      // tick, and sizing the label to it each time costs more than the text.
      l->setAutoSize(false);
      l->setBounds(left, top, 95 - left, 13);
      return l;
    };
    // The channel number stands inside the name here, not at its end: channel 3 gives "LabelCh3U",
    // "LabelCh3ClkNm" and so on. Other labels of the same panel, such as "LblMdCh3", carry it at
    // the end and use numbered().
    const QString ch = QStringLiteral("LabelCh%1").arg(n);
    label({}, g, 4, y0, "U:");
    LabelChU[i] = value(ch + QStringLiteral("U"), kValueLeft, y0, true);
    LabelIRngCh[i] = label(numbered("LabelIRngCh", n), g, 4, y0 + 12, "I:");
    LabelChI[i] = value(ch + QStringLiteral("I"), kValueLeft, y0 + 12, true);
    label({}, g, 4, y0 + 24, "ESR:");
    LabelChESR[i] = value(ch + QStringLiteral("ESR"), kValueLeft, y0 + 24, true);
    // The temperature caption and value share the row at y0 + 36 with the group role at the right.
    // Both are made here but stay hidden until other code shows them, and both are kept in
    // members, so they can be switched together.
    LabelChTLbl[i] = label(ch + QStringLiteral("TLbl"), g, 4, y0 + 36, "t°:");
    LabelChT[i] = value(ch + QStringLiteral("T"), 20, y0 + 36, true);
    LabelChTLbl[i]->setVisible(false);
    LabelChT[i]->setVisible(false);
    // Right-aligned: its right edge stays at 95 whatever the word's width.
    LabelSchCh[i] = label(numbered("LabelSchCh", n), g, 0, y0 + 36, "?");
    // The label sizes itself to its word, so its width is known only once it exists; it is
    // therefore made at 0 and then moved so that it ends at 95. A word 30 pixels wide would start
    // at 65. The flag keeps that right edge when a later caption has another width.
    LabelSchCh[i]->setKeepRightEdge(true);
    LabelSchCh[i]->move(95 - LabelSchCh[i]->width(), y0 + 36);
    label(numbered("LabelMd", n), g, 4, y0 + 48, "Md:");
    LblMdCh[i] = value(numbered("LblMdCh", n), kValueLeft, y0 + 48, true);
    label(numbered("LabelCcl", n), g, 4, y0 + 60, "Ccl:");
    LabelChClkNm[i] = value(ch + QStringLiteral("ClkNm"), 26, y0 + 60, false);
    label(numbered("LabelStp", n), g, 60, y0 + 60, "Stp:");
    LabelChStpNm[i] = value(ch + QStringLiteral("StpNm"), 82, y0 + 60, false);
    // The button fills the panel from 4 to 95 and from y0 + 74 to y0 + 94. The last text row ends
    // at y0 + 73 and the waiting line starts at y0 + 96, so there is little room to make it
    // taller.
    B_ChStop[i] = place<Button>(QStringLiteral("B_Ch%1Stop").arg(n), g, 4, y0 + 74, 91, 20, QStringLiteral("Stop"));
    B_ChStop[i]->setEnabled(false);
    // Shown by the display tick while the channel's lines wait for its files.
    LabelChWait[i] = value(ch + QStringLiteral("Wait"), 4, y0 + 96, true);
    // value() starts each label with "?", which would be misleading here, so the text is emptied.
    // The label keeps its 91-pixel box even without text, since auto-sizing is off.
    LabelChWait[i]->setCaption({});
    LabelChWait[i]->setFontColour(clRed);
    LabelChWait[i]->setVisible(false);
    // The display tick shows the panels of the model.
    g->setVisible(false);
  }

  // ---- Tables: row captions at their distances from the box's bottom ----
  for (int k = 0; k < 4; ++k) {
    GroupBox* g = Tables.GroupBTbl[k];
    const QChar K = QLatin1Char(kBox[k]);
    // Rows are counted up from the bottom of the box, so the box's height must be final by now; a
    // later change of height would not move them. From the top down come the three file rows, the
    // three scale rows and the three rows for execution.
    const int T = g->height();
    static const char* const kQuantity[4] = {"voltage", "current", "power", "resistance"};
    static const char* const kQuantityCap[4] = {"Voltage", "Current", "Power", "Resistance"};
    static const char* const kUnit[4] = {"V", "A", "W", "Ohm"};
    const QString q = QString::fromLatin1(kQuantity[k]);
    // The resistance table has the longest quantity word, so its captions use "tbl" instead of
    // "table" and stay shorter: "Min. resistance according to the tbl:". The values all start at
    // kTableValueLeft, so a caption that grows past 218 would run into them.
    const QString table = k == 3 ? QStringLiteral("tbl") : QStringLiteral("table");
    // Places a label at the left margin of the current box and names it; captions and values both
    // come from it. For k = 1 the first call below makes "LabelMnTblTblI" with "Min. current
    // according to the table:".
    auto row = [&](const QString& name, int top, const QString& caption) {
      auto* l = new Label(g, caption);
      l->move(8, top);
      l->setObjectName(name);
      return l;
    };
    Tables.LabelMnTblTbl[k] = row(QStringLiteral("LabelMnTblTbl") + K, T - 144, QStringLiteral("Min. ") + q + QStringLiteral(" according to the ") + table + QLatin1Char(':'));
    Tables.LabelMxTblTbl[k] = row(QStringLiteral("LabelMxTblTbl") + K, T - 132, QStringLiteral("Max. ") + q + QStringLiteral(" according to the ") + table + QLatin1Char(':'));
    Tables.LabelDrtTblTbl[k] = row(QStringLiteral("LabelDrtTblTbl") + K, T - 120, QStringLiteral("Duration according to the table:"));
    Tables.LabelOfstVlTbl[k] = row(k == 1 ? QStringLiteral("LabelOfstVlTbII") : QStringLiteral("LabelOfstVlTbl") + K, T - 102,
                                   QString::fromLatin1(kQuantityCap[k]) + QStringLiteral(" offset, ") + QString::fromLatin1(kUnit[k]) + QLatin1Char(':'));
    Tables.LabelMultVlTbl[k] = row(QStringLiteral("LabelMultVlTbl") + K, T - 82, QString::fromLatin1(kQuantityCap[k]) + QStringLiteral(" multiplier:"));
    Tables.LabelMultTTbl[k] = row(QStringLiteral("LabelMultTTbl") + K, T - 62, QStringLiteral("Time multiplier:"));
    Tables.LabelMnTbl[k] = row(QStringLiteral("LabelMnTbl") + K, T - 43, QStringLiteral("Minimum ") + q + QStringLiteral(" for execution:"));
    Tables.LabelMxTbl[k] = row(QStringLiteral("LabelMxTbl") + K, T - 31, QStringLiteral("Maximum ") + q + QStringLiteral(" for execution:"));
    Tables.LabelDrtTbl[k] = row(QStringLiteral("LabelDrtTbl") + K, T - 19, QStringLiteral("Duration for execution:"));
    // The values beside the file and execution rows, and the names of the
    // controls the constructor made.
    auto value = [&](const QString& name, int top) { return row(name + K, top, QStringLiteral("?")); };
    // The names of values differ from those of their captions by "Vl": "LabelMnVlTblTblU" is the
    // value beside "LabelMnTblTblU". Each pair uses the same distance from the bottom, so a row
    // that is moved needs both changed.
    Tables.LabelMnVlTblTbl[k] = value(QStringLiteral("LabelMnVlTblTbl"), T - 144);
    Tables.LabelMxVlTblTbl[k] = value(QStringLiteral("LabelMxVlTblTbl"), T - 132);
    Tables.LabelDrtVlTblTbl[k] = value(QStringLiteral("LabelDrtVlTblTbl"), T - 120);
    Tables.LabelMnVlTbl[k] = value(QStringLiteral("LabelMnVlTbl"), T - 43);
    Tables.LabelMxVlTbl[k] = value(QStringLiteral("LabelMxVlTbl"), T - 31);
    Tables.LabelDrtVlTbl[k] = value(QStringLiteral("LabelDrtVlTbl"), T - 19);
    // row() puts everything at the left margin, so at this point the six values lie on top of
    // their captions. This loop moves them to the value column and keeps the height each was
    // given.
    for (Label* l : {Tables.LabelMnVlTblTbl[k], Tables.LabelMxVlTblTbl[k], Tables.LabelDrtVlTblTbl[k], Tables.LabelMnVlTbl[k],
                     Tables.LabelMxVlTbl[k], Tables.LabelDrtVlTbl[k]})
      l->move(kTableValueLeft, l->y());
    // The file label and the three edits exist already and need just their names, which end in the
    // table's letter.
    named(Tables.LabelFlTbl[k], QStringLiteral("LabelFlTbl") + K);
    named(Tables.EditOftVlTbl[k], QStringLiteral("EditOftVlTbl") + K);
    named(Tables.EditMltVlTbl[k], QStringLiteral("EditMltVlTbl") + K);
    named(Tables.EditMltTmTbl[k], QStringLiteral("EditMltTmTbl") + K);
    // Beside the scale fields, at the box's right edge.
    Tables.ButtonFOpnTbl[k] = place<Button>(QStringLiteral("ButtonFOpnTbl") + K, g, 234, T - 106, 60, 23, QStringLiteral("Open..."));
    // Open covers T - 106 to T - 83 and Close starts at T - 81, which leaves two pixels between
    // them.
    Tables.ButtonFClsTbl[k] = place<Button>(QStringLiteral("ButtonFClsTbl") + K, g, 234, T - 81, 60, 23, QStringLiteral("Close"));
    // The refresh enables them while no table works.
    Tables.ButtonFOpnTbl[k]->setEnabled(false);
    Tables.ButtonFClsTbl[k]->setEnabled(false);
  }
  {
    // One line under the four boxes, in the page's smaller type.
    auto* note = Tables.LabelTbl = place<Label>(QStringLiteral("LabelTbl"), Tables.TabSheetTbl, 6, Tables.GroupBTbl[0]->height() + 2, 1205, 14,
                              QStringLiteral("The tables are common for all analyzer channels. In the case of parallel operation of channels, the current and "
                                             "power values are multiplied by the number of channels in the group, the resistance values are divided by "
                                             "the number of channels in the group."));
    // With auto-sizing off, the smaller font set next, or a longer text in the other language,
    // does not change the size of the line.
    note->setAutoSize(false);
    note->setFont(windowFont(10));
  }

  // ---- Charts ----
  chartPage(Charts.GroupBChrtRw, " Charge-discharge curves / Scanning curves ", Charts.GroupBChrtRwSt, "LabelRwGr", "Gr. ", 5, 21,
            Charts.GroupBHstRwF, " Selection of RAW saved files ", Charts.GroupBChrtRwVrt, Charts.GroupBChrtRwAdd);
  // At top 3 the word stands level with the box's own caption on its frame line, not in the rows
  // below.
  label(QStringLiteral("LabelCkl"), Charts.GroupBHstRwF, 215, 3, "Cycle:");
  {
    // Below the history rows: two rows of lists.
    QWidget* pg = Charts.TabSheetRw;
    // The new box takes its left edge, top and width from the history box, so it follows when that
    // one is moved in the constructor. The history box must have its final bounds before this
    // point.
    GroupBox* hist = Charts.GroupBHstRwF;
    auto* g = Charts.GroupBChrtRwMn = place<GroupBox>(QStringLiteral("GroupBChrtRwMn"), pg, hist->x(), hist->y() + hist->height() + 2, hist->width(), 60,
                                                      QStringLiteral(" Display on charts "));
    // The two lists are not interchangeable by index. They agree from 1 (U) to 8 (E), but then
    // "ESR" is 9 here and 11 in the list for the horizontal axis, and "-Q" is 12 here and 9 there.
    // A saved or compared index is valid just for its own list.
    const QStringList yItems = words({"No", "U", "I", "P", "R", "G", "T", "Q", "E", "ESR", "-I", "-P", "-Q", "-E"});
    const QStringList xItems = words({"Time", "U", "I", "P", "R", "G", "T", "Q", "E", "-Q", "-E", "ESR", "-I", "-P"});
    Charts.ComboBChrtRwL1PrmSlct = list(QStringLiteral("ComboBChrtRwL1PrmSlct"), g, 5, 16, 46, yItems);
    Charts.ComboBChrtRwL2PrmSlct = list(QStringLiteral("ComboBChrtRwL2PrmSlct"), g, 52, 16, 46, yItems);
    Charts.ComboBChrtRwR1PrmSlct = list(QStringLiteral("ComboBChrtRwR1PrmSlct"), g, 99, 16, 46, yItems);
    Charts.ComboBChrtRwR2PrmSlct = list(QStringLiteral("ComboBChrtRwR2PrmSlct"), g, 146, 16, 46, yItems);
    Charts.ComboBChrtRwBPrmSlct = list(QStringLiteral("ComboBChrtRwBPrmSlct"), g, 194, 16, 63, xItems);
    // The RAW chart starts with U, I, P and R against time.
    Charts.ComboBChrtRwL2PrmSlct->setItemIndex(2);
    // The numbers are positions in yItems: 1 is U, 2 is I, 3 is P and 4 is R. The horizontal list
    // keeps index 0, "Time", which list() chose. A word inserted near the front of yItems would
    // change what the chart starts with.
    Charts.ComboBChrtRwL1PrmSlct->setItemIndex(1);
    Charts.ComboBChrtRwR1PrmSlct->setItemIndex(3);
    Charts.ComboBChrtRwR2PrmSlct->setItemIndex(4);
    // The second row of lists starts at 38, one pixel below the first, which runs from 16 to 37.
    // Both rows end at the same right edge: 194 + 63 and 155 + 102 are both 257.
    Charts.ComboBRwClkCnt = list(QStringLiteral("ComboBRwClkCnt"), g, 5, 38, 148, words({"Current cycle", "Curr.+ prev. left", "Curr.+ prev. bottom"}));
    Charts.ComboBRwDt = list(QStringLiteral("ComboBRwDt"), g, 155, 38, 102, words({"All points", "5000 pts", "2000 pts", "1000 pts", "500 pts", "200 pts"}));
    colourLabels(Charts.GroupBChrtRwAdd, "Label_ClrGnd", "Label_ClrGrid", "LabelMrGrd");
  }

  // ---- Analysis ----
  chartPage(Analysis.GroupBChrtCk, " Analysis of measurement results ", Analysis.GroupBChrtAnSt, "LabelCkGr", "Gr.", 3, 22,
            Analysis.GroupBHstCkF, " Selection of CLK saved files ", Analysis.GroupBChrtCkVrt, Analysis.GroupBChrtCkAdd);
  // One label heads all four selection columns, so its spaces set where each head stands. Changing
  // its font or text shifts the heads against the columns.
  label(QStringLiteral("LabelCkAxs"), Analysis.GroupBChrtAnSt, 100, 3, "L1 L2 R1 R2");
  {
    QWidget* pg = Analysis.TabSheetCk;
    // The two boxes made next hang on this value one after the other, two pixels apart. If the
    // history box ended at 400, the first would cover 402 to 444 and the second would start at
    // 446.
    const int histBottom = Analysis.GroupBHstCkF->y() + Analysis.GroupBHstCkF->height();
    auto* st = Analysis.GrpBCkSt = place<GroupBox>(QStringLiteral("GrpBCkSt"), pg, Analysis.GroupBChrtAnSt->x(), histBottom + 2,
                                                   Analysis.GroupBChrtAnSt->width(), 42, QStringLiteral(" Display setting "));
    Analysis.CheckB_Clk0Hd = place<CheckBox>(QStringLiteral("CheckB_Clk0Hd"), st, 8, 19, 95, 17, QStringLiteral("Hide Clk0"));
    Analysis.CheckB_Clk1Hd = place<CheckBox>(QStringLiteral("CheckB_Clk1Hd"), st, 105, 19, 95, 17, QStringLiteral("Hide Clk1"));
    // Below it: the four axis parameters, then the number of cycles drawn.
    auto* g = Analysis.GroupBoxDpyCk = place<GroupBox>(QStringLiteral("GroupBoxDpyCk"), pg, st->x(), st->y() + st->height() + 2, st->width(), 60,
                                                       QStringLiteral(" Display on charts "));
    // Unlike on the RAW chart, no index is changed after creation, so this function leaves all
    // four lists at index 0, "No".
    const QStringList yItems = words({"No", "Ta", "ERa", "Q", "E", "C", "ERc", "ERd", "Ilk", "Effq", "Effe"});
    Analysis.ComboBChrtCkPrmL1 = list(QStringLiteral("ComboBChrtCkPrmL1"), g, 5, 16, 49, yItems);
    Analysis.ComboBChrtCkPrmL2 = list(QStringLiteral("ComboBChrtCkPrmL2"), g, 55, 16, 49, yItems);
    Analysis.ComboBChrtCkPrmR1 = list(QStringLiteral("ComboBChrtCkPrmR1"), g, 105, 16, 49, yItems);
    Analysis.ComboBChrtCkPrmR2 = list(QStringLiteral("ComboBChrtCkPrmR2"), g, 155, 16, 49, yItems);
    Analysis.ComboBCkDt = list(QStringLiteral("ComboBCkDt"), g, 5, 38, 120,
                               words({"All cycles", "5000 cycles", "2000 cycles", "1000 cycles", "500 cycles", "200 cycles"}));
    colourLabels(Analysis.GroupBChrtCkAdd, "LabelCkBck", "LabelCkGrd", "LabelCkMnrGrd");
  }

  // ---- Settings ----
  {
    SettingsPage& s = Settings;
    QWidget* pg = s.TabSheetSettings;
    // Analyzer link.
    QWidget* tcp = s.GroupBoxTCP;
    label(QStringLiteral("Label_Server_IP"), tcp, 8, 22, "Analyzer IP:");
    // The address field was made earlier and just gets its place here, between its caption and the
    // Connect button made next.
    s.Edit_QVM_IP->setBounds(95, 18, 100, 21);
    s.BQVMConnect = place<Button>(QStringLiteral("BQVMConnect"), tcp, 200, 16, 92, 23, QStringLiteral("Connect"));
    s.BQVMDisconnect = place<Button>(QStringLiteral("BQVMDisconnect"), tcp, 200, 42, 92, 23, QStringLiteral("Disconnect"));
    s.CheckBoxQVMAutoConnect = place<CheckBox>(QStringLiteral("CheckBoxQVMAutoConnect"), tcp, 8, 46, 190, 17, QStringLiteral("Connect automatically"));
    // Analyzer memory.
    QWidget* mem = s.GroupBoxDvMem;
    // Caption and unit stand at the two ends of a line, 8 and 190. The space between them is for
    // values that are not made in this block, so a longer caption can cover them.
    label(QStringLiteral("LabelMemStt"), mem, 8, 20, "Memory status:");
    label(QStringLiteral("LabelVlm"), mem, 8, 35, "Volume:");
    label(QStringLiteral("LabelPnts"), mem, 190, 35, "Points");
    label(QStringLiteral("LabelFill"), mem, 8, 50, "Filling:");
    label({}, mem, 190, 50, "%");
    label(QStringLiteral("LabelFiilMo50"), mem, 8, 65, "Filling >50%:");
    label(QStringLiteral("LabelMmOvf"), mem, 8, 80, "Memory overflow:");
    label(QStringLiteral("LabelBffOvf"), mem, 8, 95, "Buffer overflow:");
    label(QStringLiteral("LabelKpLoad"), mem, 190, 95, "Loading data:");
    // Additionally.
    QWidget* add = s.GroupBoxDvAdd;
    label(QStringLiteral("LabelDClock"), add, 8, 18, "Analyzer clock:");
    label(QStringLiteral("LabelDtMs"), add, 8, 33, "Data arrival period, ms:");
    label(QStringLiteral("LabelDOT"), add, 8, 48, "Analyzer operating time, h:");
    label(QStringLiteral("LabelMCDcc"), add, 8, 63, "MCD connection quality:");
    s.Button_FwUpd = place<Button>(QStringLiteral("Button_FwUpd"), add, 200, 50, 92, 23, QStringLiteral("Update..."));
    // Verification and calibration.
    QWidget* cl = s.GroupBoxDvCl;
    label(QStringLiteral("LabelPW"), cl, 8, 23, "Password:");
    s.EditPASSWORD->setBounds(75, 20, 110, 21);
    // Both calibration buttons stand to the right of the password field, which ends at 75 + 110 =
    // 185.
    s.ButtonClStart = place<Button>(QStringLiteral("ButtonClStart"), cl, 200, 18, 92, 23, QStringLiteral("Start"));
    s.ButtonClAbort = place<Button>(QStringLiteral("ButtonClAbort"), cl, 200, 44, 92, 23, QStringLiteral("Abort"));
    // Instrument type.
    auto* tp = s.GroupBoxDTp = place<GroupBox>(QStringLiteral("GroupBoxDTp"), pg, 8, 450, 300, 72, QStringLiteral(" Instrument(s) Type "));
    label(QStringLiteral("Label_W1"), tp, 8, 20, "WARNING! Don't change type");
    label(QStringLiteral("Label_W2"), tp, 8, 35, "of instrument while test is runing!");
    label(QStringLiteral("Label_W3"), tp, 8, 50, "This will cause in loss of test results!");
    // Serial instruments: port, link state, serial number, clock, firmware, operating time, update.
    auto* mm = s.GroupBoxQVMMCnnct;
    // This box and the TCP one further down start at the same point, 320 and 40, so they cover
    // each other and just one can usefully be shown at a time. Their visibility is not set here.
    mm->setBounds(320, 40, 520, 340);
    label(QStringLiteral("LabelCOM"), mm, 28, 22, "COM port");
    instrumentHeads(mm, "Label", 130, 250, 330, 380);
    // Takes the labels that are direct children of the box now, before the loop adds its "?"
    // labels. The result is a separate list of pointers, so making more labels afterwards does not
    // change it. It also holds the heads made just above, which the loop below has to skip.
    const auto mmNumbers = mm->findChildren<Label*>(QString(), Qt::FindDirectChildrenOnly);
    for (int i = 0; i < 12; ++i) {
      // Rows are 24 pixels apart below the heads. The twelfth starts at 44 + 24 * 11 = 308 and
      // ends at 329, inside the box's 340, so a thirteenth would not fit.
      const int top = 44 + 24 * i;
      s.ComboBoxComNCh[i]->setBounds(28, top, 72, 21);
      s.PanelDSttsD[i]->setBounds(104, top, 21, 21);
      s.ButtonFwUpD[i] = place<Button>(numbered("ButtonFwUpD", i + 1), mm, 442, top, 72, 21, QStringLiteral("Update..."));
      s.ButtonFwUpD[i]->setEnabled(false);
      // The four left edges repeat those given to instrumentHeads above, and each pair must change
      // together. The serial number covers 130 to 240, before the clock at 250.
      instrumentColumns(mm, "Label", "Edit", i, top, 130, 250, 330, 380, s.EditDSnD[i], s.LabelDTmD[i], s.LabelDFvrsD[i], s.LabelOTmD[i]);
    }
    for (Label* l : mmNumbers) {
      // The row numbers "1." .. "12." beside the port lists.
      const QString c = l->caption();
      // Picks the row numbers by their first caption, "Is" and a number. The heads pass through
      // the same loop but begin differently: "Instrument ID" and "Inst. clock" start with "In".
      // Captions must therefore still be the original ones when this runs.
      if (!c.startsWith(QStringLiteral("Is"))) continue;
      // Reads the number after "Is": "Is3" gives 3, so the label becomes "3." and moves to 48 + 24
      // * 2 = 96. That is four pixels below the top of the third row, 92.
      const int n = c.mid(2).toInt();
      l->setCaption(QString::number(n) + QLatin1Char('.'));
      l->move(6, 48 + 24 * (n - 1));
    }
    // TCP instruments: address, connect, disconnect, automatic, serial number, clock, firmware, operating time, update.
    auto* mh = s.GroupBoxQVMHCnnct;
    mh->setBounds(320, 40, 880, 340);
    label(QStringLiteral("LabelIPs"), mh, 26, 22, "Instrument(s) IP");
    instrumentHeads(mh, "Lbl", 385, 500, 640, 700);
    for (int i = 0; i < 12; ++i) {
      const int top = 44 + 24 * i;
      // The row number gets no object name, as it reads the same in both languages. It has a fixed
      // box 18 pixels wide, right-aligned, so that one- and two-digit numbers end at the same
      // place.
      auto* n = place<Label>(QString(), mh, 4, top + 4, 18, 13, QString::number(i + 1));
      n->setAutoSize(false);
      n->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The columns are packed closely: Connect covers 130 to 202, Disconnect 205 to 285, Auto 292
      // to 352, and the serial number starts at 385. The space left of 130 is for the addresses
      // under their head.
      s.BtnCnnctD[i] = place<Button>(numbered("BtnCnnctD", i + 1), mh, 130, top, 72, 21, QStringLiteral("Connect"));
      s.BtnDsCnnctD[i] = place<Button>(numbered("BtnDsCnnctD", i + 1), mh, 205, top, 80, 21, QStringLiteral("Disconnect"));
      s.ChckBxAutoD[i] = place<CheckBox>(numbered("ChckBxAutoD", i + 1), mh, 292, top + 2, 60, 17, QStringLiteral("Auto"));
      s.BtnFwUpD[i] = place<Button>(numbered("BtnFwUpD", i + 1), mh, 790, top, 82, 21, QStringLiteral("Update..."));
      // The update buttons start disabled in this box as in the serial one; other code has to
      // enable them.
      s.BtnFwUpD[i]->setEnabled(false);
      instrumentColumns(mh, "Lbl", "Edt", i, top, 385, 500, 640, 700, s.EdtDSnD[i], s.LblDTmD[i], s.LblDFvrsD[i], s.LblOTmD[i]);
    }
    // Firmware update of the analyzer and of one instrument.
    auto firmwareBox = [](GroupBox* g, const char* status, const char* open, const char* update, const char* close, Button*& bOpen,
                          Button*& bUpdate, Button*& bClose) {
      // Builds the status caption and three buttons for either firmware box and returns the
      // buttons through the references. The buttons cover 8 to 138, 144 to 236 and 242 to 334 of a
      // box 350 wide.
      label(QString::fromLatin1(status), g, 8, 40, "Status:");
      bOpen = place<Button>(QString::fromLatin1(open), g, 8, 66, 130, 23, QStringLiteral("FW file open..."));
      bUpdate = place<Button>(QString::fromLatin1(update), g, 144, 66, 92, 23, QStringLiteral("Update"));
      bClose = place<Button>(QString::fromLatin1(close), g, 242, 66, 92, 23, QStringLiteral("Close"));
    };
    // The two firmware boxes have the same size, one below the other, with five pixels between
    // them: 390 + 100 = 490, and the next starts at 495.
    s.GroupBox_FwUpd->setBounds(850, 390, 350, 100);
    s.Label_FWFilePath->setBounds(8, 20, 334, 13);
    firmwareBox(s.GroupBox_FwUpd, "Label_FWStt", "Button_FWOpen", "Button_FWUpdate", "Button_FWUpdateClose", s.Button_FWOpen, s.Button_FWUpdate,
                s.Button_FWUpdateClose);
    s.GroupBoxFWUpdate->setBounds(850, 495, 350, 100);
    s.LabelFWFilePath->setBounds(8, 20, 334, 13);
    // These names differ from those of the first box by the missing underscore alone,
    // "ButtonFWOpen" against "Button_FWOpen". Both sets exist at once, so a name or member with
    // the wrong spelling still compiles but reaches the other box.
    firmwareBox(s.GroupBoxFWUpdate, "LabelFWStt", "ButtonFWOpen", "ButtonFWUpdate", "ButtonFWUpdateClose", s.ButtonFWOpen, s.ButtonFWUpdate,
                s.ButtonFWUpdateClose);
  }

  // ---- Condition: the controller box and the twelve column boxes ----
  {
    ConditionPage& c = Condition;
    QWidget* pg = c.TabSheetState;
    auto value = [](const QString& name, QWidget* parent, int left, int top) {
      // Starts as a box of 8 by 13 pixels. The size is worked out again after the bold font is
      // set, because bold text needs more width than the font the label was made with. Unlike the
      // panel values, these labels are not held to a fixed right edge.
      auto* v = place<Label>(name, parent, left, top, 8, 13, QStringLiteral("?"));
      QFont bold = v->font();
      bold.setBold(true);
      v->setFont(bold);
      v->adjustSize();
      return v;
    };
    // The rows start below the top line of the box's frame.
    auto* ctrl = c.GroupBoxCtrl = place<GroupBox>(QStringLiteral("GroupBoxCtrl"), pg, 0, -2, 292, 88, QStringLiteral(" Device controller "));
    label(QStringLiteral("LabelCtrlTmp"), ctrl, 8, 19, "Temperature:");
    c.LabelTCtrl = value(QStringLiteral("LabelTCtrl"), ctrl, 153, 19);
    label(QStringLiteral("LabelCtrl12V"), ctrl, 8, 32, "12V bus bar voltage:");
    c.LabelV12Ctrl = value(QStringLiteral("LabelV12Ctrl"), ctrl, 153, 32);
    label(QStringLiteral("LabelDFnVlt"), ctrl, 8, 45, "Fans voltage:");
    c.LabelVFn = value(QStringLiteral("LabelVFn"), ctrl, 153, 45);
    label(QStringLiteral("LabelDCR"), ctrl, 8, 58, "Cooling rate:");
    c.ProgressBPFn = place<ProgressBar>(QStringLiteral("ProgressBPFn"), ctrl, 154, 62, 131, 9);
    // The bar is nine pixels high, too low for a percentage text inside it.
    c.ProgressBPFn->setTextVisible(false);
    label(QStringLiteral("LabelDCRmn"), ctrl, 153, 70, "min");
    // The word is right-aligned in a box that ends at 243 + 42 = 285, which is where the bar ends
    // too (154 + 131). "min" starts at the bar's left end in the same way.
    auto* mx = place<Label>(QStringLiteral("LabelDCRmx"), ctrl, 243, 70, 42, 13, QStringLiteral("max"));
    mx->setAutoSize(false);
    mx->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ctrl->setVisible(false);
    // Describes one line of a column box, so that the twelve boxes are filled from one table. The
    // two member pointers say in which array of the page the caption and the value are kept. A
    // null captionCol means the caption is reached by name alone. A row with a valueLeft other
    // than 0 must have both value and valueCol, as the loop uses them without a check.
    struct Row {
      int top;
      const char* caption;  // name stem of the caption label
      const char* text;
      int valueLeft;        // 0: no value label
      const char* value;    // value name: "LabelCh<n>" + value, or a full stem ending in "Ch"
      ConditionPage::Col ConditionPage::*captionCol;
      ConditionPage::Col ConditionPage::*valueCol;
      bool section;
    };
    using P = ConditionPage;
    // Rows are listed from the top down, mostly 12 pixels apart, with wider steps before a new
    // section or where a bar needs room. The texts are short because values start at 81 pixels at
    // most in a box 103 wide. The tops are absolute, so inserting a row means moving those after
    // it.
    static const Row kRows[] = {
        {19, "LabelMCDCh", "MCD:", 33, "ChFlg", &P::LabelMCDCh, &P::LabelChChFlg, false},  // below the frame's top line
        {34, "LabelCond", "CONDITION", 0, nullptr, nullptr, nullptr, true},
        {46, "LabelObj", "Object", 38, "ObjOn", nullptr, &P::LabelChObjOn, false},
        {58, "LabelUc", "UObj:", 38, "OOR", nullptr, &P::LabelChOOR, false},
        {70, "LabelTLd", "Tmp of ld:", 53, "TLd", nullptr, &P::LabelChTLd, false},
        {82, "LabelIvTCh", "Tmp of iv:", 53, "TInv", &P::LabelIvTCh, &P::LabelChTInv, false},
        {94, "LabelCnctCh", "MCD cnnct:", 64, "CanQ", &P::LabelCnctCh, &P::LabelChCanQ, false},
        {106, "LabelLdOvT", "Ld overheating:", 81, "OvTLd", nullptr, &P::LabelChOvTLd, false},
        {118, "LabelIvOHCh", "Inv overheating:", 81, "OvTInv", &P::LabelIvOHCh, &P::LabelChOvTInv, false},
        {130, "LabelBrP", "В+ rvrse polrty:", 81, "BRp", nullptr, &P::LabelChBRp, false},
        {142, "LabelSrP", "S+ rvrse polrty:", 81, "SRp", nullptr, &P::LabelChSRp, false},
        {160, "LabelET", "EMRGCY TRGS", 0, nullptr, nullptr, nullptr, true},
        {172, "LabelPSFl", "PS failure:", 81, "PSAl", nullptr, &P::LabelChPSAl, false},
        {184, "LabelIvFl", "Invertor failure:", 81, "InvAl", nullptr, &P::LabelChInvAl, false},
        {196, "LabelBOvU", "B+ overvoltage:", 81, "BOv", nullptr, &P::LabelChBOv, false},
        {208, "LabelSOvU", "S+ overvoltage:", 81, "SOv", nullptr, &P::LabelChSOv, false},
        {220, "LabelPSOvU", "PS overvoltage:", 81, "PSOv", nullptr, &P::LabelChPSOv, false},
        {232, "LabelIvOL", "Invertor overld:", 81, "InvOl", nullptr, &P::LabelChInvOl, false},
        {244, "LabelIPOvL", "I/P overload:", 81, "IPOl", nullptr, &P::LabelChIPOl, false},
        {256, "LabelOvT", "MCD ovheating:", 81, "OT", nullptr, &P::LabelChOT, false},
        {268, "LabelLS", "Loss of stablztn:", 81, "StbAl", nullptr, &P::LabelChStbAl, false},
        {280, "LabelWF", "Objct wiring fail:", 81, "ObjAl", nullptr, &P::LabelChObjAl, false},
        {298, "LabelFrCh", "FnRt:", 0, nullptr, &P::LabelFrCh, nullptr, false},
        {316, "LabelMemCh", "MEMORY", 0, nullptr, &P::LabelMemCh, nullptr, true},
        {328, "LabelMmAlCh", "Memory failure:", 81, "LabelMemAlCh", &P::LabelMmAlCh, &P::LabelMemAlCh, false},
        {340, "LabelMm50PcntCh", "Filling >50%:", 81, "LabelMem50PcntCh", &P::LabelMm50PcntCh, &P::LabelMem50PcntCh, false},
        {352, "LabelMmOvfCh", "Mem overflow:", 81, "LabelMemOvfCh", &P::LabelMmOvfCh, &P::LabelMemOvfCh, false},
        {364, "LabelBfOvfCh", "Buff overflow:", 81, "LabelBufOvfCh", &P::LabelBfOvfCh, &P::LabelBufOvfCh, false},
        {376, "LabelMmPntsCh", "Points:", 41, "LabelMemPntsCh", &P::LabelMmPntsCh, &P::LabelMemPntsCh, false},
        {388, "LabelMmFillCh", "Filling:", 41, "LabelMemFillCh", &P::LabelMmFillCh, &P::LabelMemFillCh, false},
        {400, "LabelDtLdCh", "Data loading:", 0, nullptr, &P::LabelDtLdCh, nullptr, false},
    };
    for (int i = 0; i < 12; ++i) {
      const int n = i + 1;
      // Boxes are 103 wide but 101 apart, so neighbours overlap by two pixels and their frames
      // meet. The twelfth starts at 101 * 11 = 1111 and ends at 1214.
      auto* g = c.GroupBxCndCh[i] = place<GroupBox>(numbered("GroupBxCndCh", n), pg, 101 * i, 204, 103, 430, QStringLiteral(" Ch%1 ").arg(n));
      g->setFont(windowFont(10));  // the rows' captions end before their values at 81 pixels
      for (const Row& r : kRows) {
        Label* caption = label(numbered(r.caption, n), g, r.section ? 10 : 3, r.top, r.text);
        // The member pointer selects the page's array and i selects the channel in it, so the same
        // row fills a different element for each box.
        if (r.captionCol) (c.*r.captionCol)[i] = caption;
        // Section heads and the two rows with a progress bar have no value label and end here,
        // before r.value, which is null for them, is read.
        if (r.valueLeft == 0) continue;
        const QString v = QString::fromLatin1(r.value);
        // Two naming patterns meet here. For channel 3, "ObjOn" becomes "LabelCh3ObjOn", while
        // "LabelMemAlCh", which already starts with "Label", gets the number at its end:
        // "LabelMemAlCh3". A new short value name must therefore not begin with "Label".
        const QString valueName = v.startsWith(QLatin1String("Label")) ? v + QString::number(n) : QStringLiteral("LabelCh%1").arg(n) + v;
        (c.*r.valueCol)[i] = value(valueName, g, r.valueLeft, r.top);
      }
      // The bars are made outside the table, so their positions have to follow the tops of their
      // rows by hand: this one stands beside "FnRt:" (row top 298), the next one below "Data
      // loading:" (row top 400).
      c.ProgressBFrCh[i] = place<ProgressBar>(numbered("ProgressBFrCh", n), g, 31, 302, 66, 7);
      c.ProgressBDtLdCh[i] = place<ProgressBar>(numbered("ProgressBDtLdCh", n), g, 5, 416, 92, 7);
      for (auto* bar : {c.ProgressBFrCh[i], c.ProgressBDtLdCh[i]}) bar->setTextVisible(false);
      g->setVisible(false);
    }
  }

  // ---- Postprocessing ----
  {
    PostprocPage& p = Postproc;
    QWidget* pg = p.TabSheetPst;
    // Device type and file type each get a box of their own. Qt's radio buttons exclude one
    // another among children of the same parent, so in a single box choosing a file type would
    // clear the device type.
    auto* dts = p.GroupBoxFDTS = place<GroupBox>(QStringLiteral("GroupBoxFDTS"), pg, 0, 0, 230, 44, QStringLiteral(" Files device type selection "));
    p.RadioBPPQvmAxClk = place<RadioButton>(QStringLiteral("RadioBPPQvmAxClk"), dts, 10, 20, 90, 17, QStringLiteral("QVMAX"));
    p.RadioBPPQvmBxClk = place<RadioButton>(QStringLiteral("RadioBPPQvmBxClk"), dts, 110, 20, 90, 17, QStringLiteral("QVMBX"));
    auto* fts = p.GroupBoxFTS = place<GroupBox>(QStringLiteral("GroupBoxFTS"), pg, 234, 0, 180, 44, QStringLiteral(" Files type selection "));
    p.RadioBPPRw = place<RadioButton>(QStringLiteral("RadioBPPRw"), fts, 10, 20, 70, 17, QStringLiteral("RAW"));
    p.RadioBPPCk = place<RadioButton>(QStringLiteral("RadioBPPCk"), fts, 90, 20, 70, 17, QStringLiteral("CLK"));
    // Width of one of the two columns. The right one starts at half + 4 = 608 and ends at 1212,
    // which is also the width of the box that spans both, 2 * half + 4.
    const int half = 604;
    auto* f1 = p.GroupBoxFl1slct = place<GroupBox>(QStringLiteral("GroupBoxFl1slct"), pg, 0, 46, half, 66,
                                                   QStringLiteral(" File 1 Select (in case of CLK file, file type must be \"For each cycle only\") "));
    p.ButtonPPOpenF1 = place<Button>(QStringLiteral("ButtonPPOpenF1"), f1, 8, 18, 100, 23, QStringLiteral("Open..."));
    p.ButtonPPSaveF1 = place<Button>(QStringLiteral("ButtonPPSaveF1"), f1, 114, 18, 100, 23, QStringLiteral("Save..."));
    p.ButtonPPClearF1 = place<Button>(QStringLiteral("ButtonPPClearF1"), f1, 220, 18, 100, 23, QStringLiteral("Clear"));
    // The label was made earlier with another parent. Changing the parent in Qt hides a widget and
    // resets its position, so the bounds are set after the move and show() is called last; without
    // it the file name would stay invisible.
    p.LabelPPFile1->setParent(f1);
    p.LabelPPFile1->setBounds(8, 46, half - 16, 13);
    p.LabelPPFile1->show();
    auto* f2 = p.GroupBoxF2slct = place<GroupBox>(QStringLiteral("GroupBoxF2slct"), pg, half + 4, 46, half, 66,
                                                  QStringLiteral(" File 2 Select (in case of CLK file, file type must be \"For each cycle only\") "));
    // File 2 gets Open alone. Cycles are added from it to File 1, and File 1 is the one with Save
    // and Clear.
    p.ButtonPPOpenF2 = place<Button>(QStringLiteral("ButtonPPOpenF2"), f2, 8, 18, 100, 23, QStringLiteral("Open..."));
    p.LabelPPFile2->setParent(f2);
    p.LabelPPFile2->setBounds(8, 46, half - 16, 13);
    p.LabelPPFile2->show();
    // Builds the correction box for one file; offset, multiplier and button come back through the
    // references. It takes the column's left edge as an argument and shares the page and column
    // width with the code around it.
    auto esrBox = [&](int left, const char* box, const char* caption, const char* offsetName, const char* multName, const char* button,
                      const char* buttonCaption, const char* unitName, Edit*& offset, Edit*& mult, Button*& correct) {
      auto* g = place<GroupBox>(QString::fromLatin1(box), pg, left, 114, half, 46, QString::fromUtf8(caption));
      label(QString::fromLatin1(offsetName), g, 8, 22, "ESR Offset:");
      // The edits start at offset 0 and multiplier 1, the neutral values for a correction. They
      // are made without an object name here and get it after both boxes exist.
      offset = place<Edit>(QString(), g, 100, 18, 60, 21, QStringLiteral("0"));
      label(QString::fromLatin1(unitName), g, 164, 22, "mR");
      label(QString::fromLatin1(multName), g, 200, 22, "ESR multiplier:");
      mult = place<Edit>(QString(), g, 300, 18, 60, 21, QStringLiteral("1"));
      correct = place<Button>(QString::fromLatin1(button), g, 380, 16, 130, 23, QString::fromUtf8(buttonCaption));
      return g;
    };
    p.GroupBoxF1EsrCrr = esrBox(0, "GroupBoxF1EsrCrr", " File 1 ESR correction (ESR and ESRa only) ", "LabelEsr1Oft", "LabelEsr1Mlt", "ButtonPPESRcorrF1",
                                "Correct...", "Label288", p.EditPPESROffsetF1, p.EditPPESRMulttF1, p.ButtonPPESRcorrF1);
    p.GroupBoxF2EsrCrr = esrBox(half + 4, "GroupBoxF2EsrCrr", " File 2 ESR correction (ESR and ESRa only) ", "LabelEsr2Oft", "LabelEsr2Mlt",
                                "ButtonPPESRcorrF2", "Correct", "Label275", p.EditPPESROffsetF2, p.EditPPESRMulttF2, p.ButtonPPESRcorrF2);
    // Gives the four edits the names that the lambda left empty, so that they too can be found by
    // name.
    p.EditPPESROffsetF1->setObjectName(QStringLiteral("EditPPESROffsetF1"));
    p.EditPPESRMulttF1->setObjectName(QStringLiteral("EditPPESRMulttF1"));
    p.EditPPESROffsetF2->setObjectName(QStringLiteral("EditPPESROffsetF2"));
    p.EditPPESRMulttF2->setObjectName(QStringLiteral("EditPPESRMulttF2"));
    auto* add = p.GroupBoxClkAdd = place<GroupBox>(QStringLiteral("GroupBoxClkAdd"), pg, 0, 162, 2 * half + 4, 46,
                                                   QStringLiteral(" Adding cycles from File 2 to File 1 "));
    label(QStringLiteral("LabelDNu"), add, 8, 22, "Do not use");
    p.EditPPDoNuClkF2 = place<Edit>(QStringLiteral("EditPPDoNuClkF2"), add, 100, 18, 50, 21, QStringLiteral("0"));
    label(QStringLiteral("LabelFClk"), add, 156, 22, "first cycles");
    label(QStringLiteral("LabelAddM"), add, 260, 22, "Add missing");
    p.EditPPAddMClk = place<Edit>(QStringLiteral("EditPPAddMClk"), add, 385, 18, 50, 21, QStringLiteral("0"));
    label(QStringLiteral("LabelClks"), add, 441, 22, "cycles");
    for (Edit* e : {p.EditPPESROffsetF1, p.EditPPESROffsetF2, p.EditPPESRMulttF1, p.EditPPESRMulttF2}) e->setMaxLen(8);
    // One character limits the number of skipped first cycles to 9, and six characters limit the
    // number of added cycles to 999999. The limit is on length; it does not check that the text is
    // a number.
    p.EditPPDoNuClkF2->setMaxLen(1);
    p.EditPPAddMClk->setMaxLen(6);
    // The low-voltage line and CLK files at start.
    p.RadioBPPQvmAxClk->setCheckedState(true);
    // One choice in each of the two boxes is checked from the start, so code that reads them
    // always finds a device type and a file type until the user picks others.
    p.RadioBPPCk->setCheckedState(true);
    p.ButtonPPAddF2toF1 = place<Button>(QStringLiteral("ButtonPPAddF2toF1"), add, 500, 16, 100, 23, QStringLiteral("Add..."));
    // Builds the text view of one file: a fixed line of column titles above the memo. Both have
    // the same left edge and width, and must share one font, as the titles stand over the columns
    // by character count alone.
    auto view = [&](int left, const char* box, const char* caption, const char* head, const char* memo, Label*& headLabel, Memo*& lines) {
      auto* g = place<GroupBox>(QString::fromLatin1(box), pg, left, 210, half, 430, QString::fromUtf8(caption));
      headLabel = place<Label>(QString::fromLatin1(head), g, 4, 19, half - 8, 13);
      headLabel->setAutoSize(false);
      lines = place<Memo>(QString::fromLatin1(memo), g, 4, 33, half - 8, 391);
      // The column titles and the lines in one monospaced size, the largest
      // in which the widest result line (a CLK line or title, 104
      // characters) fits beside the scroll bar.
      QFont mono = lines->font();
      // The width left for text: the memo is 604 - 8 = 596 wide, so a scroll bar of 14 pixels and
      // the 8 pixels of margin would leave 574. The scroll bar's width comes from the style, since
      // it differs between desktops.
      const int room = lines->width() - lines->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 8;
      // Tries 11 pixels first and goes down to 8, stopping at the first size that fits. With 574
      // pixels of room, characters 6 wide need 624 and fail, while 5 wide need 520 and fit. If
      // none fits, the font stays at 8 and long lines pass the edge. One repeated digit can stand
      // for any line because the font is monospaced.
      for (int px = 11; px > 7; --px) {
        mono.setPixelSize(px);
        if (QFontMetrics(mono).horizontalAdvance(QString(104, QLatin1Char('0'))) <= room) break;
      }
      headLabel->setFont(mono);
      lines->setFont(mono);
      return g;
    };
    // The page is stacked with two pixels between its rows: the box for adding cycles ends at 162
    // + 46 = 208 and the views start at 210. Making an upper row taller means moving all those
    // below it.
    p.GroupBoxF1 = view(0, "GroupBoxF1", " File 1 ", "LabelPPHeadF1", "MemoPPClk1", p.LabelPPHeadF1, p.MemoPPClk1);
    p.GroupBoxF2 = view(half + 4, "GroupBoxF2", " File 2 ", "LabelPPHeadF2", "MemoPPClk2", p.LabelPPHeadF2, p.MemoPPClk2);
  }

  // ---- File dialogs (English texts; the language switch sets them again) ----
  DataSaveDialog = new FileDialog(this, "DataSaveDialog", true, "Selecting file to save the results", "Results (*.txt)|*.txt", "txt");
  SaveDialogPrg = new FileDialog(this, "SaveDialogPrg", true, "Selecting file to save the test program of the Object", "Programmes (*.prg)|*.prg", "txt");
  SaveDialogClRprt = new FileDialog(this, "SaveDialogClRprt", true, "Selecting file to save the report", "Results (*.txt)|*.txt", "txt");
  // Open dialogs pass false and leave out the last argument; the four save dialogs pass true and
  // an extension.
  OpenDialogPrg = new FileDialog(this, "OpenDialogPrg", false, "Selecting file for loading the testing program of the Object", "Programmes (*.prg)|*.prg");
  OpenDialogHstCkRz = new FileDialog(this, "OpenDialogHstCkRz", false, "Selecting CLK-file to download the test results of the Object", "Results (*.txt)|*.txt");
  OpenDialogHstRwRz = new FileDialog(this, "OpenDialogHstRwRz", false, "Selecting RAW-file to download the test results of the Object", "Results (*.txt)|*.txt");
  OpenDialogPPFile1 = new FileDialog(this, "OpenDialogPPFile1", false, "File 1 selection", "Results (*.txt)|*.txt");
  OpenDialogPPFile2 = new FileDialog(this, "OpenDialogPPFile2", false, "File 2 selection", "Results (*.txt)|*.txt");
  SaveDialogPPFile1 = new FileDialog(this, "SaveDialogPPFile1", true, "Select file for save file 1", "Results (*.txt)|*.txt", "txt");
  // Two pairs of description and pattern, separated by bars. All four table dialogs share this
  // text, so they offer the same kinds of file.
  const char* const tables = "Tables (*.csv)|*.csv|Text (*.txt)|*.txt";
  OpenDialogTblR = new FileDialog(this, "OpenDialogTblR", false, "Selecting a resistance table (resistance profile)", tables);
  OpenDialogTblP = new FileDialog(this, "OpenDialogTblP", false, "Selecting a power table (power profile)", tables);
  OpenDialogTblI = new FileDialog(this, "OpenDialogTblI", false, "Selecting a current table (current profile)", tables);
  OpenDialogTblU = new FileDialog(this, "OpenDialogTblU", false, "Selecting a voltage table (voltage profile)", tables);
  OpenDialogFirmWareUpdate = new FileDialog(this, "OpenDialogFirmWareUpdate", false, "Selecting a firmware file for updating the instrument", "Firmware (*.bin)|*.bin");
}
