// Placeholders of the firmware, "Settings" and "Condition" sections.
#include "display/refresh_sections.h"

void RfrshFwUpd() {}
void RfrshSttngsPg() {}
void RfrshCndPg() {}
