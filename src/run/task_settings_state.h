#pragma once
// The task settings of every channel, as the "Tasks" page edits them and the
// settings and program files store them (the object name is in
// run/result_state.h). Limits are kept as typed; an empty text is a limit
// switched off.
#include <QString>
#include <cstdint>

#include "core/channels.h"

extern PerChannel<QString> ChClkStTxt;   // preset cycles as typed
extern PerChannel<QString> ChUObjMnTxt;  // object voltage limits, V
extern PerChannel<QString> ChUObjMxTxt;
extern PerChannel<QString> ChIChMxTxt;   // charge current limit
extern PerChannel<int32_t> ChIChMxUnt;   // its unit item: 0 "A", 1 "mA", 2 "uA"
extern PerChannel<QString> ChIDChMxTxt;  // discharge current limit
extern PerChannel<int32_t> ChIDChMxUnt;
extern PerChannel<QString> ChTMnTxt;     // temperature limits, degC
extern PerChannel<QString> ChTMxTxt;
extern PerChannel<QString> ChdUTxt;      // -dU threshold
extern PerChannel<int32_t> ChdUUnt;      // 0 "V", 1 "mV"
extern PerChannel<int32_t> ChRwPrd;      // RAW data period item
extern PerChannel<uint8_t> ChResF;       // keep a CLK file
extern PerChannel<int32_t> ChCLK;        // CLK lines: 0 for each step, 1 for each cycle only
extern PerChannel<int32_t> ChHdClk;      // "Save each" item
extern PerChannel<uint8_t> ChRSvLg;      // logarithmic saving
extern PerChannel<int32_t> ChTmFrmt;     // time format 0 s, 1 min, 2 h, 3 d, 4 HH:MM:SS
extern PerChannel<uint8_t> ChRwFldr;     // RAW files in a folder of their own
extern PerChannel<uint8_t> ChPoslNm;     // number the following channels' result names

void ResetTaskSettingsState();
