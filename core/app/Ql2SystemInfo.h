// What a Quillet Plus reader's information block (type 81) says of the reader itself.
#pragma once

#include <cstdint>

struct CDeviceRecord;

// Takes the model (a "QLPM" model is type 17) and the firmware version from the reader's
// information block of kQl2SysInfoBlockSize bytes into its device record.
void ApplyQl2SystemInfo(CDeviceRecord* record, const uint8_t* info);
