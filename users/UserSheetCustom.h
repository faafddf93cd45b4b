// The custom fields of the user sheet: where each field in use sits on the page, how its value
// reads from and writes to the record, and the store of the field settings.
#pragma once

#include "users/UserCodesAndPhotos.h"
#include "users/UserData.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <vector>

enum class CustomFieldKind { Text, Number, Date, YesNo };

// The kind of entry 0-19 (8 texts, 4 numbers, 4 dates, 4 yes/no) and its number within the kind.
CustomFieldKind CustomFieldKindOf(int entry);
int CustomFieldNumber(int entry);

// One control pair of the page: the used entries fill slots 0-19 in order (12 left, 8 right).
struct CustomFieldSlot {
    int entry = 0;
    int slot = 0;
    int labelId = 0; // 0xFFFF for a date's label, 0 for a check box (no label)
    int fieldId = 0;
};
constexpr int kCustomFieldSlots = 20;
constexpr int kCustomFieldLeftRows = 12;
constexpr int kCustomFieldFirstId = 3102;
std::vector<CustomFieldSlot>
CustomFieldLayout(const std::array<CustomFieldEntry, CustomFieldSettings::kFields>& fields);

// The record's value of a text or number entry as the page shows it.
QString CustomFieldText(const CUserData& user, int entry);
// Writes a text, or a number read as the leading decimal digits (letters give 0).
void SetCustomFieldText(CUserData& user, int entry, const QString& text);
QDateTime CustomFieldDate(const CUserData& user, int entry);
void SetCustomFieldDate(CUserData& user, int entry, const QDateTime& date);
int CustomFieldFlag(const CUserData& user, int entry);
void SetCustomFieldFlag(CUserData& user, int entry, int on);
// The leading integer of a text ("12ab" 12, "ab" 0), as C's atoi reads it.
int LeadingInteger(const QString& text);

constexpr int kIdsCustomFieldNoName = 2199;
constexpr int kIdsCustomFieldStoreFailed = 2204;
constexpr int kCustomFieldLabelMax = 200;

// The settings dialog's values and its store.
class CCustomFieldForm {
  public:
    // Copies the entries and the row key.
    explicit CCustomFieldForm(const CustomFieldSettings& settings);
    // Stores the settings: a used field without a name shows 2199 and gives its entry in `missing`;
    // a failed statement shows 2204. True when stored (the first store inserts the row).
    bool Save(int* missing = nullptr);

    std::array<QString, CustomFieldSettings::kFields> labels;
    std::array<int, CustomFieldSettings::kFields> useFlags{};
    int nIndex = 0;

  private:
    std::array<QString, CustomFieldSettings::kFields> m_labelColumns;
    std::array<QString, CustomFieldSettings::kFields> m_switchColumns;
};

// The caption of check box 1136 + entry: "문자열 1" ... "체크박스 4".
QString CustomFieldCaption(int entry);
