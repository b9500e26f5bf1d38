#include "platform/folder_look.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/serve_events.h"
#include "platform/storage_worker.h"

namespace plat {

namespace {

enum Answer : int { Pending, Folder, NoFolder };

// Its kind, then its first entry: what a file dialog asks of it first.
Answer lookAt(const QByteArray& path) {
  struct stat st {};
  if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return NoFolder;
  DIR* dir = ::opendir(path.constData());
  if (!dir) return NoFolder;
  (void)::readdir(dir);
  ::closedir(dir);
  return Folder;
}

// A look at a folder: its answer, once there, and how long it has waited.
struct Look {
  std::atomic<int> answer{Pending};
  QElapsedTimer began;
  Look() { began.start(); }
};
using Looks = std::vector<std::shared_ptr<Look>>;

// The folder to use once the looks have told what they tell: -2 while that
// is not known yet.
int choose(const Looks& looks, int boundMs, bool lastChance) {
  bool pending = false;
  for (std::size_t k = 0; k < looks.size(); ++k) {
    const int answer = looks[k]->answer.load();
    if (answer == Folder) return static_cast<int>(k);
    // A look that has not answered holds the ones after it until the bound.
    if (answer == Pending && looks[k]->began.elapsed() < boundMs) return -2;
    pending |= answer == Pending;
  }
  return pending && !lastChance ? -2 : -1;
}

// The looks that have not answered yet, by folder: a folder looked at again
// while its look still waits on its storage (a share that does not answer,
// a dialog opened again and again) shares that look, and the time it has
// waited already, instead of leaving one more thread stuck there. Made once
// and never freed: the looks may outlive the program's end.
struct Unanswered {
  std::mutex mutex;
  std::map<QByteArray, std::shared_ptr<Look>> looks;
};
Unanswered& unanswered() {
  static auto* const u = new Unanswered;
  return *u;
}

// The look at `path`, under way on a thread of its own (or shared with the
// one under way already).
std::shared_ptr<Look> lookFor(const QByteArray& path) {
  Unanswered& u = unanswered();
  std::lock_guard lock(u.mutex);
  if (const auto it = u.looks.find(path); it != u.looks.end()) return it->second;
  auto look = std::make_shared<Look>();
  u.looks.emplace(path, look);
  std::thread([look, path] {
    const Answer answer = lookAt(path);
    Unanswered& u = unanswered();
    std::lock_guard lock(u.mutex);
    look->answer = answer;
    u.looks.erase(path);
  }).detach();
  return look;
}

}  // namespace

int folderThatAnswers(const QStringList& folders, int boundMs, bool* firstAnswered) {
  Looks looks;
  for (const QString& folder : folders) {
    const QByteArray path = QFile::encodeName(folder);
    if (storageInline()) {
      looks.push_back(std::make_shared<Look>());
      looks.back()->answer = lookAt(path);
    } else {
      looks.push_back(lookFor(path));
    }
  }
  QElapsedTimer clock;
  clock.start();
  int chosen = -2;
  (void)serveEventsUntil(
      [&] {
        chosen = choose(looks, boundMs, clock.elapsed() >= 10 * boundMs);
        return chosen != -2;
      },
      10 * boundMs);
  if (chosen == -2) chosen = choose(looks, 0, true);
  if (firstAnswered) *firstAnswered = !looks.empty() && looks.front()->answer.load() != Pending;
  return chosen;
}

}  // namespace plat
