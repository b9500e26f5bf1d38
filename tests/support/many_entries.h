#pragma once
// A folder of very many entries (hundreds of thousands, millions), made
// quickly and without filling the disk's inodes: a few files, each named
// again and again (hard links, fewer per file than ext4 takes), so that
// every entry is a regular file a look finds as such.
#include <QString>
#include <cstddef>

// Makes `count` entries in `folder` named "<prefix><number, seven digits>.csv"
// (numbered from `first`); false, with why in `whyNot`, when the disk takes
// no more.
bool makeManyEntries(const QString& folder, size_t count, const QString& prefix, QString* whyNot = nullptr, size_t first = 0);

// Removes every entry of `folder` (not the folder), without looking at them
// one by one as QDir does.
void removeEntries(const QString& folder);
