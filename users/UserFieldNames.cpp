/*
 * Builds the list by walking the grid columns in order and adding an empty string for a column not
 * offered, so that an index into the result is also the column number.
 */
#include "users/UserFieldNames.h"

#include "users/UserColumns.h"
#include "users/UserListLogic.h"

QStringList UserFieldNames(const CustomFieldSettings& settings) {
    QStringList names;
    names.reserve(kUserColumnCount);
    for (int column = 0; column < kUserColumnCount; ++column) {
        const bool offered = column != kUserCheckColumn && column != 17 && column != 19 &&
                             UserColumnExists(column, settings);
        names << (offered ? UserColumnHeader(column, settings) : QString());
    }
    return names;
}

QStringList UserFieldNames() {
    return UserFieldNames(g_UserListLogic.m_customFields);
}
