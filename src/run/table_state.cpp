/*
 * Holds the state the four tables share; a reset restores defaults but only counts the turns up.
 */
#include "run/table_state.h"

std::array<TblRecord, 4> TblRec{};
PerChannel<uint8_t> ChTblUse{};
uint8_t TblWrk = 0;
std::array<uint8_t, 4> tableReading{};
std::array<uint64_t, 4> tableTurns{};

void ResetTableState() {
  for (auto& t : TblRec) t = TblRecord{};
  ChTblUse = {};
  TblWrk = 0;
  tableReading = {};
  for (auto& turn : tableTurns) ++turn;
}
