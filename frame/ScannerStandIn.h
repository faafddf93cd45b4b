// The PC fingerprint scanner manager as the main window calls it. Until the scanner manager is
// part of the program, this stand-in reports no scanner; tests may pretend one is plugged in.
#pragma once

struct ScannerHandleTag;
using ScannerHandle = ScannerHandleTag*;
using ScannerEventCallback = int (*)(const char* scannerId, int attached, void* user);

int InitScanners();
int UninitScanners();
int SetScannerCallback(ScannerEventCallback callback, void* user);
int GetScannerCount(int* count);
int GetScannerHandle(int index, ScannerHandle* out);
int SetScannerParameter(ScannerHandle handle, int id, const int* value);

// Test knobs of the stand-in: the number of scanners it reports, firing the registered callback,
// and the last parameter set (id, value) with the handle it was set on.
void StandInSetScannerCount(int count);
void StandInFireScannerEvent(int attached);
struct StandInParameter {
    ScannerHandle handle = nullptr;
    int id = 0;
    int value = 0;
    int calls = 0;
};
StandInParameter StandInLastParameter();
