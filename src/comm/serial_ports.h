#pragma once
// The serial ports of the QVMM instruments, one per instrument place 1..12.
#include <array>

#include "platform/serial_port.h"

extern std::array<plat::SerialPort, 12> CmPort;

// Opens port n (1..12) as chosen in its port list ("No" closes it); on any
// failure the port ends up closed.
void OpnCmCh(int n);
// Closes port n; safe on a closed port.
void ClsCmCh(int n);
// Change of the port choice of place n.
void ComboBoxComNChChange(int n);
