/*
 * Holds each channel's task settings as plain globals. ResetTaskSettingsState empties the texts,
 * which switches the typed limits off, and zeroes the rest: units become A and V, and times are
 * shown in seconds.
 */
#include "run/task_settings_state.h"

PerChannel<QString> ChClkStTxt, ChUObjMnTxt, ChUObjMxTxt, ChIChMxTxt, ChIDChMxTxt, ChTMnTxt, ChTMxTxt, ChdUTxt;
PerChannel<int32_t> ChIChMxUnt{}, ChIDChMxUnt{}, ChdUUnt{}, ChRwPrd{}, ChCLK{}, ChHdClk{}, ChTmFrmt{};
PerChannel<uint8_t> ChResF{}, ChRSvLg{}, ChRwFldr{}, ChPoslNm{};

void ResetTaskSettingsState() {
  for (auto* a : {&ChClkStTxt, &ChUObjMnTxt, &ChUObjMxTxt, &ChIChMxTxt, &ChIDChMxTxt, &ChTMnTxt, &ChTMxTxt, &ChdUTxt})
    for (auto& t : *a) t.clear();
  for (auto* a : {&ChIChMxUnt, &ChIDChMxUnt, &ChdUUnt, &ChRwPrd, &ChCLK, &ChHdClk, &ChTmFrmt}) a->fill(0);
  for (auto* a : {&ChResF, &ChRSvLg, &ChRwFldr, &ChPoslNm}) a->fill(0);
}
