#pragma once
// State of the application shell.
#include <cstdint>

extern uint8_t SttngsRdy;   // 1 once the settings are loaded: refresh and save work
extern int32_t WndTop, WndLeft;  // window position applied at the first activation
extern uint8_t FrmActvtd;   // 1 until the first activation applied the position
extern uint8_t ChrtCkRdy;   // the analysis chart may be rebuilt

// Start values: nothing loaded, the window at (100, 100) until activated.
void ResetAppState();
