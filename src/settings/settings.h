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
// Writes both files, each to a temporary file renamed over the old one, the
// same lines in both (nothing until the settings are ready). A failure keeps
// the old file and gives message 272 once per save.
void SvSttngs();
// Saves the settings once no commit of result lines is under way (at once
// when none is), without holding the window meanwhile: the writers' state
// they keep (the running sums, the ring, where the journal says the files
// stand) then holds no record whose line a power cut could still take. A
// commit that hangs (a share gone) holds the save kSettingsSaveWaitMs at
// most. The timed saves and the saves asked soon go through here; the
// window's close waits for the commits itself and saves after.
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
