// Renders every page of the main window in both languages into PNG files, so
// a person can check that no text is clipped or overlapping. Not a test: run
// it under a display (or offscreen) with an output folder and a model item:
//   page_shots OUTDIR [MODEL_ITEM]
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>

#include "app/language_switch.h"
#include "app/main_form_build.h"
#include "form/main_form.h"
#include "form/page_condition.h"
#include "form/page_settings.h"
#include "platform/controls.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: page_shots OUTDIR [MODEL_ITEM]\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  const int model = argc > 2 ? std::atoi(argv[2]) : 5;
  const int onlyPage = argc > 3 ? std::atoi(argv[3]) : -1;
  QDir().mkpath(out);
  QTemporaryDir work;
  QDir::setCurrent(work.path());
  SttngsStoredValues = [model] { MF->Settings.ComboBoxDTp->setItemIndex(model); };
  auto form = createMainForm();
  SttngsStoredValues = nullptr;
  form->show();
  std::fprintf(stderr, "window font: %s\n", qPrintable(QFontInfo(form->font()).family()));
  // What the refreshes show for an instrument or mid-voltage model.
  for (auto* g : form->Condition.GroupBxCndCh) g->setVisible(true);
  form->Condition.GroupBoxCtrl->setVisible(true);
  static const char* const kLang[2] = {"en", "ru"};
  for (int lang = 0; lang < 2; ++lang) {
    form->Settings.ComboBLng->setItemIndex(lang);
    ComboBLngChange();
    for (int page = 0; page < form->PageControl->count(); ++page) {
      if (onlyPage >= 0 && page != onlyPage) continue;
      form->PageControl->setCurrentIndex(page);
      for (int k = 0; k < 5; ++k) QApplication::processEvents();
      const QString file = QStringLiteral("%1/m%2-%3-p%4.png").arg(out).arg(model).arg(QString::fromLatin1(kLang[lang])).arg(page);
      form->grab().save(file);
    }
  }
  return 0;
}
