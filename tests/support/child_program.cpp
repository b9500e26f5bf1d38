/*
 * Starts a child with posix_spawn and follows it by polling. The constructor leaves the child's
 * pid and the read end of a pipe on its error output; running() reaps the child without blocking
 * and hands its status to collect(), while drain() moves the pipe's bytes into errors_.
 * waitForEnd() alternates the two until the end or the deadline, and runToEnd() wraps it all in
 * one call.
 */
#include "support/child_program.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/fixture_files.h"

extern char** environ;

ChildProgram::ChildProgram(const QString& program, const QStringList& args, const QString& folder,
                           const std::vector<std::pair<QByteArray, QByteArray>>& environment, int descriptor,
                           const std::vector<int>& blocked) {
  std::vector<QByteArray> words{QFile::encodeName(program)};
  for (const QString& a : args) words.push_back(QFile::encodeName(a));
  std::vector<char*> argv;
  for (QByteArray& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // The test's environment, with the added variables in place of any of
  // the same name.
  std::vector<QByteArray> vars;
  for (char** e = environ; *e; ++e) {
    const QByteArray var(*e);
    bool replaced = false;
    // The '=' makes the whole name count: for PATH, "PATH=/bin" is dropped but "PATHS=x" is kept.
    for (const auto& [name, value] : environment) replaced = replaced || var.startsWith(name + '=');
    if (!replaced) vars.push_back(var);
  }
  for (const auto& [name, value] : environment) vars.push_back(name + '=' + value);
  std::vector<char*> envp;
  for (QByteArray& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    whyNot_ = QStringLiteral("no pipe: ") + systemError(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The child carries these out in the order added. The pipe must reach descriptor 2 before 3 is
  // filled, for fds[1] may itself be 3. The copy stays open across the exec, unlike the O_CLOEXEC
  // original.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  // Kept open across the exec (a descriptor that already is 3 too).
  if (descriptor >= 0) posix_spawn_file_actions_adddup2(&actions, descriptor, 3);
  const QByteArray where = QFile::encodeName(folder);
  if (!folder.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, where.constData());
  // The child's signals as a fresh program's: every one at its default
  // action, none blocked but those asked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t mask, all;
  sigemptyset(&mask);
  for (const int sig : blocked) sigaddset(&mask, sig);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // posix_spawn returns the error number instead of setting errno, hence err below.
  const int err = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (err != 0) {
    pid_ = -1;
    ::close(fds[0]);
    whyNot_ = QStringLiteral("cannot start %1: %2").arg(program, systemError(err));
    return;
  }
  // With this process's write end closed, a read gives end of file once no other process holds
  // one.
  errorPipe_ = fds[0];
}

ChildProgram::~ChildProgram() {
  if (running()) {
    signal(SIGKILL);
    waitForEnd(60000);
  }
  if (errorPipe_ >= 0) ::close(errorPipe_);
}

// code_ serves both kinds of end: exit(3) leaves exitedNormally_ true and 3 here, a death by
// SIGKILL false and 9.
void ChildProgram::collect(int status) {
  ended_ = true;
  exitedNormally_ = WIFEXITED(status);
  code_ = exitedNormally_ ? WEXITSTATUS(status) : WTERMSIG(status);
}

// waitpid gives 0 while the child runs and its pid once, at the end; ended_ then keeps later calls
// from asking about a pid the system may have given out again.
bool ChildProgram::running() {
  if (pid_ <= 0 || ended_) return false;
  int status = 0;
  pid_t done = 0;
  do done = ::waitpid(pid_, &status, WNOHANG);
  while (done < 0 && errno == EINTR);
  if (done == pid_) collect(status);
  return !ended_;
}

void ChildProgram::drain(int waitMs) {
  if (errorPipe_ < 0) return;
  pollfd p{errorPipe_, POLLIN, 0};
  int ready = 0;
  do ready = ::poll(&p, 1, waitMs);
  while (ready < 0 && errno == EINTR);
  if (ready <= 0) return;
  // Whatever is there now, without waiting again.
  for (;;) {
    char buf[4096];
    pollfd again{errorPipe_, POLLIN, 0};
    // The pipe is in blocking mode, so a read without this check could hang once it is empty.
    if (::poll(&again, 1, 0) <= 0) return;
    const ssize_t n = ::read(errorPipe_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // the program and everything it started closed it
      ::close(errorPipe_);
      errorPipe_ = -1;
      return;
    }
    errors_.append(buf, n);
  }
}

const QByteArray& ChildProgram::errorOutput(int waitMs) {
  drain(waitMs);
  return errors_;
}

void ChildProgram::signal(int sig) {
  // A child found running here stays unreaped until kill(), so its pid cannot have passed to
  // another process.
  if (running()) ::kill(pid_, sig);
}

bool ChildProgram::waitForEnd(int waitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (running()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    // A child that fills the pipe blocks in its write, so it might never end unless the pipe is
    // emptied meanwhile.
    drain(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  drain(0);
  return ended_;
}

QString runToEnd(const QString& program, const QStringList& args) {
  ChildProgram child(program, args);
  if (!child.started()) return child.whyNot();
  // On this return the destructor of child kills the program.
  if (!child.waitForEnd(60000)) return QStringLiteral("it did not end within a minute");
  if (child.exited() && child.exitCode() == 0) return {};
  const QString said = QString::fromLocal8Bit(child.errorOutput()).trimmed();
  if (!said.isEmpty()) return said;
  return child.exited() ? QStringLiteral("it ended with status %1").arg(child.exitCode())
                        : QStringLiteral("it ended by signal %1").arg(child.endSignal());
}
