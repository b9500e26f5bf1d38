#include "run/table_state.h"

std::array<TblRecord, 4> TblRec{};
std::array<uint8_t, 12> ChTblUse{};
uint8_t TblWrk = 0;

void ResetTblRecDefaults() {
  for (auto& t : TblRec) t = TblRecord{};
}
