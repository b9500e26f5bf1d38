#pragma once
#include "run/tick.h"
#include "run/some_state.h"
