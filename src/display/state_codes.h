#pragma once
// State-code tables of the channel panels: the one-byte state code of an
// analyzer channel or an instrument maps to a word of the message table and
// the font colour of the panel's state label.
#include <array>
#include <cstdint>

#include "platform/colour.h"

inline constexpr plat::Colour clFuchsia = plat::rgbColour(255, 0, 255);

// A state word: its message slot (-1: no word, the label shows nothing) and
// its colour (black for a code without a word).
struct StWord {
  int16_t slot = -1;
  plat::Colour colour = plat::clBlack;
};
using StTbl = std::array<StWord, 256>;

// The low-voltage analyzers' (QVMA1, QVMA2, QVMA8) and the mid-voltage
// analyzers' (QVMB2, QVMB12) tables, and the instruments' (QVMM, QVMH1,
// QVMH2). The calibration ("CLBR") and verification ("VRFC") ranges of each
// line are part of its table.
extern const StTbl ChStTblLwVlt;
extern const StTbl ChStTblMdVlt;
extern const StTbl InstrStTbl;
