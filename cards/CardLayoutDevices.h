// What the card layout dialogs send to devices and read from them: the reader layout to the chosen
// module-protocol smart-card readers, the terminal layout words to the chosen terminals and Quillet
// Plus readers, and the layout a terminal holds. One result line per device chosen.
#pragma once

#include "cards/CardSettings.h"
#include "cards/SiteKeyDevices.h"

#include <functional>
#include <optional>
#include <vector>

struct CardLayoutLoopHooks : SiteKeyLoopHooks {
    // The device choice: 1 on OK with the records' bSelected marked.
    std::function<int()> selectDevices;
};

// "다른 장치에 적용" of the reader layout dialog: 1 when every chosen reader was done, skipped or
// ignored, 0 when the user chose Abort or the choice was cancelled. Needs the smart-card manage right.
// A reader that took the layout keeps it in its settings cache (g_MQReaderConfigCache) as read.
int ApplyReaderLayoutToDevices(const ReaderLayoutBytes& layout, CardLayoutLoopHooks& hooks,
                               std::vector<TargetLine>* lines = nullptr);

// Whether the terminal layout dialog may take the layout (OK and "다른 장치에 적용"): the manage
// right, and start blocks a card can hold (a message of our own otherwise).
bool TerminalLayoutAccepted(const TerminalLayout& layout);
// "다른 장치에 적용" of the terminal layout dialog: 1 when every chosen device of models 8 and 17
// that connected took the layout, 0 on a failure, a busy device or no right.
int ApplyTerminalLayoutToDevices(const TerminalLayout& layout, CardLayoutLoopHooks& hooks,
                                 std::vector<TargetLine>* lines = nullptr);
// The layout the window's current device holds (models 8 and 17), none otherwise or when the read
// fails (a box then names the device and the failure). The read runs as a device step.
std::optional<TerminalLayout> ReadCurrentTerminalLayout();

// Our own message when the terminal layout's blocks do not fit a card.
constexpr int kTerminalLayoutTooLargeId = 48940;
