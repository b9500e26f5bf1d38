// What is here: the step clock (ClVrfStpTmr, stops at 120), ChkClVrfStp
// (step-time limit, lost switch link), RstClVrfStpTmr, the ticks ClTck /
// VrfTck with their guards and their call of one step machine per model line
// (a device link that is down holds the step while it is being tried again;
// one given up, its automatic box unticked with no "Connect" under way, ends
// the run as the step-time limit does, with its message), the low-voltage
// line's ClStpQvmA (mirrors the reported code in its list), and the pieces a
// step machine uses: requestDeviceMode, resendModeValue, deviceMode, endStep.
#include "service/step_frame.h"

#include <QString>

#include "comm/link_state.h"
#include "comm/links.h"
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

// The message of the step-time limit for the kind of run going on.
QString stepLimitText() {
  QString text;
  if (ClMdOn) text = QStringLiteral("  Превышено максимальное время шага автокалибровки. Калибровка прервана!");
  if (VrfMdOn) text = QStringLiteral("  Превышено максимальное время шага автоповерки. Поверка прервана!");
  return text;
}

// Stopped first, then the message: timers and links go on while the box is
// open.
void stopRun(const QString& text) {
  StpClVrf();
  if (!text.isEmpty()) plat::showMessage(text);
}

// The link of the device under work: the analyzer's, or the instrument's;
// -1 for a model without one.
int deviceLink() { return ChannelLink(ClVrfCh - 1); }

bool deviceLinkUp(int link) { return link == kLnkAnlz ? AnlzLnk != 0 : InstrCnnctd[link] != 0; }

// The guards both ticks share, in their order: a channel under work, the
// run's own flags, the device's link, then the step-time limit and the
// switch link. A device link that is down but being tried again only skips
// the tick (the step clock goes on counting); one that nothing will bring
// back ends the run as the step-time limit does, since it can never go on.
bool mayStep(uint8_t modeOn, uint8_t run) {
  if (ClVrfCh < 1 || ClVrfCh > kChannels) return false;
  if (!modeOn || !run) return false;
  const int link = deviceLink();
  if (link >= 0 && !deviceLinkUp(link)) {
    if (LinkGivenUp(link)) stopRun(stepLimitText());
    return false;
  }
  return ChkClVrfStp();
}

}  // namespace

void clVrfStpClockTick() {
  if (ClVrfStpTmr < kClVrfStpLimit) ++ClVrfStpTmr;
}

bool ChkClVrfStp() {
  QString text;
  if (ClVrfStpTmr >= kClVrfStpLimit) {
    text = stepLimitText();
  } else if (!KmtrLnk) {
    // The switch is needed whether or not its box is checked.
    if (ClMdOn) text = QStringLiteral("  Потеряна связь с Коммутатором. Калибровка прервана!");
    if (VrfMdOn) text = QStringLiteral("  Потеряна связь с Коммутатором. Поверка прервана!");
  } else {
    return true;
  }
  stopRun(text);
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
