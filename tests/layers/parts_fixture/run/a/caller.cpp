#include "run/a/caller.h"
#include "run/b/callee.h"
#include "run/tick.h"
