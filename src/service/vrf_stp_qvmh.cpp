// Verification of a high-power instrument: the step machine the service tick calls
// once a second while the run goes on. It takes no step yet.
#include "service/procedures.h"

void VrfStpQvmH() {}
