#pragma once
// A network namespace of the test program's own, its loopback up, entered at
// the start of its main while the program has one thread: every thread it
// starts later and every program it starts (the program under test started
// as a child, a death test's child) share it, and no other process on the
// machine does. The link tests listen on fixed loopback addresses (each test
// its own 127.0.x.y, port 5003); in a namespace of its own two runs of one
// test program at once never meet on them. Abstract Unix sockets (an X
// server's) are the namespace's own too.
#include <QString>

// Enters the namespace and brings its loopback up. Call it first thing in
// main, before any thread exists. Empty when done; else why not (no root's
// rights, a thread already running), and the program goes on in the
// system's namespace, on the machine's loopback.
QString enterOwnNetworkNamespace();

// Empty when the calling thread is in the namespace the program entered at
// its start; else why not (the reason it was not entered).
QString networkNamespaceProblem();
