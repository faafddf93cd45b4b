// What the module-protocol reader view shows in its group box, and its tab table.
#pragma once

#include <QString>

struct MQReaderInfoTexts {
    QString model, serial, name, firmware;
};

// The model text of a module type and sensor type: "Quillet Smart", "Quillet Pass" or "기타 장치",
// followed by " - FC", " - OP" or " - TC" for the sensors 1, 2 and 4.
QString MQModelText(int moduleType, int sensorType);
// The firmware text: the four characters of the version word, most significant byte first, as
// "xx.xx", then the build number in eight hex digits.
QString MQFirmwareText(int versionWord, int build);

// The texts of the current reader: all empty without a connected current device.
MQReaderInfoTexts CurrentMQReaderInfo();

constexpr int kMQTabCount = 6;
// Tab indexes of the reader view.
enum MQTabIndex {
    kMQTabSystem = 0,
    kMQTabIo = 1,
    kMQTabLedBuzzer = 2,
    kMQTabWiegand = 3,
    kMQTabSmartCard = 4,
    kMQTabDenyList = 5,
};
// Caption string ids of the tabs, by tab index (0 outside the table).
int MQTabCaptionId(int index);
