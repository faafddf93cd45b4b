/*
 * Gives user records their defaults, manages their template and Wiegand blocks, decodes
 * hexadecimal text and keeps the owning list of users. The list holds three structures in step:
 * m_items owns the records in order, m_index groups them by ID with the front record's name, and
 * m_slots remembers each record's place and the ID it was indexed under. Changes to these are made
 * under m_lock. Code that edits the ID or name of a listed record must call Refresh afterwards, or
 * lookups and CopyUserName keep giving the old values. Iteration and FindUserByID take no lock, so
 * they belong on the user-interface thread.
 */
#include "users/UserData.h"

#include "core/app/TemplateOptions.h"
#include "platform/Clock.h"

#include <portavia_sdk.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>

CUserList g_UserList;
int g_DefaultRuleGroup = 0;

CUserData::CUserData() : CUserData(CurrentDateTime()) {}

CUserData::CUserData(const QDateTime& now)
    : dtBirthday(now), dtCustom1(now), dtCustom2(now), dtCustom3(now), dtCustom4(now) {
    // Built once and then copied into each record, which spares a load of many users the repeated
    // date construction.
    static const QDateTime firstIssue(QDate(1970, 1, 1), QTime(0, 0, 0));
    static const QDateTime noExpiry(QDate(2030, 12, 31), QTime(0, 0, 0));
    dtIssuingdate = firstIssue;
    dtExpiredate = noExpiry;
}

CUserData::~CUserData() = default;

// Returns 0 only when the template key is unavailable, and then fills `out` with zeros; a slot out
// of range or empty gives 1 with `out` unchanged. `out` must have room for kTemplateBytes.
int CUserData::EncryptTemplate(char* out, int slot) const {
    if (slot < 0 || slot >= kTemplateSlots || !pTemplate[slot]) {
        return 1;
    }
    if (TemplateOptions().templateKeyUnavailable) {
        std::memset(out, 0, kTemplateBytes); // nothing leaves under a wrong key
        return 0;
    }
    TQ_EncryptTemplate(pTemplate[slot].get(), reinterpret_cast<uint8_t*>(out), kTemplateBytes);
    return 1;
}

uint8_t* CUserData::AllocTemplate(int slot) {
    // The slot is not checked here, so callers pass 0-4. Pointers taken earlier from the same slot
    // die with the block this replaces.
    pTemplate[slot] = std::make_unique<uint8_t[]>(kTemplateBytes);
    return pTemplate[slot].get();
}

void CUserData::FreeTemplates() {
    for (auto& block : pTemplate) {
        block.reset();
    }
}

void CUserData::DecodeWiegand() {
    if (!pWiegandData) {
        pWiegandData = std::make_unique<uint8_t[]>(kWiegandBytes);
    }
    HexToBytes(strWiegandStr.left(2 * kWiegandBytes), pWiegandData.get(), kWiegandBytes);
}

namespace {

uint8_t HexDigit(unsigned char c) {
    if (c >= 'A' && c <= 'F') {
        return uint8_t(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return uint8_t(c - 'a' + 10);
    }
    // NUL needs its own case: 0 - '0' kept to 8 bits would be 208. Other characters do wrap that
    // way, so 'G' gives 23 and a blank gives 240.
    if (c == 0) {
        return 0;
    }
    return uint8_t(c - '0');
}

} // namespace

void HexToBytes(const char* text, size_t length, uint8_t* out, size_t count) {
    // The digit value of every byte, worked out once (templates are decoded by the hundred thousand).
    static const auto digits = [] {
        std::array<uint8_t, 256> table{};
        for (int c = 0; c < 256; ++c) {
            table[size_t(c)] = HexDigit(static_cast<unsigned char>(c));
        }
        return table;
    }();
    // Pairs that lie wholly inside the text need no bounds test, which keeps the main loop short.
    const size_t whole = std::min(count, length / 2);
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < whole; ++i) {
        out[i] = uint8_t(digits[in[2 * i]] * 16 + digits[in[2 * i + 1]]);
    }
    // The rest is filled as if the text went on with NULs: "1A2" decoded into 8 bytes gives 0x1A,
    // 0x20 and six zero bytes.
    for (size_t i = whole; i < count; ++i) {
        const size_t at = 2 * i;
        const unsigned char high = at < length ? in[at] : 0;
        const unsigned char low = at + 1 < length ? in[at + 1] : 0;
        out[i] = uint8_t(digits[high] * 16 + digits[low]);
    }
}

void HexToBytes(const QString& text, uint8_t* out, size_t count) {
    // Pairs are formed from UTF-8 bytes, so a character outside ASCII takes up more than one digit
    // place.
    const QByteArray bytes = text.toUtf8();
    HexToBytes(bytes.constData(), size_t(bytes.size()), out, count);
}

// The list.

namespace {

// Changes belong to the user-interface thread; the lock serialises them against name readers.
void AssertUiThread() {
    // Passes when there is no application object; Q_ASSERT does nothing in release builds.
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

CUserList::~CUserList() {
    RemoveAll();
}

void CUserList::Reserve(size_t count) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_index.reserve(count);
    m_slots.reserve(count);
}

void CUserList::AddTail(CUserData* user) {
    AssertUiThread();
    std::lock_guard<std::mutex> guard(m_lock);
    m_items.push_back(user);
    IndexAdd(user, std::prev(m_items.end()));
}

// The record is found by its pointer alone, so one that is not listed is never dereferenced. It is
// deleted after the lock is released, to keep the locked part short.
bool CUserList::RemoveAndDelete(CUserData* user) {
    AssertUiThread();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto slot = m_slots.find(user);
        if (slot == m_slots.end()) {
            return false;
        }
        // Copied out first, because IndexRemove erases the slot that holds this iterator.
        const Storage::iterator at = slot->second.at;
        IndexRemove(user, slot->second.id);
        m_items.erase(at);
    }
    delete user;
    return true;
}

void CUserList::RemoveAll() {
    Storage items;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        items.swap(m_items);
        m_index.clear();
        m_slots.clear();
    }
    for (CUserData* user : items) {
        delete user;
    }
}

CUserData* CUserList::FindUserByID(uint32_t id) const {
    auto it = m_index.find(id);
    if (it == m_index.end() || it->second.records.empty()) {
        return nullptr;
    }
    return it->second.records.front();
}

void CUserList::Refresh(CUserData* user) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto slot = m_slots.find(user);
    if (slot == m_slots.end()) {
        return;
    }
    if (slot->second.id != user->nUserID) {
        // The record moves to another ID: its place among the records of that ID follows the list.
        Rebuild();
        return;
    }
    // Only the front record's name is served to readers, so renaming a later duplicate of the ID
    // leaves the entry as it is.
    Entry& entry = m_index[user->nUserID];
    if (!entry.records.empty() && entry.records.front() == user) {
        entry.name = user->strUserName;
    }
}

bool CUserList::CopyUserName(uint32_t id, QString* name) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_index.find(id);
    if (it == m_index.end() || it->second.records.empty()) {
        return false;
    }
    *name = it->second.name;
    return true;
}

// IndexAdd, IndexRemove and Rebuild run with m_lock already held; the mutex is not recursive, so
// they must not take it again. Appending keeps records in list order only because callers add at
// the tail or walk from the head.
void CUserList::IndexAdd(CUserData* user, Storage::iterator at) {
    Entry& entry = m_index[user->nUserID];
    if (entry.records.empty()) {
        entry.name = user->strUserName;
    }
    entry.records.push_back(user);
    m_slots[user] = Slot{user->nUserID, at};
}

// `id` is the one the record was indexed under, which may differ from its present nUserID.
void CUserList::IndexRemove(CUserData* user, uint32_t id) {
    m_slots.erase(user);
    auto it = m_index.find(id);
    if (it == m_index.end()) {
        return;
    }
    auto& records = it->second.records;
    records.erase(std::remove(records.begin(), records.end(), user), records.end());
    if (records.empty()) {
        m_index.erase(it);
    } else {
        // When the front record goes, the next holder of the ID supplies the name.
        it->second.name = records.front()->strUserName;
    }
}

void CUserList::Rebuild() {
    m_index.clear();
    m_slots.clear();
    for (auto at = m_items.begin(); at != m_items.end(); ++at) {
        IndexAdd(*at, at);
    }
}

// Changes memory only: neither the database nor the grid rows are touched.
void ClearClassicAccessGroups() {
    for (CUserData* user : g_UserList) {
        user->nAccessGroup = 0;
    }
}

void InstallUserListHooks() {
    TemplateOptions().ClearClassicAccessGroups = ClearClassicAccessGroups;
}
