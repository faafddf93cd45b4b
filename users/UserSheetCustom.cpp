/*
 * Maps the custom fields, numbered as one run of entries, onto the user record's members, the
 * page's control ids and the columns of tb_customfield. Entries 0 to 7 are texts, 8 to 11 numbers,
 * 12 to 15 dates and the rest yes/no fields; CustomFieldKindOf and CustomFieldNumber turn an entry
 * into its kind and its number within that kind, and nearly everything else builds on these two.
 * CCustomFieldForm takes a copy of the settings, lets names and switches be edited, and writes
 * them back as one row in Save.
 */
#include "users/UserSheetCustom.h"

#include "core/StringTable.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbSchema.h"
#include "platform/MainFrameSink.h"

#include <algorithm>
#include <climits>

namespace {

// This and the three lookups below take the number within the kind, counted from 1, and do not
// check it: 1 to 8 for texts, 1 to 4 for the others. They return a pointer into the record, valid
// only as long as the record is.
QString* UserCustomText(CUserData& u, int n) {
    QString* texts[] = {&u.strCustom1, &u.strCustom2, &u.strCustom3, &u.strCustom4,
                        &u.strCustom5, &u.strCustom6, &u.strCustom7, &u.strCustom8};
    return texts[n - 1];
}
int* UserCustomNumber(CUserData& u, int n) {
    int* numbers[] = {&u.nCustom1, &u.nCustom2, &u.nCustom3, &u.nCustom4};
    return numbers[n - 1];
}
QDateTime* UserCustomDate(CUserData& u, int n) {
    QDateTime* dates[] = {&u.dtCustom1, &u.dtCustom2, &u.dtCustom3, &u.dtCustom4};
    return dates[n - 1];
}
int* UserCustomFlag(CUserData& u, int n) {
    int* flags[] = {&u.bCustom1, &u.bCustom2, &u.bCustom3, &u.bCustom4};
    return flags[n - 1];
}

// The fixed column names of tb_customfield; nothing typed ever becomes a column name.
QString UserCustomLabelColumn(int entry) {
    // Indexed by the kind's numeric value, so the order must follow the CustomFieldKind enum, here
    // and in the switch columns and captions. Entry 13 is the second date, which gives
    // dtCustom2Name here and bdtCustom2 as its switch.
    static const char* const prefixes[] = {"strCustom%1Name", "nCustom%1Name", "dtCustom%1Name",
                                           "bCustom%1Name"};
    return QString::fromLatin1(prefixes[int(CustomFieldKindOf(entry))]).arg(CustomFieldNumber(entry));
}
QString UserCustomSwitchColumn(int entry) {
    static const char* const prefixes[] = {"bstrCustom%1", "bnCustom%1", "bdtCustom%1", "bUseCustom%1"};
    return QString::fromLatin1(prefixes[int(CustomFieldKindOf(entry))]).arg(CustomFieldNumber(entry));
}

} // namespace

CustomFieldKind CustomFieldKindOf(int entry) {
    if (entry < 8) {
        return CustomFieldKind::Text;
    }
    if (entry < 12) {
        return CustomFieldKind::Number;
    }
    return entry < 16 ? CustomFieldKind::Date : CustomFieldKind::YesNo;
}

int CustomFieldNumber(int entry) {
    if (entry < 8) {
        return entry + 1;
    }
    // After the eight texts the kinds come in blocks of four, so the remainder restarts the count:
    // entry 11 gives 4, entry 12 gives 1 and entry 16 gives 1.
    return (entry - 8) % 4 + 1;
}

// Fields in use close up without gaps. With only entries 0 and 12 on, entry 0 gets slot 0 and
// kCustomFieldFirstId, entry 12 gets slot 1 and that id plus 2. Ids therefore depend on which
// fields are on, and the entry member is what leads back to the record.
std::vector<CustomFieldSlot>
CustomFieldLayout(const std::array<CustomFieldEntry, CustomFieldSettings::kFields>& fields) {
    std::vector<CustomFieldSlot> placed;
    int id = kCustomFieldFirstId;
    for (int entry = 0; entry < CustomFieldSettings::kFields; ++entry) {
        if (!fields[size_t(entry)].bUse) {
            continue;
        }
        CustomFieldSlot slot;
        slot.entry = entry;
        slot.slot = int(placed.size());
        slot.fieldId = id;
        switch (CustomFieldKindOf(entry)) {
        case CustomFieldKind::Text:
        case CustomFieldKind::Number:
            slot.labelId = id - 1;
            break;
        case CustomFieldKind::Date:
            slot.labelId = 0xFFFF;
            break;
        case CustomFieldKind::YesNo:
            slot.labelId = 0;
            break;
        }
        placed.push_back(slot);
        // The step of 2 leaves the id below each field free for its label, which text and number
        // fields take as id - 1.
        id += 2;
    }
    return placed;
}

// Reads as far as the digits go and never fails: "  -12ab" gives -12, while an empty text or "abc"
// gives 0.
int LeadingInteger(const QString& text) {
    qsizetype k = 0;
    while (k < text.size() && text[k].isSpace()) {
        ++k;
    }
    bool negative = false;
    if (k < text.size() && (text[k] == QLatin1Char('-') || text[k] == QLatin1Char('+'))) {
        negative = text[k] == QLatin1Char('-');
        ++k;
    }
    long long value = 0;
    for (; k < text.size() && text[k] >= QLatin1Char('0') && text[k] <= QLatin1Char('9'); ++k) {
        value = value * 10 + (text[k].unicode() - '0');
        // Capping after each digit keeps long inputs from overflowing the 64-bit value. The cap is
        // one above INT32_MAX so that -2147483648 can still be reached; the final clamp brings a
        // positive 2147483648 down to 2147483647.
        if (value > 2147483648LL) {
            value = 2147483648LL;
        }
    }
    value = negative ? -value : value;
    return int(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// For text and number entries only, 0 to 11; a date or yes/no entry would end up at the number
// field with the same number. The const_cast serves the lookups shared with the setters, and the
// record is only read.
QString CustomFieldText(const CUserData& user, int entry) {
    CUserData& u = const_cast<CUserData&>(user);
    if (CustomFieldKindOf(entry) == CustomFieldKind::Text) {
        return *UserCustomText(u, CustomFieldNumber(entry));
    }
    return QString::number(*UserCustomNumber(u, CustomFieldNumber(entry)));
}

// A number field takes LeadingInteger's result, so text without leading digits is stored as 0
// rather than refused.
void SetCustomFieldText(CUserData& user, int entry, const QString& text) {
    if (CustomFieldKindOf(entry) == CustomFieldKind::Text) {
        *UserCustomText(user, CustomFieldNumber(entry)) = text;
    } else {
        *UserCustomNumber(user, CustomFieldNumber(entry)) = LeadingInteger(text);
    }
}

// Expects a date entry, 12 to 15, because the kind is not checked here; the flag functions below
// likewise expect a yes/no entry, 16 to 19.
QDateTime CustomFieldDate(const CUserData& user, int entry) {
    return *UserCustomDate(const_cast<CUserData&>(user), CustomFieldNumber(entry));
}

void SetCustomFieldDate(CUserData& user, int entry, const QDateTime& date) {
    *UserCustomDate(user, CustomFieldNumber(entry)) = date;
}

int CustomFieldFlag(const CUserData& user, int entry) {
    return *UserCustomFlag(const_cast<CUserData&>(user), CustomFieldNumber(entry));
}

void SetCustomFieldFlag(CUserData& user, int entry, int on) {
    *UserCustomFlag(user, CustomFieldNumber(entry)) = on ? 1 : 0;
}

QString CustomFieldCaption(int entry) {
    static const int kinds[] = {27070, 27071, 27072, 27073};
    return LoadString(kinds[int(CustomFieldKindOf(entry))]) + QLatin1Char(' ') +
           QString::number(CustomFieldNumber(entry));
}

// A field that is off starts with an empty label even if the settings hold one, so saving it
// unchanged clears its stored name. The column names are worked out once here and reused by Save.
CCustomFieldForm::CCustomFieldForm(const CustomFieldSettings& settings) : nIndex(settings.nIndex) {
    for (int k = 0; k < CustomFieldSettings::kFields; ++k) {
        const CustomFieldEntry& entry = settings.fields[size_t(k)];
        useFlags[size_t(k)] = entry.bUse ? 1 : 0;
        labels[size_t(k)] = entry.bUse ? entry.label : QString();
        m_labelColumns[size_t(k)] = UserCustomLabelColumn(k);
        m_switchColumns[size_t(k)] = UserCustomSwitchColumn(k);
    }
}

// All names are checked before the database is touched, so a refusal stores nothing. The first
// field that is on without a name stops the check, and its entry goes to missing if the caller
// passed one.
bool CCustomFieldForm::Save(int* missing) {
    IMainFrameSink* sink = GetMainFrameSink();
    for (int k = 0; k < CustomFieldSettings::kFields; ++k) {
        if (useFlags[size_t(k)] && labels[size_t(k)].isEmpty()) {
            if (missing) {
                *missing = k;
            }
            if (sink) {
                sink->ShowStatusMessage(
                    LoadString(kIdsCustomFieldNoName).replace(QStringLiteral("%s"), CustomFieldCaption(k)),
                    2000);
            }
            return false;
        }
    }
    // Column names come from the fixed lists; names and switches go in as bound values.
    DbParams params;
    std::string sql;
    // A nonzero nIndex names the existing row to update; 0 means there is none yet, so a row is
    // inserted.
    if (nIndex != 0) {
        sql = "update tb_customfield set ";
        for (int k = 0; k < CustomFieldSettings::kFields; ++k) {
            if (k) {
                sql += ", ";
            }
            // Marks are bound by position, so each field must push its label and then its switch,
            // as in "strCustom1Name=?, bstrCustom1=?", with nIndex last for the where clause.
            sql += m_labelColumns[size_t(k)].toStdString() + "=?, " +
                   m_switchColumns[size_t(k)].toStdString() + "=?";
            params.push_back(labels[size_t(k)].left(kCustomFieldLabelMax).toStdString());
            params.push_back(useFlags[size_t(k)]);
        }
        sql += " where nIndex=?";
        params.push_back(nIndex);
    } else {
        std::string columns;
        std::string marks;
        for (int k = 0; k < CustomFieldSettings::kFields; ++k) {
            if (k) {
                columns += ", ";
                marks += ", ";
            }
            // The column list and the marks grow together, two per field, and the parameters
            // follow the same label-then-switch order.
            columns +=
                m_labelColumns[size_t(k)].toStdString() + ", " + m_switchColumns[size_t(k)].toStdString();
            marks += "?, ?";
            params.push_back(labels[size_t(k)].left(kCustomFieldLabelMax).toStdString());
            params.push_back(useFlags[size_t(k)]);
        }
        sql = "insert into tb_customfield (" + columns + ") values (" + marks + ")";
    }
    if (DbExecute(TABLE_CUSTOMFIELD, sql.data(), int(sql.size()), params) != kDbOk) {
        if (sink) {
            sink->ShowStatusMessageById(kIdsCustomFieldStoreFailed, 2000);
        }
        return false;
    }
    return true;
}
