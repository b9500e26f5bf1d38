#pragma once
// Whether a channel's lines still wait for its result files, as the window
// shows it, what a person is told of the trouble that holds them, and the
// word once they are all written. A file's lines wait from its first failed
// write or sync (or a start's repair that could not be written) until every
// line it held then is written back and a sync of it has gone: then they
// are on the drive, and a person may take it away.
//
// One trouble of the storage, one message: files whose failures come on
// one drive (or in one folder, where the drive is not known) are one
// trouble while any of them waits, and until they have taken their lines
// again for the steady time (setResultSteadyBound: a flaky share that
// fails again sooner is the same trouble), of whatever kind of cause
// (lang/storage_words.h) while its box is still to come or on screen
// (a drive taken away fails one file's write with an I/O error and the
// next file's open as gone), else of the kinds its box said (a new kind
// of cause once that box was closed is a new trouble: its remedy is
// said). Its box comes a moment after its first failure (the files of
// every channel a drive held fail within moments, each at its own next
// line): what failed once per kind of failure and file, the Part's texts
// with the channels listed ("could not be opened!" only of a file the
// writer had to open, not of one it held open and lost), why and what to
// do once, then the files as a compact list (lang/captions.h). A file it
// reaches while that box waits or is on screen joins it there, one it
// reaches once the box was closed joins it unsaid (the box said what to
// do; the channel's panel shows the wait). Once no file of it, and no
// other file of its channels, waits any more, one notice names the files
// whose lines waited and their channels (a channel whose files were only
// looked at is not named), after every box that tells of those lines (the
// trouble's own, and that of a file found changed and mended). Nothing is
// said once the program's end has begun. All of it is the writers' state,
// kept on the window's thread: nothing here looks at the storage.
#include <QString>
#include <cstdint>

#include "lang/captions.h"
#include "run/result_state.h"

// The file's lines wait (its write or sync failed, or a start holds what
// the journal has of it): the notices of earlier waits of its channel go,
// they said what is no longer so.
void linesWaitBegan(ResultFileState& f);
// The file's failure is said: it joins the trouble of its drive (f.drive)
// and cause (f.error), shown in a box of its own if it is a new one;
// `failure`: what failed. An I/O error (storage that fails: a share whose
// process or connection broke off) has what the file is found to lack until
// its wait ends taken for its storage's loss (f.storageFailed).
void linesWaitSaid(const QString& path, ResultFileState& f, ResultFailure failure);
// The same for a file a start could not bring up to date, or could not
// read (f.error): the start's own message names it, so its trouble is said
// already; one whose lines do not wait leaves its trouble over unless
// lines of another file of it wait (a failure of its cause soon after is
// said with it, as for a flaky share).
void linesWaitSaidByStart(const QString& path, ResultFileState& f);
// A file with nothing of its own to write whose wait ends without a sync of
// it: found whole by a sync round's check of it, or its end learnt once its
// drive is back. Nothing of it waits any more: its trouble may end, and the
// notice come once the other files of its channels are written too.
void linesWaitReached(ResultFileState& f);
// A write of the file went: once no file of its trouble fails any more,
// the trouble ends (a failure after the steady time is a new one).
void linesWaitTakenAgain(const ResultFileState& f);
// The file takes its lines again: the lines that waited reach as far as
// the file's end as the program has it now.
void linesWaitEnds(ResultFileState& f);
// Lines of the file are written: once every line that waited is in it, the
// files are synced, so the wait ends on the drive without waiting for the
// next round of syncs.
void linesWaitWritten(ResultFileState& f);
// A sync of the file went: once what waited is durable in it, its wait is
// over, and once no file of its trouble and of their channels waits, the
// notice says so.
void linesWaitSynced(const QString& path, ResultFileState& f);
// A file made anew: nothing of its earlier lines waits any more.
void linesWaitForgotten(ResultFileState& f);
// A Start of the channel begins afresh: a trouble that has ended takes no
// failure of its files any more (it is said anew).
void linesWaitStarted(int ch);

// The files being mended are mended (their box is shown or queued): a
// notice held back for them comes now.
void linesWaitMendingsEnded();

// A new trouble's box is still gathering the failures that come with it
// (it is shown once they have joined it).
bool resultTroubleBoxDue();

// The channels whose lines wait (bit ch), in one pass over the files.
uint16_t channelsWithLinesWaiting();

// A channel besides those of `named` (numbered from 1) goes on meanwhile:
// its test runs (the device's, or a group the PC runs), or its run was
// started and has not ended (its files are named). A box says so only then.
bool otherChannelsGoOn(const QList<ResultFileWait>& named);
