/*
 * Holds each channel's typed task in static arrays that start out zero or empty. ResetProgramState
 * brings them back to that state at run time, without touching the editor controls or the compiled
 * step records.
 */
#include "editor/program_state.h"

PerStep<int32_t> PrgStpMd{};
PerStep<QString> PrgStpV1{}, PrgStpV2{}, PrgStpV3{};
PerStep<int32_t> PrgStpU1{}, PrgStpU2{}, PrgStpU3{};
PerStep<uint8_t> PrgStpdU{};
PerStep<int32_t> PrgStpESRI{};
PerStep<int32_t> PrgStpESRPrd{};
PerStep<int32_t> PrgStpDESR{};

PerChannel<QString> ChClkStTxt{};
PerChannel<QString> ChUObjMnTxt{}, ChUObjMxTxt{};
PerChannel<QString> ChIChMxTxt{};
PerChannel<int32_t> ChIChMxUnt{};
PerChannel<QString> ChIDChMxTxt{};
PerChannel<int32_t> ChIDChMxUnt{};
PerChannel<QString> ChTMnTxt{}, ChTMxTxt{};
PerChannel<QString> ChdUTxt{};
PerChannel<int32_t> ChdUUnt{};
PerChannel<int32_t> ChRwPrd{};
PerChannel<uint8_t> ChResF{};
PerChannel<int32_t> ChCLK{};
PerChannel<int32_t> ChHdClk{};
PerChannel<uint8_t> ChRSvLg{};
PerChannel<int32_t> ChTmFrmt{};
PerChannel<uint8_t> ChRwFldr{};
PerChannel<uint8_t> ChPoslNm{};

void ResetProgramState() {
  // A braced list deduces a single pointer type, so only arrays of equal element type and shape
  // can share a loop.
  for (auto* ints : {&PrgStpMd, &PrgStpU1, &PrgStpU2, &PrgStpU3, &PrgStpESRI, &PrgStpESRPrd, &PrgStpDESR}) *ints = {};
  for (auto* texts : {&PrgStpV1, &PrgStpV2, &PrgStpV3})
    for (auto& channel : *texts)
      for (auto& text : channel) text.clear();
  PrgStpdU = {};
  // ChObjNm, setting 13, is not among these, so a reset leaves it as it was.
  for (auto* texts : {&ChClkStTxt, &ChUObjMnTxt, &ChUObjMxTxt, &ChIChMxTxt, &ChIDChMxTxt, &ChTMnTxt, &ChTMxTxt, &ChdUTxt})
    for (auto& text : *texts) text.clear();
  for (auto* ints : {&ChIChMxUnt, &ChIDChMxUnt, &ChdUUnt, &ChRwPrd, &ChCLK, &ChHdClk, &ChTmFrmt}) *ints = {};
  for (auto* flags : {&ChResF, &ChRSvLg, &ChRwFldr, &ChPoslNm}) *flags = {};
}
