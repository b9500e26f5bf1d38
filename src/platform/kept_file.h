#pragma once
// Keeping a file that is about to be begun afresh: the file at a path is
// given another name beside it, never one taken, so what it holds stays as
// it is while a new file takes the path. Storage calls, made on a storage
// worker's thread, never on the window's.
#include <QByteArray>

namespace plat {

// The n-th name (1, 2, ...) a file at `path` is kept under, in its folder:
// the name with "-earlier" and n before its ".txt" (appended to a name
// without one), so it keeps the name's channel and cycle and is no cycle's
// file itself: "cell1-00000001.txt" gives "cell1-00000001-earlier1.txt".
QByteArray keptFileName(const QByteArray& path, int n);

// Keeps the file at `path` beside it, under the first free name
// keptFileName gives from its `from`-th on: its data synced first (what it
// holds is on stable storage before its name moves), renamed without taking
// a name that is there (a name taken is passed over: nothing is written
// over), and its folder synced (the new name outlives a power cut). 0 and
// the name it is kept under in `kept` (its number in `number`, when given),
// or the system's error number of the step that failed: the file is at
// `path` still, unless it was the folder's sync (then `kept` names where it
// is).
int keepFileBeside(const QByteArray& path, QByteArray& kept, int from = 1, int* number = nullptr);

}  // namespace plat
