/*
 * Checks that a virtual terminal call answers TQ_ERR_NOT_SUPPORTED while its slot is empty, and
 * that a filled slot hands its arguments and return value through.
 */
#include "terminal/VirtualTerminalHook.h"

#include <gtest/gtest.h>

namespace {

int ReadWord(int, uint32_t* out) {
    *out = 1;
    return 0;
}

int ServeReadWord(int handle, uint32_t* out) {
    *out = 40 + static_cast<uint32_t>(handle);
    return 7;
}

TEST(VirtualTerminalHookTest, EmptySlotAnswersNotSupportedAndFilledSlotGetsTheArguments) {
    uint32_t word = 0;
    EXPECT_EQ(CallVirtualTerminal<&ReadWord>(3, &word), TQ_ERR_NOT_SUPPORTED);
    EXPECT_EQ(word, 0u);

    VirtualTerminalSlot<&ReadWord>::handler = &ServeReadWord;
    EXPECT_EQ(CallVirtualTerminal<&ReadWord>(3, &word), 7);
    EXPECT_EQ(word, 43u);
    // The handler is static, so it must not outlive this test.
    VirtualTerminalSlot<&ReadWord>::handler = nullptr;
}

} // namespace
