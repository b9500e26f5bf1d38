#pragma once
// The TCP client links (the analyzer, twelve instruments, the calibrator
// switch): their sockets, the "Connect" and "Disconnect" buttons and the
// automatic-connection boxes of the "Settings" page, and the 100 ms watchdog
// that declares a silent link lost and reopens it on a fixed schedule.
//
// A link counts as alive only after an accepted frame (the read handlers set
// the alive flag and zero the silence counter and the attempt number); the
// watchdog clears the flag after 25 silent ticks. With the automatic box
// ticked, attempt r opens at tick 60 r - 25 and closes at 60 r + 25 of the
// silence counter; after attempt 50 the box is unticked and the user told.
#include <cstdint>

namespace plat {
class ClientSocket;
}

inline constexpr int kLinkPort = 5003;
inline constexpr int kLinkLostTicks = 25;
inline constexpr int kLinkAttempts = 50;

// Links by index: instruments 0..11, then the analyzer and the switch.
inline constexpr int kLnkAnlz = 12;
inline constexpr int kLnkKmtr = 13;
inline constexpr int kLinkCount = 14;

// The TCP link that carries the commands of channel or instrument ch
// (0..11): the analyzer's for the analyzer models, the instrument's own for
// the high-power ones; -1 for the serial instruments and for no model.
int ChannelLink(int ch);

// The sockets (null before bindLinkHandlers or after the form is gone).
plat::ClientSocket* ClntScktQvm();
plat::ClientSocket* ClntScktD(int i);  // instrument index 0..11
plat::ClientSocket* KMTRClntSckt();
plat::ClientSocket* LinkSocket(int link);

// Handlers of the "Settings" controls; link is one of the indexes above.
void LinkCnnctClick(int link);    // BtnCnnctD1Click .., BQVMConnectClick, BKMTRConnectClick
void LinkDsCnnctClick(int link);  // BtnDsCnnctD1Click .., BQVMDisconnectClick, BKMTRDisconnectClick
void LinkAutoClick(int link);     // ChckBxAutoD1Click .., CheckBoxQVMAutoConnectClick, CheckBoxKMTRAutoConnectClick

// Error handler of every socket: no socket error is raised or shown.
void ClntScktError(plat::ClientSocket& socket, int& errorCode);

// Watchdog tick (CnctTmr, 100 ms).
void CnctTmrTimer();

// The link is down and nothing will bring it back by itself: its automatic
// box is unticked (by the user, or by the watchdog after its last attempt)
// and no "Connect" by hand is under way. False while the link is alive or
// being tried.
bool LinkGivenUp(int link);

// Every stop requested of a device on a TCP link (StpSndCnt at 50) has gone
// out at least once and left, or needs not: the device reports itself idle,
// or its link is not up (nothing could carry it).
bool StopsSent();
// Closes every link's socket (the window's close): nothing is answered after.
void CloseAllLinks();

// Makes the fourteen sockets (owned by the main form) and binds the link
// controls, the firmware buttons and the sockets' events. Call once, after the form is built and
// before the settings are loaded (a stored automatic box opens its link).
void bindLinkHandlers();
