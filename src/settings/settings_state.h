#pragma once
// State of the settings file: where it lives and when it is saved next.
#include <QString>
#include <cstdint>

extern QString WrkDir;        // folder of the settings files
extern int32_t SvSttngsCnt;   // seconds until the scheduled save; -1 none

void ResetSettingsState();
