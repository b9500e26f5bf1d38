// Main of the tests that need a real X server: starts Xvfb, runs the tests
// on the xcb platform and ends the server. Where the system allows it
// (root's rights) the program first takes displays of its own: a mount
// namespace of its own with empty folders over /tmp/.X11-unix and
// /var/lib/xkb, and a network namespace of its own (its loopback up), which
// holds the servers' abstract sockets and the device's address. No other X
// server on the machine, nor another run of these tests, then sees or
// replaces its servers' sockets, nor the keyboard map each compiles. Xvfb
// picks the display itself, the first free number from 0, and tells it
// through -displayfd; DLV_X11_DISPLAY names the number to take instead (for
// a machine without those namespaces whose numbers are shared); the child
// process of a death test, which ends its own server, then takes the first
// free number after the one named. The server never resets when its last
// client goes (-noreset): a client that connects just after another left
// would meet the reset and wait for ever or be refused. When Xvfb cannot
// start (not installed, the display named is taken, or it fails), the tests
// skip and say why, unless DLV_X11_REQUIRED is set; then they fail. Listing
// the tests starts nothing.
//
// The folders over /tmp/.X11-unix (where an X server makes its socket) and
// /var/lib/xkb (where it compiles its keyboard map at its start into a file
// named by its display's number: made, read and removed, so two servers of
// one number starting at once remove each other's, and one ends without a
// display) are small tmpfs mounts. The test of the display's loss runs in a
// child process of the program, which takes namespaces of its own the same
// way and starts its own server there; where the namespaces cannot be had, it
// says so and uses the machine's displays. With a display named, that child
// takes the first free number of the 16 after it (151 to 166 for
// DLV_X11_DISPLAY=150). Xvfb is given 30 s to start.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "support/mount_namespace.h"
#include "support/network_namespace.h"
#include "x11_server.h"

namespace x11test {

namespace {

std::string gUnavailable = "not started";
class Xvfb;
Xvfb* gServer = nullptr;

// How long Xvfb may take to come up on a loaded machine.
constexpr int kStartMs = 30000;

}  // namespace

// The numbers after the one DLV_X11_DISPLAY names that a death test's child
// tries for its own server.
constexpr int kChildDisplays = 16;

namespace {

// The display number DLV_X11_DISPLAY names ("150" or ":150"): empty when it
// is unset, false when it is set to anything else.
bool namedDisplay(std::string& number) {
  const char* v = std::getenv("DLV_X11_DISPLAY");
  number.clear();
  if (!v || !*v) return true;
  std::string s = v[0] == ':' ? v + 1 : v;
  if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  number = ":" + s;
  return true;
}

class Xvfb {
 public:
  // Starts the server on display `named` (":150"), or on the first free
  // number when it is empty; display() is its number, or -1 with why() set.
  explicit Xvfb(const std::string& named) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      why_ = std::string("pipe: ") + std::strerror(errno);
      return;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
      why_ = std::string("fork: ") + std::strerror(errno);
      close(fds[0]);
      close(fds[1]);
      return;
    }
    if (pid_ == 0) {
      // The server ends with the tests, however they end.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      const int out = dup(fds[1]);  // without close-on-exec
      const int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) {
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
      }
      const std::string fd = std::to_string(out);
      if (named.empty())
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
      else
        execlp("Xvfb", "Xvfb", named.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        why_ = "Xvfb gave no display within " + std::to_string(kStartMs / 1000) + " s";
        break;
      }
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char c;
      const ssize_t n = read(fds[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n == 1 && c != '\n') {
        number += c;
        continue;
      }
      if (n == 1 || !number.empty()) break;  // the display's number, whole
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        why_ = "Xvfb is not installed (package xvfb)";
      else if (!named.empty())
        why_ = "Xvfb could not take display " + named + " (DLV_X11_DISPLAY): another server may hold it";
      else
        why_ = "Xvfb ended without giving a display";
      break;
    }
    close(fds[0]);
    if (why_.empty()) display_ = std::atoi(number.c_str());
  }
  ~Xvfb() { stop(); }
  // Ends the server and waits until it is gone.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int display() const { return display_; }
  const std::string& why() const { return why_; }

 private:
  pid_t pid_ = -1;
  int display_ = -1;
  std::string why_;
};

// An empty folder of the program's own mounted over `path` (a small tmpfs
// with the given mode): empty when done, else why not.
std::string ownFolder(const char* path, const char* mode) {
  const std::string options = std::string("mode=") + mode + ",size=4m";
  if (::mount("tmpfs", path, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) == 0) return {};
  return std::string("cannot mount an empty folder of its own over ") + path + ": " + std::strerror(errno);
}

// Displays of the program's own (see the top): empty when taken, else why
// not, and the displays are the machine's. Call it before any thread exists.
// What an X server keeps under its display's number goes into folders of
// the program's own: its sockets (/tmp/.X11-unix) and the keyboard map it
// compiles at its start (/var/lib/xkb/server-N.xkm, made, read and removed
// there; two servers of one number starting at once would remove each
// other's, and one of them ends without a display).
std::string enterOwnDisplays() {
  const QString why = enterOwnMountNamespace();
  if (!why.isEmpty()) return why.toStdString();
  // The folder is made where it is missing, as Xvfb would make it.
  if (::mkdir("/tmp/.X11-unix", 01777) != 0 && errno != EEXIST)
    return std::string("cannot make /tmp/.X11-unix: ") + std::strerror(errno);
  if (std::string e = ownFolder("/tmp/.X11-unix", "1777"); !e.empty()) return e;
  // Without this folder (no X server package made it) the server compiles
  // its map into /tmp, which stays the machine's.
  struct stat keymaps {};
  if (::stat("/var/lib/xkb", &keymaps) == 0 && S_ISDIR(keymaps.st_mode))
    if (std::string e = ownFolder("/var/lib/xkb", "0755"); !e.empty()) return e;
  // Only with its own folder of sockets: an X server in a network namespace
  // of its own takes a number whose socket file another server holds.
  return enterOwnNetworkNamespace().toStdString();
}

// A client can connect to the display (Qt aborts the program when it cannot).
bool reachable(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const bool ok = c && !xcb_connection_has_error(c);
  if (c) xcb_disconnect(c);
  return ok;
}

}  // namespace

const std::string& unavailable() { return gUnavailable; }

void stopServer() {
  if (gServer) gServer->stop();
}

bool required() {
  const char* v = std::getenv("DLV_X11_REQUIRED");
  return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace x11test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  const std::string shared = x11test::enterOwnDisplays();
  if (!shared.empty()) std::fprintf(stderr, "The X displays are the machine's: %s\n", shared.c_str());
  std::unique_ptr<x11test::Xvfb> server;
  std::string named;
  if (!x11test::namedDisplay(named)) {
    x11test::gUnavailable = std::string("DLV_X11_DISPLAY=") + std::getenv("DLV_X11_DISPLAY") + " is no display number";
  } else if (!named.empty() && !GTEST_FLAG_GET(internal_run_death_test).empty()) {
    // The child of a death test ends its server, while the parent's serves
    // the other tests on: it takes the first free number after the one named.
    const int first = std::atoi(named.c_str() + 1) + 1;
    for (int n = first; n < first + x11test::kChildDisplays; ++n) {
      server = std::make_unique<x11test::Xvfb>(":" + std::to_string(n));
      if (server->display() >= 0) break;
    }
    if (server->display() < 0)
      x11test::gUnavailable = "no display from :" + std::to_string(first) + " to :" +
                              std::to_string(first + x11test::kChildDisplays - 1) +
                              " was free for the death test's own server (" + server->why() + ")";
  } else {
    server = std::make_unique<x11test::Xvfb>(named);
  }
  x11test::gServer = server.get();
  std::unique_ptr<QApplication> app;
  if (!server || server->display() < 0) {
    if (server && x11test::gUnavailable == "not started") x11test::gUnavailable = server->why();
  } else {
    const std::string display = ":" + std::to_string(server->display());
    if (x11test::reachable(display)) {
      setenv("DISPLAY", display.c_str(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      app = std::make_unique<QApplication>(argc, argv);
      x11test::gUnavailable.clear();
    } else {
      x11test::gUnavailable = "display " + display + " of Xvfb does not take clients";
    }
  }
  const int result = RUN_ALL_TESTS();
  app.reset();
  x11test::gServer = nullptr;
  server.reset();
  return result;
}
