#include "app/run_folder.h"

#include <QDir>
#include <cstdio>

#include "lang/captions.h"
#include "platform/dialogs.h"
#include "platform/folder_lock.h"
#include "settings/settings.h"

namespace {

// The folder this program holds.
QString& claimedFolder() {
  static QString folder;
  return folder;
}

// What the program's thread of this name works on, in words; a thread of
// no work of the program's by the name the system shows.
QString workOf(int language, const QString& thread) {
  static const struct {
    const char* name;  // or the beginning of it
    EndingWork work;
  } works[] = {{"dlv-journal", EndingWork::Journal},      {"dlv-overflow", EndingWork::Journal},
               {"dlv-results", EndingWork::ResultFiles},  {"dlv-syncs", EndingWork::ResultFiles},
               {"dlv-lines", EndingWork::ResultFiles},    {"dlv-history", EndingWork::ResultFiles},
               {"dlv-previous", EndingWork::ResultFiles}, {"dlv-settings", EndingWork::Settings},
               {"dlv-files-", EndingWork::PageFile},      {"dlv-look", EndingWork::DialogLook}};
  for (const auto& w : works)
    if (thread.startsWith(QLatin1String(w.name))) return EndingWorkName(language, w.work);
  return thread;
}

}  // namespace

bool claimRunFolder() {
  const QString folder = QDir::currentPath();
  QStringList waiting;
  const plat::FolderLock lock = plat::lockFolderForLife(folder, &waiting);
  if (lock == plat::FolderLock::Taken) claimedFolder() = folder;
  if (lock == plat::FolderLock::Taken || lock == plat::FolderLock::NotPossible) return true;
  const int language = storedLanguage(folder);
  const QString shown = QDir::toNativeSeparators(folder);
  QStringList work;
  for (const QString& thread : waiting)
    if (const QString w = workOf(language, thread); !work.contains(w)) work.push_back(w);
  const QString text = lock == plat::FolderLock::EndingElsewhere ? EndingProgramMessage(language, shown, work)
                                                                 : SecondProgramMessage(language, shown);
  std::fprintf(stderr, "%s\n", text.trimmed().toLocal8Bit().constData());
  std::fflush(stderr);
  plat::messageBox(text, ApplicationTitle(language), plat::MsgButtons::Ok, plat::MsgIcon::Warning);
  return false;
}

void markRunFolderEnding() {
  if (!claimedFolder().isEmpty()) plat::markFolderEnding(claimedFolder());
}
