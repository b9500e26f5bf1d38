#pragma once
// Where the frame decoders of every link hand each measurement record: the
// result writers SvSmplRec / SvSmplRecT of run. Tests put recorders in their
// place.
#include <cstdint>

struct RecSink {
  void (*rec)(uint8_t ch, int32_t cycle, uint8_t step, double i, double u, double esr, double time, uint8_t mode);
  void (*recT)(uint8_t ch, int32_t cycle, uint8_t step, double t, double i, double u, double esr, double time,
               uint8_t mode);
};
extern RecSink RecWriters;
