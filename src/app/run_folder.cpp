// claimRunFolder: one program per run folder (the folder it is started from,
// which holds the settings and names the result files): the folder's lock
// (plat::lockFolderForLife) is taken before anything there is read or
// changed; when another program holds it, the second says so in a message, in
// the language the settings there keep, and on its standard error, and ends
// (status 1) without having changed anything. The system drops the lock with
// the process, a crash included. A folder whose file system takes no lock is
// taken unguarded, without a word.
//
// markRunFolderEnding: the end, once begun, marks the folder
// (plat::markFolderEnding), and a start meanwhile says instead that the
// program there is still ending (EndingProgramMessage): one lingers while it
// waits for the rig, its links or a disk that does not answer. So does a
// start while the folder's program, killed with SIGKILL, has not gone because
// a thread of it waits in a call on storage that does not answer
// (plat::lockFolderForLife sees its process as a zombie). Where threads of it
// wait inside calls on storage, the message names their work in place of what
// an end does (the block journal, the result files, the settings, a file
// opened or saved on a page, a file dialog's look), told by the threads'
// names.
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
