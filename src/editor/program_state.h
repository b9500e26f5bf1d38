#pragma once
// Every channel's task as the user typed it: the 48 program rows (11 stored
// columns each) and the 20 channel settings of the "Tasks" page. The program
// files and the settings file store these arrays; the editor controls show
// the selected channel's copy.
#include <QString>
#include <cstdint>

#include "core/channels.h"

// Typed program, [channel][row].
extern PerStep<int32_t> PrgStpMd;                   // item index of the mode list
extern PerStep<QString> PrgStpV1, PrgStpV2, PrgStpV3;  // values as typed
extern PerStep<int32_t> PrgStpU1, PrgStpU2, PrgStpU3;  // item indexes of the unit lists
extern PerStep<uint8_t> PrgStpdU;                   // the "-dU" box is checked
extern PerStep<int32_t> PrgStpESRI;                 // current sub-range item
extern PerStep<int32_t> PrgStpESRPrd;               // ESR period item
extern PerStep<int32_t> PrgStpDESR;                 // ESR duration item

// Channel settings, in the order every copy uses (the object name, setting
// 13, is ChObjNm of the result state).
extern PerChannel<QString> ChClkStTxt;   // preset cycles
extern PerChannel<QString> ChUObjMnTxt, ChUObjMxTxt;
extern PerChannel<QString> ChIChMxTxt;
extern PerChannel<int32_t> ChIChMxUnt;
extern PerChannel<QString> ChIDChMxTxt;
extern PerChannel<int32_t> ChIDChMxUnt;
extern PerChannel<QString> ChTMnTxt, ChTMxTxt;
extern PerChannel<QString> ChdUTxt;
extern PerChannel<int32_t> ChdUUnt;
extern PerChannel<int32_t> ChRwPrd;      // RAW period item
extern PerChannel<uint8_t> ChResF;       // keep a CLK file
extern PerChannel<int32_t> ChCLK;        // CLK lines for each step (0) or each cycle (1)
extern PerChannel<int32_t> ChHdClk;      // save each N-th cycle item
extern PerChannel<uint8_t> ChRSvLg;      // save cycles logarithmically
extern PerChannel<int32_t> ChTmFrmt;     // time format item
extern PerChannel<uint8_t> ChRwFldr;     // RAW files in a folder of their own
extern PerChannel<uint8_t> ChPoslNm;     // numbered result names

// Empty programs and settings for every channel.
void ResetProgramState();
