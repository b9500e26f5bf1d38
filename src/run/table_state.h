#pragma once
// The four table profiles of the "Tables" page: 0 voltage U, 1 current I,
// 2 power P, 3 resistance R, shared by all channels.
#include <QString>
#include <array>
#include <cstdint>

#include "core/channels.h"

enum TblKind { kTblU = 0, kTblI = 1, kTblP = 2, kTblR = 3 };

struct TblRecord {
  QString Pth;          // file path
  uint8_t Ldd = 0;      // 1 while the file is loaded and every line parsed
  double TmFrst = 0;    // time of the first data line, s
  double VlFrst = 0;    // value of the first data line
  double MnVlTbl = -1e15, MxVlTbl = -1e15, DrtVlTbl = -1e15;  // as read
  double OftVl = 1, MltVl = 1, MltTm = 1;  // typed offset and multipliers
  double MnVl = 0, MxVl = 0, DrtVl = 0;    // scaled; -1e15 when not available
  // Per channel (16 places, 12 used): player state.
  std::array<double, 16> TmElps{};  // elapsed time of the step
  std::array<double, 16> TblVl{};   // set value
  std::array<double, 16> TmStrt{};  // start time
  std::array<uint8_t, 16> Plyng{};  // 1 while playing
};

extern std::array<TblRecord, 4> TblRec;
extern PerChannel<uint8_t> ChTblUse;  // the channel's program has a table step
extern uint8_t TblWrk;                    // a linked channel using a table is not idle

// Defaults of the four records (no table read); no channel uses a table.
void ResetTableState();
