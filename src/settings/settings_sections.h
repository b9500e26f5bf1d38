#pragma once
// The ten sections of the settings file in their fixed order.
class SttngsIo;

// Walks every item of the file, sections 1 to 10, writing or reading through io.
void walkSttngs(SttngsIo& io);
