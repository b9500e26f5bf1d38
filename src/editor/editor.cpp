#include "editor/editor.h"

#include "comm/link_state.h"
#include "core/device_models.h"
#include "core/main_form.h"

int ChSlct = 0;
uint8_t PrgOk = 1;
std::array<uint8_t, 12> ChMstr{};
std::array<uint8_t, 12> GrpSz{};
std::array<uint8_t, 12> GrpOk{};
uint16_t PrllMsk = 0xFFFF;
uint8_t TskRfrshOff = 0;
uint8_t PrgEdBsy = 0;
QString PrgFlNm;

int GtChSlct() {
  if (!MF) return 0;
  for (int i = 0; i < 12; ++i)
    if (MF->Tasks.RadioBCh[i]->checked()) return i;
  return 0;
}

void LdChPrgToEd(int ch) {
  if (!MF || ch < 0 || ch > 11) return;
  // The master and parallel radios follow the channel's group role.
  if (ChMstr[ch])
    MF->Tasks.RadioBChMaster->setCheckedState(true);
  else
    MF->Tasks.RadioBChSlave->setCheckedState(true);
  TskRfrshOff = 1;
  // The typed program and task settings go into the editor here.
  TskRfrshOff = 0;
}

void VldtChTsk() {
  if (TskRfrshOff) return;
  CalcChGrps();
}

void Edit_ClkStChange() { VldtChTsk(); }

void CalcChGrps() {
  const bool instruments = IsInstrModel(DvcTp);
  for (int i = 0; i <= 10; ++i) {
    GrpSz[i] = 1;
    GrpOk[i] = 1;
    for (int j = i + 1; j <= 11 && ChMstr[j] == 0; ++j) {
      ++GrpSz[i];
      const bool idle = instruments ? (InstrCnnctd[j] != 0 && InstrSt[j] == 1) : ChSt[j] == 1;
      if (!idle) GrpOk[i] = 0;
    }
  }
  GrpSz[11] = 1;
  GrpOk[11] = 1;
}
