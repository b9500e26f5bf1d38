#pragma once
// The settings file Settings.bi1 and its backup Settings.bi2 in the working
// folder current at start.
#include <functional>

#include "settings/settings_state.h"


// Loads the settings at start, through the controls, so their handlers run.
void LdSttngs();
// Writes the settings (does nothing until the settings are ready).
void SvSttngs();
// Saves the settings 30 s from now.
void SchdlSvSttngs();

// Until the settings file format is read here, start-up applies stored
// values through this function when it is set (tests play a stored file).
extern std::function<void()> SttngsStoredValues;
