#pragma once
// Field codes shared by the command-frame builders of the analyzer and the
// instruments.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "comm/byte_order.h"
#include "comm/value_codecs.h"
#include "core/device_models.h"
#include "core/format.h"
#include "editor/step_state.h"

// Preset cycles as sent: at most DvcPrms[19], truncated; nothing below 0.
inline uint32_t CyclesField(double clkSt) {
  if (!(clkSt > 0)) return 0;  // also NaN
  return static_cast<uint32_t>(std::min(clkSt, DvcPrms[19]));
}

// A limit's code, or the form's not-set code when the limit is -222.0.
inline uint16_t OrNotSet(double v, uint16_t notSet, uint16_t code) { return v == kNotSet ? notSet : code; }

// A temperature limit as a signed byte: 0x80 when not set, else clamped to
// -100..126 and rounded half up.
inline uint8_t TempByte(double t) {
  if (t == kNotSet || std::isnan(t)) return 0x80;
  const double r = RndHlfUp(std::clamp(t, -100.0, 126.0));
  return static_cast<uint8_t>(static_cast<int8_t>(r));
}

// The task limits of a big-endian command frame, bytes 12..23: voltages and
// the -dU threshold as F11E5U, currents as F11E5I (0x8000 when not set), the
// temperatures as signed bytes.
inline void PutLimitsB(uint8_t* p, double uLLmt, double uHLmt, double iChLmt, double iDChLmt, double tLLmt,
                       double tHLmt, double dU) {
  bo::putBe16(p + 12, OrNotSet(uLLmt, kNotSetCodeB, EncF11E5U(uLLmt)));
  bo::putBe16(p + 14, OrNotSet(uHLmt, kNotSetCodeB, EncF11E5U(uHLmt)));
  bo::putBe16(p + 16, OrNotSet(iChLmt, kNotSetCodeB, EncF11E5I(iChLmt)));
  bo::putBe16(p + 18, OrNotSet(iDChLmt, kNotSetCodeB, EncF11E5I(iDChLmt)));
  p[20] = TempByte(tLLmt);
  p[21] = TempByte(tHLmt);
  bo::putBe16(p + 22, OrNotSet(dU, kNotSetCodeB, EncF11E5U(dU)));
}
