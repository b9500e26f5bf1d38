#include "editor/editor.h"

#include "comm/link_state.h"
#include "core/device_models.h"
#include "form/main_form.h"
#include "form/page_tasks.h"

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
