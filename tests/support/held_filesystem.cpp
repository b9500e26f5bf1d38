// What is here: HeldFilesystem: a folder on a FUSE file system that passes
// every call through to a backing folder and holds every call, or only the
// syncs, until released, delays each sync, each read or every call, takes
// syncs one at a time, or fails them (a share gone, a slow share or stick, a
// bad disk; setKilledCallersHeld: a share whose held calls no kill
// interrupts, which keeps a killed caller, with what it holds, until
// released; setSyncsFailUnder: the syncs of the files under a chosen folder
// fail with a chosen error, no room by default, while every write is taken,
// as a share, a thin volume or a user-space file system that says it is full
// only at the sync; setFailedSyncsLoseWrites: a sync that fails drops what
// its file was given since its last good sync, as a share whose write-back
// finds no room; setEveryOtherCallFails: a flaky share, every other write and
// sync failing with a chosen error), or behaves as a share served by a
// user-space file system does (setShareLike: inode numbers of its own, given
// anew after a listing of a folder while an open file keeps its old one;
// times from the backing file; attributes cached a second; no fallocate), or
// gives every lookup a new inode number with files read through the kernel's
// page cache (setNumbersAnewAtEveryLookup), the kernel keeping entries and
// attributes as long as the test says (setAttributeCache), or removes a file
// at once when its last name goes (setRemovedFilesFail: the calls on a
// descriptor still open on it but reads fail with ENOENT or ESTALE, as a
// user-space share with hard_remove or a network share answers), or fails
// every lookup of one path (setLookupsFail: ESTALE, as a share that no
// longer knows the handle of its folder answers);
// ReleaseLater, which lets the held calls go after a while at the latest, so
// a test that finds the fault it looks for (a wait on the storage) fails
// instead of hanging
#include "support/held_filesystem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "support/child_program.h"
#include "support/fixture_files.h"
#include "support/held_fs_control.h"
#include "support/mount_namespace.h"

namespace {

// The tool answers at once; this bounds only a tool that hangs.
constexpr int kAnswerMs = 30000;

// One message, waiting up to kAnswerMs for it: its size, or -1.
ssize_t receive(int fd, void* data, size_t size) {
  pollfd p{fd, POLLIN, 0};
  int ready = 0;
  do ready = ::poll(&p, 1, kAnswerMs);
  while (ready < 0 && errno == EINTR);
  if (ready <= 0) return -1;
  ssize_t n = 0;
  do n = ::recv(fd, data, size, 0);
  while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

HeldFilesystem::HeldFilesystem(const QString& backing) {
  if (!work_.isValid()) {
    whyNot_ = QStringLiteral("no temporary folder: ") + work_.errorString();
    return;
  }
  mountPoint_ = work_.filePath(QStringLiteral("mount"));
  backing_ = backing.isEmpty() ? work_.filePath(QStringLiteral("backing")) : backing;
  if (!QDir().mkpath(mountPoint_) || !QDir().mkpath(backing_)) {
    whyNot_ = QStringLiteral("cannot make the folders %1 and %2").arg(mountPoint_, backing_);
    return;
  }
  whyNot_ = mountNamespaceProblem();
  if (!whyNot_.isEmpty()) return;
  mount();
}

void HeldFilesystem::mount() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    whyNot_ = QStringLiteral("no socket pair for the held_fs tool: ") + systemError(errno);
    return;
  }
  control_ = ends[0];
  // Started in "/", so it keeps no folder of the test's in use.
  tool_ = std::make_unique<ChildProgram>(QStringLiteral(DLV_HELD_FS_PATH),
                                         QStringList{QStringLiteral("--control"), mountPoint_, backing_},
                                         QStringLiteral("/"), std::vector<std::pair<QByteArray, QByteArray>>{}, ends[1]);
  ::close(ends[1]);
  if (!tool_->started()) {
    whyNot_ = tool_->whyNot();
    return;
  }
  char answer[4096];
  const ssize_t n = receive(control_, answer, sizeof answer);
  if (n >= 1 && answer[0] == 1) {
    available_ = true;
    return;
  }
  whyNot_ = n >= 1 ? QString::fromUtf8(answer + 1, n - 1) : QStringLiteral("held_fs ended without mounting");
  tool_->waitForEnd(kAnswerMs);
  const QString said = QString::fromLocal8Bit(tool_->errorOutput()).trimmed();
  if (!said.isEmpty()) whyNot_ += QStringLiteral(": ") + said;
}

HeldFilesystem::~HeldFilesystem() {
  if (control_ >= 0) {
    if (available_) {
      std::lock_guard lock(controlMutex_);
      const HeldFsRequest end{HeldFsCommand::End, 0, {}};
      (void)::send(control_, &end, sizeof end, MSG_NOSIGNAL);
    }
    // Its end of the socket closing stops the tool too.
    ::close(control_);
  }
  // The tool releases every call, unmounts and ends; one that does not is
  // killed by ChildProgram's end, which fails every call still coming, and
  // its mount is detached here.
  if (tool_ && !tool_->waitForEnd(kAnswerMs)) {
    tool_.reset();
    (void)::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
  }
}

HeldFilesystem::Status HeldFilesystem::ask(HeldFsCommand command, int value, const QString& path) {
  std::lock_guard lock(controlMutex_);
  if (!available_) return {};
  HeldFsRequest request{command, value, {}};
  const QByteArray name = QFile::encodeName(path);
  if (name.size() >= static_cast<qsizetype>(sizeof request.path)) {
    ADD_FAILURE() << "a path too long for the held_fs tool: " << path.toStdString();
    return {};
  }
  std::memcpy(request.path, name.constData(), static_cast<size_t>(name.size()));
  HeldFsStatus status;
  ssize_t sent = 0;
  do sent = ::send(control_, &request, sizeof request, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(sizeof request) || receive(control_, &status, sizeof status) != sizeof status) {
    ADD_FAILURE() << "the held_fs tool does not answer; it said: " << tool_->errorOutput().toStdString();
    return {};
  }
  (void)tool_->errorOutput();  // taken, so the tool never waits to write more
  return {status.heldCalls, status.syncsDone, status.lookupsFailed};
}

void HeldFilesystem::holdCalls() { ask(HeldFsCommand::HoldCalls); }

void HeldFilesystem::holdSyncs() { ask(HeldFsCommand::HoldSyncs); }

void HeldFilesystem::holdWrites() { ask(HeldFsCommand::HoldWrites); }

void HeldFilesystem::release() { ask(HeldFsCommand::Release); }

int HeldFilesystem::heldCalls() { return ask(HeldFsCommand::Status).heldCalls; }

bool HeldFilesystem::waitForHeld(int count, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (heldCalls() >= count) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void HeldFilesystem::setSyncDelay(int ms) { ask(HeldFsCommand::SyncDelay, ms); }

void HeldFilesystem::setSyncsOneAtATime(bool on) { ask(HeldFsCommand::SyncsOneAtATime, on ? 1 : 0); }

void HeldFilesystem::setSyncsFail(bool on) { ask(HeldFsCommand::SyncsFail, on ? 1 : 0); }

void HeldFilesystem::setSyncsFailUnder(const QString& path, int error) { ask(HeldFsCommand::SyncsFailUnder, error, path); }

void HeldFilesystem::setFailedSyncsLoseWrites(bool on) { ask(HeldFsCommand::FailedSyncsLose, on ? 1 : 0); }

void HeldFilesystem::setEveryOtherCallFails(int error) { ask(HeldFsCommand::EveryOtherFails, error); }

void HeldFilesystem::setShareDead(int error) { ask(HeldFsCommand::ShareDead, error); }

void HeldFilesystem::setSyncsPassNothing(bool on) { ask(HeldFsCommand::SyncsPassNothing, on ? 1 : 0); }

void HeldFilesystem::setReadDelay(int ms) { ask(HeldFsCommand::ReadDelay, ms); }

void HeldFilesystem::setCallDelay(int ms) { ask(HeldFsCommand::CallDelay, ms); }

void HeldFilesystem::setShareLike(bool on) { ask(HeldFsCommand::ShareLike, on ? 1 : 0); }

void HeldFilesystem::setNumbersAnewAtEveryLookup(bool on) { ask(HeldFsCommand::NumbersAnew, on ? 1 : 0); }

void HeldFilesystem::setNumbersAnewEvery(int ms) { ask(HeldFsCommand::NumbersAnewEvery, ms); }

void HeldFilesystem::setNumbersAnewAtOpen(bool on) { ask(HeldFsCommand::NumbersAnewAtOpen, on ? 1 : 0); }

void HeldFilesystem::setOldNumbersLookFail(int error) { ask(HeldFsCommand::OldNumbersLookFail, error); }

void HeldFilesystem::setAttributeCache(int ms) { ask(HeldFsCommand::AttributeCache, ms); }

void HeldFilesystem::setRoomUnsupported(bool on) { ask(HeldFsCommand::NoRoom, on ? 1 : 0); }

void HeldFilesystem::setRemovedFilesFail(int error) { ask(HeldFsCommand::RemovedFilesFail, error); }

void HeldFilesystem::setLookupsFail(const QString& path, int error) { ask(HeldFsCommand::LookupsFail, error, path); }

uint64_t HeldFilesystem::lookupsFailed() { return ask(HeldFsCommand::Status).lookupsFailed; }
void HeldFilesystem::setKilledCallersHeld(bool on) { ask(HeldFsCommand::KilledHeld, on ? 1 : 0); }

uint64_t HeldFilesystem::syncsDone() { return ask(HeldFsCommand::Status).syncsDone; }
