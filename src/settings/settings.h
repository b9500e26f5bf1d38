#pragma once
// The settings file Settings.bi1 and its backup Settings.bi2 in the working
// folder current at start: loaded once at start-up, saved 30 s after certain
// changes, every minute and at exit.
#include <functional>

#include "settings/settings_state.h"

// Loads Settings.bi1, or Settings.bi2 when the first does not read whole,
// setting the controls through the platform so their handlers run. A first
// start with neither file shows nothing; a file that exists but neither
// reads whole gives message 271.
void LdSttngs();
// Forms the settings lines now and writes both files off the window's
// thread (settings storage worker), each to a temporary file renamed over the
// old one, the same lines in both (nothing until the settings are ready). A
// failure keeps the old file and gives message 272, once per trouble: saves
// that go on failing say nothing more, until one has been written. A save
// asked while one is being written follows it with the newest lines; a
// storage that hangs holds the save until it answers, never the window.
void SvSttngs();
// A save is being written.
bool settingsSaveUnderWay();
// Saves now, then runs `done` on the window's thread once that save has
// ended, well or not (at once when the settings are not ready to be saved).
void saveSettingsThen(std::function<void()> done);
// Serves the event loop until no save is being written, or boundMs has
// passed (the window's close); true when none is.
bool awaitSettingsSaved(int boundMs);
// The program's last wait before it exits, its window gone: the settings
// save under way, and the one asked while it was written, are written and
// renamed into place however long the storage takes to answer (no bound;
// no event loop runs, the storage workers' ends are taken here). So an end
// over storage that hangs keeps the settings it saved and leaves no
// temporary file; the process lingers meanwhile (SIGKILL still ends it).
void finishSettingsSaves();
// Saves the settings once the journal records of what the writers did so
// far have settled (at once when they have), without holding the window
// meanwhile: the writers' state they keep (the running sums, the ring) then
// holds no record a restart from the files alone could not find. Records
// that do not settle (a share that hangs) hold the save kSettingsSaveWaitMs
// at most. The timed saves and the saves asked soon go through here; the
// window's close waits for the records itself and saves after.
void saveSettingsOnceDurable();
constexpr int kSettingsSaveWaitMs = 10000;
// Saves the settings 30 s from now.
void SchdlSvSttngs();
// Saves the settings as soon as the handler running now has returned (once,
// however often it is asked meanwhile): the record writers ask for it when
// a channel's RAW path moves, so a crash finds the path in the settings.
void SvSttngsSoon();
// One second of the save countdown (TmrSvSttngs): saves when it runs out.
void countDownSettingsSave();

// The interface language the settings in `folder` keep (0 English, 1
// Russian; 0 when neither file reads), read without loading anything else:
// what a start shows before it may load the settings.
int storedLanguage(const QString& folder);

// Tests may play stored values over what the file held: called at the end of
// LdSttngs when set.
extern std::function<void()> SttngsStoredValues;
