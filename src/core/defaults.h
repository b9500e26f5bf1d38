#pragma once
// Starting values of the shared state and the English message texts.

// Resets every value it owns, so a test can start from the defaults in the
// same process. Runs once in the main window's constructor, before any
// control is made by code and before the settings load.
void InitDefVars();
