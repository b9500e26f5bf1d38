#pragma once
// Runs a piece of a test as the unprivileged user nobody: root may write
// any file and folder, so a case about rights runs in a child process that
// drops root's rights first (CI runs as root). The child reports by its exit
// status; kStillPrivileged when it could not drop them.
#include <functional>

constexpr int kStillPrivileged = 100;

// Runs body in a forked child as nobody and returns body's result (0..99),
// kStillPrivileged, or -1 when the child ended by a signal.
int runUnprivileged(const std::function<int()>& body);
