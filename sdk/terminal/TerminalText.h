// Text handed to terminals: the system code page is UTF-8, so conversion is validation and a copy
// within the limits that the terminals' buffers set.
#ifndef PORTAVIA_SDK_TERMINAL_TEXT_H
#define PORTAVIA_SDK_TERMINAL_TEXT_H

#include <cstddef>
#include <cstdint>

// Copies the zero-terminated UTF-8 text into output (capacity bytes, no terminating zero). Stops at
// the first character that is not valid UTF-8, would pass TQ_CONVERT_MAX_UNITS UTF-16 units or
// does not fit. *written gets the bytes copied: the leading whole characters. Returns 0 when the
// whole text was copied, -307 otherwise (a null text or output included).
int ConvertTextToUtf8(const char* text, uint8_t* output, size_t capacity, size_t* written);

#endif
