#include "settings/settings.h"

#include <QDir>

#include "core/app_state.h"

std::function<void()> SttngsStoredValues;

void LdSttngs() {
  WrkDir = QDir::currentPath();
  if (SttngsStoredValues) SttngsStoredValues();
}

void SvSttngs() {
  if (!SttngsRdy) return;
}

void SchdlSvSttngs() { SvSttngsCnt = 30; }
