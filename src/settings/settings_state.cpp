/*
 * Defines the settings file's save state as globals, with one reset returning all but the
 * generation count to their starting values.
 */
#include "settings/settings_state.h"

QString WrkDir;
int32_t SvSttngsCnt = -1;
bool settingsWriting = false;
std::optional<QStringList> settingsNext;
std::vector<std::function<void()>> settingsThen;
bool settingsSaveFailed = false;
bool settingsSaveWaiting = false;
uint64_t settingsGeneration = 0;

void ResetSettingsState() {
  WrkDir.clear();
  SvSttngsCnt = -1;
  settingsWriting = false;
  settingsNext.reset();
  settingsThen.clear();
  settingsSaveFailed = false;
  settingsSaveWaiting = false;
  // Raised, not zeroed: a repeated number would let an older save's end pass as current.
  ++settingsGeneration;
}
