/*
 * Holds the shell's globals; the reset repeats their initial values, so change both together.
 */
#include "core/app_state.h"

uint8_t SttngsRdy = 0;
int32_t WndTop = 100, WndLeft = 100;
uint8_t FrmActvtd = 1;
uint8_t ChrtCkRdy = 0;

void ResetAppState() {
  SttngsRdy = 0;
  WndTop = 100;
  WndLeft = 100;
  FrmActvtd = 1;
  ChrtCkRdy = 0;
}
