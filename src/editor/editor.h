#pragma once
// The task editor of the "Tasks" page: channel selection, grouping and the
// task check of the selected channel.
#include "editor/editor_state.h"

// Index of the first checked channel radio, 0 when none is.
int GtChSlct();
// Puts channel ch's program and task into the editor.
void LdChPrgToEd(int ch);
// Checks the selected channel's task and compiles its rows.
void VldtChTsk();
// Change handler of the task fields and program rows.
void Edit_ClkStChange();
// Group sizes and readiness of every channel's parallel run.
void CalcChGrps();
