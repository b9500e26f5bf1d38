#pragma once
// The ends of the program asked from outside its window, each turned into a
// call on the GUI thread so the program can end as its window's close ends
// it:
// - SIGTERM, SIGINT and SIGHUP (a shutdown or a logout, Ctrl+C in the
//   terminal, the terminal gone): the signal handler only writes the
//   signal's number into a pipe; a notifier of the pipe runs the end from
//   the event loop, whichever loop runs (the main one, a box's, a wait's).
//   A signal that comes while the end runs reaches the handler again, which
//   may refuse it; the default action of the three signals is back once the
//   watch is gone. The watch unblocks the three on the GUI thread for its
//   life, whatever the program's starter left blocked.
// - The display's loss (the X server gone): Qt's X11 plugin reports it with a
//   warning and then ends the process (exit(1)) from inside the event loop,
//   so the loop can never run again. The watch sees that warning on the GUI
//   thread while the X connection shows its error, marks the event loop gone
//   (serveEventsUntil then serves the sockets without it), runs the end with
//   the plain messages queued (no box can open) and ends the program with
//   status 0 itself.
// SIGKILL and a power cut cannot be seen: the program just ends.
#include <functional>

namespace plat {

class ProgramEndWatch {
 public:
  // onEnd runs for every signal and for the display's loss. Needs the
  // application; one watch at a time.
  explicit ProgramEndWatch(std::function<void()> onEnd);
  ~ProgramEndWatch();
  ProgramEndWatch(const ProgramEndWatch&) = delete;
  ProgramEndWatch& operator=(const ProgramEndWatch&) = delete;
};

// The display is gone: a pass of the event loop would end the program, so
// nothing may run one.
bool eventLoopGone();
// Tests stand in for the display's loss (and its end) with this.
void setEventLoopGone(bool gone);

}  // namespace plat
