#include "platform/process.h"

#include <sys/resource.h>

namespace plat {

void raiseProcessPriority() {
  // Needs the right to raise priority (root or CAP_SYS_NICE); without it the
  // process simply runs at its normal priority.
  (void)::setpriority(PRIO_PROCESS, 0, -10);
}

}  // namespace plat
