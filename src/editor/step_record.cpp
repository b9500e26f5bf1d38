/*
 * Storage for the compiled steps and task limits, zero or empty at start.
 */
#include "editor/step_record.h"

PerStep<uint8_t> StpMd{};
PerStep<double> StpP1{}, StpP2{}, StpP3{}, StpP4{}, StpP5{}, StpP6{};
PerStep<uint8_t> StpCHdUnF{};
PerStep<uint8_t> StpPESR{};
PerStep<uint8_t> StpDESR{};
PerStep<QString> StpTtl{};

PerChannel<double> ChClkSt{};
// The initial 0.0 is not the switched-off mark, kNotSet (-222.0).
PerChannel<double> ChdU{}, ChULLmt{}, ChUHLmt{}, ChIChLmt{}, ChIDChLmt{}, ChTLLmt{}, ChTHLmt{};
