#pragma once
// A program a test starts as a child process: started with posix_spawn (no
// shell, in a folder of the test's choice, with variables added to the
// environment), its standard output discarded and its error output kept.
//
// Not QProcess: Qt starts its child with a clone that shares the test's
// memory and runs code in it before the exec, which ThreadSanitizer
// (scripts/tsan.sh) takes for the test's own doing: after such a child it
// reports races under locks it no longer sees, or stops at the test's next
// thread as if the test had forked.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>
#include <utility>
#include <vector>

class ChildProgram {
 public:
  // Starts `program` with `args` in `folder` (the test's own when empty),
  // with `environment` (name, value) added to the test's, and, where
  // `descriptor` names one of the test's open descriptors, with that as its
  // descriptor 3. Its signals are a fresh program's (every one at its
  // default action), none blocked but `blocked`, as a starter that blocked
  // them on its thread leaves them. started() says whether it could be
  // started, whyNot() why not.
  ChildProgram(const QString& program, const QStringList& args, const QString& folder = QString(),
               const std::vector<std::pair<QByteArray, QByteArray>>& environment = {}, int descriptor = -1,
               const std::vector<int>& blocked = {});
  // Kills the program (SIGKILL) if it still runs, and waits for its end.
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  bool started() const { return pid_ > 0; }
  const QString& whyNot() const { return whyNot_; }
  pid_t pid() const { return pid_; }

  // The program still runs (it has not ended, or its end was not collected).
  bool running();
  // Reads what the program wrote to its error output so far, waiting up to
  // waitMs for more to come; all of it since the start.
  const QByteArray& errorOutput(int waitMs = 0);
  // Sends a signal.
  void signal(int sig);
  // Waits up to waitMs for the program's end: true when it ended.
  bool waitForEnd(int waitMs);
  // Once ended: whether it exited by itself, and its status or signal.
  bool exited() const { return ended_ && exitedNormally_; }
  int exitCode() const { return code_; }
  int endSignal() const { return ended_ && !exitedNormally_ ? code_ : 0; }

 private:
  void collect(int status);
  void drain(int waitMs);

  pid_t pid_ = -1;
  int errorPipe_ = -1;
  QByteArray errors_;
  QString whyNot_;
  bool ended_ = false;
  bool exitedNormally_ = false;
  int code_ = 0;
};

// Runs `program` with `args` to its end, for at most a minute: empty when it
// ended with status 0, else why not (its error output, or how it ended).
QString runToEnd(const QString& program, const QStringList& args);
