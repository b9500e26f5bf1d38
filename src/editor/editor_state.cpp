/*
 * Holds the editor's shared state; until ResetEditorState runs, ChMstr is all 0, which marks every
 * channel as a follower.
 */
#include "editor/editor_state.h"

int ChSlct = 0;
uint8_t PrgOk = 1;
PerChannel<uint8_t> ChMstr{};
PerChannel<int32_t> GrpSz{};
PerChannel<uint8_t> GrpOk{};
uint16_t PrllMsk = 0xFFFF;
uint8_t TskRfrshOff = 0;
uint8_t PrgEdBsy = 0;
QString PrgFlNm;

void ResetEditorState() {
  PrllMsk = 0xFFFF;
  PrgOk = 1;
  ChSlct = 0;
  TskRfrshOff = 0;
  PrgEdBsy = 0;
  PrgFlNm.clear();
  ChMstr.fill(1);
  GrpSz = {};
  GrpOk = {};
}
