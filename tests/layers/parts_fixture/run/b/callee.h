#pragma once
#include "run/top.h"
