#pragma once
// State of the settings file: where it lives and when it is saved next.
#include <QString>
#include <cstdint>

extern QString WrkDir;        // folder of the settings files
extern int32_t SvSttngsCnt;   // seconds until the scheduled save; -1 none
// Fingerprint of the settings lines loaded at start (run/block_journal.h):
// which save the record writers' state is from; 0 when none loaded.
extern uint64_t loadedSettingsFingerprint;

void ResetSettingsState();
