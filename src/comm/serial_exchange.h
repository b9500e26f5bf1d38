#pragma once
// The exchange with the serial instruments of QVMM: on every 50 ms tick each
// instrument's receive ring is hunted for whole frames, which are decoded,
// and exactly one frame is queued for the instrument, chosen by priority.
#include <cstdint>

#include "comm/serial_ports.h"

// The 50 ms tick: nothing unless the model is QVMM; then the decoders of
// places 1..12, their record blocks in one journal record at the end, then the
// senders of places 1..12, so each frame acknowledges only what is on disk.
void CmTmrTimer();

// Decodes every whole frame waiting in the ring of place n (1..12); a port
// whose line hung up is closed afterwards. Nothing when the port is closed.
void DcdCmFrmCh(int n);
// Queues the next frame for place n: a firmware block in firmware mode, else
// start (only while the instrument is selected), firmware request, stop, or
// the poll with the acknowledged record block.
void SndCmNxtCh(int n);

// Takes every whole frame out of a ring of instrument i (0..11) and decodes
// it: status frames, or firmware responses while the instrument is the
// firmware update target in states 4..7. Bytes that start no frame are
// skipped by 1, a wrong second byte or check by 2; an incomplete frame stays.
// Returns the number of frames accepted.
int DcdCmRing(int i, SerialChannel& channel);
// Hunt skips of every place since the start (bytes that began no frame).
uint64_t CmSkpBytes(int i);

// The serial command frame for instrument i, queued on its port; and the
// firmware block frame of FwBlk.
void SndCmCmd(int i, uint8_t command, double clkSt, uint8_t dtPrd, uint16_t kpPktNm, double uLLmt, double uHLmt,
              double iChLmt, double iDChLmt, double tLLmt, double tHLmt, double dU);
void SndCmFwBlk(int i);
