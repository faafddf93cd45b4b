/*
 * Decides whether a user read from a device matches the PC's record, by putting the PC values into
 * the form the device holds and comparing field by field. Texts go through DeviceTextOf and dates
 * through DeviceTimeValue, so a value that was cut or converted on its way to the device still
 * compares equal. TalonisFirmwareOf supplies the firmware number that selects which fields
 * CompareTalonisUser looks at. Comparisons return 1 for a match and 0 otherwise. The code reads
 * the global department, device and configuration maps, and its one lasting write to a user is
 * bSendPrivateInfo in SameTalonisUser.
 */
#include "users/DeviceUserCompare.h"

#include "core/GlobalMaps.h"
#include "core/db/SqliteUtil.h"
#include "users/SecurityLevels.h"
#include "users/UserData.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

constexpr int kLevelDeviceSetting = 260;

bool SameCalendarMoment(const QDateTime& a, const QDateTime& b) {
    return a.date() == b.date() && a.time().hour() == b.time().hour() &&
           a.time().minute() == b.time().minute() && a.time().second() == b.time().second();
}

// Compares whole seconds, as the device fields do, so 00:00:00.500 is not after 00:00:00 on the
// same day.
bool NotAfter(const QDateTime& a, const QDateTime& b) {
    if (a.date() != b.date()) {
        return a.date() < b.date();
    }
    return a.time().msecsSinceStartOfDay() / 1000 <= b.time().msecsSinceStartOfDay() / 1000;
}

// A device text field against the PC text as the sender writes it.
bool SameDeviceText(const char* field, int fieldSize, const QString& pcText, int maxBytes) {
    return DeviceFieldBytes(field, fieldSize) == DeviceTextOf(pcText, maxBytes);
}

// The four groups in list order, 0xFF padding, 0xFE read as 0.
std::array<int, 4> GroupList(uint32_t word, bool lowestFirst) {
    // Empty entries are dropped rather than kept in place, so only the order of the remaining
    // groups counts: read lowest byte first, both 0xFFFF0201 and 0xFF02FF01 give {1, 2, 0xFF,
    // 0xFF}.
    std::array<int, 4> list{0xFF, 0xFF, 0xFF, 0xFF};
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        const int shift = lowestFirst ? 8 * i : 8 * (3 - i);
        const int b = int((word >> shift) & 0xFFu);
        if (b != 0xFF) {
            list[std::size_t(n++)] = b == 0xFE ? 0 : b;
        }
    }
    return list;
}

// Templates: finger count, duress bit per finger and the 16-bit checksums.
bool SameTerminalTemplates(const CUserData& u, const TQUserHeader& h) {
    if (int(h.fingerCount) != u.nTemplateNum) {
        return false;
    }
    // The counts are already equal here; the cap keeps the index within the user's template slots.
    const int n = std::min<int>(h.fingerCount, kTemplateSlots);
    for (int i = 0; i < n; ++i) {
        if (int((h.duressMask >> i) & 1u) != (u.bDuress[i] ? 1 : 0) || h.checksums[i] != u.nChecksum[i]) {
            return false;
        }
    }
    return true;
}

bool SameTerminalTexts(const CUserData& u, const TQUserHeader& h) {
    return SameDeviceText(h.password, int(sizeof h.password), u.strUserPassword, kDevicePasswordBytes) &&
           SameDeviceText(h.name, int(sizeof h.name), u.strUserName, kDeviceNameBytes) &&
           SameDeviceText(h.department, int(sizeof h.department), DepartmentNameOf(u), kDeviceNameBytes);
}

// A PC level of 0 counts as an ordinary user, so it matches a device that reports kAdminLevelUser.
bool SameAdminLevel(const CUserData& u, int deviceLevel) {
    return deviceLevel == u.nAdminLevel || (deviceLevel == kAdminLevelUser && u.nAdminLevel == 0);
}

// deviceLevel already read (0 as the device setting where the family asks for it).
bool SameSecurityLevel(const CUserData& u, int deviceLevel) {
    // A user without a terminal level of its own is judged by whether the device level is in the
    // range for its general level; otherwise the two levels must be equal.
    if (u.nTQSecurityLevel == 0) {
        return TQSecurityLevelInRange(u.nSecurityLevel, deviceLevel) != 0;
    }
    return deviceLevel == u.nTQSecurityLevel;
}

// Expiry of terminal-protocol records: "none" tolerates a device that holds no expiry.
bool SameExpiry(const CUserData& u, int64_t deviceExpiry, bool signedField) {
    const int64_t expected = signedField ? int64_t(DeviceTimeFieldSigned(u.dtExpiredate))
                                         : int64_t(DeviceTimeField(u.dtExpiredate));
    // The "none" date itself converts to 1924905600, so a device may hold either that value or 0.
    // Any other date must match exactly.
    if (SameCalendarMoment(u.dtExpiredate, NoDateReference())) {
        return deviceExpiry == 0 || deviceExpiry == expected;
    }
    return deviceExpiry == expected;
}

bool SameCard(const CUserData& u, uint32_t cardVersion, uint32_t cardCustomId, uint32_t rfId) {
    // The custom ID is compared only when the card versions agree. With different versions the RF
    // ID alone decides, so a version difference does not by itself make the users differ.
    if (cardVersion == uint32_t(u.nCardVersion)) {
        return cardCustomId == uint32_t(u.nCardCustomID) && rfId == uint32_t(u.nRFID);
    }
    return rfId == uint32_t(u.nRFID);
}

} // namespace

QDateTime NoDateReference() {
    return QDateTime(QDate(2030, 12, 31), QTime(0, 0, 0));
}

int64_t DeviceTimeValue(const QDateTime& when) {
    if (!when.isValid()) {
        return -1;
    }
    static const qint64 epochDay = QDate(1970, 1, 1).toJulianDay();
    // Counting days from the calendar date keeps the time zone out of the result: 2000-01-01
    // 12:00:00 gives 10957 * 86400 + 43200 = 946728000 in any zone.
    const qint64 days = when.date().toJulianDay() - epochDay;
    const int64_t value = int64_t(days) * 86400 + when.time().msecsSinceStartOfDay() / 1000;
    if (value < 0 || value > int64_t(std::numeric_limits<uint32_t>::max())) {
        return -1;
    }
    return value;
}

uint32_t DeviceTimeField(const QDateTime& when) {
    const int64_t value = DeviceTimeValue(when);
    return value < 0 ? 0u : uint32_t(value);
}

int32_t DeviceTimeFieldSigned(const QDateTime& when) {
    const int64_t value = DeviceTimeValue(when);
    // The signed field ends at 2038-01-19 03:14:07; later dates become 0 here, although
    // DeviceTimeField still holds them.
    return value < 0 || value > int64_t(std::numeric_limits<int32_t>::max()) ? 0 : int32_t(value);
}

QByteArray DeviceTextOf(const QString& text, int maxBytes) {
    const QByteArray utf8 = text.toUtf8();
    // Text after an embedded zero is dropped because DeviceFieldBytes also stops at the first
    // zero. The byte limit is applied afterwards: with 32 bytes, 31 ASCII letters followed by a
    // two-byte character keep only the 31 letters.
    const QByteArray whole = utf8.left(utf8.indexOf('\0') < 0 ? utf8.size() : utf8.indexOf('\0'));
    return whole.left(
        qsizetype(dbutil::Utf8Prefix(whole.constData(), size_t(whole.size()), size_t(maxBytes))));
}

QByteArray DeviceFieldBytes(const char* field, int fieldSize) {
    // A text that fills the whole field has no terminator, so the field size is then its length.
    const void* end = std::memchr(field, 0, size_t(fieldSize));
    return QByteArray(field, end ? int(static_cast<const char*>(end) - field) : fieldSize);
}

QString DepartmentNameOf(const CUserData& user) {
    const CCodeItem* code = g_DepartmentCodeMap.Lookup(user.nDepartment);
    return code ? code->strName : QString();
}

int SameAccessGroups(uint32_t deviceWord, uint32_t pcWord) {
    // Both words are read from their last group to their first, which gives equal lists exactly
    // when the forward orders are equal. Device 0x0102FFFF and PC 0xFFFF0201 both become {2, 1,
    // 0xFF, 0xFF}.
    return GroupList(deviceWord, true) == GroupList(pcWord, false) ? 1 : 0;
}

int SameReaderUser(const CUserData& user, const MQUserInfoEx& record, int moduleVersion) {
    if (record.checksum[0] != user.nChecksum[0] || record.checksum[2] != user.nChecksum[1] ||
        (record.subIndex[0] != 0) != (user.bDuress[0] != 0) ||
        (record.subIndex[2] != 0) != (user.bDuress[1] != 0)) {
        return 0;
    }
    if (moduleVersion > 5) {
        const int level = ReaderLevelOfCode(record.securityLevel);
        // A PC level of 10 also accepts a reader level of 0.
        if (!(level == user.nSecurityLevel || (user.nSecurityLevel == 10 && level == 0))) {
            return 0;
        }
    }
    return 1;
}

int SameTalonisUserBasic(const CUserData* user, const TQUserHeader* header) {
    if (user == nullptr || header == nullptr) {
        return 0;
    }
    const CUserData& u = *user;
    const TQUserHeader& h = *header;
    // The replacement of 0 by 260 serves only the range check. A user with its own terminal level
    // is compared with the raw header value, so a PC level of 260 does not match a header 0 here,
    // while CompareTalonisUser does accept it.
    const int level = h.securityLevel == 0 ? kLevelDeviceSetting : int(h.securityLevel);
    const bool same = SameTerminalTemplates(u, h) && SameTerminalTexts(u, h) &&
                      SameAdminLevel(u, h.adminLevel) &&
                      (u.nTQSecurityLevel == 0 ? SameSecurityLevel(u, level)
                                               : int(h.securityLevel) == u.nTQSecurityLevel) &&
                      h.accessGroups == u.nAccessGroup;
    return same ? 1 : 0;
}

int CompareTalonisUser(const CUserData* user, const TQUserHeaderEx* header, const TQPrivateInfo* privateInfo,
                       int firmware, int* sendPrivateInfo) {
    if (user == nullptr || header == nullptr) {
        return 0;
    }
    const CUserData& u = *user;
    const TQUserHeaderEx& h = *header;
    bool same = true;
    if (TalonisHasExpiryAndCard(firmware)) {
        same = SameCard(u, h.cardVersion, h.cardCustomId, h.rfId);
        // Stays 1 when no private information was supplied, so the caller is told to send it even
        // if the users otherwise match.
        int sendPrivate = 1;
        if (privateInfo != nullptr) {
            const TQPrivateInfo& p = *privateInfo;
            const bool samePrivate =
                p.imageChecksum == uint32_t(u.nImgChecksum) && p.messagesPerDay == uint32_t(u.nCountPerDay) &&
                (p.imageFlag != 0) == (u.bUseImage != 0) && p.messageDuration == uint32_t(u.nMsgDuration) &&
                SameDeviceText(p.message, int(sizeof p.message), u.strUserMessage, kDeviceMessageBytes);
            sendPrivate = samePrivate ? 0 : 1;
            same = same && samePrivate;
        } else {
            // With nothing to compare against, only a user whose own private fields are all empty
            // can match.
            same = same && u.nImgChecksum == 0 && u.nMsgDuration == 0 && u.nCountPerDay == 0 &&
                   u.bUseImage == 0 && u.strUserMessage.isEmpty();
        }
        // Stored even when the card comparison has already failed, so the flag reflects the
        // private information alone.
        if (sendPrivateInfo != nullptr) {
            *sendPrivateInfo = sendPrivate;
        }
        same = same && SameExpiry(u, h.expiryTime, false);
    } else {
        // Below firmware 1.3 the RF ID is the only card field compared, and expiry and private
        // information are left out.
        same = h.rfId == uint32_t(u.nRFID);
    }
    if (TalonisHasStartDateAndBatch(firmware)) {
        // A device start time of 0 is accepted for issue dates up to 2030-12-31 00:00:00; a later
        // one must equal its converted value.
        const bool tolerated = NotAfter(u.dtIssuingdate, NoDateReference()) && h.startTime == 0;
        same = same && (tolerated || h.startTime == DeviceTimeField(u.dtIssuingdate));
    }
    const int level = h.base.securityLevel == 0 ? kLevelDeviceSetting : int(h.base.securityLevel);
    same = same && SameTerminalTemplates(u, h.base) && SameTerminalTexts(u, h.base) &&
           SameAdminLevel(u, h.base.adminLevel) && SameSecurityLevel(u, level) &&
           h.minAuthInterval == uint32_t(u.nAuthMinTerm) && h.authLimit == uint32_t(u.nAuthLimit) &&
           h.base.accessGroups == u.nAccessGroup && (h.alwaysPass != 0) == (u.nBypassID != 0) &&
           (h.disabled != 0) == (u.bActive == 0);
    return same ? 1 : 0;
}

int SameTalonisUser(CUserData* user, const TQUserHeaderEx* header, const TQPrivateInfo* privateInfo,
                    int firmware) {
    // Starts from the user's current flag because the comparison does not write it below firmware
    // 1.3; the earlier value then survives the store below.
    int flag = user ? user->bSendPrivateInfo : 1;
    const int same = CompareTalonisUser(user, header, privateInfo, firmware, &flag);
    if (user != nullptr && header != nullptr) {
        user->bSendPrivateInfo = flag;
    }
    return same;
}

int TalonisFirmwareOf(int deviceId) {
    // A cached configuration counts only once its system information is loaded; until then the
    // device record's firmware is used. An unknown device gives 0, which fails every firmware
    // gate, so CompareTalonisUser then leaves out the newer fields.
    if (const CTalonisConfig* config = g_TalonisConfigCache.Lookup(deviceId);
        config && config->bSysInfoLoaded) {
        return config->FirmwareVersionFromSysInfo();
    }
    const CDeviceRecord* record = g_DeviceMap.Lookup(deviceId);
    return record ? record->nFirmwareVersion : 0;
}

// Card IDs are narrowed to one byte before comparing, so a PC custom ID of 300 matches a device
// value of 44.
int SameQLPlusUser(const CUserData* user, const TQUserHeaderQLPlus* header) {
    if (user == nullptr || header == nullptr) {
        return 0;
    }
    const CUserData& u = *user;
    const TQUserHeaderQLPlus& h = *header;
    // The one-byte card fields hold the low bytes the sender writes.
    bool same = h.cardVersion == uint8_t(u.nCardVersion)
                    ? h.cardCustomId == uint8_t(u.nCardCustomID) && h.rfId == uint32_t(u.nRFID)
                    : h.rfId == uint32_t(u.nRFID);
    // Both dates use the signed form. Unlike the extended terminal header, a start time of 0 gets
    // no special tolerance: it matches only if the PC date also converts to 0.
    same = same && SameExpiry(u, h.expiryTime, true) && h.startTime == DeviceTimeFieldSigned(u.dtIssuingdate);
    same = same && int(h.fingerCount) == u.nTemplateNum;
    // Stops at the first difference, and looks at no more than two fingers whatever count the
    // header gives.
    for (int i = 0; same && i < std::min<int>(h.fingerCount, 2); ++i) {
        same = (h.duress[i] != 0) == (u.bDuress[i] != 0) && h.checksums[i] == u.nChecksum[i];
    }
    same = same && (h.admin == 1) == (u.nAdminLevel == kAdminLevelAdministrator);
    // This header holds the level as an offset from 260, so 3 means 263; ReadQLPlusUser adds the
    // same base when importing.
    const int level = int(h.securityLevel) + 260;
    same = same && SameSecurityLevel(u, level) && h.accessGroups == u.nAccessGroup &&
           h.alwaysPass == (u.nBypassID != 0 ? 1 : 0) && (h.disabled != 0) == (u.bActive == 0);
    return same ? 1 : 0;
}
