// Renders every page of the main window in both languages into PNG files, so
// a person can check that no text is clipped or overlapping. Not a test: run
// it under a display (or offscreen) with an output folder and a model item:
//   page_shots OUTDIR [MODEL_ITEM] [PAGE] [CLK_FILE] [RAW_FILE] [SERVICE] [SIZE]
// OUTDIR (made when missing; a relative one is taken from the folder the tool
// starts in) receives m<MODEL_ITEM>-<en|ru>-p<PAGE>.png; the tool says so and
// ends with status 1 when it cannot write there. MODEL_ITEM is the model
// list's index: 0 QVMA1, 1 QVMA2, 2 QVMA8, 3 QVMM, 4 QVMB2, 5 QVMB12 (the
// default), 6 QVMH1, 7 QVMH2. PAGE draws one page (0 to 7; -1 all).
// A CLK result file is loaded into the first CLK history row and shown by the
// first two groups of the analysis chart ("-" for none); a RAW file is loaded
// as channel 1's RAW buffer and drawn by group 1 of the "Charts" page ("-"
// for none). SERVICE unlocks the service panel of the "Settings" page with
// work by hand ("hand"), automatic calibration ("cal") or automatic
// verification ("vrf"); SIZE is the window's size in pixels ("1600x1000").
// The pages are drawn as the program shows them with every channel (or
// instrument) of the model linked and idle: the channel panels and the
// "Condition" groups of the model's channels with their rows, the others
// hidden. The timers stay off, so nothing changes while the pages are drawn.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>

#include "app/form_handlers.h"
#include "app/language_switch.h"
#include "app/main_form_build.h"
#include "charts/charts.h"
#include "charts/history.h"
#include "core/file_limits.h"
#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "editor/editor.h"
#include "form/main_form.h"
#include "form/page_charts.h"
#include "display/display.h"
#include "form/page_analysis.h"
#include "form/page_condition.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "platform/controls.h"
#include "platform/style.h"
#include "platform/timer.h"
#include "service/access_code.h"
#include "settings/settings.h"

namespace {

int fail(const char* what, const QString& path) {
  std::fprintf(stderr, "page_shots: %s: %s\n", what, qPrintable(path));
  return 1;
}

// Every channel of the model linked and idle, as after the first frames.
void linkEveryChannel() {
  AnlzLnk = 1;
  ChSt.fill(1);
  ChVld.fill(1);
  InstrCnnctd.fill(1);
  InstrSt.fill(1);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  plat::useProgramStyle();  // the program's look
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: page_shots OUTDIR [MODEL_ITEM] [PAGE] [CLK_FILE] [RAW_FILE]\n"
                 "  MODEL_ITEM: 0 QVMA1, 1 QVMA2, 2 QVMA8, 3 QVMM, 4 QVMB2, 5 QVMB12 (default), 6 QVMH1, 7 QVMH2\n"
                 "  PAGE: 0 to 7, or -1 for every page (default)\n"
                 "  CLK_FILE: a CLK result file for the analysis chart, \"-\" for none\n"
                 "  RAW_FILE: a RAW result file for the RAW chart, \"-\" for none\n"
                 "  SERVICE: hand, cal or vrf unlocks the service panel\n"
                 "  SIZE: the window's size, such as 1600x1000\n");
    return 2;
  }
  // The paths as given, taken before the working folder changes.
  auto absolute = [&](int i) { return argc > i ? QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath() : QString(); };
  const QString out = absolute(1);
  const QString clkFile = argc > 4 && QByteArray(argv[4]) != "-" ? absolute(4) : QString();
  const QString rawFile = argc > 5 && QByteArray(argv[5]) != "-" ? absolute(5) : QString();
  const int model = argc > 2 ? std::atoi(argv[2]) : 5;
  const int onlyPage = argc > 3 ? std::atoi(argv[3]) : -1;
  if (!QDir().mkpath(out) || !QFileInfo(out).isWritable()) return fail("cannot write into", out);
  QTemporaryDir work;
  if (!work.isValid() || !QDir::setCurrent(work.path())) return fail("no working folder", work.path());
  SttngsStoredValues = [model] { MF->Settings.ComboBoxDTp->setItemIndex(model); };
  auto form = createMainForm();
  SttngsStoredValues = nullptr;
  for (plat::Timer* t : {form->TimerRdr, form->CnctTmr, form->ChrtRwTmr, form->ChrtCkTmr, form->RSTmr, form->TmrSvSttngs, form->TimerClVrf,
                         form->TimerSv, form->CmTmr, form->PllTmr})
    t->setEnabled(false);
  if (!rawFile.isEmpty() && form->Results.MemoRw[0]->loadFromFile(rawFile, kRawFileMaxBytes)) {
    // The file's cycle, also shown as the previous cycle, over each other.
    ChrtRwSt.Clk[0] = ChrtRwSt.Clk[20] = HstRwLstClk(0);
    form->Results.MemoRw[20]->setLines(form->Results.MemoRw[0]->lines());
    form->Charts.CmbRwGrpSrc[0]->setItemIndex(9);
    form->Charts.ComboBRwClkCnt->setItemIndex(2);
    // Axis limits U, I, P, R, T, Q, E, ESR (minimum, maximum).
    const char* limits[16] = {"0", "5", "-2", "2", "-8", "8", "0", "40", "0", "10", "-1", "1", "-2", "2", "0", "50"};
    for (int k = 0; k < 16; ++k) form->Charts.EditChrtRwLmt[k]->setText(QString::fromLatin1(limits[k]));
  }
  // The service panel unlocked, as the technician sets it up.
  const QString service = argc > 6 ? QString::fromLocal8Bit(argv[6]) : QString();
  if (service == QLatin1String("hand") || service == QLatin1String("cal") || service == QLatin1String("vrf")) {
    SettingsPage& s = form->Settings;
    s.EditPASSWORD->setText(serviceCode());
    for (auto* c : {s.CheckB_DM3068, s.CheckB_M8812, s.CheckB_KMTR}) c->setCheckedState(true);
    for (int n : {0, 2}) s.CheckB_ClCh[n]->setCheckedState(true);
    formTimers::TimerClVrfTimer();
    (service == QLatin1String("hand") ? s.RadioB_ClVrfHnd : s.RadioB_ClVrfAuto)->setCheckedState(true);
    (service == QLatin1String("cal") ? s.RadioB_Cl : s.RadioB_Vrf)->setCheckedState(true);
  }
  if (argc > 7) {
    const QStringList wh = QString::fromLocal8Bit(argv[7]).split(QLatin1Char('x'));
    if (wh.size() == 2) form->resize(wh[0].toInt(), wh[1].toInt());
  }
  form->show();
  std::fprintf(stderr, "window font: %s\n", qPrintable(QFontInfo(form->font()).family()));
  if (!clkFile.isEmpty() && form->Results.MemoCk[12]->loadFromFile(clkFile, kClkFileMaxBytes)) {
    const char* limits[16] = {"0", "60", "0", "300", "0", "6", "0", "12", "0", "120", "-1", "1", "80", "100", "80", "100"};
    for (int i = 0; i < 16; ++i) form->Analysis.EditChrtCkLmt[i]->setText(QString::fromLatin1(limits[i]));
    form->Analysis.CmbCkGrpSrc[0]->setItemIndex(1);
    form->Analysis.ComboBChrtCkPrmL1->setItemIndex(3);
    form->Analysis.ComboBChrtCkPrmL2->setItemIndex(4);
    form->Analysis.ComboBChrtCkPrmR1->setItemIndex(2);
    form->Analysis.ComboBChrtCkPrmR2->setItemIndex(1);
    form->Analysis.ComboBChrtCkPntsTp[0]->setItemIndex(5);
    RfrshFrm();
  }
  static const char* const kLang[2] = {"en", "ru"};
  for (int lang = 0; lang < 2; ++lang) {
    form->Settings.ComboBLng->setItemIndex(lang);
    ComboBLngChange();  // closes the serial ports, which unlinks their instruments
    // One display tick with every channel linked.
    linkEveryChannel();
    RfrshChPnls();
    RfrshFrm();
    VldtChTsk();
    for (int page = 0; page < form->PageControl->count(); ++page) {
      if (onlyPage >= 0 && page != onlyPage) continue;
      form->PageControl->setCurrentIndex(page);
      formTimers::TimerClVrfTimer();
      for (int k = 0; k < 5; ++k) QApplication::processEvents();
      const QString file = QStringLiteral("%1/m%2-%3-p%4.png").arg(out).arg(model).arg(QString::fromLatin1(kLang[lang])).arg(page);
      if (!form->grab().save(file)) return fail("cannot write", file);
      // The whole scrolling content of the "Settings" page with the service panel.
      if (page == TMF::kPgSettings && !service.isEmpty())
        if (auto* content = form->findChild<QWidget*>(QStringLiteral("SettingsContent")))
          if (!content->grab().save(file.chopped(4) + QStringLiteral("-all.png"))) return fail("cannot write", file);
    }
  }
  return 0;
}
