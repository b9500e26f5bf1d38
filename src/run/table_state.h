#pragma once
// The four table profiles of the "Tables" page: 0 voltage U, 1 current I,
// 2 power P, 3 resistance R, shared by all channels.
//
// What is here: the four table profiles U, I, P, R (TblRec: the values read
// from the file, the scaling and the values for execution, the per-channel
// player state), the channels that use them (ChTblUse), the tables whose file
// is being read (tableReading) and the turn of each table's newest load, Open
// or Close (tableTurns, which a reset moves on).
#include <QString>
#include <array>
#include <cstdint>

#include "core/channels.h"

enum TblKind { kTblU = 0, kTblI = 1, kTblP = 2, kTblR = 3 };

struct TblRecord {
  QString Pth;          // full path of the table file; empty = no table
  double MnVlTbl = -1e15;  // smallest value of the data lines, file units
  double MxVlTbl = -1e15;  // largest value of the data lines
  double DrtTbl = -1e15;   // last time minus first time, file units
  double FrstTm = 0;       // time of the first data line (the time origin)
  double FrstVl = 0;       // value of the first data line
  double OftVl = 0, MltVl = 1, MltTm = 1;  // offset (neutral 0), value and time multipliers
  double MnVl = 0, MxVl = 0, DrtVl = 0;    // for execution (V, A, W, Ohm; s); -1e15 unknown
  uint8_t TblLd = 0;       // 1 = the file was read and passed every check
  // Per channel (16 places, 12 used): player state.
  std::array<double, 16> ElpsTm{};   // seconds since the table began
  std::array<double, 16> TblVl{};    // value to send, device units
  std::array<double, 16> StrtTm{};   // time origin, days
  std::array<uint8_t, 16> TblPly{};  // 1 while the table plays
};

extern std::array<TblRecord, 4> TblRec;
extern PerChannel<uint8_t> ChTblUse;  // the channel's program has a table step
extern uint8_t TblWrk;                    // a linked channel using a table is not idle
// 1 while the file chosen for table k is being read (off the window's
// thread): the table is not loaded meanwhile and its label says so.
extern std::array<uint8_t, 4> tableReading;
// The newest load, Open or Close of each table: a read begun before it
// lands nothing. A reset moves every one on, so a read an earlier window
// began lands nowhere.
extern std::array<uint64_t, 4> tableTurns;

// Defaults of the four records (no table read, none being read); no
// channel uses a table.
void ResetTableState();
