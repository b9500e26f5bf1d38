#pragma once
// Whether a channel's lines still wait for its result files, as the window
// shows it, and the word once they are all written. A file's lines wait
// from its first failed write or sync (or a start's repair that could not
// be written) until every line it held then is written back and a sync of
// it has gone: then they are on the drive, and a person may take it away.
// Once no file of a channel waits any more, a notice names the files its
// waiting lines went to. All of it is the writers' state, kept on the
// window's thread: nothing here looks at the storage.
#include <QString>
#include <cstdint>

#include "run/result_state.h"

// The file's lines wait (its write or sync failed, or a start holds what
// the journal has of it): the notice of an earlier wait of its channel
// goes, it said what is no longer so.
void linesWaitBegan(ResultFileState& f);
// The file takes its lines again: the lines that waited reach as far as
// the file's end as the program has it now.
void linesWaitEnds(ResultFileState& f);
// Lines of the file are written: once every line that waited is in it, the
// files are synced, so the wait ends on the drive without waiting for the
// next round of syncs.
void linesWaitWritten(ResultFileState& f);
// A sync of the file went: once what waited is durable in it, its wait is
// over, and once no file of its channel waits, the notice says so.
void linesWaitSynced(const QString& path, ResultFileState& f);
// A file made anew: nothing of its earlier lines waits any more.
void linesWaitForgotten(ResultFileState& f);

// The channels whose lines wait (bit ch), in one pass over the files.
uint16_t channelsWithLinesWaiting();
