#pragma once
// The step machines of the automatic procedures, one per model line and kind
// of work. The calibration and verification ticks call them at most once a
// second, only while the run and the device's link allow it.

// Calibration of a mid-voltage analyzer channel (QVMB2, QVMB12).
void ClStpQvmB();
// Calibration of a high-power instrument (QVMH1, QVMH2).
void ClStpQvmH();
// Verification of a mid-voltage analyzer channel.
void VrfStpQvmB();
// Verification of a high-power instrument.
void VrfStpQvmH();
