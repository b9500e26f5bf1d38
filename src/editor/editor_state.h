#pragma once
// State of the task editor: the selected channel, the group roles and the
// task check's result.
#include <QString>
#include <cstdint>

#include "core/channels.h"

extern int ChSlct;                   // channel (0..11) selected for setting
extern uint8_t PrgOk;                // the selected channel's task is valid
extern PerChannel<uint8_t> ChMstr;   // 1 heads a group, 0 parallel to the previous
extern PerChannel<int32_t> GrpSz;    // channels in the group the channel heads
extern PerChannel<uint8_t> GrpOk;    // every follower of the group is ready
extern uint16_t PrllMsk;             // parallel scheme sent with a start
extern uint8_t TskRfrshOff;          // 1 while the editor is being filled
extern uint8_t PrgEdBsy;             // 1 while a channel change or program load rebuilds the editor
extern QString PrgFlNm;              // last program file

// The editor's start values: channel 1 selected, every channel heads its own group.
void ResetEditorState();
