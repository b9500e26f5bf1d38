// What is here: lookElsewhere: the looks are made in a helper process,
// dlv-look (built beside the program; a program built elsewhere, a test's,
// starts it where the build put it), never in the program's: the system keeps
// a process whose call waits on a share that does not answer, with all it
// holds, even once told to end, and the program's end and its folder's lock
// must not wait on a look. The helper is started at the first look by a
// thread of the program's (dlv-look-link, which carries the calls and brings
// the answers back, and hands them to the looks' continuations there) with
// only its link as descriptor 3, its standard descriptors on /dev/null, the
// root as its working folder and a process group of its own; it ends once the
// program's end of the link closes (its threads stuck on a share then hold
// nothing of the program's). A look sent 200 ms ago with nothing come from
// the helper since makes the link ask whether the helper answers at all
// (lookHelperInDoubt meanwhile); a helper gone, or silent a second after that
// (stopped, hung, killed but kept by the system while a thread of it waits on
// a share, its link open) is left (its link closed) and a new one is asked
// every look it had not answered (a listing from where it was; askedAgain
// lets a look count its wait from then); where none can be had (none found or
// started, or three in a row answered nothing) the looks are made on threads
// of the program's own and lookHelperLost says why (each loss numbered; while
// a helper can be had it takes no lock, as the dialogs ask at every tick).
// For tests: lookHelperNow, setLookHelperProgram.
#include "platform/look_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/storage_worker.h"

namespace plat {

namespace {

// A look sent this long ago, with nothing come from the helper since, makes
// the link ask whether the helper answers at all.
constexpr int64_t kQuietMs = 200;
// A helper that has not answered that question (nor anything else) this
// long answers nothing any more: it is left for a new one. Long beside the
// time a process that answers takes to be run on a loaded machine.
constexpr int64_t kAnswerBoundMs = 1000;
// Helpers in a row that answered nothing before one is given up on.
constexpr int kFruitlessHelpers = 3;

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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
// the program's: its pid, or 0 (and the reason in errno) when it could not
// be started.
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
  errno = r;
  return r == 0 ? pid : 0;
}

// Makes the look on a thread of the program's own that nothing waits for.
void lookHere(LookCall call, std::function<void(LookFound)> found) {
  std::thread thread([call = std::move(call), found = std::move(found)] {
    yieldToTheWindow();
    lookNow(call, found);
  });
  ::pthread_setname_np(thread.native_handle(), "dlv-look");
  thread.detach();
}

// The calling thread is the link's.
thread_local bool onTheLink = false;

// Since when the helper is in doubt (0: it is not).
std::atomic<int64_t> gDoubtSinceMs{0};
// The number of the loss of the helper now (0: one can be had), read
// without the link's lock: the dialogs ask at every tick.
std::atomic<int> gLossNumber{0};

class Helper {
 public:
  // Made once and never freed: its thread runs to the program's end.
  static Helper& the() {
    static auto* const helper = new Helper;
    return *helper;
  }

  // False when no helper can be had: the caller makes the look itself.
  bool ask(LookCall call, std::function<void(LookFound)> found, std::function<void()> askedAgain) {
    std::lock_guard lock(mutex_);
    if (loss_.number != 0) return false;
    if (wake_ < 0) {
      wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (wake_ < 0) {
        loss_ = {QStringLiteral("dlv-look"), QString::fromLocal8Bit(std::strerror(errno)), ++losses_};
        gLossNumber = loss_.number;
        return false;
      }
      std::thread thread([this] { run(); });
      ::pthread_setname_np(thread.native_handle(), "dlv-look-link");
      thread.detach();
    }
    const uint64_t id = next_++;
    waiting_.emplace(id, Waiting{std::move(call), std::move(found), std::move(askedAgain)});
    toSend_.push_back(id);
    // The link's own thread (a look asked where another answered) sends it
    // on its next turn without being woken.
    if (!onTheLink) wakeTheLink();
    return true;
  }

  HelperLoss loss() {
    std::lock_guard lock(mutex_);
    return loss_;
  }

  pid_t now() {
    std::lock_guard lock(mutex_);
    return pid_;
  }

  // From now on `program` is the helper: the one now is left, and the looks
  // it has not answered are asked of the next.
  void useProgram(const QString& program) {
    std::lock_guard lock(mutex_);
    program_ = QFile::encodeName(program).toStdString();
    loss_ = {};
    gLossNumber = 0;
    fruitless_ = 0;
    leave_ = true;
    if (wake_ >= 0) wakeTheLink();
  }

 private:
  struct Waiting {
    LookCall call;
    std::function<void(LookFound)> found;
    std::function<void()> askedAgain;
    bool sent = false;      // asked of a helper already
    int64_t sentMs = 0;     // when it was asked of the helper now
    uint32_t namesIn = 0;   // a folder's names come so far

    // The call as it is to be asked now: a listing from where it was.
    LookCall now() const {
      LookCall c = call;
      c.skip += namesIn;
      c.most -= std::min(c.most, namesIn);
      return c;
    }
  };

  void wakeTheLink() {
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

  // The link's thread: starts a helper while looks wait, carries the calls
  // and what they found while it answers, and starts a new one, asking it
  // every look not answered, when it has gone or answers nothing any more.
  void run() {
    onTheLink = true;
    yieldToTheWindow();
    for (;;) {
      waitForALook();
      std::string program;
      {
        std::lock_guard lock(mutex_);
        program = program_.empty() ? helperProgram() : program_;
      }
      gDoubtSinceMs = nowMs();
      int link = -1;
      const pid_t pid = start(program, link);
      if (pid == 0) {
        giveUp(program, QString::fromLocal8Bit(std::strerror(errno)));
        continue;
      }
      {
        std::lock_guard lock(mutex_);
        pid_ = pid;
        leave_ = false;
        // Every look not answered, the oldest first: a new helper's, or
        // asked again of it.
        toSend_.clear();
        for (const auto& [id, w] : waiting_) toSend_.push_back(id);
      }
      gDoubtSinceMs = 0;
      const bool answered = serve(link);
      ::close(link);
      gDoubtSinceMs = 0;
      {
        std::lock_guard lock(mutex_);
        pid_ = 0;
        fruitless_ = answered ? 0 : fruitless_ + 1;
        if (fruitless_ < kFruitlessHelpers) continue;
      }
      giveUp(program, QStringLiteral("answered nothing"));
    }
  }

  // Starts the helper on a new link: its pid (the program's end of the link
  // in `link`), or 0 with the reason in errno.
  static pid_t start(const std::string& program, int& link) {
    if (program.empty()) {
      errno = ENOENT;
      return 0;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    // Its end as a descriptor above 3, so that it becomes the helper's 3 by
    // a copy, which the program's close-on-exec does not follow.
    const int theirs = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    const int why = errno;
    ::close(pair[1]);
    pid_t pid = 0;
    if (theirs >= 0) {
      pid = startHelper(program, theirs);
      const int failed = errno;
      ::close(theirs);
      errno = failed;
    } else {
      errno = why;
    }
    if (pid == 0) {
      const int failed = errno;
      ::close(pair[0]);
      errno = failed;
      return 0;
    }
    // Collected once it has gone, which a call of it that waits on a share
    // may hold for hours.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    link = pair[0];
    return pid;
  }

  // No helper can be had: said so, and the looks are made here from now on.
  void giveUp(const std::string& program, const QString& why) {
    std::map<uint64_t, Waiting> taken;
    {
      std::lock_guard lock(mutex_);
      loss_ = {program.empty() ? QStringLiteral("dlv-look") : QFile::decodeName(program.c_str()), why, ++losses_};
      gLossNumber = loss_.number;
      taken.swap(waiting_);
      toSend_.clear();
    }
    gDoubtSinceMs = 0;
    for (auto& [id, w] : taken) {
      if (w.sent && w.askedAgain) w.askedAgain();
      lookHere(w.now(), std::move(w.found));
    }
  }

  // Waits until a look is asked for.
  void waitForALook() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (!waiting_.empty()) return;
      }
      pollfd wake{wake_, POLLIN, 0};
      (void)::poll(&wake, 1, -1);
      uint64_t count = 0;
      (void)!::read(wake_, &count, sizeof count);
    }
  }

  // Carries the calls to the helper on `link` and brings back what they
  // found, until the helper has gone or answers nothing any more; whether
  // it answered any.
  bool serve(int link) {
    (void)::fcntl(link, F_SETFL, ::fcntl(link, F_GETFL) | O_NONBLOCK);
    std::string out, in;
    bool answered = false;
    int64_t heardMs = nowMs();  // when something last came from the helper
    int64_t askedMs = 0;        // when it was asked whether it answers (0: not asked)
    char chunk[65536];
    for (;;) {
      std::vector<std::function<void()>> again;
      int64_t unheardSinceMs = 0;  // the oldest look sent since the helper was last heard
      const int64_t now = nowMs();
      {
        std::lock_guard lock(mutex_);
        if (std::exchange(leave_, false)) return true;
        for (const uint64_t id : toSend_) {
          const auto it = waiting_.find(id);
          if (it == waiting_.end()) continue;
          Waiting& w = it->second;
          out += callMessage(id, w.now());
          if (w.sent && w.askedAgain) again.push_back(w.askedAgain);
          w.sent = true;
          w.sentMs = now;
        }
        toSend_.clear();
        for (const auto& [id, w] : waiting_)
          if (w.sentMs >= heardMs && (unheardSinceMs == 0 || w.sentMs < unheardSinceMs)) unheardSinceMs = w.sentMs;
        if (askedMs == 0 && unheardSinceMs != 0 && now - unheardSinceMs >= kQuietMs) {
          askedMs = now;
          out += callMessage(next_++, LookCall{LookKind::Answering, {}});
        }
      }
      for (const auto& f : again) f();
      int timeout = -1;
      if (askedMs != 0) {
        gDoubtSinceMs = askedMs;
        if (now - askedMs >= kAnswerBoundMs) return answered;  // it answers nothing any more
        timeout = static_cast<int>(kAnswerBoundMs - (now - askedMs));
      } else if (unheardSinceMs != 0) {
        timeout = static_cast<int>(std::max<int64_t>(1, kQuietMs - (now - unheardSinceMs)));
      }
      pollfd fds[2] = {{link, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0}, {wake_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, timeout);
      if (ready < 0 && errno != EINTR) return answered;
      if (ready <= 0) continue;
      if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
      }
      if ((fds[0].revents & POLLOUT) && !out.empty()) {
        const ssize_t n = ::send(link, out.data(), out.size(), MSG_NOSIGNAL);
        if (n > 0)
          out.erase(0, static_cast<size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
          return answered;
      }
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(link, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return answered;
        if (n < 0) continue;
        // Whatever came, the helper answers.
        heardMs = nowMs();
        askedMs = 0;
        gDoubtSinceMs = 0;
        in.append(chunk, static_cast<size_t>(n));
        size_t at = 0;
        for (size_t whole; (whole = wholeMessage(std::string_view(in).substr(at))) != 0; at += whole) {
          if (whole == SIZE_MAX) return answered;  // no helper of the program's
          answered = true;
          hand(std::string_view(in.data() + at, whole));
        }
        in.erase(0, at);
      }
    }
  }

  // Hands what a look found to it: a part of a folder's names, or its end.
  void hand(std::string_view message) {
    Waiting* w = nullptr;
    {
      std::lock_guard lock(mutex_);
      const auto it = waiting_.find(messageId(message));
      if (it == waiting_.end()) return;  // the answer to whether it answers
      w = &it->second;
    }
    // Only this thread takes looks out of waiting_, and a look put in meanwhile
    // moves none: `w` holds until then.
    LookFound found;
    if (!readFound(message, w->call.kind, found)) found = lookFailed(w->call.kind);
    if (w->call.kind == LookKind::Names && found.more) {
      w->namesIn += static_cast<uint32_t>(found.names.size());
      // Its next part is waited for from now: a helper that stops in the
      // middle of a listing is asked whether it answers as for a look.
      w->sentMs = nowMs();
      w->found(std::move(found));
      return;
    }
    std::function<void(LookFound)> answer;
    {
      std::lock_guard lock(mutex_);
      answer = std::move(w->found);
      waiting_.erase(messageId(message));
    }
    answer(std::move(found));
  }

  std::mutex mutex_;
  HelperLoss loss_;         // why no helper can be had (number 0: one can)
  int losses_ = 0;
  std::string program_;     // the helper program when not the one built (tests)
  int fruitless_ = 0;       // helpers in a row that answered nothing
  bool leave_ = false;      // the helper now is to be left (another program chosen)
  pid_t pid_ = 0;           // the helper the looks go to now
  int wake_ = -1;           // eventfd: a look was asked for
  std::vector<uint64_t> toSend_;               // looks not yet sent to the helper now
  std::map<uint64_t, Waiting> waiting_;        // looks not answered, by number (the order asked)
  uint64_t next_ = 1;
};

}  // namespace

void lookElsewhere(LookCall call, std::function<void(LookFound)> found, std::function<void()> askedAgain) {
  if (Helper::the().ask(call, found, std::move(askedAgain))) return;
  lookHere(std::move(call), std::move(found));
}

bool lookHelperInDoubt() { return gDoubtSinceMs.load() != 0; }

HelperLoss lookHelperLost() { return gLossNumber.load() == 0 ? HelperLoss() : Helper::the().loss(); }

pid_t lookHelperNow() { return Helper::the().now(); }

void setLookHelperProgram(const QString& program) { Helper::the().useProgram(program); }

}  // namespace plat
