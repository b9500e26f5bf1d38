#pragma once
// The eight device models and the model variables set when one is applied.
#include <array>
#include <cstdint>

// Device type codes, in the order of the model list.
enum : uint8_t {
  kQVMA1 = 19,
  kQVMA2 = 20,
  kQVMA8 = 21,
  kQVMM = 31,
  kQVMB2 = 22,
  kQVMB12 = 23,
  kQVMH1 = 38,
  kQVMH2 = 39,
};

extern uint8_t DvcTp;     // device type code of the applied model (0: none yet)
extern uint8_t DvcChCnt;  // channels of the analyzer, or 12 instrument places
extern uint8_t DvcLwVlt;  // 1 for the low-voltage line (19, 20, 21)
extern uint64_t DvcMemSz; // record memory of the device, bytes
extern uint8_t DvcHiFrqOk;
extern std::array<double, 28> DvcPrms;  // model constants, see device_models.cpp

// Device type code of model list item i (0..7); 0 for any other index.
uint8_t DvcTpOfItem(int item);
// True for the instrument models (QVMM, QVMH1, QVMH2).
inline bool IsInstrModel(uint8_t tp) { return tp == kQVMM || tp == kQVMH1 || tp == kQVMH2; }

// The 28 model constants of device type tp (the mid-voltage analyzers' for
// any code that is not a model; index 2 of the low-voltage line is unused).
const std::array<double, 28>& DvcPrmsOf(uint8_t tp);

// Sets the model variables from DvcTp (no model: the channel count and the
// constants stay as they are).
void SetDvcPrms();
// No model applied: the start values of the model variables.
void ResetModelState();
