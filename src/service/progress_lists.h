#pragma once
// The progress lists of calibration and verification and the high-power
// calibration data panel. A list marks each step pending ("-  "), current
// ("> ", fuchsia) or done ("+ ") by comparing the state code the device
// reports, which during the work is the mode it is in, with the step's code;
// its channel caption names ClVrfCh.

// Calibration lists of the low-voltage, mid-voltage and high-power lines.
void ShwClPrgrsQvmA(int code);
void ShwClPrgrsQvmB(int code);
void ShwClPrgrsQvmH(int code);
// Verification lists of the mid-voltage and high-power lines.
void ShwVrfPrgrsQvmB(int code);
void ShwVrfPrgrsQvmH(int code);
// The ADC averages and coefficients the instrument under work reported, and
// the coefficients computed for it.
void ShwClDtQvmH();
