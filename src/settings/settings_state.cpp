#include "settings/settings_state.h"

QString WrkDir;
int32_t SvSttngsCnt = -1;
uint64_t loadedSettingsFingerprint = 0;

void ResetSettingsState() {
  WrkDir.clear();
  SvSttngsCnt = -1;
  loadedSettingsFingerprint = 0;
}
