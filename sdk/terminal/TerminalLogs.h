// Terminal logs: the capacity-checked forms of the exported reads that take no buffer size. The
// program calls these; the exported calls pass the largest size their header comment names.
//
// The record count is the reply's word 1 cut to the records the reply carried; a reply longer than
// the capacity gives -106 and writes nothing past the buffer.
#pragma once

#include "portavia_sdk.h"

namespace tq {

// capacity in records. On a USB-memory handle the capacity must hold a whole block
// (TQ_MAX_LOG_BLOCK_RECORDS), else -307 before anything is read.
int ReadLog(int handle, uint32_t startTime, uint32_t endTime, int* count, TQLogRecord* records, int capacity);
int ReadNextLog(int handle, uint32_t startTime, uint32_t endTime, int* count, TQLogRecord* records,
                int capacity);
int ReadLogCache(int handle, int* count, TQLogRecord* records, int capacity);

} // namespace tq
