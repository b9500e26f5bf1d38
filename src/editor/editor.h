#pragma once
// The task editor of the "Tasks" page: channel selection, grouping and the
// task check of the selected channel.
#include <QString>
#include <array>
#include <cstdint>

extern int ChSlct;                  // channel (0..11) selected for setting
extern uint8_t PrgOk;               // the selected channel's task is valid
extern std::array<uint8_t, 12> ChMstr;  // 1 heads a group, 0 parallel to the previous
extern std::array<uint8_t, 12> GrpSz;
extern std::array<uint8_t, 12> GrpOk;
extern uint16_t PrllMsk;            // parallel scheme sent with a start
extern uint8_t TskRfrshOff;         // 1 while the editor is being filled
extern uint8_t PrgEdBsy;
extern QString PrgFlNm;             // last program file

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
