/*
 * Gathers sample errors into point means, and keeps the largest values per cell and per run.
 */
#include "service/verification_store.h"

#include "core/channels.h"

void VrfStoreMean(double& cell, double mean, bool first) {
  if (first) cell = mean;
  else VrfRaise(cell, mean);
}

void VrfAddSample(double err) {
  VrfErrSum += err;
  ++VrfErrCnt;
}

std::optional<double> VrfEndPoint() {
  std::optional<double> mean;
  // Errors 0.2 and 0.4 give 0.6 / 2 = 0.3; an empty point would divide zero by zero.
  if (VrfErrCnt != 0) mean = VrfErrSum / VrfErrCnt;
  VrfErrSum = 0.0;
  VrfErrCnt = 0;
  return mean;
}

void VrfFoldChannel(int ch) {
  if (ch < 1 || ch > kChannels) return;
  for (std::size_t j = 0; j < VrfDvcMax.size(); ++j) VrfRaise(VrfDvcMax[j], VrfSmryTbl[j][static_cast<std::size_t>(ch - 1)]);
}
