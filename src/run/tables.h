#pragma once
// Loading and closing the four table profiles.
#include "run/table_state.h"

// Loads table kind k (kTblU..kTblR) from its path into its memo.
void LdTbl(int k);
// Closes table kind k.
void ClsTbl(int k);
