#pragma once
// The calibrator switch link (KMTRClntSckt): the switch sends 24-byte status
// frames (0x80: relay mask, source and voltmeter bits, shunt code, clock,
// temperature, operating minutes, four check bytes); every accepted one is
// shown on the switch panel and answered with one 8-byte command frame
// (0x81: relay, voltmeter, source and shunt codes from the panel's radio
// buttons, three check bytes). Frames are taken from the byte stream by the
// shared frame assembly, so a frame split over two reads is joined and two
// frames in one read are each answered.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "comm/frame_assembler.h"

namespace plat {
class ClientSocket;
}

inline constexpr std::size_t kClbtrSttsFrmBytes = 24;
inline constexpr std::size_t kClbtrCmdFrmBytes = 8;
inline constexpr uint8_t kClbtrSttsStart = 0x80;
inline constexpr uint8_t kClbtrCmdStart = 0x81;

using ClbtrCmdFrm = std::array<uint8_t, kClbtrCmdFrmBytes>;

// The switch's one frame kind: start byte, length and its four check bytes.
std::vector<FrameKind> KmtrFrameKinds();

// Read handler of KMTRClntSckt.
void KMTRClntScktRead(plat::ClientSocket& socket);
// The bytes of one read: every whole status frame they complete is shown and
// answered on KMTRClntSckt (when it exists).
void KmtrRxBytes(std::span<const uint8_t> bytes);
// Forgets a partial frame; called whenever the link is opened or closed.
void KmtrRxReset();
// Bytes the switch link dropped because they formed no frame.
uint64_t KmtrDrpBytes();

// One accepted status frame: the panel's labels and lamps, the switch state,
// the link alive, and the answer built from the radio buttons.
ClbtrCmdFrm KmtrFrame(std::span<const uint8_t> frame);

// Lamps of the switch panel from ClbtrChMsk, ClbtrMd and ClbtrIRng: lime for
// a closed relay, button face for an open one.
void ShwClbtrStt();
// The command the switch panel's radio buttons give now: the code of the
// checked button of each group (relay, voltmeter, source, shunt).
std::array<uint8_t, 4> ClbtrCmdOfRadios();
// ClbtrCmd from the checked radio button of each group of the switch panel.
void GtClbtrCmd();
// The switch is owed no rest command: the radio buttons give the all-zero
// command (nothing connected, the smallest shunt; a stop checks them so) and
// the last answer carried it and has left. True as well when the radio
// buttons give another command (no rest was asked: the close never sends
// anything else) or when the link is not up.
bool KmtrRestSent();
// The command frame carrying ClbtrCmd.
ClbtrCmdFrm BldClbtrCmdFrm();
