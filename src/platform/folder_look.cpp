#include "platform/folder_look.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/serve_events.h"
#include "platform/storage_worker.h"

namespace plat {

namespace {

enum Look : int { Pending, Folder, NoFolder };

// Its kind, then its first entry: what a file dialog asks of it first.
Look lookAt(const QByteArray& path) {
  struct stat st {};
  if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return NoFolder;
  DIR* dir = ::opendir(path.constData());
  if (!dir) return NoFolder;
  (void)::readdir(dir);
  ::closedir(dir);
  return Folder;
}

// The folder to use once the looks have told what they tell: -2 while that
// is not known yet.
int choose(const std::vector<std::atomic<int>>& looks, bool boundPassed, bool lastChance) {
  for (std::size_t k = 0; k < looks.size(); ++k) {
    const int look = looks[k].load();
    if (look == Folder) return static_cast<int>(k);
    // A look that has not answered holds the ones after it until the bound.
    if (look == Pending && !boundPassed) return -2;
  }
  bool pending = false;
  for (const auto& look : looks) pending |= look.load() == Pending;
  return pending && !lastChance ? -2 : -1;
}

}  // namespace

int folderThatAnswers(const QStringList& folders, int boundMs, bool* firstAnswered) {
  // Shared with the looks, which may outlive this call by as long as their
  // storage does not answer (never freed before they end).
  auto looks = std::make_shared<std::vector<std::atomic<int>>>(static_cast<std::size_t>(folders.size()));
  for (qsizetype k = 0; k < folders.size(); ++k) {
    const QByteArray path = QFile::encodeName(folders[k]);
    auto& slot = (*looks)[static_cast<std::size_t>(k)];
    if (storageInline()) {
      slot = lookAt(path);
      continue;
    }
    std::thread([looks, &slot, path] { slot = lookAt(path); }).detach();
  }
  QElapsedTimer clock;
  clock.start();
  int chosen = -2;
  (void)serveEventsUntil(
      [&] {
        chosen = choose(*looks, clock.elapsed() >= boundMs, clock.elapsed() >= 10 * boundMs);
        return chosen != -2;
      },
      10 * boundMs);
  if (chosen == -2) chosen = choose(*looks, true, true);
  if (firstAnswered) *firstAnswered = !looks->empty() && looks->front().load() != Pending;
  return chosen;
}

}  // namespace plat
