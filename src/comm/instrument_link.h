#pragma once
// The read side of the TCP instrument links (QVMH1, QVMH2), one per
// instrument: frames are assembled from each link's byte stream; an accepted
// status frame is decoded and answered with one command frame, an accepted
// firmware response of the update target with the firmware block.
#include <cstdint>
#include <span>

namespace plat {
class ClientSocket;
}

// Read handler of the socket of instrument i (0..11).
void RcvInstrPkt(int i, plat::ClientSocket& socket);

// The bytes of one read of instrument i: every whole frame they complete is
// handled and answered on the instrument's socket (when it exists).
void InstrRxBytes(int i, std::span<const uint8_t> bytes);

// Forgets a partial frame of instrument i; called whenever its link is
// opened or closed.
void InstrRxReset(int i);

// Bytes each instrument link dropped because they formed no frame.
uint64_t InstrDrpBytes(int i);
