// held_fs: a folder that passes every call through to another, and holds or
// slows them on request, to try the program by hand on storage that hangs
// or is slow (HeldFsDaemon says what it does):
//
//   held_fs MOUNTPOINT BACKING [--sync-delay MS] [--one-at-a-time]
//           [--no-room-at-sync-while FILE] [--removed-fail ENOENT|ESTALE]
//           [--failed-syncs-lose] [--flaky-while FILE [--flaky-error ENOSPC|EIO]]
//
// mounts it at MOUNTPOINT in the mount namespace it runs in (the system's,
// when started from a shell: needs root's rights). SIGUSR1 holds every
// call, SIGUSR2 releases them, SIGINT, SIGTERM or SIGHUP unmount it and end
// the tool. With --no-room-at-sync-while, every sync fails with ENOSPC
// while FILE (outside the mount) exists, every write taken as before. With
// --removed-fail, a file removed while open is gone at once: the calls on
// its open descriptors but reads fail with that error, as on a share that
// removes it then. With --failed-syncs-lose, a sync that fails drops what its file was given
// since its last good sync (a share whose write-back found no room). With
// --flaky-while, every other write and sync fails (ENOSPC, or the error
// --flaky-error names) while FILE exists. A tool killed with SIGKILL leaves
// the mount behind, failing every call: `umount -l MOUNTPOINT` takes it away.
//
// HeldFilesystem starts it as `held_fs --control MOUNTPOINT BACKING` to
// serve a test's file system in a process of its own, controlled through
// descriptor 3 (held_fs_control.h).
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "support/held_fs_control.h"
#include "support/held_fs_daemon.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: held_fs MOUNTPOINT BACKING [--sync-delay MS] [--one-at-a-time] [--no-room-at-sync-while FILE]\n"
               "               [--removed-fail ENOENT|ESTALE]\n"
               "               [--failed-syncs-lose] [--flaky-while FILE [--flaky-error ENOSPC|EIO]]\n"
               "  mounts a file system at MOUNTPOINT that passes every call through to the folder BACKING;\n"
               "  SIGUSR1 holds every call, SIGUSR2 releases them, SIGINT or SIGTERM unmounts it and ends;\n"
               "  every sync fails with no room while FILE exists (--no-room-at-sync-while), and drops what\n"
               "  its file got since its last good sync (--failed-syncs-lose); every other write and sync\n"
               "  fails while FILE exists (--flaky-while); a file removed while open fails the calls on its\n"
               "  descriptors (but reads) with the error named (--removed-fail)\n");
  return 2;
}

bool sendAll(int fd, const void* data, size_t size) {
  ssize_t n = 0;
  do n = ::send(fd, data, size, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(size);
}

int serveControl(const std::string& mountPoint, const std::string& backing) {
  const int control = kHeldFsControlDescriptor;
  HeldFsDaemon daemon;
  const std::string why = daemon.start(mountPoint, backing);
  const std::string started = why.empty() ? std::string(1, '\1') : std::string(1, '\0') + why;
  if (!sendAll(control, started.data(), started.size()) || !why.empty()) return 1;
  for (;;) {
    HeldFsRequest request;
    const ssize_t n = ::recv(control, &request, sizeof request, 0);
    if (n < 0 && errno == EINTR) continue;
    // The end asked for, or the test program gone.
    if (n != static_cast<ssize_t>(sizeof request) || request.command == HeldFsCommand::End) break;
    switch (request.command) {
      case HeldFsCommand::HoldCalls: daemon.holdCalls(); break;
      case HeldFsCommand::HoldSyncs: daemon.holdSyncs(); break;
      case HeldFsCommand::HoldWrites: daemon.holdWrites(); break;
      case HeldFsCommand::Release: daemon.release(); break;
      case HeldFsCommand::SyncDelay: daemon.setSyncDelay(request.value); break;
      case HeldFsCommand::SyncsOneAtATime: daemon.setSyncsOneAtATime(request.value != 0); break;
      case HeldFsCommand::SyncsFail: daemon.setSyncsFail(request.value != 0); break;
      case HeldFsCommand::ReadDelay: daemon.setReadDelay(request.value); break;
      case HeldFsCommand::CallDelay: daemon.setCallDelay(request.value); break;
      case HeldFsCommand::ShareLike: daemon.setShareLike(request.value != 0); break;
      case HeldFsCommand::NoRoom: daemon.setRoomUnsupported(request.value != 0); break;
      case HeldFsCommand::NumbersAnew: daemon.setNumbersAnewAtEveryLookup(request.value != 0); break;
      case HeldFsCommand::AttributeCache: daemon.setAttributeCache(request.value); break;
      case HeldFsCommand::NumbersAnewEvery: daemon.setNumbersAnewEvery(request.value); break;
      case HeldFsCommand::NumbersAnewAtOpen: daemon.setNumbersAnewAtOpen(request.value != 0); break;
      case HeldFsCommand::OldNumbersLookFail: daemon.setOldNumbersLookFail(request.value); break;
      case HeldFsCommand::RemovedFilesFail: daemon.setRemovedFilesFail(request.value); break;
      case HeldFsCommand::KilledHeld: daemon.setKilledCallersHeld(request.value != 0); break;
      case HeldFsCommand::FailedSyncsLose: daemon.setFailedSyncsLoseWrites(request.value != 0); break;
      case HeldFsCommand::EveryOtherFails: daemon.setEveryOtherCallFails(request.value); break;
      case HeldFsCommand::ShareDead: daemon.setShareDead(request.value); break;
      case HeldFsCommand::SyncsPassNothing: daemon.setSyncsPassNothing(request.value != 0); break;
      case HeldFsCommand::SyncsFailUnder:
        request.path[sizeof request.path - 1] = '\0';
        daemon.setSyncsFailUnder(request.path, request.value);
        break;
      case HeldFsCommand::LookupsFail:
        request.path[sizeof request.path - 1] = '\0';
        daemon.setLookupsFail(request.path, request.value);
        break;
      case HeldFsCommand::Status:
      case HeldFsCommand::End: break;
    }
    const HeldFsStatus status{daemon.heldCalls(), daemon.syncsDone(), daemon.lookupsFailed()};
    if (!sendAll(control, &status, sizeof status)) break;
  }
  daemon.stop();
  return 0;
}

struct ByHand {
  int delayMs = 0;
  bool oneAtATime = false;
  std::string noRoomMarker;
  bool failedSyncsLose = false;
  std::string flakyMarker;
  int flakyError = ENOSPC;
  int removedError = 0;
};

int serveByHand(const std::string& mountPoint, const std::string& backing, const ByHand& o) {
  // Taken by sigtimedwait below; blocked before the daemon's threads exist,
  // so none of them is interrupted by these.
  sigset_t signals;
  sigemptyset(&signals);
  for (int sig : {SIGUSR1, SIGUSR2, SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, sig);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  HeldFsDaemon daemon;
  const std::string why = daemon.start(mountPoint, backing);
  if (!why.empty()) {
    std::fprintf(stderr, "held_fs: %s\n", why.c_str());
    return 1;
  }
  daemon.setSyncDelay(o.delayMs);
  daemon.setSyncsOneAtATime(o.oneAtATime);
  daemon.setSyncsNoRoomWhile(o.noRoomMarker);
  daemon.setRemovedFilesFail(o.removedError);
  daemon.setFailedSyncsLoseWrites(o.failedSyncsLose);
  if (!o.flakyMarker.empty()) daemon.setEveryOtherCallFailsWhile(o.flakyMarker, o.flakyError);
  std::printf("held_fs: %s passes through to %s (process %d), each sync after %d ms%s%s.\n"
              "SIGUSR1 holds every call, SIGUSR2 releases them, SIGINT or SIGTERM unmounts and ends.\n",
              mountPoint.c_str(), backing.c_str(), static_cast<int>(::getpid()), o.delayMs,
              o.oneAtATime ? ", one at a time" : "", o.failedSyncsLose ? ", a failed sync losing what it did not write" : "");
  std::fflush(stdout);
  bool holding = false;
  int told = 0;
  for (;;) {
    const timespec tick{0, 200 * 1000 * 1000};
    const int sig = ::sigtimedwait(&signals, nullptr, &tick);
    if (sig < 0) {
      if (daemon.ended()) {
        std::printf("held_fs: unmounted from outside\n");
        break;
      }
      const int waiting = daemon.heldCalls();
      if (holding && waiting != told) std::printf("held_fs: calls waiting: %d\n", told = waiting);
    } else if (sig == SIGUSR1) {
      daemon.holdCalls();
      holding = true;
      told = 0;
      std::printf("held_fs: holding every call\n");
    } else if (sig == SIGUSR2) {
      const int waiting = daemon.heldCalls();
      daemon.release();
      holding = false;
      std::printf("held_fs: released, calls that waited: %d\n", waiting);
    } else {
      break;
    }
    std::fflush(stdout);
  }
  daemon.stop();
  std::printf("held_fs: unmounted\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--control") == 0) return serveControl(argv[2], argv[3]);
  if (argc < 3) return usage();
  ByHand o;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--one-at-a-time") == 0) {
      o.oneAtATime = true;
    } else if (std::strcmp(argv[i], "--no-room-at-sync-while") == 0 && i + 1 < argc) {
      o.noRoomMarker = argv[++i];
    } else if (std::strcmp(argv[i], "--removed-fail") == 0 && i + 1 < argc) {
      const std::string error = argv[++i];
      if (error == "ENOENT") o.removedError = ENOENT;
      else if (error == "ESTALE") o.removedError = ESTALE;
      else return usage();
    } else if (std::strcmp(argv[i], "--failed-syncs-lose") == 0) {
      o.failedSyncsLose = true;
    } else if (std::strcmp(argv[i], "--flaky-while") == 0 && i + 1 < argc) {
      o.flakyMarker = argv[++i];
    } else if (std::strcmp(argv[i], "--flaky-error") == 0 && i + 1 < argc) {
      const std::string name = argv[++i];
      if (name == "ENOSPC") o.flakyError = ENOSPC;
      else if (name == "EIO") o.flakyError = EIO;
      else return usage();
    } else if (std::strcmp(argv[i], "--sync-delay") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const long ms = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || ms < 0 || ms > 3600 * 1000) return usage();
      o.delayMs = static_cast<int>(ms);
    } else {
      return usage();
    }
  }
  return serveByHand(argv[1], argv[2], o);
}
