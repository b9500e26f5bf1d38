#pragma once
// The messages between HeldFilesystem and the held_fs tool it starts to
// serve its file system, over a pair of SOCK_SEQPACKET sockets (the tool's
// end is its descriptor 3). The tool first says whether it mounted: a
// message of one byte 1, or a byte 0 followed by the reason. Then it
// answers each request with the status after it. The End request, or the
// test program's end of the socket closing, stops the file system.
#include <cstdint>

enum class HeldFsCommand : int32_t { Status, HoldCalls, HoldSyncs, Release, SyncDelay, SyncsOneAtATime, SyncsFail, End, ReadDelay,
                                     CallDelay, ShareLike, NoRoom, NumbersAnew, AttributeCache, SyncsFailUnder,
                                     RemovedFilesFail, KilledHeld,
                                     FailedSyncsLose, EveryOtherFails, NumbersAnewEvery, OldNumbersLookFail,
                                     HoldWrites, ShareDead, SyncsPassNothing, NumbersAnewAtOpen, LookupsFail };

struct HeldFsRequest {
  HeldFsCommand command = HeldFsCommand::Status;
  int32_t value = 0;  // the delay in ms, 1 for on and 0 for off, or an error number (0: none)
  char path[256] = {};  // SyncsFailUnder, LookupsFail: a path under the mount point, ended by a NUL
};

struct HeldFsStatus {
  int32_t heldCalls = 0;
  uint64_t syncsDone = 0;
  uint64_t lookupsFailed = 0;
};

constexpr int kHeldFsControlDescriptor = 3;
