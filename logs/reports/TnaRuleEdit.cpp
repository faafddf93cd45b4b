/*
 * Moves values between T&A rule records and the dialog pages that edit them, and makes the checks
 * before a save. The pages work in pairs of load and store: FromRule with ApplyToRule,
 * LoadTimePage with SaveTimePage, FillGroupCombos with ApplyGroupCombos. The functions change only
 * the records passed in, the page state and the devices' selection marks; nothing here writes to
 * the database.
 */
#include "logs/reports/TnaRuleEdit.h"

#include "core/AccessRecords.h"
#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "platform/Prompter.h"

#include <QStringList>

namespace {

constexpr int kAccessControllerFamily = 2;
constexpr int kDeviceListTooLong = 69430;
constexpr int kHolidayAll = 253;
constexpr int kHolidayNone = 255;
constexpr int kHighestHolidayGroup = 252;

} // namespace

// --- device page ---

TnaDevicePageState TnaDevicePageState::FromRule(const CTnaRuleData& rule) {
    TnaDevicePageState page;
    page.excludeAfterOut = rule.nReaderType == 4;
    page.mode = page.excludeAfterOut ? 1 : rule.nReaderType;
    // The choice is not stored in the rule. It follows from the first list, which ApplyToRule
    // leaves empty when all devices are chosen.
    page.choice = rule.strReaderSet1.isEmpty() ? 0 : 1;
    page.inDevices = rule.strReaderSet1;
    page.outDevices = rule.strReaderSet2;
    return page;
}

// Changes the state as well as reporting on it: mode 1 sets choice to 1, and it stays 1 if the
// mode is changed afterwards.
TnaDevicePageState::Controls TnaDevicePageState::UpdateControls() {
    Controls c;
    if (mode == 1) {
        choice = 1;
        c.allDevices = false;
        c.inList = true;
        c.inButtonCaption = 30021;
        c.outList = true;
        c.excludeBox = true;
    } else {
        c.inList = choice == 1;
    }
    return c;
}

void TnaDevicePageState::ApplyToRule(CTnaRuleData& rule) const {
    // The exclusion counts in mode 1 only: mode 1 with the box ticked gives 4, while mode 2 gives
    // 2 even if the box is still ticked.
    rule.nReaderType = mode == 1 && excludeAfterOut ? 4 : mode;
    if (choice == 1) {
        rule.strReaderSet1 = inDevices;
        rule.strReaderSet2 = mode == 1 ? outDevices : QString();
    } else {
        rule.strReaderSet1.clear();
        rule.strReaderSet2.clear();
    }
}

// Marked devices 3 and 12 give "3, 12"; with no marks the result is empty and replaces the earlier
// list.
bool TnaDevicePageState::TakeChosenDevices(bool inList) {
    QStringList ids;
    for (int i = 0; i < g_DeviceMap.GetCount(); ++i) {
        CDeviceRecord* device = g_DeviceMap.GetAt(i);
        if (device->bSelected == 0) {
            continue;
        }
        // Cleared before the family and length tests, so no mark carries over to the next
        // selection even when a device is skipped or the list refused.
        device->bSelected = 0;
        if (device->nProtocol == kAccessControllerFamily) {
            continue;
        }
        ids << QString::number(int(device->nDeviceID));
    }
    const QString joined = ids.join(QStringLiteral(", "));
    if (joined.size() > kMaxDeviceListLength) {
        // Read back cut, the list would end inside an ID and name another device.
        AfxMessageBox(kDeviceListTooLong, MB_OK | MB_ICONWARNING);
        return false;
    }
    (inList ? inDevices : outDevices) = joined;
    return true;
}

// Takes only the choice from the page and the lists from the rule, so ApplyToRule must run first
// or the rule's old lists are judged.
int CheckRuleDevices(const TnaDevicePageState& page, const CTnaRuleData& rule) {
    const bool chosen = page.choice == 1;
    if ((chosen && rule.strReaderSet1.isEmpty()) ||
        (rule.nReaderType == 1 && chosen && (rule.strReaderSet1.isEmpty() || rule.strReaderSet2.isEmpty()))) {
        return 2544;
    }
    return 0;
}

// --- time page ---

int& RuleTimeMember(CTnaRuleData& rule, int which) {
    // Loading and saving share this one mapping, so both reach the same member. Element 0 of
    // nCheckIn and nCheckOut is the first check-in and check-out, elements 1 to 3 are the excluded
    // periods. The default also catches values outside the enum.
    switch (which) {
    case kRuleDayStart:
        return rule.nDayStart;
    case kRuleCheckIn1:
        return rule.nCheckIn[0];
    case kRuleCheckOut1:
        return rule.nCheckOut[0];
    case kRuleOTStart:
        return rule.nOTStart;
    case kRuleOTEnd:
        return rule.nOTEnd;
    case kRuleExcludeFrom1:
        return rule.nCheckIn[1];
    case kRuleExcludeTo1:
        return rule.nCheckOut[1];
    case kRuleExcludeFrom2:
        return rule.nCheckIn[2];
    case kRuleExcludeTo2:
        return rule.nCheckOut[2];
    case kRuleExcludeFrom3:
        return rule.nCheckIn[3];
    default:
        return rule.nCheckOut[3];
    }
}

TnaTimePageValues LoadTimePage(CTnaRuleData& rule) {
    TnaTimePageValues values;
    for (int k = 0; k < kRuleTimeCount; ++k) {
        int& member = RuleTimeMember(rule, k);
        if (static_cast<unsigned>(member) > 2400u) {
            member = 0;
        }
        // Times are stored as hour * 100 + minute, so 830 becomes 08:30. A value such as 1275
        // passes the range test but has no valid minute: 00:00 is shown while the rule keeps 1275.
        const QTime time(member / 100, member % 100);
        values.shown[size_t(k)] = time.isValid() ? time : QTime(0, 0);
    }
    values.minWorkHours = rule.nMinWT;
    values.minOverTimeHours = rule.nMinOT;
    return values;
}

// loaded must be what LoadTimePage gave for this same rule, since the comparison decides which
// members are written. A picker changed to 17:45 is stored as 1745; seconds are dropped.
void SaveTimePage(CTnaRuleData& rule, const TnaTimePageValues& loaded, const TnaTimePageValues& current) {
    rule.nMinWT = current.minWorkHours;
    rule.nMinOT = current.minOverTimeHours;
    for (size_t k = 0; k < current.shown.size(); ++k) {
        const QTime& t = current.shown[k];
        if (t == loaded.shown[k]) {
            continue;
        }
        RuleTimeMember(rule, int(k)) = t.hour() * 100 + t.minute();
    }
}

// Empty or non-numeric text fails in toInt. On failure *hours keeps its value.
bool ValidRuleHours(const QString& text, int* hours) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 0 || value > 24) {
        return false;
    }
    if (hours) {
        *hours = value;
    }
    return true;
}

// --- rule-group dialog ---

std::array<TnaComboContent, kGroupComboCount> FillGroupCombos(const CTnaRuleGroupData& group, bool extended) {
    std::array<TnaComboContent, kGroupComboCount> combos;
    // Ordered as TnaGroupCombo from kGroupSun to kGroupHolidayRule, because the enum value is used
    // as the index below.
    const int ruleValues[8] = {group.nSunRuleCode, group.nMonRuleCode, group.nTueRuleCode,
                               group.nWedRuleCode, group.nThuRuleCode, group.nFriRuleCode,
                               group.nSatRuleCode, group.nHolRuleCode};
    auto select = [](TnaComboContent& combo, int value) {
        // Needs the choices to be filled already. A code without an entry falls back to entry 0,
        // and ApplyGroupCombos then stores that entry's code.
        combo.selected = combo.choices.empty() ? -1 : 0;
        for (size_t i = 0; i < combo.choices.size(); ++i) {
            if (combo.choices[i].data == value) {
                combo.selected = int(i);
                break;
            }
        }
    };
    g_RuleCodeMap.ForEach([&combos](int, const CTnaRuleData& rule) {
        for (int c = kGroupSun; c <= kGroupHolidayRule; ++c) {
            combos[size_t(c)].choices.push_back({rule.strName, rule.nIndex});
        }
    });
    for (int c = kGroupSun; c <= kGroupHolidayRule; ++c) {
        select(combos[size_t(c)], ruleValues[c]);
    }
    if (extended) {
        auto& first = combos[kGroupHolidayGroup1];
        auto& second = combos[kGroupHolidayGroup2];
        // The fixed entries go in first, so an unknown holiday group falls back to 255. Only the
        // first combo also offers 253.
        first.choices.push_back({LoadString(30012), kHolidayNone});
        second.choices.push_back({LoadString(30012), kHolidayNone});
        first.choices.push_back({LoadString(30083), kHolidayAll});
        // The holiday groups in the order of the access view's list: highest index first.
        for (int i = g_HolidayGroupMapEx.GetCount() - 1; i >= 0; --i) {
            const CHolidayGroupDataEx* holidays = g_HolidayGroupMapEx.GetAt(i);
            if (holidays->nIndex > kHighestHolidayGroup) {
                continue; // the list's fixed entries
            }
            first.choices.push_back({holidays->strName, holidays->nIndex});
            second.choices.push_back({holidays->strName, holidays->nIndex});
        }
        select(first, group.nHolGroup1);
        select(second, group.nHolGroup2);
    }
    g_MonthlyScheduleMap.ForEach([&combos](int, const CMonthlyScheduleData& schedule) {
        combos[kGroupMonthly].choices.push_back({schedule.strName, schedule.nIndex});
    });
    select(combos[kGroupMonthly], group.nMonthlyScheduleCode);
    return combos;
}

int CheckGroupSave(const QString& name, bool isNew) {
    if (name.isEmpty()) {
        return 2237;
    }
    // A stored group would find its own name here, so the lookup is made for new groups only.
    if (isNew && g_RuleGroupMap.FindIdByName(name) >= 0) {
        return 2118;
    }
    return 0;
}

void ApplyGroupCombos(CTnaRuleGroupData& group, const std::array<TnaComboContent, kGroupComboCount>& combos,
                      bool extended) {
    int* rules[8] = {&group.nSunRuleCode, &group.nMonRuleCode, &group.nTueRuleCode, &group.nWedRuleCode,
                     &group.nThuRuleCode, &group.nFriRuleCode, &group.nSatRuleCode, &group.nHolRuleCode};
    for (int c = kGroupSun; c <= kGroupHolidayRule; ++c) {
        *rules[c] = combos[size_t(c)].Value();
    }
    group.nMonthlyScheduleCode = combos[kGroupMonthly].Value();
    // Outside the extended model FillGroupCombos leaves the holiday combos empty, and their
    // Value() of -1 would overwrite both groups.
    if (extended) {
        group.nHolGroup1 = combos[kGroupHolidayGroup1].Value();
        group.nHolGroup2 = combos[kGroupHolidayGroup2].Value();
    }
}

// --- monthly-schedule dialog ---

bool SwitchMonthlySchedule(CMonthlyScheduleData& edited, int index) {
    const CMonthlyScheduleData* stored = g_MonthlyScheduleMap.Lookup(index);
    if (stored == nullptr) {
        return false;
    }
    edited.CopyFrom(*stored);
    return true;
}
