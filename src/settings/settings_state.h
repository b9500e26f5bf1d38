#pragma once
// State of the settings file: where it lives and when it is saved next.
#include <QString>
#include <cstdint>

extern QString WrkDir;        // folder of the settings files
extern int32_t SvSttngsCnt;   // seconds until the scheduled save; -1 none
// When the settings in use were last saved (the file loaded at start, then
// each save), in nanoseconds since the epoch as the file system stamps
// files; 0 when never. A result file modified since is newer than anything
// the settings know of it.
extern int64_t SttngsSavedNs;

void ResetSettingsState();
