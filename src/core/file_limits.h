#pragma once
// The largest file each reader of a user-named or stored path takes. Every
// limit lies far above any real file of its kind, so only a path that names
// something else (a device, a huge unrelated file) is refused: the file then
// does not load and gives its reader's message.
#include <QtGlobal>

constexpr qint64 kMiB = qint64{1} << 20;

// The settings file and its backup: 18,590 short lines.
constexpr qint64 kSettingsFileMaxBytes = 16 * kMiB;
// A program file: one short value a line, a few thousand lines.
constexpr qint64 kProgramFileMaxBytes = 4 * kMiB;
// A table profile: a time and a value a line; a million rows is about 30 MiB.
constexpr qint64 kTableFileMaxBytes = 256 * kMiB;
// A RAW file holds one cycle: a month-long cycle at one record a second is
// 2.6 million lines of 64 bytes (170 MiB); a day at 100 records a second
// 550 MiB.
constexpr qint64 kRawFileMaxBytes = 2048 * kMiB;
// A CLK file holds one line a step and a cycle: ten million steps.
constexpr qint64 kClkFileMaxBytes = 1024 * kMiB;
