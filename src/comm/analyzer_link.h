#pragma once
// The read side of the analyzer link: frames are assembled from the byte
// stream, checked, decoded, and each accepted frame is answered with one
// command frame.
#include <cstdint>
#include <span>

namespace plat {
class ClientSocket;
}

// Read handler of ClntScktQvm.
void ClntScktQvmRead(plat::ClientSocket& socket);

// The bytes of one read, whatever socket they came from: every whole frame
// they complete is handled and answered on ClntScktQvm (when it exists).
void QvmRxBytes(std::span<const uint8_t> bytes);

// Forgets a partial frame; called whenever the link is opened or closed.
void QvmRxReset();

// One accepted frame of kind QvmFrmKind: decoded, the link marked alive, the
// answer chosen and sent.
void QvmFrame(int kind, std::span<const uint8_t> frame);
