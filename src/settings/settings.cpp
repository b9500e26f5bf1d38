#include "settings/settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include "core/app_state.h"
#include "core/file_limits.h"
#include "form/main_form.h"
#include "editor/editor.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/text_file.h"
#include "run/result_output.h"
#include "run/writer_resume.h"
#include "settings/settings_lines.h"
#include "settings/settings_sections.h"

std::function<void()> SttngsStoredValues;

namespace {

QString sttngsPath(const char* name) { return WrkDir + QLatin1Char('/') + QLatin1String(name); }

// One reading pass over the lines; false when a line did not read.
bool readSttngs(const QStringList& lines) {
  try {
    SttngsIo io(lines);
    walkSttngs(io);
    return true;
  } catch (const BadSttngsLine&) {
    return false;
  }
}

}  // namespace

int storedLanguage(const QString& folder) {
  // The language is the last item of the ten sections (the list index of
  // ComboBLng); a file of an older build ends with it.
  for (const char* name : {"Settings.bi1", "Settings.bi2"}) {
    QStringList lines;
    if (plat::loadLines(folder + QLatin1Char('/') + QLatin1String(name), lines, kSettingsFileMaxBytes) &&
        (lines.size() == kSttngsLines || lines.size() == kSttngsLanguageLine + 1))
      return lines[kSttngsLanguageLine] == u"1" ? 1 : 0;
  }
  return 0;
}

void LdSttngs() {
  WrkDir = QDir::currentPath();
  if (!MF) return;
  // A program ended inside a save leaves its temporary file behind; the start
  // removes those of both files (each save does too, before it writes).
  plat::removeStaleTemporaries(sttngsPath("Settings.bi1"));
  plat::removeStaleTemporaries(sttngsPath("Settings.bi2"));
  const QString main = sttngsPath("Settings.bi1");
  const QString backup = sttngsPath("Settings.bi2");
  const bool anyFile = QFileInfo::exists(main) || QFileInfo::exists(backup);
  if (anyFile) {
    QStringList lines;
    bool ok = plat::loadLines(main, lines, kSettingsFileMaxBytes) && readSttngs(lines);
    // The backup is read over what the first pass left.
    if (!ok) ok = plat::loadLines(backup, lines, kSettingsFileMaxBytes) && readSttngs(lines);
    if (!ok) plat::showMessage(MsgTxt[271]);
  }
  if (SttngsStoredValues) SttngsStoredValues();
}

void SvSttngs() {
  if (!SttngsRdy || !MF || WrkDir.isEmpty()) return;
  // A writer taking up its files after a start keeps its state half brought
  // up until it is done: it finishes first.
  finishWriterResumes();
  ChSlct = GtChSlct();
  SvEdToChPrg(ChSlct);
  QStringList lines;
  lines.reserve(kSttngsLines);
  SttngsIo io(lines);
  walkSttngs(io);
  // Each file is replaced whole or not at all; the backup follows the main file.
  const bool saved = plat::saveLinesAtomic(sttngsPath("Settings.bi1"), lines);
  const bool ok = plat::saveLinesAtomic(sttngsPath("Settings.bi2"), lines) && saved;
  if (!ok) plat::showMessage(MsgTxt[272]);
}

void saveSettingsOnceDurable() {
  if (!MF) return;
  if (resultRecordsSettled()) {
    SvSttngs();
    return;
  }
  // A timer of the window's own, so none outlives it; the first ask of a
  // wait starts its bound.
  static QPointer<QTimer> look;
  static QElapsedTimer waiting;
  if (!look) {
    look = new QTimer(MF);
    look->setInterval(10);
    QObject::connect(look, &QTimer::timeout, [] {
      if (!resultRecordsSettled() && waiting.elapsed() < kSettingsSaveWaitMs) return;
      look->stop();
      plat::runEventHandler("saveSettingsOnceDurable", SvSttngs);
    });
  }
  if (look->isActive()) return;
  waiting.start();
  look->start();
}

void SchdlSvSttngs() { SvSttngsCnt = 30; }

void SvSttngsSoon() {
  if (!MF) return;
  // A timer of the window's own, so none outlives it.
  static QPointer<QTimer> soon;
  if (!soon) {
    soon = new QTimer(MF);
    soon->setSingleShot(true);
    soon->setInterval(0);
    QObject::connect(soon, &QTimer::timeout, [] { plat::runEventHandler("SvSttngsSoon", saveSettingsOnceDurable); });
  }
  if (!soon->isActive()) soon->start();
}

void countDownSettingsSave() {
  if (SvSttngsCnt == -1) return;
  if (--SvSttngsCnt == 0) saveSettingsOnceDurable();
}
