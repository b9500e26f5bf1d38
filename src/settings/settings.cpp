// What is here: LdSttngs (the main file, then the backup when the main file
// does not read whole; a first start with neither file is silent, a file that
// exists but neither reads gives message 271; at its end it calls
// SttngsStoredValues when a test set it).
//
// SvSttngs (the editor into the selected channel and the lines formed at
// once, on the window's thread; then both files written off it, on a storage
// worker of their own, each to a temporary file and renamed over the old one,
// the main file first; a failure keeps the old file and gives message 272
// once, from the event loop; a file the user made read-only is such a
// failure; a save asked while one is written follows it with the newest lines
// only; a storage that does not answer holds the save until it does, never
// the window, and the storage's notice covers the save, a run going or not,
// naming the file the save waits on, the main file or its backup: the job
// names each as it comes to it, plat::storageJobOn, and run's
// watchStorageWork watches it), settingsSaveUnderWay and awaitSettingsSaved
// (the window's close waits for the save within a bound), finishSettingsSaves
// (the program's last wait once its window has gone: the save under way and
// the one queued behind it written and renamed into place, however long the
// storage takes to answer, the workers' ends taken without the event loop),
// SchdlSvSttngs and countDownSettingsSave (the 30-second countdown of
// TmrSvSttngs), and SvSttngsSoon (a save once the handler running returns,
// asked by a start and when a record writer's RAW path moves to a new cycle's
// file, so a crash finds the run's files named).
//
// storedLanguage reads only the language the files keep (line 18,589), for a
// message shown before the settings may be loaded.
//
// saveSettingsOnceDurable: the countdown's save, the minute's save and the
// saves asked soon wait, without holding the window (nothing ticks meanwhile:
// the end of the records' work wakes it), until the journal records of what
// the writers did so far have settled (at most 10 s, so a share that hangs
// does not keep the settings unsaved): the writers' running sums and ring
// they keep then hold no record a start that cannot take the journal would
// not find in the files. The window's close waits for the records itself,
// then saves.
//
// Each start removes the temporary files a save killed half way left beside
// Settings.bi1 and Settings.bi2 (their names and ".tmp" with six lower-case
// letters or digits, regular files only); each save does so through
// saveLinesAtomic, as every save of a file does. A settings file is read only
// when it is a regular file of at most 16 MiB (core/file_limits.h); anything
// else reads as a file that does not load.
#include "settings/settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/app_state.h"
#include "core/file_limits.h"
#include "form/main_form.h"
#include "editor/editor.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/serve_events.h"
#include "platform/storage_worker.h"
#include "platform/text_file.h"
#include "run/results/result_output.h"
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
  // ComboBLng); a file of an older build ends with it, with the run
  // identities or with the drives.
  for (const char* name : {"Settings.bi1", "Settings.bi2"}) {
    QStringList lines;
    if (plat::loadLines(folder + QLatin1Char('/') + QLatin1String(name), lines, kSettingsFileMaxBytes) &&
        (lines.size() == kSttngsLines || lines.size() == kSttngsLinesWithDrives || lines.size() == kSttngsLinesWithRuns ||
         lines.size() == kSttngsLanguageLine + 1))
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

namespace {

plat::StorageWorker& settingsWriter() {
  static plat::StorageWorker* const w = new plat::StorageWorker("dlv-settings");  // never freed
  return *w;
}

void writeSettingsLines(QStringList lines) {
  // A newer save holds every value an older one would: only the newest
  // asked for while one is written is written after it.
  if (settingsWriting) {
    settingsNext = std::move(lines);
    return;
  }
  settingsWriting = true;
  struct Save {
    QString main, backup;
    QStringList lines;
    bool ok = false;
    std::vector<std::function<void()>> then;  // what waits for this save
  };
  auto save = std::make_shared<Save>();
  save->main = sttngsPath("Settings.bi1");
  save->backup = sttngsPath("Settings.bi2");
  save->lines = std::move(lines);
  save->then = std::exchange(settingsThen, {});
  // Each file is replaced whole or not at all; the backup follows the main
  // file. Storage that does not answer holds the save: the storage's notice
  // tells so, naming the file the save waits on, with a run going or not.
  watchStorageWork();
  settingsWriter().post(
      [save] {
        const bool saved = plat::saveLinesAtomic(save->main, save->lines);
        plat::storageJobOn(save->backup);
        save->ok = plat::saveLinesAtomic(save->backup, save->lines) && saved;
      },
      [save, generation = settingsGeneration] {
        if (generation != settingsGeneration) return;
        settingsWriting = false;
        settingsSaveFailed = !save->ok;
        if (!save->ok) plat::showMessage(MsgTxt[272]);
        for (const auto& done : std::exchange(save->then, {}))
          if (done) done();
        if (settingsNext) {
          QStringList next = std::move(*settingsNext);
          settingsNext.reset();
          writeSettingsLines(std::move(next));
        }
      },
      save->main);
}

}  // namespace

void SvSttngs() {
  if (!SttngsRdy || !MF || WrkDir.isEmpty()) return;
  ChSlct = GtChSlct();
  SvEdToChPrg(ChSlct);
  QStringList lines;
  lines.reserve(kSttngsLines);
  SttngsIo io(lines);
  walkSttngs(io);
  writeSettingsLines(std::move(lines));
}

bool settingsSaveUnderWay() { return settingsWriting; }

void saveSettingsThen(std::function<void()> done) {
  if (!SttngsRdy || !MF || WrkDir.isEmpty()) {
    if (done) done();
    return;
  }
  // It waits for the save this call asks for: the next one written.
  settingsThen.push_back(std::move(done));
  SvSttngs();
}

bool awaitSettingsSaved(int boundMs) { return plat::serveEventsUntil([] { return !settingsWriting; }, boundMs); }

void finishSettingsSaves() {
  while (settingsWriting) plat::takeStorageEnds(100);
}

void saveSettingsOnceDurable() {
  if (!MF) return;
  // The records of what the writers did so far settle first (within a
  // bound, a share that hangs does not keep the settings unsaved); a save
  // asked again meanwhile is the same save.
  if (settingsSaveWaiting) return;
  settingsSaveWaiting = true;
  auto once = std::make_shared<bool>(false);
  auto save = [once, generation = settingsGeneration] {
    if (*once || generation != settingsGeneration) return;
    *once = true;
    settingsSaveWaiting = false;
    plat::runEventHandler("saveSettingsOnceDurable", SvSttngs);
  };
  afterResultRecords(recordResultLines(), save, save);
  if (*once) return;
  QTimer::singleShot(kSettingsSaveWaitMs, Qt::PreciseTimer, MF, save);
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
