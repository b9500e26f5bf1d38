/*
 * Defines the shared record sink, preset to the result writers.
 */
#include "comm/record_sink.h"

#include "run/record_writer.h"

// Filled by position: rec first, then recT.
RecSink RecWriters{SvSmplRec, SvSmplRecT};
