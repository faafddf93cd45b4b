/*
 * Holds the basic page's state between a user record and its controls, and decides what may go
 * back into the record. SetUser attaches the record, LoadFields copies it into values, and the
 * group selections come separately from m_groupBytes through SelectGroups or SetAccessGroups.
 * Numbers stay text as typed until Validate parses them; Write reports no bad input, so it belongs
 * after an accepted Validate. The photoEdited flag links TakePhoto to Write, where it decides
 * whether a stored photo is kept. The free functions fill the page's lists and load templates with
 * retries.
 */
#include "users/UserSheetBasic.h"

#include "core/GlobalMaps.h"
#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "users/UserBatchForms.h"
#include "users/UserIds.h"

#include <algorithm>
#include <cstdint>

using namespace usersheet;

namespace {

bool UserSheetIsSpecialGroup(int group) {
    return group == kGroupAllAccess || group == kGroupAllDenied;
}

// Each entry pairs the shown name with its code. The leading one carries kNoCode, the default of
// the code fields in UserBasicValues; the rest follow in the order in which ForEach visits the
// map.
std::vector<std::pair<QString, int>> UserSheetCodeEntries(const CIdMap<CCodeItem>& map) {
    std::vector<std::pair<QString, int>> entries;
    entries.emplace_back(LoadString(kIdsNone), kNoCode);
    map.ForEach([&](int code, const CCodeItem& item) { entries.emplace_back(item.strName, code); });
    return entries;
}

} // namespace

bool ParseUnsigned32(const QString& text, uint32_t& value) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return false;
    }
    // Only the digits 0 to 9 pass, so a sign, a separator or an inner space is refused before the
    // conversion. On refusal value keeps what it held, so callers must test the result first.
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    // Converting in 64 bits lets the range test see the overflow: 4294967296 converts but exceeds
    // 0xFFFFFFFF, while a number too long even for 64 bits fails through ok.
    bool ok = false;
    const qulonglong number = trimmed.toULongLong(&ok);
    if (!ok || number > 0xFFFFFFFFull) {
        return false;
    }
    value = uint32_t(number);
    return true;
}

// photoEdited belongs to one record and is cleared here, or an earlier edit would make Write
// replace the next record's stored photo. Only the group bytes are copied; values stays as it was
// until LoadFields and SelectGroups run.
void CUserBasicForm::SetUser(CUserData* user) {
    m_user = user;
    photoEdited = false;
    if (user) {
        for (int k = 0; k < 4; ++k) {
            m_groupBytes[size_t(k)] = uint8_t(user->AccessGroup(k + 1));
        }
    }
}

// For example, {70, 254, 5, 255} in classic mode drops 70 (not below 64) and 255, giving the bytes
// {254, 5, 255, 255}. SelectGroups then shows only 254, because the special-group rule clears the
// 5 from the selection, though not from m_groupBytes.
void CUserBasicForm::SetAccessGroups(const std::array<uint8_t, 4>& bytes, bool extended) {
    const int limit = extended ? 128 : 64;
    std::array<uint8_t, 4> kept{{255, 255, 255, 255}};
    size_t next = 0;
    for (const uint8_t byte : bytes) {
        if (byte < limit || UserSheetIsSpecialGroup(byte)) {
            kept[next++] = byte;
        }
    }
    m_groupBytes = kept;
    SelectGroups(extended);
}

void CUserBasicForm::SelectGroups(bool extended) {
    for (size_t k = 0; k < 4; ++k) {
        int group = m_groupBytes[k];
        if (extended && group == 0) {
            group = kGroupNone;
        }
        values.groups[k] = group;
    }
    ApplySpecialGroupRule();
}

// The first special group in slot order wins, even over a later special one: {3, 253, 254, 255}
// becomes {255, 253, 255, 255}, and only the second list stays enabled. Without a special group
// nothing changes and all four stay enabled.
std::array<bool, 4> CUserBasicForm::ApplySpecialGroupRule() {
    std::array<bool, 4> enabled{{true, true, true, true}};
    for (size_t k = 0; k < 4; ++k) {
        if (UserSheetIsSpecialGroup(values.groups[k])) {
            for (size_t other = 0; other < 4; ++other) {
                if (other != k) {
                    values.groups[other] = kGroupNone;
                    enabled[other] = false;
                }
            }
            enabled[k] = true;
            break;
        }
    }
    return enabled;
}

// Closes the gaps between chosen groups: {255, 7, 255, 3} gives {7, 3, 255, 255}. Write differs,
// storing each group in the slot where it was chosen.
std::array<uint8_t, 4> CUserBasicForm::GatheredGroups() const {
    std::array<uint8_t, 4> bytes{{255, 255, 255, 255}};
    size_t next = 0;
    for (const int group : values.groups) {
        if (group != kGroupNone && group >= 0) {
            bytes[next++] = uint8_t(group);
        }
    }
    return bytes;
}

// Neither values.groups nor bypass is filled here; the groups come from SelectGroups, and bypass
// must be set by the caller before Write, which stores it.
void CUserBasicForm::LoadFields() {
    if (!m_user) {
        return;
    }
    const CUserData& u = *m_user;
    values.userId = QString::number(u.nUserID);
    values.name = u.strUserName;
    values.phone = u.strPhone;
    values.mobile = u.strMobile;
    values.email = u.strEMail;
    values.company = u.nCompany;
    values.department = u.nDepartment;
    values.title = u.nTitle;
    values.active = u.bActive ? 1 : 0;
    values.expiryDate = u.dtExpiredate.date();
    // An invalid time reports its hour as -1, which Validate would refuse as no number, so a
    // record without an expiry shows 0.
    values.expiryHour = QString::number(u.dtExpiredate.isValid() ? u.dtExpiredate.time().hour() : 0);
    values.birthday = u.dtBirthday.date();
    values.gender = u.bGender ? 1 : 0;
    values.startDate = u.dtIssuingdate.date();
    values.password = u.strUserPassword.left(kPasswordMaxLength);
    values.adminLevel = u.nAdminLevel;
    values.authLimit = QString::number(u.nAuthLimit);
    values.authMinTerm = QString::number(u.nAuthMinTerm);
    userMessage = u.strUserMessage;
    photoPath = u.strImageTempPath;
    imageChecksum = u.nImgChecksum;
    msgDuration = u.nMsgDuration;
    countPerDay = u.nCountPerDay;
    initialUserID = u.nUserID;
}

// Validate tests the hour text itself before calling this, so a bad hour is reported there rather
// than silently becoming midnight.
QDateTime CUserBasicForm::ExpiryDateTime() const {
    uint32_t hour = 0;
    if (!ParseUnsigned32(values.expiryHour, hour) || hour > 23) {
        hour = 0;
    }
    return QDateTime(values.expiryDate, QTime(int(hour), 0));
}

UserBasicCheck CUserBasicForm::Validate() const {
    // Numbers as typed first: a text that is no number, or an hour out of range, stops here.
    uint32_t id = 0;
    uint32_t number = 0;
    if (!ParseUnsigned32(values.userId, id)) {
        const QString typed = values.userId.trimmed();
        const bool digits = !typed.isEmpty() && std::all_of(typed.begin(), typed.end(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        });
        if (digits) {
            // A number all the same, only too large: say which numbers are allowed.
            return {kNumberRangeText, kUserIdEdit,
                    NumberRangeMessage(LoadString(kUserIdFieldName), typed, 1, UINT32_MAX)};
        }
        return {kIdsNumberExpected, kUserIdEdit};
    }
    if (!ParseUnsigned32(values.expiryHour, number)) {
        return {kIdsNumberExpected, kExpiryHour};
    }
    if (number > 23) {
        return {kIdsHourRange, kExpiryHour};
    }
    if (!ParseUnsigned32(values.authLimit, number)) {
        return {kIdsNumberExpected, kAuthLimitEdit};
    }
    if (!ParseUnsigned32(values.authMinTerm, number)) {
        return {kIdsNumberExpected, kAuthMinTermEdit};
    }
    // An ID of 0 parses well, so it needs its own refusal; focus 0 names no control.
    if (id == 0) {
        return {kIdsBadUserId, 0};
    }
    // The start counts from midnight, so an expiry on the start date itself passes even with hour
    // 0; only an earlier day fails.
    const QDateTime start(values.startDate, QTime(0, 0));
    if (ExpiryDateTime() < start) {
        return {kIdsExpiryBeforeStart, kExpiryDate};
    }
    // An unchanged ID needs no lookup. A changed one may still find the edited record itself,
    // which is no conflict.
    if (id != initialUserID) {
        const CUserData* other = findUser ? findUser(id) : g_UserList.FindUserByID(id);
        if (other && other != m_user) {
            return {kIdsUserIdTaken, kUserIdEdit};
        }
    }
    // An empty password is allowed, meaning none was typed; otherwise at least four characters are
    // needed.
    const qsizetype length = values.password.size();
    if (length >= 1 && length <= 3) {
        return {kIdsPasswordLength, kPasswordEdit};
    }
    return {};
}

void CUserBasicForm::Write() {
    if (!m_user) {
        return;
    }
    CUserData& u = *m_user;
    uint32_t number = 0;
    ParseUnsigned32(values.userId, number);
    u.nUserID = number;
    u.strUserName = values.name.left(kTextMaxLength);
    u.nCompany = values.company;
    u.nDepartment = values.department;
    u.nTitle = values.title;
    u.strPhone = values.phone.left(kTextMaxLength);
    u.strMobile = values.mobile.left(kTextMaxLength);
    u.strEMail = values.email.left(kTextMaxLength);
    u.bGender = values.gender;
    u.dtBirthday = QDateTime(values.birthday, QTime(0, 0));
    u.bActive = values.active;
    // The packed groups are cleared before the four slots are set one by one. A negative
    // selection, as from a list with nothing chosen, is stored as kGroupNone.
    u.nAccessGroup = 0;
    for (int k = 0; k < 4; ++k) {
        u.SetAccessGroup(k + 1, values.groups[size_t(k)] < 0 ? kGroupNone : values.groups[size_t(k)]);
    }
    u.dtExpiredate = ExpiryDateTime();
    u.dtIssuingdate = QDateTime(values.startDate, QTime(0, 0));
    u.strUserPassword = values.password.left(kPasswordMaxLength);
    u.nAdminLevel = values.adminLevel;
    u.nAuthLimit = ParseUnsigned32(values.authLimit, number) ? int(number) : 0;
    u.nAuthMinTerm = ParseUnsigned32(values.authMinTerm, number) ? int(number) : 0;
    u.nBypassID = bypass;
    // Both levels are forced only with bypass on; otherwise the record keeps the levels it has.
    if (bypass) {
        u.nSecurityLevel = 10;
        u.nTQSecurityLevel = 260;
    }
    u.strUserMessage = userMessage;
    u.nMsgDuration = msgDuration;
    u.nCountPerDay = countPerDay;
    // This must stay the last step, since the early return skips everything below it; a field
    // written after it would be lost for such records.
    if (u.bKeepStoredImage && !photoEdited) {
        // The stored photo could not be read out: keep it, with its flag and checksum, as stored.
        return;
    }
    u.bKeepStoredImage = 0;
    u.strImageTempPath = photoPath;
    u.bUseImage = photoPath.isEmpty() ? 0 : 1;
    u.nImgChecksum = imageChecksum;
}

void CUserBasicForm::TakePhoto(const QString& path, const QString& message, int checksum, int duration,
                               int count) {
    // A new message, duration or count alone does not count as a photo edit. The flag is only
    // raised here, so a second call with the same photo does not undo an earlier edit.
    if (path != photoPath || checksum != imageChecksum) {
        photoEdited = true;
    }
    photoPath = path;
    userMessage = message;
    imageChecksum = checksum;
    msgDuration = duration;
    countPerDay = count;
}

std::vector<std::pair<QString, int>> CompanyCodeEntries() {
    return UserSheetCodeEntries(g_CompanyCodeMap);
}
std::vector<std::pair<QString, int>> DepartmentCodeEntries() {
    return UserSheetCodeEntries(g_DepartmentCodeMap);
}
std::vector<std::pair<QString, int>> TitleCodeEntries() {
    return UserSheetCodeEntries(g_TitleCodeMap);
}

std::vector<std::pair<QString, int>> AccessGroupEntries(bool extended) {
    std::vector<std::pair<QString, int>> entries;
    entries.emplace_back(LoadString(kIdsNone), kGroupNone);
    for (const int id : AccessGroupOrder(extended)) {
        entries.emplace_back(AccessGroupListName(id, extended), id);
    }
    return entries;
}

// Each round makes up to four calls to load, where nonzero means success, and only then asks.
// Ignore returns true although nothing was loaded, so true tells the caller to go on, not that
// templates are present.
bool LoadTemplatesWithRetries(const std::function<int()>& load) {
    for (;;) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (load()) {
                return true;
            }
        }
        const int answer = AfxMessageBox(kIdsTemplateLoadFailed, MB_ABORTRETRYIGNORE | MB_ICONERROR);
        if (answer == IDRETRY) {
            continue;
        }
        if (answer == IDABORT) {
            if (IMainFrameSink* sink = GetMainFrameSink()) {
                sink->HidePopups();
            }
            return false;
        }
        return true;
    }
}

uint32_t SheetNextFreeUserID() {
    return NextFreeUserID(g_UserList);
}
