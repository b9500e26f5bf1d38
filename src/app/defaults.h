#pragma once
// Starting values of the shared state and the English message texts.

// Resets every folder's state to its start values, in the order of the
// layers, so a test can start from the defaults in the same process. Runs
// once at start-up, before any control is made by code and before the
// settings load.
void InitDefVars();
