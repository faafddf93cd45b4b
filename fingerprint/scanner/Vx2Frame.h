// Frames of the VX2 camera: 640 x 480 grey bytes and a 64-byte trailer (big-endian frame counter, then
// "HV7131"). Revision 1 sends them on one bulk endpoint; revision 0 on two, in alternating 64-byte
// blocks, the first endpoint carrying its half of the frame and then the trailer.
#pragma once

#include "SensorTables.h"

#include <cstdint>

inline constexpr int kFrameBlockBytes = 64;

// Big-endian counter of trailer bytes 0..3.
uint32_t Vx2FrameCounter(const uint8_t* trailer);

// True when trailer bytes 4..8 read "HV713".
bool Vx2TrailerValid(const uint8_t* trailer);

// Rebuilds a revision-0 frame of `frameBytes` (a multiple of 128) into out (frameBytes + 64): the
// first endpoint delivered frameBytes / 2 + 64 bytes (its blocks, then the trailer), the second
// frameBytes / 2.
void AssembleVx2Frame(const uint8_t* first, const uint8_t* second, int frameBytes, uint8_t* out);
