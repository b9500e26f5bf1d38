#pragma once
// Operations on the verification results (service_state.h): each model line's
// step machine gives the rows their meaning. Every value is an error in per
// cent of a full scale; nothing here judges one.
#include <optional>

#include "service/service_state.h"

// Raises a result cell to v: the cell takes v only when v is strictly greater.
inline void VrfRaise(double& cell, double v) {
  if (v > cell) cell = v;
}
// A largest-error cell before the first sample of what it covers.
inline void VrfZero(double& cell) { cell = 0.0; }
// A point's mean into a mean cell: the first point of what the cell covers
// replaces whatever an earlier channel or run left there; every later point
// only raises it.
void VrfStoreMean(double& cell, double mean, bool first);
// One sample's error into the running point (VrfErrSum, VrfErrCnt).
void VrfAddSample(double err);
// Ends the running point: its mean, nothing when it took no sample; the sum
// and the count are back at zero either way.
std::optional<double> VrfEndPoint();
// The channel (1-based) verified to its end raises each of the run's device
// values to its summary value; a number outside 1..12 names no column.
void VrfFoldChannel(int ch);
