#pragma once
// Where the frame decoders of every link hand each measurement record: the
// result writers SvSmplRec / SvSmplRecT of run. Tests put recorders in their
// place.
#include <cstdint>

struct RecSink {
  void (*rec)(int ch, uint32_t cycle, int step, double i, double u, double esr, double time, uint8_t mode);
  void (*recT)(int ch, uint32_t cycle, int step, double t, double i, double u, double esr, double time,
               uint8_t mode);
};
extern RecSink RecWriters;
