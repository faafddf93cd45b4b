#include "users/UserFieldNames.h"

#include "core/StringTable.h"
#include "users/UserCodesAndPhotos.h"
#include "users/UserListLogic.h"

namespace {

constexpr int kFirstCustomColumn = kFieldCustomText1;
constexpr int kIdsAdminLevel = 338;
constexpr int kIdsActive = 339;
constexpr int kIdsRuleGroup = 344;
constexpr int kIdsFirstHeader = 300; // columns 0-22 are headed by 300-322

} // namespace

QStringList UserFieldNames(const CustomFieldSettings& custom) {
    QStringList names;
    names.reserve(kUserFieldCount);
    for (int column = 0; column < kUserFieldCount; ++column) {
        QString name;
        if (column == kFieldCheck || column == kFieldTemplateCount || column == kFieldRfId) {
            // neither exported nor imported
        } else if (column < kFirstCustomColumn) {
            name = LoadString(kIdsFirstHeader + column);
        } else if (column < kFieldAdminLevel) {
            const CustomFieldEntry& field = custom.fields[size_t(column - kFirstCustomColumn)];
            if (field.bUse) {
                name = field.label;
            }
        } else {
            name = LoadString(column == kFieldAdminLevel ? kIdsAdminLevel
                              : column == kFieldActive   ? kIdsActive
                                                         : kIdsRuleGroup);
        }
        names.push_back(name);
    }
    return names;
}

QStringList UserFieldNames() {
    return UserFieldNames(g_UserListLogic.m_customFields);
}
