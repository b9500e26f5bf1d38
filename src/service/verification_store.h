#pragma once
// Operations on the verification results (service_state.h): each model line's
// step machine gives the rows their meaning.
#include "service/service_state.h"

// Raises a result cell to v: the cell takes v only when v is strictly greater.
inline void VrfRaise(double& cell, double v) {
  if (v > cell) cell = v;
}
