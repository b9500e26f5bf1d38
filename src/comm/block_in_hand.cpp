/*
 * Advances a device's block counter when its block changes and withdraws the acknowledged number;
 * an index out of range changes nothing.
 */
#include "comm/block_in_hand.h"

#include "comm/link_state.h"

namespace {

bool validDevice(int device) { return device >= 0 && device <= kAnalyzerInHand; }

// The number the device's next answer acknowledges.
uint16_t& acknowledged(int device) { return device == kAnalyzerInHand ? AnlzKpPktNm : KpPktNm[device]; }

}  // namespace

void anotherBlockInHand(int device, uint16_t number) {
  if (!validDevice(device)) return;
  ++blockInHand[device];
  // With 7 acknowledged, another block 7 clears it, while a block 8 leaves it.
  if (number == acknowledged(device)) acknowledged(device) = 0;
}

void blockStreamAnew(int device) {
  if (!validDevice(device)) return;
  ++blockInHand[device];
  acknowledged(device) = 0;
}

void blockStreamsAnew() {
  for (int device = 0; device <= kAnalyzerInHand; ++device) blockStreamAnew(device);
}
