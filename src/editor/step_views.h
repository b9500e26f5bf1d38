#pragma once
// Two diagnostic views on hidden labels of the "Tasks" page: one compiled
// step of a channel, and the last command frame built for a device.
#include <cstdint>
#include <span>

// Shows the compiled step `step` (0..47) of channel `ch` (0..11); other
// arguments show nothing.
void ShwStpInf(int ch, int step);

// Shows the head of a command frame whose step slots are filled and the slot
// of the step chosen in the step selector, with the slot after it, read in
// the frame's own byte order: the instrument frame (QVMM; QVMH1 and QVMH2),
// the analyzer's big-endian form (QVMB2, QVMB12) or its little-endian form
// (the low-voltage line). Only bytes before the check block (0..503) that
// lie inside `frame` are read; a field beyond them shows "-".
void ShwPrgPkt(std::span<const uint8_t> frame);
