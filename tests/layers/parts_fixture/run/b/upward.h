#pragma once
#include "run/a/caller.h"
