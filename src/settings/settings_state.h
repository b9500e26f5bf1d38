#pragma once
// State of the settings file: where it lives and when it is saved next.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>
#include <cstdint>

extern QString WrkDir;        // folder of the settings files
extern int32_t SvSttngsCnt;   // seconds until the scheduled save; -1 none

// A save is being written off the window's thread, and the lines of the
// newest save asked for meanwhile (the next to be written).
extern bool settingsWriting;
extern std::optional<QStringList> settingsNext;
// What waits for the next save to be written (saveSettingsThen).
extern std::vector<std::function<void()>> settingsThen;
// The last save written failed (its files were left as they were): read by
// what waits for a save, when it runs, and by the next save's end, which
// says a failure only after a save that was written.
extern bool settingsSaveFailed;
// A save waits for the journal's records to settle (saveSettingsOnceDurable).
extern bool settingsSaveWaiting;
// Counts the resets of this state: the end of a save begun before one is
// dropped.
extern uint64_t settingsGeneration;

void ResetSettingsState();
