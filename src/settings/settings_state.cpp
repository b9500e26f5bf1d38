#include "settings/settings_state.h"

QString WrkDir;
int32_t SvSttngsCnt = -1;
int64_t SttngsSavedNs = 0;

void ResetSettingsState() {
  WrkDir.clear();
  SvSttngsCnt = -1;
  SttngsSavedNs = 0;
}
