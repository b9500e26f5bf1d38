#pragma once
// Process-wide settings of the platform.

namespace plat {

// Raises the process priority where the system allows it; a refusal is not an error.
void raiseProcessPriority();

}  // namespace plat
