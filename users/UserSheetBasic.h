// What the basic page of the user sheet decides, apart from its widgets: the values it shows, the
// access-group lists and their special-group rule, the checks on OK and the write-back into the
// record.
#pragma once

#include "users/UserData.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace usersheet {
constexpr int kGroupNone = 255;
constexpr int kGroupAllAccess = 254;
constexpr int kGroupAllDenied = 253;
constexpr int kIdsNone = 226;         // "사용 안함"
constexpr int kIdsBadUserId = 2048;   // ID 0
constexpr int kIdsUserIdTaken = 2047; // another user holds the ID
constexpr int kIdsExpiryBeforeStart = 2571;
constexpr int kIdsPasswordLength = 2565;
constexpr int kIdsTemplateLoadFailed = 2591;
constexpr int kIdsNumberExpected = 27050;
constexpr int kIdsHourRange = 27051;
constexpr int kPasswordMaxLength = 16;
constexpr int kTextMaxLength = 255;

// Control ids the checks move the focus to.
constexpr int kUserIdEdit = 1117;
constexpr int kExpiryDate = 1032;
constexpr int kExpiryHour = 1015;
constexpr int kPasswordEdit = 1147;
constexpr int kAuthLimitEdit = 1013;
constexpr int kAuthMinTermEdit = 1012;
} // namespace usersheet

// The values of the basic page as its controls show them (numbers as typed).
struct UserBasicValues {
    QString userId;
    QString name;
    QString phone;
    QString mobile;
    QString email;
    QString password;
    int company = kNoCode;
    int department = kNoCode;
    int title = kNoCode;
    int gender = 0;
    QDate birthday;
    QDate startDate;
    QDate expiryDate;
    QString expiryHour = QStringLiteral("0");
    int active = 1;
    int adminLevel = kAdminLevelUser;
    QString authLimit = QStringLiteral("0");
    QString authMinTerm = QStringLiteral("0");
    // Item data of the four group lists (255 = "사용 안함").
    std::array<int, 4> groups{{255, 255, 255, 255}};
};

// The outcome of the checks on OK: message 0 means accepted.
struct UserBasicCheck {
    int messageId = 0;
    int focusId = 0;
    QString text{}; // the message when it names values (else the text of messageId)
    bool Accepted() const { return messageId == 0; }
};

class CUserBasicForm {
  public:
    // Stores the record and copies its four access-group bytes.
    void SetUser(CUserData* user);
    CUserData* User() const { return m_user; }

    // Keeps, in order, the bytes below 64 (classic) or 128 (extended) and the bytes 254 and 253; the
    // kept bytes fill the groups from the front, the other places become 255. Then the group
    // selections follow the bytes.
    void SetAccessGroups(const std::array<uint8_t, 4>& bytes, bool extended);
    const std::array<uint8_t, 4>& GroupBytes() const { return m_groupBytes; }

    // Fills `values` and the page's own values from the record and takes the initial user ID.
    void LoadFields();
    // The group selections from the group bytes (an extended 0 counts as none), then the rule.
    void SelectGroups(bool extended);
    // When a slot holds 254 or 253, the other three become "사용 안함"; gives which lists stay
    // enabled.
    std::array<bool, 4> ApplySpecialGroupRule();
    // The chosen groups that are not "사용 안함", in slot order, the rest 255.
    std::array<uint8_t, 4> GatheredGroups() const;

    // Expiry date with the typed hour (hour 0 when the text is no hour).
    QDateTime ExpiryDateTime() const;
    // The checks of OK, in order; the first failure gives its message and the control to focus.
    UserBasicCheck Validate() const;
    // Writes the page's values into the record (after Validate accepted).
    void Write();

    // The photo dialog's results; `edited` when the photo itself was changed or removed.
    void TakePhoto(const QString& path, const QString& message, int checksum, int duration, int count);

    UserBasicValues values;
    // Shared with the fingerprint page.
    int bypass = 0;
    int authLimitShared = 0;
    // Photo and message.
    QString photoPath;
    QString userMessage;
    int imageChecksum = 0;
    int msgDuration = 0;
    int countPerDay = 0;
    bool photoEdited = false;
    uint32_t initialUserID = 0;

    // Finds another user by ID (the user list by default).
    std::function<CUserData*(uint32_t)> findUser;

  private:
    CUserData* m_user = nullptr;
    std::array<uint8_t, 4> m_groupBytes{{255, 255, 255, 255}};
};

// Parses an unsigned 32-bit number; false for an empty text, other characters or overflow.
bool ParseUnsigned32(const QString& text, uint32_t& value);

// The entries of a code list: "사용 안함" (0xFFFF) first, then the map's codes.
std::vector<std::pair<QString, int>> CompanyCodeEntries();
std::vector<std::pair<QString, int>> DepartmentCodeEntries();
std::vector<std::pair<QString, int>> TitleCodeEntries();
// The entries of each group list: "사용 안함" (255) first, then the groups in the access-group
// list's order (descending IDs, so the special groups first).
std::vector<std::pair<QString, int>> AccessGroupEntries(bool extended);

// Loads the user's templates: a failure is retried at once up to three times, then 2591 asks
// Abort/Retry/Ignore (Retry starts over). False after Abort (the status pop-ups are hidden).
bool LoadTemplatesWithRetries(const std::function<int()>& load);

// The ID a new user gets: one more than the highest listed ID, 1 for an empty list.
uint32_t SheetNextFreeUserID();
