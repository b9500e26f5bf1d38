#include "app/run_folder.h"

#include <QDir>
#include <cstdio>

#include "lang/captions.h"
#include "platform/dialogs.h"
#include "platform/folder_lock.h"
#include "settings/settings.h"

bool claimRunFolder() {
  const QString folder = QDir::currentPath();
  if (plat::lockFolderForLife(folder) != plat::FolderLock::HeldElsewhere) return true;
  const int language = storedLanguage(folder);
  const QString text = SecondProgramMessage(language, QDir::toNativeSeparators(folder));
  std::fprintf(stderr, "%s\n", text.trimmed().toLocal8Bit().constData());
  std::fflush(stderr);
  plat::messageBox(text, ApplicationTitle(language), plat::MsgButtons::Ok, plat::MsgIcon::Warning);
  return false;
}
