// What the reader information view shows in its group box, its tab table, and the plan every
// reader form starts from.
#pragma once

#include "devconfig/ConfigForm.h"
#include "devconfig/QL2Layout.h"

#include <QString>

struct QL2InfoTexts {
    QString type, name, id, firmware;
};

// The texts of the current reader: all empty without a connected current device; without a cache
// element only the name.
QL2InfoTexts CurrentQL2Info();

constexpr int kQL2TabCount = 8;
// Caption string ids of the tabs, by tab index.
int QL2TabCaptionId(int index);

// Tab indexes of the reader view.
enum QL2Tab : int {
    kQL2ParameterTab = 0,
    kQL2NetworkTab = 1,
    kQL2ACTab = 2,
    kQL2DoorTab = 3,
    kQL2IOTab = 4,
    kQL2CommandCardTab = 5,
    kQL2WiegandTab = 6,
    kQL2BlackListTab = 7,
};

// The common plan of a reader form: reader node kinds, the reader's cache element, no disable
// bracket, "read again" only clears the flag, writes patch the ranges into a fresh read.
ConfigFormPlan QL2FormPlan();
// An area of the type-80 block under the given loaded flag.
ConfigArea QL2Area(QL2Range range, LoadedFlag CQL2Config::*flag);
// Whether a record is a reader of type 16 or 17.
bool IsQL2Reader(const CDeviceRecord& record);
