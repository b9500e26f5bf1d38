#pragma once
// The block a device has in hand (blockInHand, comm/link_state.h), one rule
// for the analyzer and for every instrument: a device keeps its records
// until an answer carries the number of a block holding them, and then drops
// whatever it last sent under that number. So a number stands only for the
// block its records were taken from while that block is still the one in
// hand (RecordBlockAck, run/record_writer.h). `device` is an instrument's
// index (0..11) or kAnalyzerInHand.
#include <cstdint>

// The device sends another block than the one stored (another number, or
// other records under it): no acknowledgement waiting for the record of
// the block before stands any more, and a number that stands for the block
// before is taken back when the block now in hand carries it (the device,
// adding records since, would drop records the program never took or that
// are not durable yet): the answers carry none until the records of the
// block now in hand are durable in their turn.
void anotherBlockInHand(int device, uint16_t number);

// The device's link begins a new stream (a connection made or lost, a
// serial port opened or closed, the device silent past its watchdog):
// nothing acknowledged on the stream before goes out on it, and no
// acknowledgement waiting for a block of the stream before stands.
void blockStreamAnew(int device);
// The same for every device (another model).
void blockStreamsAnew();
