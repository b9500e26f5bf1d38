#include "platform/look_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/storage_worker.h"

namespace plat {

namespace {

// Where the helper program is: beside the program, else where the build
// put it (the tests' and benchmarks' programs lie elsewhere); empty when
// neither is there.
std::string helperProgram() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string beside(self, static_cast<size_t>(n));
    beside = beside.substr(0, beside.rfind('/') + 1) + "dlv-look";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
#ifdef DLV_LOOK_BUILT
  if (::access(DLV_LOOK_BUILT, X_OK) == 0) return DLV_LOOK_BUILT;
#endif
  return {};
}

// Starts the helper with `theirs` as its descriptor 3 and nothing else of
// the program's: its pid, or 0 when it could not be started.
pid_t startHelper(const std::string& program, int theirs) {
  posix_spawn_file_actions_t files;
  ::posix_spawn_file_actions_init(&files);
  ::posix_spawn_file_actions_adddup2(&files, theirs, 3);
  ::posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addclosefrom_np(&files, 4);
  ::posix_spawn_file_actions_addchdir_np(&files, "/");
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t none, ignored;
  sigemptyset(&none);
  sigemptyset(&ignored);
  for (const int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&ignored, sig);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &ignored);
  // A group of its own: Ctrl+C in the program's terminal is the program's
  // end, which ends the helper through its link.
  ::posix_spawnattr_setpgroup(&attributes, 0);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  char name[] = "dlv-look";
  char* const argv[] = {name, nullptr};
  pid_t pid = 0;
  const int r = ::posix_spawn(&pid, program.c_str(), &files, &attributes, argv, environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&files);
  return r == 0 ? pid : 0;
}

// Makes the look on a thread of the program's own that nothing waits for.
void lookHere(LookKind kind, std::string path, std::function<void(LookFound)> found) {
  std::thread thread([kind, path = std::move(path), found = std::move(found)] {
    yieldToTheWindow();
    found(lookNow(kind, path));
  });
  ::pthread_setname_np(thread.native_handle(), "dlv-look");
  thread.detach();
}

// The calling thread is the link's.
thread_local bool onTheLink = false;

class Helper {
 public:
  // Made once and never freed: its thread runs to the program's end.
  static Helper& the() {
    static auto* const helper = new Helper;
    return *helper;
  }

  // False when no helper can be had: the caller makes the look itself.
  bool ask(LookKind kind, const QByteArray& path, std::function<void(LookFound)> found) {
    std::lock_guard lock(mutex_);
    if (unavailable_) return false;
    if (wake_ < 0) {
      wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (wake_ < 0) {
        unavailable_ = true;
        return false;
      }
      std::thread thread([this] { run(); });
      ::pthread_setname_np(thread.native_handle(), "dlv-look-link");
      thread.detach();
    }
    const uint64_t id = next_++;
    waiting_.emplace(id, Waiting{kind, std::string(path.constData(), static_cast<size_t>(path.size())), std::move(found)});
    toSend_ += callMessage(id, kind, std::string_view(path.constData(), static_cast<size_t>(path.size())));
    // The link's own thread (a look asked where another answered) sends it
    // on its next turn without being woken.
    if (!onTheLink) {
      const uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
    }
    return true;
  }

 private:
  struct Waiting {
    LookKind kind;
    std::string path;
    std::function<void(LookFound)> found;
  };

  // The link's thread: starts the helper, carries the calls and what they
  // found while it runs, and starts it anew when it has gone and a look
  // comes. A helper that went three times in a row without answering a
  // look is given up: the looks are made here from then on.
  void run() {
    onTheLink = true;
    yieldToTheWindow();
    const std::string program = helperProgram();
    for (int fruitless = 0; fruitless < 3;) {
      waitForACall();
      int pair[2];
      if (program.empty() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) break;
      // Its end as a descriptor above 3, so that it becomes the helper's
      // 3 by a copy, which the program's close-on-exec does not follow.
      const int theirs = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
      ::close(pair[1]);
      const pid_t pid = theirs >= 0 ? startHelper(program, theirs) : 0;
      if (theirs >= 0) ::close(theirs);
      if (pid == 0) {
        ::close(pair[0]);
        break;
      }
      const bool answered = serve(pair[0]);
      ::close(pair[0]);
      // Collected once it has gone, which a call of it that waits on a
      // share may hold for hours.
      std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
      for (Waiting& w : takeWaiting(false)) w.found(lookFailed(w.kind));
      fruitless = answered ? 0 : fruitless + 1;
    }
    for (Waiting& w : takeWaiting(true)) lookHere(w.kind, std::move(w.path), std::move(w.found));
  }

  // Waits until a look is asked for.
  void waitForACall() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (!toSend_.empty()) return;
      }
      pollfd wake{wake_, POLLIN, 0};
      (void)::poll(&wake, 1, -1);
      uint64_t count = 0;
      (void)!::read(wake_, &count, sizeof count);
    }
  }

  // The looks asked for and not answered, taken out (and, `givenUp`, no
  // helper asked again from now on).
  std::vector<Waiting> takeWaiting(bool givenUp) {
    std::lock_guard lock(mutex_);
    std::vector<Waiting> taken;
    for (auto& [id, w] : waiting_) taken.push_back(std::move(w));
    waiting_.clear();
    toSend_.clear();
    unavailable_ = unavailable_ || givenUp;
    return taken;
  }

  // Carries the calls to the helper on `link` and brings back what they
  // found, until the helper has gone; whether it answered any.
  bool serve(int link) {
    (void)::fcntl(link, F_SETFL, ::fcntl(link, F_GETFL) | O_NONBLOCK);
    std::string out, in;
    bool answered = false;
    char chunk[65536];
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        out += toSend_;
        toSend_.clear();
      }
      pollfd fds[2] = {{link, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0}, {wake_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return answered;
      }
      if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
      }
      if ((fds[0].revents & POLLOUT) && !out.empty()) {
        const ssize_t n = ::send(link, out.data(), out.size(), MSG_NOSIGNAL);
        if (n > 0) out.erase(0, static_cast<size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR) return answered;
      }
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(link, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return answered;
        if (n > 0) in.append(chunk, static_cast<size_t>(n));
        size_t at = 0;
        for (size_t whole; (whole = wholeMessage(std::string_view(in).substr(at))) != 0; at += whole) {
          if (whole == SIZE_MAX) return answered;  // no helper of the program's
          const std::string_view message(in.data() + at, whole);
          Waiting w;
          {
            std::lock_guard lock(mutex_);
            const auto it = waiting_.find(messageId(message));
            if (it == waiting_.end()) continue;
            w = std::move(it->second);
            waiting_.erase(it);
          }
          LookFound found;
          if (!readFound(message, w.kind, found)) found = lookFailed(w.kind);
          answered = true;
          w.found(std::move(found));
        }
        in.erase(0, at);
      }
    }
  }

  std::mutex mutex_;
  bool unavailable_ = false;
  int wake_ = -1;        // eventfd: a look was asked for
  std::string toSend_;   // the calls not yet taken by the link's thread
  std::unordered_map<uint64_t, Waiting> waiting_;
  uint64_t next_ = 1;
};

}  // namespace

void lookElsewhere(LookKind kind, const QByteArray& path, std::function<void(LookFound)> found) {
  if (Helper::the().ask(kind, path, found)) return;
  lookHere(kind, std::string(path.constData(), static_cast<size_t>(path.size())), std::move(found));
}

}  // namespace plat
