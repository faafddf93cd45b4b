// The comma-separated lists of rule indexes that the classic tables keep in a text column
// ("3,7,12"), read into fixed slot arrays and written back.
#pragma once

#include <QString>

// Reads up to `capacity` items of the list into slotIds 0, 1, ...: an item that is read fills its slot
// and counts; the first item that is not a number (or the end of the list) stops the reading, and
// that slot and every later one are set to -1. Returns the number of items read.
int ReadIdList(const QString& text, int* slotIds, int capacity);

// The slotIds holding an index (0 or above), in slot order, as decimal numbers joined by ",".
QString JoinIdList(const int* slotIds, int capacity);
