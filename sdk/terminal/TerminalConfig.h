// Configuration blocks and card commands of terminals: the internal variants with a capacity that
// the program calls (the exported calls in portavia_sdk.h size their buffers from the block type).
#ifndef PORTAVIA_SDK_TERMINAL_CONFIG_H
#define PORTAVIA_SDK_TERMINAL_CONFIG_H

#include "portavia_sdk.h"

#include <cstdint>

// Size of the block of a type as the write wrappers send it and the reads accept it; 0 for a type
// the terminal does not list.
uint32_t ConfigBlockSize(int type);

// TQ_ReadConfig into a buffer of capacity bytes: a longer block gives -106 and nothing past the
// buffer is written.
int ReadConfigInto(int handle, int type, void* buffer, uint32_t capacity, uint32_t* size);

// TQ_ReadMifareConfiguration into a buffer of capacity bytes (the block is 128 bytes).
int ReadMifareConfigurationInto(int handle, void* buffer, uint32_t capacity, uint32_t* size);

// TQ_ReadMifareCard with the capacity of the templates buffer: the card's bytes after the header
// that do not fit give -106 (nothing is written then). *templateBytes gets the bytes written.
int ReadMifareCardInto(int handle, void* cardHeader, void* templates, uint32_t templatesCapacity,
                       int* templateSize, uint32_t* templateBytes);

#endif
