/*
 * Compares the users a device holds with g_UserList, sets nSendMark on the PC users and deletes
 * device copies that have to go. A Mark method sets the initial marks, reads the device's list
 * into the member vector of its family and hands the records one by one to a Decide method, which
 * adjusts the mark and may call DeleteUserOnDevice. Device calls run inside steps and questions
 * are asked between them, so a step only returns its code and the box follows. An aborted question
 * ends the run with 0, while an ignored failure lets it go on.
 */
#include "users/UserTransfer.h"

#include "core/DeviceRecord.h"
#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "users/DeviceUserCompare.h"
#include "users/UserData.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kReadTries = 5;
constexpr int kStrReadUsersFailed = 2198;
constexpr int kStrCannotDeleteUser = 2019;
constexpr int kStrReadingUsers = 2026;
// Counted in IDs, not bytes: the blacklist is an array of 4-byte user IDs, so 400 bytes would hold
// 100 of them.
constexpr int kBlacklistRoom = MQ_BLACKLIST_MAX_BYTES / 4;

// Both strings are used as printf formats. The device line is given an unsigned ID and then a
// UTF-8 name, the user line one unsigned ID, so a translation must keep matching placeholders in
// that order.
constexpr int kStrDeviceLine = 46911;
constexpr int kStrUserLine = 46912;

// Besides marking an absent user in a deletion, this code is taken by MarkTerminalFamily as an
// empty user list.
constexpr int kTQNoSuchUser = -306;
constexpr int kMQNoSuchUser = -102;

void HidePopups() {
    if (IMainFrameSink* sink = GetMainFrameSink()) {
        sink->HidePopups();
    }
}

// The module version of a module-protocol reader as its connect read it, -1 when unknown.
int ReaderModuleVersion(uint32_t deviceId) {
    const CMQReaderConfig* config = g_MQReaderConfigCache.FindById(int(deviceId));
    // The -1 sorts below the versions tested for, so checks such as `<= 6` or `>= 7` treat a
    // reader whose module information was not loaded like an old one.
    return config != nullptr && config->bModuleInfoLoaded ? config->nModuleVersion : -1;
}

} // namespace

uint32_t CUserTransfer::DeviceId() const {
    if (const uint32_t deviceId = CStepDevice::Current(); deviceId != 0) {
        return deviceId;
    }
    return theApp.m_Connection->nDeviceID;
}

CDeviceRecord* CUserTransfer::Device() const {
    const uint32_t deviceId = DeviceId();
    return deviceId == 0 ? nullptr : g_DeviceMap.Lookup(int(deviceId));
}

int CUserTransfer::DeviceFamily() const {
    if (const CDeviceRecord* record = Device()) {
        return record->nProtocol;
    }
    // The connection's family may stand in for a missing record only when the ID came from the
    // connection too. With a step device set it could describe another device, so the result is 0,
    // which DeleteUserOnDevice handles with the module library's calls.
    return CStepDevice::Current() != 0 ? 0 : theApp.m_Connection->nFamily;
}

// The text depends on m_bConnectedAfterStep, so it must be built after the InStep call that gave
// the code and before another one overwrites the flag. A plain RunDeviceStepFor does not update
// it.
QString CUserTransfer::ReaderErrorText(int code) const {
    return LoadString(GetMQErrorStringId(code, m_bConnectedAfterStep));
}

QString CUserTransfer::TerminalErrorText(int code) const {
    return LoadString(GetTQErrorStringId(code, m_bConnectedAfterStep));
}

int CUserTransfer::AskAboutDevice(const QString& text, unsigned style, uint32_t userId) {
    const uint32_t deviceId = DeviceId();
    const CDeviceRecord* record = g_DeviceMap.Lookup(int(deviceId));
    // A device that is not in the map gets an empty name but still shows its ID. The byte arrays
    // made by toUtf8 live until the end of the full expression, which keeps the constData pointers
    // valid during the formatting.
    QString shown = text + QStringLiteral("\r\n") +
                    QString::asprintf(LoadString(kStrDeviceLine).toUtf8().constData(), deviceId,
                                      (record ? record->strName : QString()).toUtf8().constData());
    if (userId != 0) {
        shown +=
            QStringLiteral("\r\n") + QString::asprintf(LoadString(kStrUserLine).toUtf8().constData(), userId);
    }
    // Asked between two requests to the device: the other users of the device lock go on meanwhile.
    return MessageBoxWithSessionsLetGo(shown, style);
}

// clear alone keeps the capacity, so shrink_to_fit asks for the memory back. The flag table
// m_readerFlags is not touched here; MarkReaderUsers clears it itself.
void CUserTransfer::FreeDeviceUserLists() {
    m_readerUsers.clear();
    m_readerUsers.shrink_to_fit();
    m_talonisUsers.clear();
    m_talonisUsers.shrink_to_fit();
    m_talonisUsersEx.clear();
    m_talonisUsersEx.shrink_to_fit();
    m_qlPlusUsers.clear();
    m_qlPlusUsers.shrink_to_fit();
}

// Overwrites the marks left by an earlier device, so it has to run before the Decide methods,
// which change marks only for users the device holds. A user the device lacks keeps the mark set
// here.
void CUserTransfer::SetInitialMarks() {
    for (CUserData* user : g_UserList) {
        user->nSendMark = m_bSyncAll ? 1 : (user->bChecked ? 1 : 0);
    }
}

template <class Call> int CUserTransfer::RetryReaderRead(Call call) {
    // The counter lives outside both loops and is not reset by a Retry. The first question comes
    // after five failed calls; from then on each Retry makes one more call before asking again.
    int tries = 0;
    for (;;) {
        // The tries up to the question are one step of the device.
        const int result = InStep([&] {
            for (;;) {
                const int code = call();
                if (code == 0 || ++tries >= kReadTries) {
                    return code;
                }
            }
        });
        if (result == 0) {
            return 1;
        }
        const QString text =
            LoadString(kStrReadUsersFailed) + QStringLiteral("\r\n") + ReaderErrorText(result);
        const int answer = AskAboutDevice(text, MB_ABORTRETRYIGNORE | MB_ICONERROR);
        // Ignore gives the same 1 as success, so the caller's outputs may hold no fresh data. The
        // callers therefore preset or clamp what they pass in.
        if (answer == IDIGNORE) {
            return 1;
        }
        if (answer != IDRETRY) {
            HidePopups();
            return 0;
        }
    }
}

int CUserTransfer::GetReaderBlacklist(std::vector<uint32_t>* ids) {
    ids->clear();
    std::vector<uint8_t> bytes(MQ_BLACKLIST_MAX_BYTES + 8, 0);
    int count = 0;
    const int done = RetryReaderRead([&] {
        // Reset on each try so that a count from a failed call is not carried into the next one.
        count = 0;
        return MQ_GetBlacklist(&count, bytes.data());
    });
    if (done == 0) {
        return 0;
    }
    // The count comes from the device and sizes the copy below, so it is limited to what the
    // buffer can hold.
    count = std::clamp(count, 0, kBlacklistRoom);
    ids->resize(size_t(count));
    if (count > 0) { // an empty vector's data() may be null, which memcpy must not get
        std::memcpy(ids->data(), bytes.data(), size_t(count) * 4);
    }
    return 1;
}

int CUserTransfer::GetReaderUserAccessGroup(uint32_t userId, int* count, uint8_t groups[4]) {
    return RetryReaderRead([&] { return MQ_GetUserAccessGroup(userId, count, groups); });
}

int CUserTransfer::GetReaderUserIDsByAuthType(int type, std::vector<uint32_t>* ids) {
    // The SDK writes straight into the vector, which must have its full size before the call.
    // Afterwards it is cut to the clamped count, or to nothing when the read was aborted.
    ids->assign(MQ_AUTH_TYPE_MAX_IDS, 0);
    int count = 0;
    const int done = RetryReaderRead([&] {
        count = 0;
        return MQ_GetUserIDByAuthType(type, &count, ids->data());
    });
    ids->resize(done ? size_t(std::clamp(count, 0, MQ_AUTH_TYPE_MAX_IDS)) : 0);
    return done;
}

int CUserTransfer::GetReaderEntranceLimit(uint32_t userId, int* limit) {
    // The SDK call needs a place for a second value, which is not passed on.
    int second = 0;
    return RetryReaderRead([&] { return MQ_GetEntranceLimit(userId, limit, &second); });
}

int CUserTransfer::ReadReaderUserFlags() {
    m_readerFlags.clear();
    // An unknown version (-1) also stops here. The 0 returned for old readers is the same as for
    // an aborted read or a reader without entries, so the result alone does not tell these apart.
    if (ReaderModuleVersion(DeviceId()) <= 6) {
        return 0;
    }
    std::vector<uint32_t> ids;
    if (!GetReaderBlacklist(&ids)) {
        m_readerFlags.clear();
        return 0;
    }
    for (uint32_t id : ids) {
        m_readerFlags.push_back(ReaderUserFlags{id, 0, 1});
    }
    // The order matters for a user in both lists: type 3 is read last and replaces type 1. User 12
    // on the blacklist and in the type-1 list ends as one entry with type 1 and the blacklist flag
    // set.
    for (int type : {1, 3}) {
        if (!GetReaderUserIDsByAuthType(type, &ids)) {
            // A half-filled table would make users look different from what the reader holds, so
            // an abort empties it.
            m_readerFlags.clear();
            return 0;
        }
        for (uint32_t id : ids) {
            auto it = std::find_if(m_readerFlags.begin(), m_readerFlags.end(),
                                   [id](const ReaderUserFlags& f) { return f.nUserID == id; });
            if (it != m_readerFlags.end()) {
                it->nAuthType = uint8_t(type);
            } else {
                m_readerFlags.push_back(ReaderUserFlags{id, uint8_t(type), 0});
            }
        }
    }
    return int(m_readerFlags.size());
}

int CUserTransfer::GetReaderUserAuthState(uint32_t userId) {
    std::vector<uint32_t> ids;
    if (!GetReaderBlacklist(&ids)) {
        return -1;
    }
    // The blacklist outranks the authentication type, and a hit saves the second read.
    if (std::find(ids.begin(), ids.end(), userId) != ids.end()) {
        return 3;
    }
    int type = 0;
    if (!RetryReaderRead([&] { return MQ_GetAuthType(userId, &type); })) {
        return -1;
    }
    return type == 1 ? 1 : 0;
}

// As in RetryReaderRead, the failure count runs on across questions: two failed tries lead to the
// first box, and each Retry then makes one. Callers compare the result with 3 only, so an ignored
// failure (5) counts as carrying on.
int CUserTransfer::DeleteUserOnDevice(uint32_t userId) {
    const int family = DeviceFamily();
    const bool terminal = family == kFamilyTalonis;
    const bool qlPlus = family == kFamilyQL2Reader;
    // The family's own "no such user": the module library's code is the terminal library's "send
    // failed", which must not pass for a deletion.
    const int absent = terminal || qlPlus ? kTQNoSuchUser : kMQNoSuchUser;
    int failures = 0;
    for (;;) {
        // The tries up to the question are one step of the device.
        const int result = InStep([&] {
            for (;;) {
                int code;
                if (terminal) {
                    // The terminal is disabled before the deletion. If that fails, the deletion is
                    // not attempted and the disable code itself counts as the failed try.
                    code = theApp.EnableDevice(0, 30);
                    if (code == 0) {
                        code = TQ_DeleteUser(theApp.m_hSdk, userId);
                    }
                } else if (qlPlus) {
                    code = TQ_DeleteUser(theApp.m_hSdk, userId);
                } else {
                    code = MQ_Delete(userId);
                }
                if (code == 0 || code == absent || ++failures >= 2) {
                    return code;
                }
            }
        });
        if (result == 0 || result == absent) {
            return 0;
        }
        const QString text =
            QString(LoadString(kStrCannotDeleteUser)).replace(QStringLiteral("%u"), QString::number(userId)) +
            QStringLiteral("\r\n") +
            (terminal || qlPlus ? TerminalErrorText(result) : ReaderErrorText(result));
        const int answer = AskAboutDevice(text, MB_ABORTRETRYIGNORE | MB_ICONERROR);
        if (answer == IDIGNORE) {
            m_ignored.emplace_back(userId, terminal || qlPlus
                                               ? GetTQErrorStringId(result, m_bConnectedAfterStep)
                                               : GetMQErrorStringId(result, m_bConnectedAfterStep));
            return 5;
        }
        if (answer != IDRETRY) {
            // Only an abort enables the terminal again; after a deletion or an ignored failure it
            // is left disabled for the work that follows.
            if (terminal) {
                RunDeviceStep([] { theApp.EnableDevice(1, 30); });
            }
            HidePopups();
            return 3;
        }
    }
}

// Example in synchronise mode: a device user unknown to the PC is deleted, one that differs gets
// mark 1 and keeps its old copy for now, and one that is the same with keepSame set gets mark 0
// and stays. In send-checked mode a user unknown to the PC stays, as long as keepSame is true.
int CUserTransfer::DecideDeleteAndResend(uint32_t deviceUserId, CUserData* user, bool same, bool keepSame) {
    if (user != nullptr && same && keepSame) {
        user->nSendMark = 0;
        return 1;
    }
    bool deleteCopy = false;
    if (m_bSyncAll) {
        if (user == nullptr) {
            deleteCopy = true;
        } else {
            user->nSendMark = same ? 0 : 1;
            deleteCopy = true;
        }
    } else if (user != nullptr) {
        user->nSendMark = m_bOverwrite && user->bChecked && !same ? 1 : 0;
        deleteCopy = user->nSendMark == 1;
    }
    // A copy that may not be kept is deleted even in send-checked mode and even if the user is not
    // checked, unless the user is marked to be sent again.
    if (!keepSame) {
        deleteCopy = true;
    }
    // A copy that is sent again goes right before its replacement.
    if (deleteCopy && (user == nullptr || user->nSendMark == 0)) {
        if (DeleteUserOnDevice(deviceUserId) == 3) {
            return 0;
        }
    }
    return 1;
}

// The old copy of a user that is sent again is not deleted, since the new one replaces it in
// place. In synchronise mode a user that is the same but inactive is still marked, because the
// early return above needs both conditions.
int CUserTransfer::DecideResendInPlace(uint32_t deviceUserId, CUserData* user, bool same, bool active) {
    if (user != nullptr && same && active) {
        user->nSendMark = 0;
        return 1;
    }
    if (m_bSyncAll) {
        if (user == nullptr) {
            return DeleteUserOnDevice(deviceUserId) == 3 ? 0 : 1;
        }
        user->nSendMark = 1;
        return 1;
    }
    if (user != nullptr) {
        if (!m_bOverwrite) {
            // The device already holds this user, so without overwrite the initial mark of a
            // checked user is taken back.
            user->nSendMark = 0;
        } else if (user->bChecked) {
            user->nSendMark = same ? 0 : 1;
        }
    }
    return 1;
}

// The caller supplies the family's read function and a `decide` callback that returns false to
// stop the run. A failed read frees the lists and shows a status message; a stop from `decide`
// only hides the popups, since the administrator has already answered a box.
template <class Record, class Decide>
int CUserTransfer::MarkTerminalFamily(std::vector<Record>* list, int (*read)(int, Record*, int*),
                                      Decide decide) {
    IMainFrameSink* sink = GetMainFrameSink();
    if (sink) {
        sink->ShowProgressById(kStrReadingUsers, 0);
    }
    FreeDeviceUserLists();
    SetInitialMarks();
    auto fail = [&](int code) {
        FreeDeviceUserLists();
        if (sink) {
            sink->HidePopups();
            sink->ShowStatusMessage(
                QStringLiteral("%1(%2)").arg(LoadString(kStrReadUsersFailed), TerminalErrorText(code)), 2000);
        }
        return 0;
    };
    int count = 0;
    int returned = 0;
    // The count and the list are one step of the device; the decisions below may ask.
    const int result = InStep([&] {
        const int counted = TQ_GetUserDBInfo(theApp.m_hSdk, &count, nullptr);
        count = std::max(count, 0);
        // With a count of 0 the list is not read at all, and a "no such user" answer passes as an
        // empty device instead of an error.
        if ((counted != 0 && counted != kTQNoSuchUser) || count == 0) {
            return counted;
        }
        // Room for what the terminal may list, whatever it reported before.
        list->assign(size_t(std::max(count, TQ_USER_LIST_MAX)), Record{});
        return read(theApp.m_hSdk, list->data(), &returned);
    });
    if (result != 0 && result != kTQNoSuchUser) {
        return fail(result);
    }
    // Limits the records to the reported count: 12 returned for a count of 10 gives 10. It also
    // means the loop below runs only with a count above 0, so the progress division cannot divide
    // by zero; record 3 of 8 shows 37.
    returned = count > 0 && result == 0 ? std::clamp(returned, 0, count) : 0;
    list->resize(size_t(returned));
    for (int i = 0; i < returned; ++i) {
        if (sink) {
            sink->ShowProgressById(kStrReadingUsers, i * 100 / count);
        }
        if (!decide((*list)[size_t(i)])) {
            if (sink) {
                sink->HidePopups();
            }
            return 0;
        }
    }
    return 1;
}

int CUserTransfer::MarkTalonisUsers() {
    return MarkTerminalFamily<TQUserHeader>(
        &m_talonisUsers, &TQ_GetAllUserInfo, [this](const TQUserHeader& h) {
            CUserData* user = g_UserList.FindUserByID(h.userId);
            const bool same = user != nullptr && SameTalonisUserBasic(user, &h);
            // Passed on as keepSame: an inactive PC user's copy is not kept, while a user unknown
            // to the PC counts as active so that this rule does not delete it.
            const bool active = user == nullptr || user->bActive != 0;
            return DecideDeleteAndResend(h.userId, user, same, active) != 0;
        });
}

int CUserTransfer::MarkTalonisUsersEx() {
    const CDeviceRecord* record = Device();
    const int firmware = record ? TalonisFirmwareOf(int(record->nDeviceID)) : 0;
    const bool virtualTerminal = record != nullptr && record->nCommType == kLinkUsbMemory;
    return MarkTerminalFamily<TQUserHeaderEx>(
        &m_talonisUsersEx, &TQ_GetAllUserInfoEx, [&](const TQUserHeaderEx& h) {
            CUserData* user = g_UserList.FindUserByID(h.base.userId);
            // Stays true when the PC lacks the user or there is no device record to compare by;
            // DecideResendInPlace looks at it only for users the PC has.
            bool same = true;
            if (user != nullptr && record != nullptr) {
                TQPrivateInfo info;
                std::memset(&info, 0, sizeof info);
                const bool havePrivate =
                    !virtualTerminal && RunDeviceStepFor([&] {
                                            return TQ_GetPrivateInfo(theApp.m_hSdk, h.base.userId, &info);
                                        }) == 0;
                same = SameTalonisUser(user, &h, havePrivate ? &info : nullptr, firmware) != 0;
            }
            const bool active = user == nullptr || user->bActive != 0;
            return DecideResendInPlace(h.base.userId, user, same, active) != 0;
        });
}

int CUserTransfer::MarkQLPlusUsers() {
    return MarkTerminalFamily<TQUserHeaderQLPlus>(
        &m_qlPlusUsers, &TQ_GetAllUserInfoQLPlus, [this](const TQUserHeaderQLPlus& h) {
            CUserData* user = g_UserList.FindUserByID(h.userId);
            const bool same = user != nullptr && SameQLPlusUser(user, &h);
            const bool active = user == nullptr || user->bActive != 0;
            return DecideResendInPlace(h.userId, user, same, active) != 0;
        });
}

// The wait cursor is switched on once, so every way out goes through `fail` or `end`, which switch
// it off. `fail` also frees the lists and shows the status message; `end` leaves the lists filled.
int CUserTransfer::MarkReaderUsers() {
    FreeDeviceUserLists();
    m_readerFlags.clear();
    // Marks of this run for this reader, whatever fails below.
    SetInitialMarks();
    if (waitCursor) {
        waitCursor(true);
    }
    auto fail = [&] {
        FreeDeviceUserLists();
        if (waitCursor) {
            waitCursor(false);
        }
        if (IMainFrameSink* sink = GetMainFrameSink()) {
            sink->ShowStatusMessageById(kStrReadUsersFailed, 2000);
        }
        return 0;
    };
    auto end = [&](int result) {
        if (waitCursor) {
            waitCursor(false);
        }
        return result;
    };
    int count = 0;
    // Capacity and list are read in one step with no retry or question, so a single failed call
    // ends the marking.
    const bool listed = RunDeviceStepFor([&] {
        int capacity = 0;
        if (MQ_GetMaxNumOfTemplate(&capacity) != 0) {
            return false;
        }
        // The reader lists at most this many users, whatever its capacity.
        m_readerUsers.assign(size_t(std::max(std::max(capacity, 0), MQ_USER_LIST_MAX_ENTRIES)),
                             MQUserInfoEx{});
        int entries = 0;
        return MQ_GetAllUserInfoEx(m_readerUsers.data(), &count, &entries) == 0;
    });
    if (!listed) {
        return fail();
    }
    m_readerUsers.resize(size_t(std::clamp(count, 0, MQ_USER_LIST_MAX_ENTRIES)));
    // The result is not checked: after an abort the table is empty, and the flag comparison below
    // then finds nothing to compare.
    ReadReaderUserFlags();

    const int moduleVersion = ReaderModuleVersion(DeviceId());
    for (const MQUserInfoEx& record : m_readerUsers) {
        CUserData* user = g_UserList.FindUserByID(record.userId);
        bool same = false;
        bool keepSame = true;
        if (user != nullptr) {
            const bool checked = user->bChecked != 0;
            same = SameReaderUser(*user, record, moduleVersion) != 0;
            // These extra reads are made only when a difference could lead to sending the user.
            // Otherwise the decision gives mark 0 whether or not the copies match, so the device
            // calls are saved.
            if (m_bSyncAll || (m_bOverwrite && checked)) {
                if (moduleVersion >= 6) {
                    uint8_t groups[4] = {0xFF, 0xFF, 0xFF, 0xFF};
                    int groupCount = 0;
                    if (!GetReaderUserAccessGroup(record.userId, &groupCount, groups)) {
                        return end(0);
                    }
                    // The first group goes into the highest byte: groups 1, 2, 255, 255 become
                    // 0x0102FFFF, the form compared with nAccessGroup.
                    const uint32_t word = uint32_t(groups[0]) << 24 | uint32_t(groups[1]) << 16 |
                                          uint32_t(groups[2]) << 8 | uint32_t(groups[3]);
                    same = same && SameAccessGroups(word, user->nAccessGroup) != 0;
                }
                if (moduleVersion >= 7) {
                    int limit = 0;
                    if (!GetReaderEntranceLimit(record.userId, &limit)) {
                        return end(0);
                    }
                    // PC limits of 8 and more are compared as 7, so a PC limit of 20 matches a
                    // reader value of 7.
                    same = same && limit == (user->nAuthLimit < 8 ? user->nAuthLimit : 7);
                    for (const ReaderUserFlags& flags : m_readerFlags) {
                        if (flags.nUserID != record.userId) {
                            continue;
                        }
                        const bool barred = flags.bBlacklisted != 0 || flags.nAuthType == 3;
                        // For a user with a table entry, the copy differs when an active user is
                        // barred on the reader or an inactive one is not.
                        if (user->bActive != 0 ? barred : !barred) {
                            same = false;
                        }
                        // Type 1 has to go together with a non-zero nBypassID; having one without
                        // the other counts as a difference.
                        if (user->nBypassID != 0 ? flags.nAuthType != 1 : flags.nAuthType == 1) {
                            same = false;
                        }
                    }
                }
            }
            // Below version 7 the blacklist is not read here, so an inactive user's copy is not
            // kept even when it matches. An unknown version (-1) falls under this rule too.
            keepSame = !(user->bActive == 0 && moduleVersion < 7);
        }
        if (!DecideDeleteAndResend(record.userId, user, same, keepSame)) {
            return end(0);
        }
    }
    return end(1);
}
