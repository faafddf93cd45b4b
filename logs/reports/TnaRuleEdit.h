// What the rule, rule-group and monthly-schedule dialogs decide: the device choice of a rule and
// its enable rules, the rule's times as the time page shows and stores them, the checks before a
// save, and the choices of the rule-group dialog's combo boxes.
#pragma once

#include "core/TnaRecords.h"

#include <QString>
#include <QTime>

#include <array>
#include <vector>

// The longest device list a rule's column holds.
constexpr int kMaxDeviceListLength = 255;

// The device page of the rule dialog.
struct TnaDevicePageState {
    int mode = 0;   // 0 first/last log, 1 separate in and out devices, 2 the terminal's T&A key
    int choice = 0; // 0 every connected device, 1 the chosen devices
    bool excludeAfterOut = false;
    QString inDevices;
    QString outDevices;

    // What the page shows for a rule (reader type 4 opens as mode 1 with the exclusion box).
    static TnaDevicePageState FromRule(const CTnaRuleData& rule);

    struct Controls {
        bool allDevices = true;    // 440
        bool chosenDevices = true; // 1377
        bool inList = false;       // 1014 and 1021
        int inButtonCaption = 30020;
        bool outList = false; // 1024 and 1025
        int outButtonCaption = 30022;
        bool excludeBox = false; // 1016
    };
    // The enable rules of the mode; mode 1 forces the chosen-devices choice.
    Controls UpdateControls();
    void ApplyToRule(CTnaRuleData& rule) const;
    // The IDs of the devices the selection dialog marked, joined by ", " (access controllers left out),
    // into the in-device (true) or out-device list. Clears the marks. A list longer than its column
    // holds is refused (status 69430) and the earlier list kept: false.
    bool TakeChosenDevices(bool inList);
};

// The status the rule dialog's save refuses with (2544), or 0.
int CheckRuleDevices(const TnaDevicePageState& page, const CTnaRuleData& rule);

// The time page: the ten time members of a rule, in the page's order.
enum TnaRuleTime {
    kRuleDayStart,
    kRuleCheckIn1,
    kRuleCheckOut1,
    kRuleOTStart,
    kRuleOTEnd,
    kRuleExcludeFrom1,
    kRuleExcludeTo1,
    kRuleExcludeFrom2,
    kRuleExcludeTo2,
    kRuleExcludeFrom3,
    kRuleExcludeTo3,
    kRuleTimeCount
};
int& RuleTimeMember(CTnaRuleData& rule, int which);

struct TnaTimePageValues {
    std::array<QTime, kRuleTimeCount> shown{}; // what each picker shows
    int minWorkHours = 0;
    int minOverTimeHours = 0;
};
// Sets times above 2400 (taken as unsigned) to 0 in the rule, then gives the pickers' times; 2400 (no
// hour 24 on a picker) shows as 00:00.
TnaTimePageValues LoadTimePage(CTnaRuleData& rule);
// Stores the pickers into the rule: hour * 100 + minute; a picker still showing what it was given keeps
// the rule's value (so a stored 2400 stays 2400).
void SaveTimePage(CTnaRuleData& rule, const TnaTimePageValues& loaded, const TnaTimePageValues& current);
// The hour fields take whole numbers 0 .. 24.
bool ValidRuleHours(const QString& text, int* hours = nullptr);

// --- the rule-group dialog ---

struct TnaComboChoice {
    QString text;
    int data = 0;
};
struct TnaComboContent {
    std::vector<TnaComboChoice> choices;
    int selected = -1; // -1 only when there is no choice
    // The item data of the selection; -1 when nothing can be selected.
    int Value() const { return selected >= 0 ? choices[size_t(selected)].data : -1; }
};
enum TnaGroupCombo {
    kGroupSun,
    kGroupMon,
    kGroupTue,
    kGroupWed,
    kGroupThu,
    kGroupFri,
    kGroupSat,
    kGroupHolidayRule,
    kGroupHolidayGroup1,
    kGroupHolidayGroup2,
    kGroupMonthly,
    kGroupComboCount
};
// The eleven combos of a group: the rules of g_RuleCodeMap, the holiday groups (extended access model
// only) and the monthly schedules; a value not found selects the first entry.
std::array<TnaComboContent, kGroupComboCount> FillGroupCombos(const CTnaRuleGroupData& group, bool extended);
// The message the save refuses with (2237 empty name, 2118 a new group's name taken), or 0.
int CheckGroupSave(const QString& name, bool isNew);
// Takes the combos' values (the holiday groups only in the extended model).
void ApplyGroupCombos(CTnaRuleGroupData& group, const std::array<TnaComboContent, kGroupComboCount>& combos,
                      bool extended);

// --- the monthly-schedule dialog ---

// Copies the schedule of that index from g_MonthlyScheduleMap; false (nothing changed) when absent.
bool SwitchMonthlySchedule(CMonthlyScheduleData& edited, int index);
