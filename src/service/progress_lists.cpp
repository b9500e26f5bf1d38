#include "service/progress_lists.h"

#include "comm/link_state.h"
#include "core/channels.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "form/service_lists.h"
#include "platform/number_text.h"
#include "service/service_state.h"

namespace {

constexpr plat::Colour kCurrentStep = plat::rgbColour(255, 0, 255);  // fuchsia

// Every label of the list; a caption is made again only when its mark
// changed (the text after the mark is the step's own and never changes).
template <std::size_t N>
void paint(const std::array<ProgressStep, N>& steps, const std::array<plat::Label*, N>& labels, int width, int code) {
  for (std::size_t i = 0; i < N; ++i) {
    plat::Label* l = labels[i];
    if (!l) continue;
    const int stepCode = steps[i].code;
    const char* prefix = code < stepCode ? kStepPending : code == stepCode ? kStepCurrent : kStepDone;
    if (!l->caption().startsWith(QLatin1String(prefix))) l->setCaption(progressCaption(prefix, steps[i].text, width));
    l->setFontColour(code == stepCode ? kCurrentStep : plat::clBlack);
  }
}

// An analyzer list: a code above its `last` counts as "none yet"; the label
// under the list names the channel.
template <std::size_t N>
void analyzerList(const std::array<ProgressStep, N>& steps, const std::array<plat::Label*, N>& labels, int width, int code, int last,
                  plat::Label* channel) {
  paint(steps, labels, width, code > last ? 0 : code);
  if (channel) channel->setCaption(ClVrfCh > 0 ? QStringLiteral("Канал: ") + plat::intToStr(ClVrfCh) : QStringLiteral("Канал: ?"));
}

// A high-power list takes every code as it is and names the instrument in
// its box's caption.
template <std::size_t N>
void instrumentList(const std::array<ProgressStep, N>& steps, const std::array<plat::Label*, N>& labels, int width, int code,
                    plat::GroupBox* box, const QString& stem) {
  paint(steps, labels, width, code);
  if (box) box->setCaption(ClVrfCh > 0 ? stem + plat::intToStr(ClVrfCh) + QLatin1Char(' ') : stem);
}

}  // namespace

void ShwClPrgrsQvmA(int code) {
  if (MF) analyzerList(kClStepsQvmA, MF->Settings.ClStpLblQvmA, kClWidthQvmA, code, 135, MF->Settings.Label_ClCh);
}

void ShwClPrgrsQvmB(int code) {
  if (MF) analyzerList(kClStepsQvmB, MF->Settings.ClStpLblQvmB, kClWidthQvmB, code, 135, MF->Settings.Label_ClChQvmBx);
}

void ShwVrfPrgrsQvmB(int code) {
  if (MF) analyzerList(kVrfStepsQvmB, MF->Settings.VrfStpLblQvmB, kVrfWidthQvmB, code, 160, MF->Settings.Label_VrfChQvmBx);
}

void ShwClPrgrsQvmH(int code) {
  if (MF) instrumentList(kClStepsQvmH, MF->Settings.ClStpLblQvmH, kClWidthQvmH, code, MF->Settings.GrpBx_ClQvmH, QStringLiteral(" Ход калибровки Прибора "));
}

void ShwVrfPrgrsQvmH(int code) {
  if (MF) instrumentList(kVrfStepsQvmH, MF->Settings.VrfStpLblQvmH, kVrfWidthQvmH, code, MF->Settings.GrpBx_VfQvmH, QStringLiteral(" Ход поверки Прибора "));
}

void ShwClDtQvmH() {
  if (!MF) return;
  SettingsPage& s = MF->Settings;
  auto write = [&s](int index, const QString& text) {
    if (plat::Label* l = s.ClCoefRdLbl[index]) l->setCaption(text);
  };
  const bool underWork = ClVrfCh >= 1 && ClVrfCh <= kChannels;
  if (underWork && InstrCnnctd[ClVrfCh - 1] && ClCoefRdOk) {
    for (int index : {5, 4, 0, 1, 7, 8, 2, 3}) write(index, plat::intToStr(ClCoefRd[index]));
    // The coefficients are taken only in the first step of the work, so the
    // column keeps what the instrument held before it.
    const uint8_t mode = InstrSt[ClVrfCh - 1];
    if (mode == 80 || mode == 130)
      for (int index = 9; index < 37; ++index) write(index, plat::intToStr(ClCoefRd[index]));
  } else {
    for (int index = 0; index < 37; ++index) write(index, QStringLiteral("?"));
  }

  const bool computed = ClMdOn && ClVrfCh > 0 && ClCoefWrOn;
  if (s.Lbl_ClQvmH_Bfr) s.Lbl_ClQvmH_Bfr->setVisible(computed);
  if (s.Lbl_ClQvmH_Aftr) s.Lbl_ClQvmH_Aftr->setVisible(computed);
  for (std::size_t j = 0; j < ClCoefWr.size(); ++j)
    if (plat::Label* l = s.ClCoefWrLbl[j]) l->setCaption(computed ? plat::intToStr(static_cast<int32_t>(ClCoefWr[j])) : QString());
}
