// Module Wiegand settings: the compact byte form in which a format travels (commands 192/193).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "portavia_sdk.h"

namespace mq {

// Largest data block: type 3 with 12 fields and 8 parity entries.
constexpr int kWiegandBlockMax = 2 * MQ_WIEGAND_MAX_FIELDS + 10 * MQ_WIEGAND_MAX_PARITIES + 5;

// The data block of a format: empty for type 1. -9999 for an unknown type, -201 for counts
// beyond the table.
int EncodeWiegandBlock(const MQWiegandHeader& header, const MQWiegandFields& fields,
                       std::vector<uint8_t>& out);

// Fills the header's total bits and the table from a block of type 2 or 3; -114 when the block's
// counts do not match its length or exceed the table, -9999 for another type.
int DecodeWiegandBlock(int type, const uint8_t* block, size_t length, MQWiegandHeader* header,
                       MQWiegandFields* fields);

// Reads and drops a raw block of n bytes that follows a reply, so that the link stays in step;
// returns -114 for the caller to pass on.
int DropBlock(int64_t n);

} // namespace mq
