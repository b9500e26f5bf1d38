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

}  // namespace

bool claimRunFolder() {
  const QString folder = QDir::currentPath();
  const plat::FolderLock lock = plat::lockFolderForLife(folder);
  if (lock == plat::FolderLock::Taken) claimedFolder() = folder;
  if (lock == plat::FolderLock::Taken || lock == plat::FolderLock::NotPossible) return true;
  const int language = storedLanguage(folder);
  const QString shown = QDir::toNativeSeparators(folder);
  const QString text = lock == plat::FolderLock::EndingElsewhere ? EndingProgramMessage(language, shown)
                                                                 : SecondProgramMessage(language, shown);
  std::fprintf(stderr, "%s\n", text.trimmed().toLocal8Bit().constData());
  std::fflush(stderr);
  plat::messageBox(text, ApplicationTitle(language), plat::MsgButtons::Ok, plat::MsgIcon::Warning);
  return false;
}

void markRunFolderEnding() {
  if (!claimedFolder().isEmpty()) plat::markFolderEnding(claimedFolder());
}
