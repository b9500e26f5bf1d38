#pragma once
// The task editor of the "Tasks" page: which channel is edited, copying its
// task between the editor controls and the channel's arrays, grouping, and
// the task check that compiles the selected channel's program.
#include <QChar>
#include <functional>

#include "editor/editor_state.h"

// Index of the first checked channel radio, 0 when none is.
int GtChSlct();
// Puts channel ch's master flag, typed program, settings and result file
// names into the editor. The change handlers it fires validate nothing.
void LdChPrgToEd(int ch);
// Stores the editor into channel ch's master flag, typed program and settings.
void SvEdToChPrg(int ch);
// Hides the seven editor groups while the editor is rebuilt, or shows them
// again: the channel selector, "Channel mode" where channels can run in
// parallel, and the six task groups.
void showEditorGroups(bool on);
// Shows the channel selector, and "Channel mode" where channels can run in
// parallel (every model but the one-channel analyzer and the serial
// instruments; hidden on those).
void showChannelGroups();
// Click of a channel radio: stores the old channel, loads the new one.
void RadioBChClick();
// Click of the "Master" or "|| to previous" radio.
void RadioBChMasterClick();
// Change handler of the task fields and program rows.
void Edit_ClkStChange();
// Group sizes and readiness of every channel's parallel run.
void CalcChGrps();
// Checks the selected channel's task, compiles its 48 rows into the compiled
// step record and the task limits, and enables "Start" when all is valid.
void VldtChTsk();

// Key filter of an edit: replaces a refused key by QChar(0).
using KeyFilter = std::function<void(QChar&)>;
// Binds the editor's handlers to the "Tasks" page controls: the change
// handler to the 48 rows and the task fields, the channel and master radios,
// and the key filters of the number fields (point and minus sign allowed, or
// digits only for the cycle count).
void bindEditorHandlers(const KeyFilter& pointMinusKeys, const KeyFilter& digitKeys);
