#include "service/references.h"

#include "service/service_state.h"

// Placeholders until the reference instruments and the switch panel are built.
void ShowReferencePanels(bool) {}
void EnableReferenceControls(bool) {}
void ClbtrCmdAtRest() { ClbtrCmd = {}; }
void RstDmmAvg() {
  DmmAvgSum = 0;
  DmmAvgN = 0;
  DmmAvg = 0;
  DmmAvgRdy = 0;
}
std::optional<double> FreshDmmVl() { return std::nullopt; }
void CloseReferencePorts() {}
