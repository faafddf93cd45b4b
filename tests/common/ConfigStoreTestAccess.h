// Test helper: a cache element's loaded flag set by hand, for logic tests that start from an
// element as a read would have left it. A settings write of such bytes to a simulated device fails
// the test (the write guard): tests of writes read from the simulator first.
#pragma once

#include "core/ConfigCaches.h"
#include "core/ConfigStore.h"

#include <vector>

struct ConfigStoreTestAccess {
    static void SetLoaded(LoadedFlag& flag, int loaded) {
        if (loaded != 0) {
            flag.Set(TestLink());
        } else {
            flag.Clear();
        }
    }
    static WholeBlock MakeWhole(int type, std::vector<uint8_t> bytes) {
        return WholeBlock(type, std::move(bytes), TestLink());
    }
    // A link of the device the test set up by hand: counts as the device's own whatever it has.
    static LinkRef TestLink() { return LinkRef{LinkRef::kTestAccess, 1}; }
};
