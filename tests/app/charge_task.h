#pragma once
// The task a run of the window's tests and tools types for the channel
// selected on the "Tasks" page: one Charge CC row, one cycle, -dU 5 mV, an
// object name, a CLK file (the device's records decide the rest).
#include <QString>

#include "editor/editor.h"
#include "form/main_form.h"
#include "form/page_tasks.h"

inline void typeChargeTask() {
  TasksPage& t = MF->Tasks;
  VldtChTsk();  // the unit lists take their items
  t.Edit_ClkSt->setText(QStringLiteral("1"));
  t.ComboBdU->setItemIndex(1);
  t.EditdU->setText(QStringLiteral("5"));
  t.Edit_ObjName->setText(QStringLiteral("cell"));
  t.CheckB_ResF->setCheckedState(true);
  StpRowCtrls& row = t.StpRow[3];
  row.StpRowMd->setItemIndex(1);
  row.StpRowU3->setItemIndex(2);
  row.StpRowV1->setText(QStringLiteral("1.5"));
  row.StpRowV2->setText(QStringLiteral("4.2"));
  row.StpRowV3->setText(QStringLiteral("2"));
}
