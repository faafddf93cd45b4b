/*
 * Answers the scanner calls from one state object shared by the whole process, which the test
 * knobs change and read. Refused arguments give -112 and leave the state as it was.
 */
#include "frame/ScannerStandIn.h"

namespace {

struct StandInState {
    int count = 0;
    ScannerEventCallback callback = nullptr;
    void* user = nullptr;
    StandInParameter parameter;
};

StandInState& State() {
    static StandInState state;
    return state;
}

// A distinct non-null address per index stands for a scanner handle.
ScannerHandleTag* HandleOf(int index) {
    static char slots[8];
    // The mask keeps the index inside the array: handles differ for 0 to 7, and index 8 would get
    // the address of 0 again.
    return reinterpret_cast<ScannerHandleTag*>(&slots[index & 7]);
}

} // namespace

int InitScanners() {
    return 0;
}

int UninitScanners() {
    // The count and the last parameter outlive this call; only the callback and its user pointer
    // are dropped.
    State().callback = nullptr;
    State().user = nullptr;
    return 0;
}

int SetScannerCallback(ScannerEventCallback callback, void* user) {
    if (!callback) {
        return -112;
    }
    State().callback = callback;
    State().user = user;
    return 0;
}

int GetScannerCount(int* count) {
    if (!count) {
        return -112;
    }
    *count = State().count;
    return 0;
}

int GetScannerHandle(int index, ScannerHandle* out) {
    if (!out || index < 0 || index >= State().count) {
        return -112;
    }
    *out = HandleOf(index);
    return 0;
}

int SetScannerParameter(ScannerHandle handle, int id, const int* value) {
    if (!handle || !value) {
        return -112;
    }
    StandInParameter& p = State().parameter;
    p.handle = handle;
    p.id = id;
    p.value = *value;
    // Counts accepted calls only, so a test can tell a repeated identical setting from none.
    ++p.calls;
    return 0;
}

void StandInSetScannerCount(int count) {
    State().count = count < 0 ? 0 : count;
}

void StandInFireScannerEvent(int attached) {
    if (State().callback) {
        State().callback("stand-in", attached, State().user);
    }
}

StandInParameter StandInLastParameter() {
    return State().parameter;
}
