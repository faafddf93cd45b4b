// Access rules, logs, user levels and blacklist, and smart cards of module readers: the
// capacity-checked forms of the exported calls that take no buffer size. The program calls
// these; the exported calls pass the largest size their header comment names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "portavia_sdk.h"

namespace mq {

// Records of the log cache: at most capacity records are written; a reply announcing more, or a
// byte size that is not 16 per record, gives -114 and writes nothing.
int ReadLogCache(int chunkSize, int* count, MQLogRecord* records, int capacity);

// IDs of the users of one authentication type; capacity in IDs.
int GetUserIDByAuthType(int type, int* count, uint32_t* ids, int capacity);

// The blacklist bytes; capacity in bytes.
int GetBlacklist(int* count, uint8_t* list, int capacity);

// The card layout; capacity in bytes (the layout is 7).
int GetCardLayout(uint8_t* layout, int capacity);

// Card reads; capacity1 and capacity2 are the sizes of the two template buffers.
int ReadSmartCard(MQSmartCardHeader* header, uint8_t* template1, int capacity1, uint8_t* template2,
                  int capacity2);
int ReadSmartCardWithAG(MQSmartCardHeader* header, uint8_t* template1, int capacity1, uint8_t* template2,
                        int capacity2, int* groupCount, uint8_t* groups);

// Parses card data as the reader returns it: the 22-byte header, the templates the header
// announces and, with withGroups, the 4 group bytes behind them. Checks that the data holds all
// of it and that each template fits its buffer (-114 otherwise) before copying anything.
int ParseSmartCardData(const uint8_t* data, size_t length, bool withGroups, MQSmartCardHeader* header,
                       uint8_t* template1, int capacity1, uint8_t* template2, int capacity2, int* groupCount,
                       uint8_t* groups);

} // namespace mq
