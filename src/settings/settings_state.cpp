#include "settings/settings_state.h"

QString WrkDir;
int32_t SvSttngsCnt = -1;

void ResetSettingsState() {
  WrkDir.clear();
  SvSttngsCnt = -1;
}
