#pragma once
// Paths that a stored setting or a file dialog may name but no reader may
// take whole: a pipe without a writer (an ordinary open for reading waits for
// one for ever), the endless device /dev/zero (through a link of an ordinary
// name), a folder, and a sparse file one byte larger than the reader's limit.
#include <QString>
#include <vector>

struct HostilePath {
  QString kind;  // "pipe", "/dev/zero", "folder", "oversized"
  QString path;
};

// Makes the four in folder dir, each named prefix + kind + suffix.
std::vector<HostilePath> makeHostilePaths(const QString& dir, const QString& prefix, const QString& suffix,
                                          qint64 limit);
