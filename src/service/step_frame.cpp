#include "service/step_frame.h"

#include <QString>

#include "comm/link_state.h"
#include "core/device_models.h"
#include "platform/dialogs.h"
#include "service/procedures.h"
#include "service/progress_lists.h"
#include "service/references.h"
#include "service/run_control.h"
#include "service/service_state.h"

namespace {

bool midVoltage() { return DvcTp == kQVMB2 || DvcTp == kQVMB12; }
bool highPower() { return DvcTp == kQVMH1 || DvcTp == kQVMH2; }

// The guards both ticks share, in their order: a channel under work, the
// run's own flags, the device's link (the analyzer's, or the instrument's),
// then the step-time limit and the switch link. A lost device link only
// skips the tick: the step clock goes on counting.
bool mayStep(uint8_t modeOn, uint8_t run) {
  if (ClVrfCh < 1 || ClVrfCh > kChannels) return false;
  if (!modeOn || !run) return false;
  if ((DvcLwVlt || midVoltage()) && !AnlzLnk) return false;
  if (highPower() && !InstrCnnctd[ClVrfCh - 1]) return false;
  return ChkClVrfStp();
}

}  // namespace

void clVrfStpClockTick() {
  if (ClVrfStpTmr < kClVrfStpLimit) ++ClVrfStpTmr;
}

bool ChkClVrfStp() {
  QString text;
  if (ClVrfStpTmr >= kClVrfStpLimit) {
    if (ClMdOn) text = QStringLiteral("  Превышено максимальное время шага автокалибровки. Калибровка прервана!");
    if (VrfMdOn) text = QStringLiteral("  Превышено максимальное время шага автоповерки. Поверка прервана!");
  } else if (!KmtrLnk) {
    // The switch is needed whether or not its box is checked.
    if (ClMdOn) text = QStringLiteral("  Потеряна связь с Коммутатором. Калибровка прервана!");
    if (VrfMdOn) text = QStringLiteral("  Потеряна связь с Коммутатором. Поверка прервана!");
  } else {
    return true;
  }
  // Stopped first: timers and links go on while the box is open.
  StpClVrf();
  if (!text.isEmpty()) plat::showMessage(text);
  return false;
}

void RstClVrfStpTmr() {
  ClVrfStpTmr = 0;
  RstDmmAvg();
}

void ClTck() {
  if (!mayStep(ClMdOn, ClRun)) return;
  if (DvcLwVlt) ClStpQvmA();
  if (midVoltage()) ClStpQvmB();
  if (highPower()) ClStpQvmH();
}

void VrfTck() {
  if (!mayStep(VrfMdOn, VrfRun)) return;
  if (DvcLwVlt) VrfStpQvmA();
  if (midVoltage()) VrfStpQvmB();
  if (highPower()) VrfStpQvmH();
}

void ClStpQvmA() {
  if (ClVrfCh >= 1 && ClVrfCh <= kChannels) ShwClPrgrsQvmA(ChSt[ClVrfCh - 1]);
}

void VrfStpQvmA() {}

void requestDeviceMode(uint8_t mode, int32_t value) {
  ClMd = mode;
  ClVl = value;
  ClMdSndCnt = kClMdRepeats;
}

void resendModeValue(int32_t value) {
  ClVl = value;
  ClVlReSnd = 1;
}

int deviceMode() {
  if (ClVrfCh < 1 || ClVrfCh > kChannels) return -1;
  return highPower() ? InstrSt[ClVrfCh - 1] : ChSt[ClVrfCh - 1];
}

void endStep() {
  ++ClVrfStp;
  RstClVrfStpTmr();
}
