// One user of the installation in memory (a tb_userinfo row, its templates and Wiegand data, and
// the working fields of the user list and the transfer engine), and g_UserList, the owning list of
// every user.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

constexpr int kTemplateSlots = 5;
constexpr int kTemplateBytes = 384;
constexpr int kWiegandBytes = 8;
constexpr int kNoCode = 0xFFFF;
constexpr int kAdminLevelAdministrator = 240;
constexpr int kAdminLevelUser = 241;
constexpr uint32_t kDefaultAccessGroups = 0xFFFFFFFEu; // group 1 = 254, groups 2-4 = 255

class CUserData {
  public:
    CUserData();
    // The same defaults with `now` standing for the current time (a load makes many records at once).
    explicit CUserData(const QDateTime& now);
    virtual ~CUserData();
    CUserData(const CUserData&) = delete;
    CUserData& operator=(const CUserData&) = delete;

    // Encrypts the 384 bytes of the template of `slot` (0-4) into `out` under the SDK's current
    // template key; an empty slot leaves `out` untouched. Always 1.
    int EncryptTemplate(char* out, int slot) const;

    // Access group k (1-4): byte k-1 of the packed word.
    int AccessGroup(int k) const { return int((nAccessGroup >> (8 * (k - 1))) & 0xFFu); }
    void SetAccessGroup(int k, int group) {
        const int shift = 8 * (k - 1);
        nAccessGroup = (nAccessGroup & ~(0xFFu << shift)) | ((uint32_t(group) & 0xFFu) << shift);
    }

    // A new 384-byte template block for `slot`, zero-filled, replacing any held one.
    uint8_t* AllocTemplate(int slot);
    void FreeTemplates();
    // The Wiegand block decoded from the first 16 characters of strWiegandStr (allocated if absent).
    void DecodeWiegand();

    int32_t nIndex = 0;
    int bChecked = 0;
    int bUseWiegandStr = 0;
    QString strWiegandStr;
    uint32_t nUserID = 0;
    QString strUserName;
    int nCompany = kNoCode;
    int nDepartment = kNoCode;
    int nTitle = kNoCode;
    QDateTime dtBirthday;
    int bGender = 0;
    QString strEMail;
    QString strPhone;
    QString strMobile;
    QDateTime dtIssuingdate;
    QDateTime dtExpiredate;
    int bAutoDelete = 0;
    // nAccessGroup1..nAccessGroup4 packed one byte each, group 1 in bits 0-7.
    uint32_t nAccessGroup = kDefaultAccessGroups;
    uint32_t nCardNo = 0;
    int nTemplateNum = 0;
    int nSecurityLevel = 0;
    QString strCustom1, strCustom2, strCustom3, strCustom4, strCustom5, strCustom6, strCustom7, strCustom8;
    int nCustom1 = 0, nCustom2 = 0, nCustom3 = 0, nCustom4 = 0;
    QDateTime dtCustom1, dtCustom2, dtCustom3, dtCustom4;
    int bCustom1 = 0, bCustom2 = 0, bCustom3 = 0, bCustom4 = 0;
    int bActive = 1;
    // The native templates of fingers 1-5, always decrypted; null = slot empty.
    std::unique_ptr<uint8_t[]> pTemplate[kTemplateSlots];
    int bDuress[kTemplateSlots] = {};
    // Checksum of each template as stored (low 16 bits of the stored bytes' sum).
    uint16_t nChecksum[kTemplateSlots] = {};
    // 8 bytes decoded from strWiegandStr; null = none.
    std::unique_ptr<uint8_t[]> pWiegandData;
    int nSendMark = 0;
    QString strTNACode;
    // Plain text: terminals and cards receive it.
    QString strUserPassword;
    int nAdminLevel = kAdminLevelUser;
    int nTQSecurityLevel = 260;
    int nAuthLimit = 0;
    int nAuthMinTerm = 0;
    int nRFID = 0;
    int nBypassID = 0;
    // A temporary PNG file holding the user's photo; empty = none.
    QString strImageTempPath;
    QString strUserMessage;
    int nMsgDuration = 0;
    int nCountPerDay = 0;
    int nImgChecksum = 0;
    int bUseImage = 0;
    int nTNAGroup = 0;
    int nCardCustomID = 0;
    int nCardVersion = 0;
    int bSendPrivateInfo = 1;
    // The user's row in the user grid, set by the grid; opaque here.
    void* pRow = nullptr;

    // Set when the photo could not be copied out of the image database: saving the record then keeps
    // the stored photo, bUseImage and nImgChecksum instead of writing strImageTempPath's file.
    int bKeepStoredImage = 0;
    // Set when the user sheet could not read the stored templates: saving the record then leaves the
    // template row as it is stored (moved along with a changed user ID). A successful LoadTemplates
    // clears it.
    int bKeepStoredTemplates = 0;
};

// The one rule for hexadecimal text in the user management: characters in pairs, high digit first;
// NUL counts as 0, "A"-"F" and "a"-"f" as 10-15, any other character c as c - '0' kept to 8 bits;
// byte = high * 16 + low kept to 8 bits. Nothing is rejected; characters past `length` read as NUL.
void HexToBytes(const char* text, size_t length, uint8_t* out, size_t count);
void HexToBytes(const QString& text, uint8_t* out, size_t count);

// The owning list of every user: after a load in ascending nUserID order, later users appended at the
// tail. Changes happen only on the user-interface thread; each change takes the list's lock, so that
// another thread may read names through CopyUserName. An index kept with the list gives
// FindUserByID the record nearest the head in constant time.
class CUserList {
  public:
    using Storage = std::list<CUserData*>;
    using iterator = Storage::const_iterator;

    CUserList() = default;
    ~CUserList();
    CUserList(const CUserList&) = delete;
    CUserList& operator=(const CUserList&) = delete;

    iterator begin() const { return m_items.begin(); }
    iterator end() const { return m_items.end(); }
    size_t GetCount() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }
    CUserData* GetHead() const { return m_items.empty() ? nullptr : m_items.front(); }

    // Makes room in the index for `count` records.
    void Reserve(size_t count);
    // Takes ownership and appends at the tail.
    void AddTail(CUserData* user);
    // Removes the record from the list and deletes it; false when it is not listed.
    bool RemoveAndDelete(CUserData* user);
    // Deletes every record.
    void RemoveAll();

    // The first record from the head whose nUserID equals `id`, or null.
    CUserData* FindUserByID(uint32_t id) const;
    // Code that changes nUserID or strUserName of a listed record calls this afterwards, so that the
    // index and the names read by other threads follow.
    void Refresh(CUserData* user);
    // Copies the name of the first user with `id` under the lock; false when there is none. Safe on
    // any thread.
    bool CopyUserName(uint32_t id, QString* name) const;

  private:
    struct Entry {
        std::vector<CUserData*> records; // in list order
        QString name;                    // name of records.front()
    };
    void IndexAdd(CUserData* user, Storage::iterator at);
    void IndexRemove(CUserData* user, uint32_t id);
    void Rebuild();

    Storage m_items;
    std::unordered_map<uint32_t, Entry> m_index;
    struct Slot {
        uint32_t id;          // the ID the record is indexed under
        Storage::iterator at; // its place in m_items
    };
    std::unordered_map<const CUserData*, Slot> m_slots;
    mutable std::mutex m_lock;
};

extern CUserList g_UserList;

// The index of the rule group marked as default (lowest marked index), 0 when none; the T&A loads set
// it and a user's nTNAGroup of 0 loads as this value.
extern int g_DefaultRuleGroup;

// Sets the access-group word of every listed user to 0 (after the switch to the extended access model
// has cleared the stored groups).
void ClearClassicAccessGroups();
// Registers the user list's operations with the application core (the access-model switch's hook).
void InstallUserListHooks();
