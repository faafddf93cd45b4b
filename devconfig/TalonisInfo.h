// What the terminal information view shows in its group box, and its tab table.
#pragma once

#include <QString>

struct TalonisInfoTexts {
    QString type, name, id, firmware;
    int wireless = 0; // the model text holds 'W'
};

// The texts of the current device: all empty without a connected current device; a connected
// terminal without a cache element shows its name only.
TalonisInfoTexts CurrentTalonisInfo();

constexpr int kTalonisTabCount = 11;
// Caption string ids of the tabs, by tab index.
int TalonisTabCaptionId(int index);
