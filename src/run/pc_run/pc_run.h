#pragma once
// The parallel instrument groups that the PC runs itself: on every 10 ms
// tick the master of each group decides whether its members follow the
// group's code, whether the current step has ended, and which set-point they
// get; at a step's end it moves to the next active row, counting cycles and
// running the completion rows. Every member gets the master's code and
// set-point in its command frames (RmtMd, RmtVl).
#include <cstdint>

// Group queries over master i (0..11) and the instruments after it marked
// parallel to their predecessor.
bool GrpInMd(int i);       // every member linked and reporting the master's code
bool GrpObjOnAll(int i);   // every member reports its object switched on
bool GrpObjOnNone(int i);  // no member reports its object switched on
double GrpSumI(int i);     // the members' currents added, A
double GrpAvgI(int i);     // GrpSumI over the number of members
bool GrpCnnctd(int i);     // every member linked
uint8_t GrpFltCd(int i);   // the master's state above 200, else the first member's of 200 or more, else 0

// Halts master i with 220 or 221 on the third tick in a row on which the
// group current is over the task's charge or discharge limit; true then.
bool ChkGrpILmt(int i);
// The periodic record of master i, when due on the step's clock.
void LogGrpRec(int i);

// Begins the row RunStpNm of master i.
void BgnGrpStp(int i);
// One 10 ms tick of instrument i: a slave copies the instrument before it, a
// master runs its group's step machine.
void RunGrpTck(int i);
// Moves master i to its next active row, or ends the program with code 40.
void NxtGrpStp(int i);

// The 10 ms tick: the groups of the instrument models step, in ascending
// order; under any other model no instrument runs under the PC.
void PllTmrTimer();

// Where the groups' records go: the five-value record writer, or a recorder
// a test puts in its place.
using GrpRecordWriter = void (*)(uint8_t ch, int32_t cycle, uint8_t step, double t, double i, double u, double esr,
                                 double time, uint8_t mode);
extern GrpRecordWriter GrpRecWriter;
