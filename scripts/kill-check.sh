#!/usr/bin/env bash
# Kills the real program with SIGKILL in the middle of a run, starts it again
# in the same folder, lets the run go on to its end and compares every result
# file with those of the same run played without a kill: each record the
# device sent once, in order, on a line of its own, under one header (Q and
# E within one unit of the last digit); the CLK file's step and "GNRL" lines
# equal, numbers within one unit of the last digit, the header's line with
# the start time left out. The files are judged as a start leaves them: a
# block is acknowledged once its journal record is durable and its lines
# reach their files after that, so after the end record's acknowledgement
# the program is killed and started once more, and killed again once that
# start has brought the files to the journal.
#
# Prints per model and case PASS; FAIL, a fault of the program, with what
# differs (or that the run did not go on to its end after the restart, or
# that a start did not end its take-up of the folder); or ERROR, a case the
# script could not play, which says nothing of the program (the test could
# not be started: `longrun_tool begin` did not get its channels started; the
# device did not listen; the moment was not reached), with why. The summary
# lists every case, then counts both kinds; the exit status is 1 when any
# case failed, else 2 when any could not be played, else 0. A check by
# hand, not run by the tests.
#
# How to run it: `scripts/install-deps.sh gdb` once, then
# `scripts/kill-check.sh [CASE...]` (it builds the program, longrun_tool and
# held_fs in build/ itself): 27 cases, each played for both models (MODELS,
# QVMB12 and QVMA8 by default: 54 in all); the program is killed with SIGKILL
# (closed with SIGTERM in the cases earlierClose and earlierCloseSending) at
# a chosen moment of a played run (gdb stops it there, or the script damages
# its files or its storage). Run it three times in a row to trust a pass.
# The files stay in a folder under /tmp named at the end (CLEAN=1 removes
# it).
#
# The run: `longrun_tool begin` starts a test on four channels the way
# "Start" leaves it (QVMB12: channels 1, 2, 3, 12; QVMA8: 1, 2, 3, 8; a
# charge task, a CLK file each) and closes the window, which saves the
# settings; `longrun_tool device` then plays the analyzer as a device's memory
# does: 3 cycles of two steps of 12 records on every channel and an end
# record, one record per channel in a block, each block sent again and again
# (the program takes a block at its second copy) until a poll answer
# acknowledges it, across the program's kills and restarts. The program is
# started in the settings folder and links by itself. The settings are saved
# every 60 s and at the close; a kill has no close, and each start here runs
# well under a minute, so a restart reads the settings "Start" left.
#
# The moments, and how each is reached. writeResultLine runs on the window's
# thread and hands a line to the next block journal record; the journal is
# written and synced on a thread of its own (dlv-journal), the lines reach
# their files on another (dlv-results) once their record is durable, and
# the files are synced in the background on a third (dlv-syncs): the moments
# in that work stop those threads.
#   clean        after block 9 is acknowledged and before the next frame: the
#                device holds its frames (its control file `hold`), then kill
#                (no moment the issue names: what any kill costs, beside the
#                others).
#   cycleChange  15 blocks after a cycle change (blocks 25 to 39 of cycle 2
#                acknowledged), reached the same way.
#   stepBlank    between the blank line of a step change and the step's first
#                record: gdb stops the program at writeResultLine for a RAW
#                line that is empty (channel 1, first step change), runs it
#                on to the next writeResultLine (the record's line, not yet
#                written) and kills it there.
#   writeAck     between a record's write and its block's acknowledgement:
#                gdb stops at writeResultLine for channel 1's 9th RAW record
#                line, runs on to the next ClientSocket::sendBuf (the block's
#                answer, not yet sent: the block's other records are written)
#                and kills it there.
#   readBack     during the start-up's read-back: the first start after
#                "Start" (itself a restart in the same folder) runs under
#                gdb, which holds the worker thread reading the last channel's
#                CLK file: a breakpoint where a line buffer's worker thread
#                begins to read its file (Memo::Load::read) stops only for
#                that file, then gdb calls sleep on that thread, and the other
#                threads run meanwhile. The device's first block comes
#                while that file is read and is acknowledged (the writers go
#                on from the files' ends the start-up read; their lines
#                follow the files' in the buffers once those are in); kill
#                with that read still held.
#   stepEnd      at a step end: gdb stops at writeResultLine for channel 1's
#                first CLK step line, runs on to the next writeResultLine (the
#                step line written, the RAW blank line not) and kills it there.
#   emptyLine, nulBytes, torn4, torn30, randomBytes
#                a torn tail: a clean kill after block 9, then channel 1's RAW
#                file gets an empty line, 64 NUL bytes, the next record torn
#                after 4 or after 30 characters (no line end), or 300 random
#                bytes appended before the restart. The random bytes are drawn
#                again (about one draw in twenty) while a line of them could
#                be a writer's (ended, not blank, no control character): the
#                program does not cut such a line past the journal's last
#                one (only the file knows it) and goes on from the files,
#                which is not this case's damage.
#   clockClean, clockWriteAck
#                the run whose records print alike (`longrun_tool` MODEL:clock:
#                the time column a clock past 111 h, records a few seconds
#                apart, U and I constant; compared with that run played
#                without a kill): a clean kill after block 9, and the
#                writeAck moment.
#   clockWriteHeld
#                the write of a block's line held, in the run whose records
#                print alike: once block 32 is acknowledged, gdb stops the
#                result files' writer thread (dlv-results) where it begins
#                to write channel 1's line of block 33 (its cycle 2 RAW file;
#                the block's journal record is durable by then), has it
#                sleep there while the others run (block 33 is acknowledged
#                all the same: its journal record holds the line), and 0.5 s
#                later the program is killed.
#   powerCut     the power cut between the journal and the files: once block
#                9 is acknowledged, gdb stops the journal's thread
#                (dlv-journal) at its next fdatasync (block 10's record),
#                runs it on until that returns (the record durable; its lines
#                not yet handed to the result files' writer) and kills the
#                program there; then every result file is cut back to what
#                it held before the program started (what the close after
#                "Start" synced: the files are synced in the background only
#                a minute after that, so a power cut may take every line
#                written since) and a file made since is removed.
#   inPlaceBackup
#                a backup put back the usual way while the program runs: a
#                copy of Blocks.jrn taken once block 5 is acknowledged is
#                copied back over it with cp (the same file written over in
#                place) once block 12 is, the run goes on to block 15, then a
#                clean kill.
#   earlierFiles, earlierClose
#                an earlier test's RAW files of cycles 2 to 4 of the same
#                names lie in the folder before "Start", modified a day later
#                than now: a clean kill after block 9, or a close (SIGTERM,
#                which closes the window as the user does, saving the
#                settings) once block 9 is acknowledged. The earlier files of
#                cycle 4, which the run does not reach, must stay byte for
#                byte; those of cycles 2 and 3 must be kept byte for byte
#                beside the run's new files of their names (as
#                cellN-0000000C-earlier1.txt); both checked, then set aside
#                before the comparison.
#   earlierCloseSending
#                the earlier test's files as for earlierClose, the close
#                (SIGTERM) once block 30 is acknowledged while the device
#                sends on: the blocks that come while the window closes meet
#                the close wherever their work is (journal record, lines,
#                acknowledgement, the settings' save).
#   afterEarlierTest
#                an earlier test of the same names in the folder, with its
#                journal: `begin` and the device play it to block 30, then
#                it is closed; the cycle 2 files of channels 1 and 2 get a
#                line more than its journal holds (a newer copy of them);
#                `begin` again ("Start" anew on the same channels and
#                names, its start-up taking the earlier test up from its
#                journal) and a fresh device; the close while the device
#                sends on once block 16 is acknowledged. The earlier test's
#                cycle 2 files must be kept byte for byte beside this test's
#                (checked, then set aside before the comparison).
#   fullDisk     a kill on a full disk, a restart on the disk still full,
#                then room made: the case's folder is a tmpfs of 12 MiB of
#                its own (the journal's 8 MiB of room taken when it is made);
#                once block 24 (cycle 1's last record) is acknowledged the
#                device holds its frames, the disk is filled, and block 25
#                (cycle 2's first record, whose new RAW files cannot be made)
#                goes out until it is acknowledged (its journal record
#                holds its lines); kill. The program starts again on the
#                disk still full: the repair from the journal cannot be
#                written, and the lines the files lack wait in the journal
#                (carried as it goes round, within its room set aside), so
#                the device's blocks go on being acknowledged up to block 35
#                within 40 s; then the filler goes and the same program goes
#                on to the end.
#   channelFull
#                one channel's result files on a full file system of their
#                own at a restart, room made late: `begin` puts the last
#                channel's files in run/last, a tmpfs of 4 MiB; once block 24
#                is acknowledged the device holds its frames, that file
#                system is filled, and block 25 (cycle 2's first record,
#                whose new RAW file of that channel cannot be made) goes out
#                until it is acknowledged; kill. The program starts again
#                with it still full: the device's blocks go on being
#                acknowledged (the waiting channel's lines carried in the
#                journal) up to block 40 within 40 s (longer than the 25-30 s
#                after such a restart past which an earlier build never went
#                on); a second kill while it waits, a start again, blocks up
#                to 50 acknowledged within 40 s; then room is made and the
#                same program goes on to the end. The channel's files join
#                the others in run/ for the comparison.
#   channelWait  the analyzer's one full channel while the run goes on: the
#                last channel's files in run/last, a tmpfs of 4 MiB, filled
#                once block 24 is acknowledged; every other block is
#                acknowledged throughout (up to block 45 within 40 s), the
#                waiting channel's lines carried in the journal; a kill
#                while it waits, a start again with it still full, blocks up
#                to 60 acknowledged within 40 s; then room is made and the
#                same program goes on to the end.
#   syncFull     the disk that says full only at the sync (a share, a thin
#                volume, a user-space file system): the last channel's files
#                in run/last, the tests' held file system (held_fs, over
#                lastback/), whose syncs fail with no room from block 24 on
#                while every write is taken; blocks up to 40 acknowledged
#                within 40 s; kill, and of run/last what its syncs never
#                made durable is gone (each file cut back to its size at the
#                program's start, as the close after "Start" synced it: no
#                sync of the files is due within the run's minute); a start
#                again, its repair of those files written but not synced:
#                blocks up to 55 acknowledged within 40 s; then the syncs go
#                again and the same program goes on to the end.
#   syncLost     the same on a share that loses a failed write-back: each
#                failed sync also takes the file back to what its last good
#                sync left (held_fs --failed-syncs-lose), sync after sync,
#                so what the program wrote since is gone again each time
#                until there is room.
#   flaky        a flaky share: the last channel's files on the held file
#                system failing every other write and every other sync
#                (ENOSPC) from block 24 on, taking the rest; blocks up to 40
#                acknowledged within 40 s; kill, a start again with it still
#                flaky, blocks up to 55 acknowledged within 40 s; then it
#                holds steady and the same program goes on to the end.
#   journalGone  the journal deleted on a share that removes a deleted file
#                at once (a user-space file system's hard_remove; a network
#                share answers ESTALE alike): the run folder is the tests'
#                held file system (held_fs --removed-fail ENOENT, over
#                runback/), where every call on the deleted journal's open
#                descriptor but a read fails with ENOENT; once block 20 is
#                acknowledged Blocks.jrn is deleted, blocks up to 35
#                acknowledged within 40 s (the journal made anew); kill, and
#                the same program goes on to the end there.
# After the kill (and the damage) the program is started again, the run goes
# on to its end, and the program is killed once the end record's block is
# acknowledged; then it is started once more under gdb, which kills it once
# the start-up's take-up of the folder has ended (the files brought to the
# journal). The run played without a kill ends the same way.
#
#   scripts/kill-check.sh [CASE...]     (all cases when none is named)
# MODELS (environment) "QVMB12 QVMA8" by default. PROGRAM and TOOL name the
# program and longrun_tool; without them both are built in build/ through
# scripts/build.sh, which waits for a build running there (the
# RelWithDebInfo build, which has the debug information gdb needs), and
# taken from there; take both from one tree, as `begin` writes the settings
# with its tree's code. TIMEOUT (s) bounds each wait, 120 by default. Needs
# gdb (install it first, outside the namespace: scripts/install-deps.sh gdb);
# syncFull, syncLost, flaky and journalGone need /dev/fuse and the held_fs tool (HELD_FS,
# built beside them).
# The files of every case (a passing case's journal, 8 MiB, removed) stay in
# a folder under /tmp, named at the end (CLEAN=1 removes it). Runs on the
# offscreen platform (no display needed). The analyzer listens at 127.0.0.150:5003:
# where the system allows it (root's rights, unshare -n -m) the script enters a
# network namespace of its own, so another run on the machine never takes
# that address, and a mount namespace (the tmpfs of fullDisk and
# channelFull); elsewhere it says so and runs on the machine's loopback
# (fullDisk and channelFull then cannot be run).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v gdb >/dev/null || { echo "needs gdb: scripts/install-deps.sh gdb"; exit 1; }
if [ -z "${PROGRAM:-}" ] || [ -z "${TOOL:-}" ]; then
  scripts/build.sh dlv-analyzer longrun_tool held_fs
fi
PROGRAM=$(realpath "${PROGRAM:-build/src/dlv-analyzer}")
TOOL=$(realpath "${TOOL:-build/tests/longrun_tool}")
HELD_FS=$(realpath "${HELD_FS:-build/tests/held_fs}" 2>/dev/null || true)
MODELS=${MODELS:-"QVMB12 QVMA8"}
TIMEOUT=${TIMEOUT:-120}
ADDRESS=127.0.0.150
ALL_CASES="clean cycleChange stepBlank writeAck readBack stepEnd emptyLine nulBytes torn4 torn30 randomBytes clockClean clockWriteAck clockWriteHeld powerCut inPlaceBackup earlierFiles earlierClose earlierCloseSending afterEarlierTest fullDisk channelFull channelWait syncFull syncLost flaky journalGone"
CASES=${*:-$ALL_CASES}
export QT_QPA_PLATFORM=offscreen
for c in $CASES; do
  [[ " $ALL_CASES " == *" $c "* ]] || { echo "unknown case $c; cases: $ALL_CASES"; exit 2; }
done
[ -x "$PROGRAM" ] && [ -x "$TOOL" ] || { echo "needs $PROGRAM and $TOOL"; exit 1; }
gdb -q -nx -batch -ex 'info line writeResultLine' "$PROGRAM" 2>&1 | grep -q '^Line [0-9]' ||
  { echo "$PROGRAM has no debug information for gdb (build it with RelWithDebInfo)"; exit 1; }
# Where the start-up's take-up of the run folder ends: the files are judged
# after it (settle_files).
TAKEN_UP=runFolderTakenUp
gdb -q -nx -batch -ex "info line $TAKEN_UP" "$PROGRAM" 2>&1 | grep -q '^Line [0-9]' ||
  { echo "$PROGRAM has no function $TAKEN_UP, where the start-up's take-up ends: mend TAKEN_UP in $0"; exit 1; }

if [ -z "${KILL_CHECK_NAMESPACE:-}" ]; then
  # A mount namespace too: the full disk's tmpfs is the script's alone.
  if unshare -n -m true 2>/dev/null; then
    exec unshare -n -m env KILL_CHECK_NAMESPACE=1 PROGRAM="$PROGRAM" TOOL="$TOOL" HELD_FS="$HELD_FS" \
      bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
  fi
  echo "kill-check.sh: no network namespace of its own here (needs root's rights); 127.0.0.150 is this machine's"
fi

WORK=$(mktemp -d /tmp/kill-check.XXXXXX)
DEVICE_PID=
PROGRAM_PID=
GDB_PID=
HELD_PID=
HELD_AT=  # where the held file system is mounted
stop_pid() {  # ends process $1 (started here) and waits for it
  [ -n "$1" ] || return 0
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  [ -n "$GDB_PID" ] && [ -n "$PROGRAM_PID" ] && kill -9 "$PROGRAM_PID" 2>/dev/null
  stop_pid "$GDB_PID"
  stop_pid "$PROGRAM_PID"
  stop_pid "$DEVICE_PID"
  stop_pid "$HELD_PID"
  if [ "${CLEAN:-0}" = 1 ]; then rm -rf "$WORK"; fi
}
trap cleanup EXIT

# Waits until the command succeeds; false after TIMEOUT seconds.
wait_for() {
  local end=$((SECONDS + TIMEOUT))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.02
  done
}
logged() { grep -q -- "$2" "$1/control/log" 2>/dev/null; }
# Process $1 has ended (a zombie not yet waited for counts as ended).
ended() {
  local state
  state=$(sed 's/.*) //' /proc/"$1"/stat 2>/dev/null | cut -c1)
  [ -z "$state" ] || [ "$state" = Z ]
}
gdb_said() { grep -q -- "$2" "$1/gdb.out" 2>/dev/null; }
gdb_held_or_ended() { gdb_said "$1" '^held the write' || ended "$GDB_PID" || logged "$1" '^done'; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
grew() { [ "$(size_of "$1")" -gt "$2" ]; }

# The program, or gdb with the program, in the case's settings folder.
start_program() {
  (cd "$1/run" && exec "$PROGRAM" >>"$1/program.out" 2>&1) &
  PROGRAM_PID=$!
}
# gdb arguments follow the folder; sets GDB_PID and PROGRAM_PID (gdb's child).
start_gdb() {
  local dir=$1
  shift
  (cd "$dir/run" && exec gdb -q -nx -batch -ex 'set pagination off' -ex 'set confirm off' \
    -ex 'handle all nostop noprint pass' "$@" --args "$PROGRAM" >>"$dir/gdb.out" 2>&1) &
  GDB_PID=$!
  wait_for program_under "$GDB_PID"
}
# Sets PROGRAM_PID to the child of gdb ($1) that runs the program, once there is one.
program_under() {
  local p
  for p in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    if [ "$(readlink /proc/"$p"/exe 2>/dev/null)" = "$PROGRAM" ]; then
      PROGRAM_PID=$p
      return 0
    fi
  done
  return 1
}
# SIGKILL to the program (gdb, if it ran it, ends with it).
kill_program() {
  kill -9 "$PROGRAM_PID" 2>/dev/null || true
  if [ -n "$GDB_PID" ]; then
    wait "$GDB_PID" 2>/dev/null || true
    GDB_PID=
  else
    wait "$PROGRAM_PID" 2>/dev/null || true
  fi
  PROGRAM_PID=
}
# Waits until gdb ends by itself (its commands ran to their `kill`); when the
# run reaches its end first (gdb never stopped) or the wait times out, the
# program is killed, which ends gdb.
end_gdb() {
  wait_for gdb_or_run_ended "$1" || true
  ended "$GDB_PID" || kill -9 "$PROGRAM_PID" 2>/dev/null || true
  wait "$GDB_PID" 2>/dev/null || true
  GDB_PID=
  PROGRAM_PID=
}
gdb_or_run_ended() { ended "$GDB_PID" || logged "$1" '^done'; }
hold() { echo "$2" >"$1/control/hold"; }
release() { rm -f "$1/control/hold"; }

# The played run of a case: MODEL, or MODEL:clock for the run whose records
# print alike.
run_of() {
  case $2 in
    clock* | straightClock) echo "$1:clock" ;;
    *) echo "$1" ;;
  esac
}
# The run played without a kill that a case is compared with.
reference_of() {
  case $1 in
    *:clock) echo straight-clock ;;
    *) echo straight ;;
  esac
}

# An earlier test's RAW files of cycles 2 to 4 in the case's folder, a day
# later than now; those of cycle 4 are kept aside to be compared, and those
# of cycles 2 and 3 as the files the run keeps beside its own.
leave_earlier_files() {
  local dir=$1 model=$2 ch cycle file
  mkdir -p "$dir/run" "$dir/earlier" "$dir/kept"
  for ch in 1 2 3 "$(last_channel "$model")"; do
    for cycle in 2 3 4; do
      file="$dir/run/cell$ch-0000000$cycle.txt"
      {
        printf 'An earlier test'"'"'s file\r\n'
        for k in $(seq 1 40); do LC_NUMERIC=C printf '%7d  4CCC %8.5f 3.5010 1.0000 25.0 .02000 .00028 .00097\r\n' "$cycle" "$k"; done
      } >"$file"
      touch -d '+1 day' "$file"
      if [ $cycle = 4 ]; then
        cp -p "$file" "$dir/earlier/"
      else
        cp -p "$file" "$dir/kept/cell$ch-0000000$cycle-earlier1.txt"
      fi
    done
  done
  return 0
}
# The earlier files of cycle 4 as they were, and those kept beside the
# run's own as they were (a fault is printed for each that differs), then
# set aside.
check_earlier_files() {
  local dir=$1 file ok=0
  mkdir -p "$dir/earlier-after"
  for file in "$dir"/earlier/* "$dir"/kept/*; do
    [ -f "$file" ] || continue
    if ! cmp -s "$file" "$dir/run/$(basename "$file")"; then
      case $file in
        */kept/*) echo "    $(basename "$file"): the earlier test's file of a cycle the run reached not kept beside byte for byte" ;;
        *) echo "    $(basename "$file"): the earlier test's file of a cycle the run did not reach changed" ;;
      esac
      ok=1
    fi
    mv "$dir/run/$(basename "$file")" "$dir/earlier-after/" 2>/dev/null || true
  done
  return $ok
}

# A case's folder with the test started in it and its device listening;
# else the case (run_case's model and case) is listed as an error, with why.
begin_case() {
  local dir=$1 played=$2 why
  mkdir -p "$dir/run" "$dir/control"
  if (cd "$dir/run" && "$TOOL" begin "$played" $ADDRESS ${LAST_FOLDER:+"$LAST_FOLDER"} >"$dir/begin.out" 2>&1); then
    cp "$dir/run/Settings.bi1" "$dir/begin.bi1"
    "$TOOL" device "$played" $ADDRESS "$dir/control" >"$dir/device.out" 2>&1 &
    DEVICE_PID=$!
    wait_for logged "$dir" '^listening' && return 0
    why="the device did not listen at $ADDRESS: $(tail -n1 "$dir/device.out")"
    stop_pid "$DEVICE_PID"
    DEVICE_PID=
  else
    why="the test could not be started: $(tail -n1 "$dir/begin.out")"
  fi
  echo "== $model $case: ERROR, $why (files in $dir)"
  sed 's/^/     /' "$dir/begin.out"
  SUMMARY+=("$(printf '%-7s %-12s ERROR: %s' "$model" "$case" "$why")")
  return 2
}
# The run's rest: the program started again plays to the end record, is
# killed, and its files are brought to the journal (settle_files); then the
# device ends. Status 1: the run did not reach its end; 3: the start after
# it did not end its take-up.
finish_case() {
  local dir=$1
  release "$dir"
  # A start that ran over a minute saved the settings: the restart reads those.
  if [ -n "$MOMENT" ] && ! cmp -s "$dir/run/Settings.bi1" "$dir/begin.bi1"; then
    MOMENT="$MOMENT; the settings had been saved meanwhile"
  fi
  [ -n "$PROGRAM_PID" ] || start_program "$dir"  # the full disk's case goes on in the program it started
  local ok=0
  wait_for logged "$dir" '^done' || ok=1
  kill_program
  [ $ok != 0 ] || settle_files "$dir" || ok=3
  stop_pid "$DEVICE_PID"
  DEVICE_PID=
  return $ok
}

# The files lag the journal by design: the lines of the last blocks
# acknowledged may be in the journal alone when the program is killed. A
# start brings the files to it: the program is started once more, under gdb,
# which stops it once the start-up's take-up of the folder has ended for
# every channel (a later take-up, of a channel whose repair waited for room,
# counts too), and kills it there. False when that did not come within
# TIMEOUT.
settle_files() {
  local dir=$1
  cat >"$dir/taken.py" <<PY
import gdb

class TakenUp(gdb.Breakpoint):
    def stop(self):
        try:
            left = gdb.parse_and_eval("resultTakeUp")["_M_elems"]
            low, high = left.type.strip_typedefs().range()
            if any(int(left[k]) != 0 for k in range(low, high + 1)):
                return False
        except Exception:
            pass
        print("taken up")
        return True

TakenUp("$TAKEN_UP")
PY
  start_gdb "$dir" -ex "source $dir/taken.py" -ex run -ex 'info inferiors' -ex 'kill'
  local ok=0
  wait_for gdb_said "$dir" '^taken up' || ok=1
  end_gdb_now
  return $ok
}
# Ends gdb, and the program under it, now.
end_gdb_now() {
  ended "$GDB_PID" || kill -9 "$PROGRAM_PID" 2>/dev/null || true
  wait "$GDB_PID" 2>/dev/null || true
  GDB_PID=
  PROGRAM_PID=
}

# The program started and closed (SIGTERM, through the event loop as the
# window's close) once the device's log has a line matching $2; false when
# none came or the program did not end.
close_when_logged() {
  local dir=$1 pattern=$2
  start_program "$dir"
  wait_for logged "$dir" "$pattern" || return 1
  kill -TERM "$PROGRAM_PID" 2>/dev/null || true
  wait_for ended "$PROGRAM_PID" || return 1
  wait "$PROGRAM_PID" 2>/dev/null || true
  PROGRAM_PID=
}
# A close once block $2 is acknowledged and the device holds its frames.
close_after_block() {
  hold "$1" "ack $2"
  close_when_logged "$1" "^held after block $2 " || return 1
  MOMENT="$(grep '^held' "$1/control/log" | tail -n1), then closed"
}
# A close once block $2 is acknowledged, the device sending on meanwhile as
# a device does: the blocks it sends while the window closes meet the close
# wherever their work is.
close_while_sending() {
  close_when_logged "$1" "^acked $2 " || return 1
  MOMENT="block $2 acknowledged, then closed while the device sent on ($(grep -c '^acked' "$1/control/log") blocks acknowledged by then)"
}

# An earlier test of the same names in the case's folder, then this test
# begun there: the earlier test (begun already, its device listening) goes
# to block 30 and is closed; the cycle 2 files of channels 1 and 2 get a
# line more than its journal holds (a newer copy of them); then "Start"
# anew on the same channels and names (`longrun_tool begin`, whose start-up
# takes the earlier test up from its journal), and a fresh device.
earlier_test_then_begin() {
  local dir=$1 played=$2 ch f
  close_after_block "$dir" 30 || return 1
  stop_pid "$DEVICE_PID"
  DEVICE_PID=
  mv "$dir/control/log" "$dir/control/log.earlier"
  release "$dir"
  for ch in 1 2; do
    f="$dir/run/cell$ch-00000002.txt"
    [ -f "$f" ] || return 1
    tail -n1 "$f" >>"$f"
  done
  # This test keeps the earlier test's cycle 2 files beside its own.
  mkdir -p "$dir/kept"
  for f in "$dir"/run/cell*-00000002.txt; do
    cp -p "$f" "$dir/kept/$(basename "$f" .txt)-earlier1.txt"
  done
  (cd "$dir/run" && "$TOOL" begin "$played" $ADDRESS >"$dir/begin-again.out" 2>&1) || return 1
  cp "$dir/run/Settings.bi1" "$dir/begin.bi1"
  "$TOOL" device "$played" $ADDRESS "$dir/control" >"$dir/device.out" 2>&1 &
  DEVICE_PID=$!
  wait_for logged "$dir" '^listening'
}

# A clean kill: once block $2 is acknowledged the device holds its frames.
kill_after_block() {
  local dir=$1 block=$2
  hold "$dir" "ack $block"
  start_program "$dir"
  wait_for logged "$dir" "^held after block $block " || return 1
  kill_program
  MOMENT=$(grep '^held' "$dir/control/log" | tail -n1)
}

# The breakpoints gdb stopped at, as "function(arguments) then ...".
stops() {
  grep -E ' hit (Temporary breakpoint|Breakpoint) [0-9]+, ' "$1" |
    sed -E 's/.* hit (Temporary breakpoint|Breakpoint) [0-9]+, ([^ ]+) \(([^)]*)\).*/\2(\3)/; s/([a-z]+)=\1@entry=/\1=/g' |
    paste -sd'|' | sed 's/|/ then /g'
}

# Under gdb: the commands after `run` stop the program at the moment; then
# gdb kills it. The moment is the last breakpoint gdb reports.
kill_in_gdb() {
  local dir=$1
  shift
  start_gdb "$dir" "$@" -ex 'info inferiors' -ex 'kill'
  end_gdb "$dir"
  if grep -q ' hit Temporary breakpoint [0-9]*, ' "$dir/gdb.out"; then
    MOMENT="stopped at $(stops "$dir/gdb.out"), killed"
    return 0
  fi
  local stopped
  stopped=$(stops "$dir/gdb.out")
  MOMENT="gdb never stopped there${stopped:+ (it stopped at $stopped only)}"
  return 1
}

# Appends the damage of case $2 to channel 1's RAW file; the bytes also go to
# damage.bin for the comparison.
damage() {
  local dir=$1 kind=$2 model=$3
  local file="$dir/run/cell1-00000001.txt" ref="$WORK/$model/straight/run/cell1-00000001.txt"
  local next
  # The record the file would have next, from the run without a kill.
  next=$(sed -n "$(($(wc -l <"$file") + 1))p" "$ref")
  case $kind in
    emptyLine) printf '\r\n' ;;
    nulBytes) head -c 64 /dev/zero ;;
    torn4) printf '%s' "${next:0:4}" ;;
    torn30) printf '%s' "${next:0:30}" ;;
    randomBytes)
      perl -e 'open(my $r, "<", "/dev/urandom") or die; binmode $r; binmode STDOUT;
        my $b;
        for (;;) {
          read($r, $b, 300) == 300 or die;
          (my $ended = $b) =~ s/[^\n]*\z//;
          last unless grep { (my $l = $_) =~ s/\r\z//; $l =~ /^[^\x00-\x1f\x7f]+\z/ } split /\n/, $ended;
        }
        print $b' ;;
  esac >"$dir/damage.bin"
  cat "$dir/damage.bin" >>"$file"
  MOMENT="$MOMENT; then $(size_of "$dir/damage.bin") bytes appended to cell1-00000001.txt"
}

# Python for gdb: a breakpoint where a line buffer's worker thread begins to
# read its file, which stops only the thread that reads the file named by
# STALL_FILE.
write_stall_script() {
  cat >"$1/stall.py" <<'EOF'
import os
import gdb

class Stall(gdb.Breakpoint):
    def stop(self):
        try:
            fd = int(gdb.parse_and_eval("this->file.fd"))
            path = os.readlink("/proc/%d/fd/%d" % (gdb.selected_inferior().pid, fd))
        except Exception:
            return False
        if path != os.environ["STALL_FILE"]:
            return False
        print("stalled the read of " + path)
        return True

Stall("plat::Memo::Load::read")
EOF
}

# Python for gdb: a breakpoint where the result files' writer thread
# (dlv-results) begins to write to the file named by HOLD_FILE once the
# device has logged "acked HOLD_AFTER" (the write of the next block's line).
write_held_write_script() {
  cat >"$1/held.py" <<'EOF'
import os
import re
import gdb

class HeldWrite(gdb.Breakpoint):
    def stop(self):
        if gdb.selected_thread().name != "dlv-results":
            return False
        try:
            fd = int(gdb.parse_and_eval("$rdi"))
            path = os.readlink("/proc/%d/fd/%d" % (gdb.selected_inferior().pid, fd))
            with open(os.environ["DEVICE_LOG"]) as log:
                acked = re.search("^acked %s " % os.environ["HOLD_AFTER"], log.read(), re.M)
        except Exception:
            return False
        if os.path.basename(path) != os.environ["HOLD_FILE"] or not acked:
            return False
        print("held the write of %d bytes to %s" % (int(gdb.parse_and_eval("$rdx")), path))
        return True

HeldWrite("write", qualified=True)
EOF
}

# Python for gdb: a breakpoint at the journal thread's (dlv-journal)
# fdatasync once the device has logged "acked CUT_AFTER".
write_journal_sync_script() {
  cat >"$1/journal.py" <<'EOF'
import os
import re
import gdb

class JournalSync(gdb.Breakpoint):
    def stop(self):
        if gdb.selected_thread().name != "dlv-journal":
            return False
        try:
            with open(os.environ["DEVICE_LOG"]) as log:
                acked = re.search("^acked %s " % os.environ["CUT_AFTER"], log.read(), re.M)
        except Exception:
            return False
        if not acked:
            return False
        print("stopped at the journal's fdatasync")
        return True

JournalSync("fdatasync", qualified=True)
EOF
}

# The result files' sizes, a line "NAME SIZE" each, in file $2.
note_sizes() {
  (cd "$1/run" && for f in cell*; do [ -f "$f" ] && echo "$f $(size_of "$f")"; done) >"$2"
}
# A power cut's loss: each result file cut back to the size file $2 gives,
# a file it does not name removed.
cut_back_to() {
  local dir=$1 sizes=$2 f name size
  for f in "$dir"/run/cell*; do
    [ -f "$f" ] || continue
    name=$(basename "$f")
    size=$(awk -v n="$name" '$1 == n { print $2 }' "$sizes")
    if [ -z "$size" ]; then rm -f "$f"; else truncate -s "$size" "$f"; fi
  done
}

# The case's run folder on a tmpfs of its own (12 MiB), filled up and freed.
small_disk() { mkdir -p "$1/run" && mount -t tmpfs -o size=12m tmpfs "$1/run"; }
fill_disk() { dd if=/dev/zero of="$1/run/.filler" bs=64k status=none 2>/dev/null || true; }
free_disk() { rm -f "$1/run/.filler"; }
# The last channel's result files on a tmpfs of their own (4 MiB), filled up
# and freed.
small_last() { mkdir -p "$1/run/last" && mount -t tmpfs -o size=4m tmpfs "$1/run/last"; }
fill_last() { dd if=/dev/zero of="$1/run/last/.filler" bs=64k status=none 2>/dev/null || true; }
free_last() { rm -f "$1/run/last/.filler"; }
# The last channel's files on the held file system (over lastback/), failing
# as the held_fs options after the folder say (while a file of control/
# exists).
held_last() {
  local dir=$1
  shift
  [ -x "$HELD_FS" ] && [ -e /dev/fuse ] || return 1
  mkdir -p "$dir/run/last" "$dir/lastback"
  "$HELD_FS" "$dir/run/last" "$dir/lastback" "$@" >"$dir/held_fs.out" 2>&1 &
  HELD_PID=$!
  HELD_AT=$dir/run/last
  wait_for mountpoint -q "$dir/run/last" || { stop_pid "$HELD_PID"; HELD_PID=; return 1; }
}
# The whole run folder on the held file system (over runback/), a file
# removed while open gone at once: the calls on its descriptors but reads
# fail with ENOENT.
held_run() {
  local dir=$1
  [ -x "$HELD_FS" ] && [ -e /dev/fuse ] || return 1
  mkdir -p "$dir/run" "$dir/runback"
  "$HELD_FS" "$dir/run" "$dir/runback" --removed-fail ENOENT >"$dir/held_fs.out" 2>&1 &
  HELD_PID=$!
  HELD_AT=$dir/run
  wait_for mountpoint -q "$dir/run" || { stop_pid "$HELD_PID"; HELD_PID=; return 1; }
}
# A cut of the held file system's power: each file of run/last back to its
# size in file $2 ("NAME SIZE" lines), a file it does not name removed.
cut_last_back_to() {
  local dir=$1 sizes=$2 f name size
  for f in "$dir"/run/last/cell*; do
    [ -f "$f" ] || continue
    name=$(basename "$f")
    size=$(awk -v n="$name" '$1 == n { print $2 }' "$sizes")
    if [ -z "$size" ]; then rm -f "$f"; else truncate -s "$size" "$f"; fi
  done
}
# The folder's files kept in the case's folder, the tmpfs gone (the last
# channel's beside the others).
leave_small_disk() {
  local dir=$1
  if [ -n "$HELD_PID" ] && [ "$HELD_AT" = "$dir/run" ]; then
    mkdir -p "$dir/run.kept"
    cp -a "$dir/run/." "$dir/run.kept/" 2>/dev/null || true
    kill -TERM "$HELD_PID" 2>/dev/null || true
    wait "$HELD_PID" 2>/dev/null || true
    HELD_PID=
    mountpoint -q "$dir/run" && umount -l "$dir/run"
    rm -rf "$dir/run" && mv "$dir/run.kept" "$dir/run"
    return 0
  fi
  if [ -n "$HELD_PID" ]; then
    rm -f "$dir/control/noroom" "$dir/control/flaky"
    cp -a "$dir/run/last/." "$dir/run/" 2>/dev/null || true
    kill -TERM "$HELD_PID" 2>/dev/null || true
    wait "$HELD_PID" 2>/dev/null || true
    HELD_PID=
    mountpoint -q "$dir/run/last" && umount -l "$dir/run/last"
    rmdir "$dir/run/last" 2>/dev/null || true
  fi
  if mountpoint -q "$dir/run/last"; then
    free_last "$dir"
    cp -a "$dir/run/last/." "$dir/run/"
    umount "$dir/run/last" && rmdir "$dir/run/last"
  fi
  mountpoint -q "$dir/run" || return 0
  free_disk "$dir"
  mkdir -p "$dir/run.kept"
  cp -a "$dir/run/." "$dir/run.kept/"
  umount "$dir/run"
  rmdir "$dir/run" && mv "$dir/run.kept" "$dir/run"
}

# Once block 24 (cycle 1's last record) is acknowledged the device holds
# its frames and $2 fills a file system; block 25 (cycle 2's first record,
# whose new RAW file cannot be made there) goes out until it is
# acknowledged (its journal record holds its lines); the program is killed
# and the device lets its frames go again. False when that was not reached.
killed_full_at_new_cycle() {
  local dir=$1 fill=$2
  hold "$dir" "ack 24"
  start_program "$dir"
  if wait_for logged "$dir" '^held after block 24 '; then
    "$fill" "$dir"
    hold "$dir" "ack 25"
  fi
  wait_for logged "$dir" '^held after block 25 ' || return 1
  kill_program
  release "$dir"
}

# The device's blocks up to $2 are acknowledged within 40 s while one
# channel waits ($3 says why it waits): nothing printed then; else the
# fault. The device then holds its frames after block $2.
acknowledged_while_full() {
  local dir=$1 upTo=$2 why=$3 end=$((SECONDS + 40))
  hold "$dir" "ack $upTo"
  until logged "$dir" "^held after block $upTo "; do
    if [ $SECONDS -ge $end ]; then
      echo "blocks not acknowledged up to $upTo within 40 s while $why (last: $(grep '^acked' "$dir/control/log" | tail -n1))"
      return 0
    fi
    sleep 0.05
  done
}

# Once block 24 is acknowledged the last channel's storage fails while the
# file $2 exists ($3 says how): the device's blocks up to 40 are acknowledged
# within 40 s; kill; with $4 = cut, of run/last what its syncs never made
# durable is gone (each file back to its size at the program's start, as the
# close after "Start" synced it: no sync of the files is due within the
# run's minute); a start again, blocks up to 55 acknowledged within 40 s;
# then the storage holds again ($2 removed). FAULT says what was not
# acknowledged; false when block 24 was not reached.
last_storage_fails() {
  local dir=$1 marker=$2 how=$3 cut=${4:-}
  (cd "$dir/run/last" && for f in cell*; do [ -f "$f" ] && echo "$f $(size_of "$f")"; done) >"$dir/last.durable"
  hold "$dir" "ack 24"
  start_program "$dir"
  wait_for logged "$dir" '^held after block 24 ' || return 1
  touch "$marker"
  FAULT=$(acknowledged_while_full "$dir" 40 "$how")
  kill_program
  [ "$cut" = cut ] && cut_last_back_to "$dir" "$dir/last.durable"
  start_program "$dir"
  [ -n "$FAULT" ] || FAULT=$(acknowledged_while_full "$dir" 55 "$how after a restart")
  rm -f "$marker"
}

# Channel numbers (1-based) of the run, by model.
last_channel() { [ "$1" = QVMA8 ] && echo 8 || echo 12; }

run_case() {
  local model=$1 case=$2
  local run reference dir
  run=$(run_of "$model" "$case")
  reference=$(reference_of "$run")
  dir=$WORK/$model/$case
  case $case in straight*) dir=$WORK/$model/$reference ;; esac
  MOMENT=
  FAULT=
  case $case in earlier*) leave_earlier_files "$dir" "$model" ;; esac
  if [ "$case" = fullDisk ] && ! small_disk "$dir"; then
    echo "== $model $case: ERROR, no tmpfs could be mounted for the case (root's rights)"
    SUMMARY+=("$(printf '%-7s %-12s ERROR: no tmpfs for the case' "$model" "$case")")
    return 2
  fi
  LAST_FOLDER=
  if [ "$case" = channelFull ] || [ "$case" = channelWait ]; then
    mkdir -p "$dir/run"
    if ! small_last "$dir"; then
      echo "== $model $case: ERROR, no tmpfs could be mounted for the case (root's rights)"
      SUMMARY+=("$(printf '%-7s %-12s ERROR: no tmpfs for the case' "$model" "$case")")
      return 2
    fi
    LAST_FOLDER=$dir/run/last
  fi
  local held=()
  case $case in
    syncFull) held=(--no-room-at-sync-while "$dir/control/noroom") ;;
    syncLost) held=(--no-room-at-sync-while "$dir/control/noroom" --failed-syncs-lose) ;;
    flaky) held=(--flaky-while "$dir/control/flaky") ;;
  esac
  if [ ${#held[@]} -gt 0 ]; then
    mkdir -p "$dir/run" "$dir/control"
    if ! held_last "$dir" "${held[@]}"; then
      echo "== $model $case: ERROR, the held file system could not be mounted (held_fs, /dev/fuse, root's rights)"
      SUMMARY+=("$(printf '%-7s %-12s ERROR: no held file system for the case' "$model" "$case")")
      return 2
    fi
    LAST_FOLDER=$dir/run/last
  fi
  if [ "$case" = journalGone ] && ! held_run "$dir"; then
    echo "== $model $case: ERROR, the held file system could not be mounted (held_fs, /dev/fuse, root's rights)"
    SUMMARY+=("$(printf '%-7s %-12s ERROR: no held file system for the case' "$model" "$case")")
    return 2
  fi
  begin_case "$dir" "$run" || { leave_small_disk "$dir"; return 2; }
  local reached=0
  case $case in
    straight | straightClock) ;;
    clean | clockClean | earlierFiles) kill_after_block "$dir" 9 || reached=1 ;;
    earlierClose) close_after_block "$dir" 9 || reached=1 ;;
    earlierCloseSending) close_while_sending "$dir" 30 || reached=1 ;;
    afterEarlierTest)
      if earlier_test_then_begin "$dir" "$run" && close_while_sending "$dir" 16; then
        MOMENT="an earlier test of the same names to block 30, closed, channels 1 and 2's cycle 2 files a line longer than its journal; this test started in its folder; $MOMENT"
      else
        reached=1
      fi ;;
    cycleChange) kill_after_block "$dir" 39 || reached=1 ;;
    stepBlank)
      kill_in_gdb "$dir" -ex 'break writeResultLine if kind == ResultFile::Raw && text.d.size == 0' -ex run \
        -ex 'delete' -ex 'tbreak writeResultLine' -ex continue || reached=1 ;;
    writeAck | clockWriteAck)
      kill_in_gdb "$dir" -ex 'break writeResultLine if kind == ResultFile::Raw && ch == 0 && text.d.size > 0' \
        -ex 'ignore 1 8' -ex run -ex 'delete' -ex 'tbreak plat::ClientSocket::sendBuf' -ex continue || reached=1 ;;
    stepEnd)
      kill_in_gdb "$dir" -ex 'break writeResultLine if kind == ResultFile::Clk && text.d.size > 0' -ex run \
        -ex 'delete' -ex 'tbreak writeResultLine' -ex continue || reached=1 ;;
    readBack)
      # The first start after "Start" closed the window is a restart: the
      # device's first block comes while the files are read back.
      local raw="$dir/run/cell1-00000001.txt" before
      before=$(size_of "$raw")
      hold "$dir" "ack 1"
      write_stall_script "$dir"
      export STALL_FILE="$dir/run/cell$(last_channel "$model")-CLK.txt"
      start_gdb "$dir" -ex "source $dir/stall.py" -ex run -ex 'delete' -ex 'call (unsigned int) sleep(600)'
      if wait_for gdb_said "$dir" '^stalled the read' && ! gdb_said "$dir" '^\$1 = '; then
        # The device sends block 1 meanwhile: the program acknowledges it
        # without waiting for the read-back (the device then holds its
        # frames), and its line reaches channel 1's file.
        if wait_for logged "$dir" '^acked 1 ' && wait_for grew "$raw" "$before" && ! gdb_said "$dir" '^\$1 = '; then
          MOMENT="block 1 acknowledged and written while the read of $(basename "$STALL_FILE") was held"
        elif gdb_said "$dir" '^\$1 = '; then
          MOMENT="the read of $(basename "$STALL_FILE") was let go before block 1 was acknowledged and written"
          reached=1
        else
          MOMENT="the read of $(basename "$STALL_FILE") held"
          FAULT="block 1 not acknowledged and written while the read of $(basename "$STALL_FILE") was held"
        fi
      else
        MOMENT="gdb did not hold the read of $(basename "$STALL_FILE")"
        reached=1
      fi
      kill_program ;;
    clockWriteHeld)
      write_held_write_script "$dir"
      export DEVICE_LOG="$dir/control/log" HOLD_FILE=cell1-00000002.txt HOLD_AFTER=32
      start_gdb "$dir" -ex "source $dir/held.py" -ex run -ex 'delete' -ex 'call (unsigned int) sleep(600)'
      if wait_for gdb_held_or_ended "$dir" && gdb_said "$dir" '^held the write' && ! gdb_said "$dir" '^\$1 = '; then
        sleep 0.5
        MOMENT="block 32 acknowledged, then $(grep '^held the write' "$dir/gdb.out" | sed 's|/.*/||') (block 33); killed 0.5 s later"
        logged "$dir" '^acked 33 ' && MOMENT="$MOMENT, block 33 acknowledged meanwhile"
      else
        MOMENT="gdb did not hold the write of channel 1's line of block 33"
        reached=1
      fi
      kill_program ;;
    powerCut)
      # What the files held before the program started: the close after
      # "Start" synced it, and no file is synced again within the minute.
      note_sizes "$dir" "$dir/durable.sizes"
      write_journal_sync_script "$dir"
      export DEVICE_LOG="$dir/control/log" CUT_AFTER=9
      start_gdb "$dir" -ex "source $dir/journal.py" -ex run -ex 'delete' -ex 'finish' -ex 'info inferiors' -ex 'kill'
      end_gdb "$dir"
      if gdb_said "$dir" "^stopped at the journal's fdatasync" && gdb_said "$dir" '^Value returned is .* = 0$'; then
        note_sizes "$dir" "$dir/killed.sizes"
        cut_back_to "$dir" "$dir/durable.sizes"
        MOMENT="block 9 acknowledged, the journal's fdatasync of the next record returned, killed; then the result files cut back to their sizes at the program's start ($(($(awk '{ s += $2 } END { print s }' "$dir/killed.sizes") - $(awk '{ s += $2 } END { print s }' "$dir/durable.sizes"))) bytes in all)"
      else
        MOMENT="gdb did not stop at the journal's fdatasync after block 9"
        reached=1
      fi ;;
    inPlaceBackup)
      hold "$dir" "ack 5"
      start_program "$dir"
      if wait_for logged "$dir" '^held after block 5 ' && cp "$dir/run/Blocks.jrn" "$dir/backup.jrn" &&
        hold "$dir" "ack 12" && wait_for logged "$dir" '^held after block 12 ' &&
        cp "$dir/backup.jrn" "$dir/run/Blocks.jrn" && hold "$dir" "ack 15" &&
        wait_for logged "$dir" '^held after block 15 '; then
        kill_program
        rm -f "$dir/backup.jrn"
        MOMENT="a copy of Blocks.jrn taken after block 5 put back over it with cp after block 12; killed after block 15"
      else
        MOMENT="the device did not reach block 15"
        reached=1
      fi ;;
    emptyLine | nulBytes | torn4 | torn30 | randomBytes)
      kill_after_block "$dir" 9 && damage "$dir" "$case" "$model" || reached=1 ;;
    fullDisk)
      if killed_full_at_new_cycle "$dir" fill_disk; then
        MOMENT="block 24 acknowledged, the disk filled, block 25 (a new cycle) acknowledged, killed"
        # The start on the disk still full: the lines the files lack wait
        # in the journal, and the device's blocks go on being acknowledged.
        start_program "$dir"
        FAULT=$(acknowledged_while_full "$dir" 35 "the disk was full after the restart")
        MOMENT="$MOMENT; started again on the disk still full, blocks up to 35 sent, then room made"
        free_disk "$dir"
      else
        reached=1
      fi ;;
    channelFull)
      if killed_full_at_new_cycle "$dir" fill_last; then
        MOMENT="block 24 acknowledged, the last channel's file system filled, block 25 (a new cycle) acknowledged, killed"
        # Started again with it still full: the device's blocks go on being
        # acknowledged, also across a second kill.
        start_program "$dir"
        FAULT=$(acknowledged_while_full "$dir" 40 "the last channel's file system was full after a restart")
        kill_program
        start_program "$dir"
        [ -n "$FAULT" ] || FAULT=$(acknowledged_while_full "$dir" 50 "the last channel's file system was full after a second restart")
        MOMENT="$MOMENT; started again with it still full, blocks up to 40 sent, killed again, started again, blocks up to 50 sent, then room made"
        free_last "$dir"
      else
        reached=1
      fi ;;
    channelWait)
      hold "$dir" "ack 24"
      start_program "$dir"
      if wait_for logged "$dir" '^held after block 24 '; then
        fill_last "$dir"
        FAULT=$(acknowledged_while_full "$dir" 45 "the last channel's file system was full")
        kill_program
        start_program "$dir"
        [ -n "$FAULT" ] || FAULT=$(acknowledged_while_full "$dir" 60 "the last channel's file system was full after a restart")
        MOMENT="block 24 acknowledged, the last channel's file system filled, blocks up to 45 sent, killed, started again with it still full, blocks up to 60 sent, then room made"
        free_last "$dir"
      else
        reached=1
      fi ;;
    syncFull | syncLost)
      local lost=
      [ "$case" = syncLost ] && lost=", each failed sync losing what its file got since its last good one"
      if last_storage_fails "$dir" "$dir/control/noroom" "the last channel's syncs failed$lost" cut; then
        MOMENT="block 24 acknowledged, the last channel's syncs failing with no room$lost, blocks up to 40 sent, killed, its files cut back to what was durable, started again, blocks up to 55 sent, then its syncs went again"
      else
        reached=1
      fi ;;
    flaky)
      if last_storage_fails "$dir" "$dir/control/flaky" "the last channel's share failed every other write and sync"; then
        MOMENT="block 24 acknowledged, the last channel's share failing every other write and every other sync with no room, blocks up to 40 sent, killed, started again, blocks up to 55 sent, then it held steady"
      else
        reached=1
      fi ;;
    journalGone)
      hold "$dir" "ack 20"
      start_program "$dir"
      if wait_for logged "$dir" '^held after block 20 ' && rm "$dir/run/Blocks.jrn"; then
        FAULT=$(acknowledged_while_full "$dir" 35 "the journal was deleted on a share that fails its open descriptor")
        kill_program
        MOMENT="block 20 acknowledged, Blocks.jrn deleted on the share, blocks up to 35 sent, killed"
      else
        reached=1
      fi ;;
  esac
  if [ $reached != 0 ]; then
    echo "== $model $case: ERROR, the moment was not reached (files in $dir)"
    [ -n "$MOMENT" ] && echo "   $MOMENT"
    SUMMARY+=("$(printf '%-7s %-12s ERROR: the moment was not reached' "$model" "$case")")
    [ -n "$PROGRAM_PID" ] && kill_program
    stop_pid "$DEVICE_PID"
    DEVICE_PID=
    leave_small_disk "$dir"
    return 2
  fi
  local finished=0
  finish_case "$dir" || finished=$?
  if [ $finished != 0 ]; then
    leave_small_disk "$dir"
    local why="the run did not go on to its end after the restart"
    [ $finished = 3 ] && why="a start after the run's end did not end its take-up of the folder within $TIMEOUT s"
    echo "== $model $case: FAIL, $why (files in $dir)"
    [ -n "$MOMENT" ] && echo "   moment: $MOMENT"
    SUMMARY+=("$(printf '%-7s %-12s FAIL %s' "$model" "$case" "$why")")
    return 1
  fi
  leave_small_disk "$dir"
  # The journal keeps its room (8 MiB) whatever it holds: a reference run's
  # and a passing case's are of no more use, a failing case's is kept.
  case $case in straight*) rm -f "$dir/run/Blocks.jrn"; return 0 ;; esac
  local out verdict=PASS earlier=
  local foreign=()
  [ -f "$dir/damage.bin" ] && foreign=("$dir/damage.bin")
  case $case in earlier* | afterEarlierTest) earlier=$(check_earlier_files "$dir") || verdict=FAIL ;; esac
  if [ -n "$FAULT" ]; then
    earlier="    $FAULT"
    verdict=FAIL
  fi
  out=$("$TOOL" compare "$WORK/$model/$reference/run" "$dir/run" "${foreign[@]}") || verdict=FAIL
  [ -n "$earlier" ] && out="$earlier${out:+
$out}"
  echo "== $model $case: $verdict"
  echo "   moment: $MOMENT"
  [ -n "$out" ] && echo "$out"
  SUMMARY+=("$(printf '%-7s %-12s %s %s' "$model" "$case" $verdict "$(echo "$out" | tail -n1 | sed 's/^ *//')")")
  [ $verdict = PASS ] && rm -f "$dir/run/Blocks.jrn"
  [ $verdict = PASS ]
}

FAULTS=0    # cases that failed: faults of the program
UNPLAYED=0  # cases the script could not play
SUMMARY=()
# Counts a case by run_case's status: 1 a fault of the program, 2 not played.
counted() {
  case $1 in
    0) ;;
    2) UNPLAYED=$((UNPLAYED + 1)) ;;
    *) FAULTS=$((FAULTS + 1)) ;;
  esac
}
for model in $MODELS; do
  echo "== $model: the run without a kill"
  status=0
  run_case "$model" straight || status=$?
  if [ $status != 0 ]; then
    counted $status
    for c in $CASES; do
      SUMMARY+=("$(printf '%-7s %-12s ERROR: not run, no run without a kill to compare with' "$model" "$c")")
      UNPLAYED=$((UNPLAYED + 1))
    done
    continue
  fi
  if [[ " $CASES " == *" clock"* ]]; then
    echo "== $model: the run whose records print alike, without a kill"
    status=0
    run_case "$model" straightClock || status=$?
    counted $status
  fi
  for c in $CASES; do
    status=0
    run_case "$model" "$c" || status=$?
    counted $status
  done
done
echo
echo "== summary (files with a fault of each kind in brackets)"
printf '%s\n' "${SUMMARY[@]}"
echo "faults of the program (FAIL): $FAULTS"
echo "cases the script could not play (ERROR, no finding about the program): $UNPLAYED"
if [ "${CLEAN:-0}" = 1 ]; then echo "files of every case: removed (CLEAN=1)"; else echo "files of every case: $WORK"; fi
if [ $FAULTS != 0 ]; then exit 1; fi
if [ $UNPLAYED != 0 ]; then exit 2; fi
exit 0
