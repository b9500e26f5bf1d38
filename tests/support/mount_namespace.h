#pragma once
// A mount namespace of the test program's own, entered at the start of its
// main while the program has one thread: every thread it starts later, from
// whichever thread, and every program it starts, sees the file systems its
// tests mount (HeldFilesystem, SmallFilesystem, SyncedOnlyDisk), and the
// system's namespace sees none of them. The mounts go with the namespace
// when the last process in it ends, however it ends: no stale mount is left
// behind a test program that crashed or was killed.
//
// A namespace entered later by one thread (unshare from a test's thread)
// would hold only that thread and the threads it starts from then on:
// threads started before (a pool of the program's, Qt's) would go on
// seeing the bare mount point, and write under it into the folder beneath.
#include <QString>

// Enters the namespace, with "/" and everything below it private (no mount
// made in it reaches the system's namespace). Call it first thing in main,
// before any thread exists. Empty when done; else why not (no root's
// rights, a thread already running), and the program goes on in the
// system's namespace.
QString enterOwnMountNamespace();

// Empty when the calling thread is in the namespace the program entered at
// its start, so a mount it makes is seen by every thread of the program and
// by no other program; else why not.
QString mountNamespaceProblem();

// For fixtures that mount: keeps the mounts of the calling thread out of
// the system's namespace. Nothing to do where the program has its own; in a
// program that has none (a main that did not enter one), the calling thread
// enters one of its own, which threads started earlier do not see.
void keepMountsPrivate();
