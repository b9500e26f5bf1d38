#pragma once
// Where the file dialogs' looks at the storage are made: in a helper
// process of their own, `dlv-look` (built beside the program), never in
// the program's process. A look may wait on a share that does not answer
// for hours, and the system keeps a process whose thread waits so, with
// everything it holds, even once it has been told to end: were that the
// program, it would stay after its end with its folder's lock, its links
// and its files, and a program started in its folder meanwhile would be
// refused. The helper holds none of them (it is started with only its
// link to the program, its standard descriptors on /dev/null and the
// file system's root as its working folder), ends once the program's end
// of the link closes, and may stay stuck meanwhile without holding
// anything of the program's.
//
// The helper is started at the first look, by a thread of the program's
// own that then carries the calls to it and brings what they found back
// (`dlv-look-link`). A look not answered a while after it was sent, while
// nothing else came from the helper since, makes that thread ask whether
// the helper answers at all (a call its reading thread answers at once,
// whatever its other calls wait for). A helper that has gone, or does not
// answer that either within a bound (stopped; killed but kept by the
// system while a thread of it waits on a share, its link still open; hung)
// is left: its link is closed (it ends once it can) and every look it had
// not answered is asked again of a new helper (a folder's listing from
// where it was). While that question waits the helper is in doubt, and a
// look's wait is none of its storage's. Where no helper can be had (none
// beside the program nor where the build put it, none can be started, or
// three in a row answered nothing), the looks are made on threads of the
// program's own, as before, and lookHelperLost() says why, for the
// dialogs to say in themselves while it lasts.
#include <sys/types.h>

#include <QString>
#include <functional>

#include "platform/folder_calls.h"

namespace plat {

// Makes the look `call` and hands what it found to `found` (a folder's
// names part by part, as lookNow does), on a thread of the program's own
// that never waits on the storage (the link's; or, without a helper, the
// thread that made the look). `askedAgain`, when given, runs (on that
// thread) each time the look is asked again of a new helper, so that its
// wait counts from then. Returns at once, whatever the storage does.
void lookElsewhere(LookCall call, std::function<void(LookFound)> found, std::function<void()> askedAgain = {});

// Whether the helper's answer to "does it answer at all" is awaited (or a
// new helper is being started): a look's wait is then no wait on its
// storage.
bool lookHelperInDoubt();

// Whether a helper can be had: while one can, `number` is 0; else the
// helper program (its path, or its name when none was found), why none can
// be had, and the loss's number (a loss after a helper was had again is
// another). Cheap while one can: it takes no lock then.
struct HelperLoss {
  QString program;
  QString why;
  int number = 0;
};
HelperLoss lookHelperLost();

// For tests: the process of the helper the looks go to now (0: none yet);
// and the program started as the helper from now on (empty: the one built
// beside the program), a helper given up being tried again.
pid_t lookHelperNow();
void setLookHelperProgram(const QString& program);

}  // namespace plat
