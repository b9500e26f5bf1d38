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
// (`dlv-look-link`), and started anew when it has gone (the looks it had
// not answered then count as failed: nothing found). Where no helper can
// be started (none beside the program nor where the build put it), the
// looks are made on threads of the program's own, as before.
#include <QByteArray>
#include <functional>

#include "platform/folder_calls.h"

namespace plat {

// Makes the look of `kind` at `path` and hands what it found to `found`,
// on a thread of the program's own that never waits on the storage (the
// link's; or, without a helper, the thread that made the look). Returns at
// once, whatever the storage does.
void lookElsewhere(LookKind kind, const QByteArray& path, std::function<void(LookFound)> found);

}  // namespace plat
