#pragma once
// The "Postprocessing" page: two result files in memory, ESR correction of
// either, the cycles of File 2 appended to File 1, and File 1 saved.
#include <functional>

#include <QChar>

class TMF;

void ButtonPPOpenF1Click();
void ButtonPPOpenF2Click();
void ButtonPPSaveF1Click();
void ButtonPPClearF1Click();
void ButtonPPESRcorrF1Click();
void ButtonPPESRcorrF2Click();
void ButtonPPAddF2toF1Click();

// Most lines File 1 may hold after a join; a larger join is refused.
constexpr int kPPMaxLines = 2000000;

void bindPostprocHandlers(TMF& form, const std::function<void(QChar&)>& pointMinus, const std::function<void(QChar&)>& point);
