/*
 * Defines the storage of the compiled step records and task limits, empty or zero at start, and
 * one reset that returns all of it to that state; a cleared limit is 0, not kNotSet.
 */
#include "editor/step_state.h"

PerStep<uint8_t> StpMd{};
PerStep<double> StpP1{}, StpP2{}, StpP3{}, StpP4{}, StpP5{}, StpP6{};
PerStep<uint8_t> StpCHdUnF{};
PerStep<uint8_t> StpPESR{};
PerStep<uint8_t> StpDESR{};
PerStep<QString> StpTtl{};

PerChannel<int32_t> ChClkSt{};
PerChannel<double> ChdU{}, ChULLmt{}, ChUHLmt{}, ChIChLmt{}, ChIDChLmt{}, ChTLLmt{}, ChTHLmt{};

void ResetStepState() {
  StpMd = {};
  for (auto* p : {&StpP1, &StpP2, &StpP3, &StpP4, &StpP5, &StpP6}) *p = {};
  StpCHdUnF = {};
  StpPESR = {};
  StpDESR = {};
  for (auto& channel : StpTtl)
    for (auto& text : channel) text.clear();
  ChClkSt = {};
  for (auto* limits : {&ChdU, &ChULLmt, &ChUHLmt, &ChIChLmt, &ChIDChLmt, &ChTLLmt, &ChTHLmt}) *limits = {};
}
