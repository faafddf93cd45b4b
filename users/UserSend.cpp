/*
 * Turns users of the PC list into the records of each device family and writes them to the
 * connected device. The terminal senders load a user's templates, fill a zeroed header, copy the
 * templates into one block and hand both to the SDK. Single sends go through a loop that retries
 * and then asks the operator, while batches make one SDK call and leave a failure to the caller.
 * The reader functions write templates, groups, level, limit and authentication as separate steps.
 * Users the operator chooses to ignore gather in m_ignored, and the send of such a user still
 * reports success.
 */
#include "users/UserSend.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateOptions.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "users/DeviceUserCompare.h"
#include "users/SecurityLevels.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"
#include "users/UserTransfer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kStrEnrolFailed = 2105;
constexpr int kStrGroupsFailed = 2106;
constexpr int kStrReadUsersFailedSend = 2198;
constexpr int kStrReaderFull = 2550;

// This code ends an enrolment at once: it is neither retried nor put to the operator as a
// question.
constexpr int kTQUserDbFull = -310;
constexpr int kMQNoSuchUserSend = -102;
constexpr int kMQMemoryFull = -106;

// Used for the module readers and the Quillet Plus alike; templates in later slots are not sent to
// either.
constexpr int kReaderSlots = 2;
constexpr int kReaderOption = 0x71;
constexpr int kReaderDuressOption = 0x92;
// The batch senders drop every ID after the eighth without an error, so a caller must split longer
// lists itself.
constexpr int kBatchMax = 8;
constexpr int kAdministrator = 240;

void HideSendPopups() {
    if (IMainFrameSink* sink = GetMainFrameSink()) {
        sink->HidePopups();
    }
}

QString WithUserId(int stringId, uint32_t userId) {
    return QString(LoadString(stringId)).replace(QStringLiteral("%u"), QString::number(userId));
}

// Writes the text as the sender cuts it into a zero-filled field of fieldSize bytes.
void PutDeviceText(char* field, int fieldSize, const QString& text, int maxBytes) {
    std::memset(field, 0, size_t(fieldSize));
    // The limit is held to one byte below the field size, so the last byte keeps its zero from the
    // fill above: a 32-byte field takes at most 31 bytes of text.
    const QByteArray bytes = DeviceTextOf(text, std::min(maxBytes, fieldSize - 1));
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

// Frees the user's template buffers when it goes out of scope, so that templates do not stay in
// memory after a send.
struct TemplateRelease {
    CUserData* user;
    ~TemplateRelease() { user->FreeTemplates(); }
};

} // namespace

int FilledTemplateSlots(const CUserData& user, int maxSlots) {
    int n = 0;
    for (int i = 0; i < std::min(maxSlots, kTemplateSlots); ++i) {
        n += user.pTemplate[i] ? 1 : 0;
    }
    return n;
}

void BuildTalonisHeader(const CUserData& user, int fingers, TQUserHeader* header) {
    std::memset(header, 0, sizeof *header);
    header->userId = user.nUserID;
    // Just two values go out: 240 stays 240, and whatever else the PC holds becomes 241.
    header->adminLevel = uint16_t(user.nAdminLevel == kAdministrator ? 240 : 241);
    header->securityLevel = uint16_t(user.nTQSecurityLevel);
    header->accessGroups = user.nAccessGroup;
    PutDeviceText(header->name, int(sizeof header->name), user.strUserName, kDeviceNameBytes);
    PutDeviceText(header->department, int(sizeof header->department), DepartmentNameOf(user),
                  kDeviceNameBytes);
    PutDeviceText(header->password, int(sizeof header->password), user.strUserPassword, kDevicePasswordBytes);
    fingers = std::clamp(fingers, 0, kTemplateSlots);
    header->fingerCount = uint16_t(fingers);
    for (int i = 0; i < fingers; ++i) {
        // Bit i stands for slot i, so duress fingers in slots 0 and 2 give 1 + 4 = 5.
        header->duressMask = uint16_t(header->duressMask | (user.bDuress[i] ? 1u << i : 0u));
        header->checksums[i] = user.nChecksum[i];
    }
}

void BuildTalonisHeaderEx(const CUserData& user, int fingers, const UserHeaderOptions& options,
                          TQUserHeaderEx* header) {
    // The whole extended record is cleared because the basic builder clears only its own part;
    // fields the firmware tests below skip then go out as zero.
    std::memset(header, 0, sizeof *header);
    BuildTalonisHeader(user, fingers, &header->base);
    header->authLimit = uint32_t(user.nAuthLimit);
    header->minAuthInterval = uint32_t(user.nAuthMinTerm);
    header->rfId = uint32_t(user.nRFID);
    header->alwaysPass = user.nBypassID != 0 ? 1 : 0;
    // The sense is turned round here: the PC stores active, the terminal takes disabled.
    header->disabled = user.bActive == 0 ? 1 : 0;
    if (TalonisHasExpiryAndCard(options.firmware)) {
        header->expiryTime = DeviceTimeField(user.dtExpiredate);
        header->cardCustomId = uint32_t(user.nCardCustomID);
        header->cardVersion = uint32_t(user.nCardVersion);
        // Only a card with a custom ID and version 0 gets the substitute. In a batch the same card
        // goes out with version 0.
        if (options.singleSend && user.nCardCustomID > 0 && user.nCardVersion == 0) {
            header->cardVersion = 21;
        }
    }
    if (TalonisHasStartDateAndBatch(options.firmware)) {
        header->startTime = DeviceTimeField(user.dtIssuingdate);
    }
}

void BuildQLPlusHeader(const CUserData& user, int fingers, bool singleSend, TQUserHeaderQLPlus* header) {
    std::memset(header, 0, sizeof *header);
    header->userId = user.nUserID;
    header->startTime = DeviceTimeFieldSigned(user.dtIssuingdate);
    header->expiryTime = DeviceTimeFieldSigned(user.dtExpiredate);
    header->rfId = uint32_t(user.nRFID);
    header->cardCustomId = uint8_t(user.nCardCustomID);
    header->alwaysPass = user.nBypassID != 0 ? 1 : 0;
    header->cardVersion = uint8_t(user.nCardVersion);
    // The two kinds of send look at different fields: a single send at the custom ID as already
    // cut to one byte, a batch at the RF ID. A user with version 0, custom ID 0 and RF ID 5
    // therefore gets version 21 in a batch but keeps 0 in a single send.
    if (singleSend ? (header->cardCustomId != 0 && header->cardVersion == 0)
                   : (user.nCardVersion == 0 && user.nRFID > 0)) {
        header->cardVersion = 21;
    }
    header->admin = user.nAdminLevel == kAdministrator ? 1 : 0;
    // This record counts levels from 260, so 263 goes out as 3. A level below 260 must not get
    // here, as the unsigned field would wrap round.
    header->securityLevel = uint16_t(user.nTQSecurityLevel - 260);
    header->accessGroups = user.nAccessGroup;
    // The loop below writes one checksum and one duress byte per finger, so a larger count is cut
    // to the two reader slots.
    fingers = std::clamp(fingers, 0, kReaderSlots);
    header->fingerCount = uint16_t(fingers);
    for (int i = 0; i < fingers; ++i) {
        header->checksums[i] = user.nChecksum[i];
        header->duress[i] = user.bDuress[i] ? 1 : 0;
    }
    header->disabled = user.bActive == 0 ? 1 : 0;
}

// Adds to the end of the block without clearing it, which lets a batch gather several users in one
// block. Users must be appended in the same order as their headers.
void AppendTemplateBlock(const CUserData& user, int maxSlots, bool encrypt, std::vector<uint8_t>* block) {
    for (int i = 0; i < std::min(maxSlots, kTemplateSlots); ++i) {
        if (!user.pTemplate[i]) {
            continue;
        }
        // Encryption writes into this local copy, so the user's own template stays as it was
        // loaded.
        uint8_t one[kTemplateBytes];
        if (encrypt) {
            user.EncryptTemplate(reinterpret_cast<char*>(one), i);
        } else {
            std::memcpy(one, user.pTemplate[i].get(), kTemplateBytes);
        }
        block->insert(block->end(), one, one + kTemplateBytes);
        block->insert(block->end(), one, one + kTemplateBytes);
    }
}

// --- Senders of the user transfer ---

int CUserTransfer::LoadUserTemplates(CUserData* user) {
    // A loader set by the owner takes the place of the user list's own.
    return loadTemplates ? loadTemplates(user) : g_UserListLogic.LoadTemplates(user);
}

// Disables the terminal and runs the enrol call, retrying before it asks the operator. Gives 0
// when the user was enrolled or ignored, else the last error code, on which the caller is to stop.
template <class Enroll> int CUserTransfer::EnrollOnTerminal(uint32_t userId, Enroll enroll) {
    // The count is not reset after a question: the first step makes two tries, and each Retry then
    // makes one more before asking again.
    int failures = 0;
    for (;;) {
        // The tries up to the question are one step of the device.
        const int result = InStep([&] {
            for (;;) {
                int code = theApp.EnableDevice(0, 30);
                // A failed disable skips the enrolment and counts as a failed try.
                if (code == 0) {
                    code = enroll();
                }
                if (code == kTQUserDbFull) {
                    // A full terminal is enabled again here, because this code returns without
                    // passing the Abort branch below.
                    theApp.EnableDevice(1, 30);
                }
                if (code == 0 || code == kTQUserDbFull || ++failures >= 2) {
                    return code;
                }
            }
        });
        if (result == 0 || result == kTQUserDbFull) {
            return result;
        }
        const QString text =
            WithUserId(kStrEnrolFailed, userId) + QStringLiteral("\r\n") + TerminalErrorText(result);
        const int answer = AskAboutDevice(text, MB_ABORTRETRYIGNORE | MB_ICONERROR);
        if (answer == IDIGNORE) {
            // The user is noted for the result list, and the 0 lets the caller go on with the next
            // one.
            m_ignored.emplace_back(userId, GetTQErrorStringId(result, m_bConnectedAfterStep));
            return 0;
        }
        if (answer != IDRETRY) {
            // Abort leaves the terminal usable: it was disabled before the enrolment, so it is
            // enabled again before the error is returned.
            RunDeviceStep([] { theApp.EnableDevice(1, 30); });
            HideSendPopups();
            return result;
        }
    }
}

int CUserTransfer::SendUserToTalonis(CUserData* user) {
    TQUserHeader header;
    std::vector<uint8_t> block;
    {
        // The inner scope ends before the enrolment, so the loaded templates are freed before any
        // question can wait on the screen. Header and block hold copies and outlive every retry.
        LoadUserTemplates(user);
        TemplateRelease release{user};
        BuildTalonisHeader(*user, FilledTemplateSlots(*user, kTemplateSlots), &header);
        AppendTemplateBlock(*user, kTemplateSlots, TemplateOptions().bTemplateEncryption != 0, &block);
    }
    return EnrollOnTerminal(user->nUserID, [&] {
        // A user without templates has an empty block and goes out as a null pointer with finger
        // count 0.
        return TQ_EnrollUser(theApp.m_hSdk, &header, block.empty() ? nullptr : block.data());
    });
}

int CUserTransfer::SendUserToTalonisEx(CUserData* user) {
    TQUserHeaderEx header;
    std::vector<uint8_t> block;
    {
        LoadUserTemplates(user);
        TemplateRelease release{user};
        // The flag true marks a single send, which allows the substitute card version.
        BuildTalonisHeaderEx(*user, FilledTemplateSlots(*user, kTemplateSlots),
                             UserHeaderOptions{TalonisFirmwareOf(int(DeviceId())), true}, &header);
        AppendTemplateBlock(*user, kTemplateSlots, TemplateOptions().bTemplateEncryption != 0, &block);
    }
    return EnrollOnTerminal(user->nUserID, [&] {
        return TQ_EnrollUserEx(theApp.m_hSdk, &header, block.empty() ? nullptr : block.data());
    });
}

int CUserTransfer::SendUserToQLPlus(CUserData* user) {
    TQUserHeaderQLPlus header;
    std::vector<uint8_t> block;
    {
        LoadUserTemplates(user);
        TemplateRelease release{user};
        // Count and block must use the same slot limit, or the header would announce a different
        // number of fingers than the block holds.
        BuildQLPlusHeader(*user, FilledTemplateSlots(*user, kReaderSlots), true, &header);
        AppendTemplateBlock(*user, kReaderSlots, TemplateOptions().bTemplateEncryption != 0, &block);
    }
    return EnrollOnTerminal(user->nUserID, [&] {
        return TQ_EnrollUserQLPlus(theApp.m_hSdk, &header, block.empty() ? nullptr : block.data());
    });
}

// Sends up to eight users in one call and returns its code without a retry or question. IDs no
// longer in the list are skipped, and 0 also comes back when nobody is left to send.
int CUserTransfer::SendUsersToTalonisBatch(const uint32_t* ids, int count) {
    if (count < 1) {
        return 0;
    }
    const int firmware = TalonisFirmwareOf(int(DeviceId()));
    const bool encrypt = TemplateOptions().bTemplateEncryption != 0;
    std::vector<TQUserHeaderEx> headers;
    std::vector<uint8_t> block;
    block.reserve(size_t(kBatchMax) * kTemplateSlots * TQ_FINGER_SIZE);
    for (int i = 0; i < std::min(count, kBatchMax); ++i) {
        CUserData* user = g_UserList.FindUserByID(ids[i]);
        if (user == nullptr) {
            continue;
        }
        LoadUserTemplates(user);
        // Released at the end of each round, so only one user's loaded templates are held at a
        // time besides the block.
        TemplateRelease release{user};
        // The header is filled in place and its address is used only in this round, since the next
        // growth of the vector may move it.
        headers.emplace_back();
        BuildTalonisHeaderEx(*user, FilledTemplateSlots(*user, kTemplateSlots),
                             UserHeaderOptions{firmware, false}, &headers.back());
        AppendTemplateBlock(*user, kTemplateSlots, encrypt, &block);
    }
    if (headers.empty()) {
        return 0;
    }
    return RunDeviceStepFor([&] {
        return TQ_EnrollMultipleUserEx(theApp.m_hSdk, int(headers.size()), headers.data(),
                                       block.empty() ? nullptr : block.data());
    });
}

int CUserTransfer::SendUsersToQLPlusBatch(const uint32_t* ids, int count) {
    if (count < 1) {
        return 0;
    }
    const bool encrypt = TemplateOptions().bTemplateEncryption != 0;
    std::vector<TQUserHeaderQLPlus> headers;
    std::vector<uint8_t> block;
    for (int i = 0; i < std::min(count, kBatchMax); ++i) {
        CUserData* user = g_UserList.FindUserByID(ids[i]);
        if (user == nullptr) {
            continue;
        }
        LoadUserTemplates(user);
        TemplateRelease release{user};
        headers.emplace_back();
        // The flag false selects the batch rule for the card version, which goes by the RF ID.
        BuildQLPlusHeader(*user, FilledTemplateSlots(*user, kReaderSlots), false, &headers.back());
        AppendTemplateBlock(*user, kReaderSlots, encrypt, &block);
    }
    if (headers.empty()) {
        return 0;
    }
    return RunDeviceStepFor([&] {
        return TQ_EnrollMultipleUserQLPlus(theApp.m_hSdk, int(headers.size()), headers.data(),
                                           block.empty() ? nullptr : block.data());
    });
}

// Replaces the user's templates on the reader. Gives 1 when they were sent or the user was
// ignored, 0 when neither slot holds a template, 3 after Abort, and the memory code when the
// reader is full.
int CUserTransfer::SendUserToReader(CUserData* user) {
    LoadUserTemplates(user);
    // How a step of the reader ends: with the send's value, at the full memory's notice, or at the
    // question after the last attempt.
    enum class StepEnd { Value, MemoryFull, Ask };
    int attempts = 0;
    for (;;) {
        int value = 0;
        const StepEnd end = InStep([&] {
            for (;;) {
                int result = 0;
                int count = 0;
                const int check = MQ_CheckTemplate(user->nUserID, &count);
                // A reader answers an unknown user with no templates, or with "no such user".
                const bool absent = check == kMQNoSuchUserSend || (check == 0 && count <= 0);
                if (check == 0 && !absent) {
                    // The reader holds an older copy: it goes first, and the next attempt finds it absent.
                    result = MQ_Delete(user->nUserID);
                    if ((result == 0 || result == kMQNoSuchUserSend) && ++attempts < 5) {
                        continue;
                    }
                    if (result == 0 || result == kMQNoSuchUserSend) {
                        result = check;
                    }
                } else if (absent) {
                    bool any = false;
                    // The loop stops at the first slot that fails. If slot 0 was written and slot
                    // 1 failed, the next attempt finds a template on the reader and deletes it
                    // before enrolling both again.
                    for (int slot = 0; slot < kReaderSlots && result == 0; ++slot) {
                        if (!user->pTemplate[slot]) {
                            continue;
                        }
                        any = true;
                        uint32_t outId = 0;
                        result = MQ_EnrollMultipleTemplatesEx(
                            user->nUserID, user->bDuress[slot] ? kReaderDuressOption : kReaderOption, 1, 2,
                            kTemplateBytes, user->pTemplate[slot].get(), &outId);
                        if (result == kMQMemoryFull) {
                            // Full memory leaves the step at once, as another attempt would not
                            // make room.
                            return StepEnd::MemoryFull;
                        }
                    }
                    if (!any || result == 0) {
                        value = any ? 1 : 0;
                        return StepEnd::Value;
                    }
                } else {
                    result = check;
                }
                if (++attempts >= 5) {
                    value = result;
                    return StepEnd::Ask;
                }
            }
        });
        if (end == StepEnd::MemoryFull) {
            AskAboutDevice(LoadString(kStrReaderFull), MB_OK | MB_ICONERROR, user->nUserID);
            return kMQMemoryFull;
        }
        if (end == StepEnd::Value) {
            return value;
        }
        const QString text =
            WithUserId(kStrEnrolFailed, user->nUserID) + QStringLiteral("\r\n") + ReaderErrorText(value);
        const int answer = AskAboutDevice(text, MB_ABORTRETRYIGNORE | MB_ICONERROR);
        if (answer == IDIGNORE) {
            m_ignored.emplace_back(user->nUserID, GetMQErrorStringId(value, m_bConnectedAfterStep));
            return 1;
        }
        if (answer != IDRETRY) {
            HideSendPopups();
            return 3;
        }
    }
}

// Repeats one reader setting until it succeeds or the operator decides. The result is the reverse
// of the terminal loop: 1 means written or ignored, 0 means Abort.
template <class Call>
int CUserTransfer::RetryReaderWrite(uint32_t userId, int tries, const QString& text, Call call) {
    // Kept across questions: with 5 tries there are five calls before the first question, and one
    // more after each Retry.
    int failures = 0;
    for (;;) {
        // The tries up to the question are one step of the device.
        const int result = InStep([&] {
            for (;;) {
                const int code = call();
                if (code == 0 || ++failures >= tries) {
                    return code;
                }
            }
        });
        if (result == 0) {
            return 1;
        }
        const QString shown = text.isEmpty() ? ReaderErrorText(result)
                                             : text + QStringLiteral("\r\n") + ReaderErrorText(result);
        // Texts that do not name the user get a line with its ID.
        const bool named = text.contains(QStringLiteral("[ID:%1]").arg(userId));
        const int answer = AskAboutDevice(shown, MB_ABORTRETRYIGNORE | MB_ICONERROR, named ? 0 : userId);
        if (answer == IDIGNORE) {
            m_ignored.emplace_back(userId, GetMQErrorStringId(result, m_bConnectedAfterStep));
            return 1;
        }
        if (answer != IDRETRY) {
            HideSendPopups();
            return 0;
        }
    }
}

int CUserTransfer::SetReaderUserAccessGroup(CUserData* user) {
    if (user == nullptr) {
        return 0;
    }
    uint8_t list[4];
    for (int k = 1; k <= 4; ++k) {
        const CAccessGroupData* group = g_AccessGroupMap.Lookup(user->AccessGroup(k));
        // A group that is missing or has an index above 253 is sent as 255. Indexes 12, none, 254
        // and 3 give 12, 255, 255, 3.
        list[k - 1] = group != nullptr && group->nIndex <= 253 ? uint8_t(group->nIndex) : uint8_t(0xFF);
    }
    return RetryReaderWrite(user->nUserID, 2, WithUserId(kStrGroupsFailed, user->nUserID),
                            [&] { return MQ_SetUserAccessGroup(user->nUserID, 4, list); });
}

int CUserTransfer::SetReaderSecurityLevel(CUserData* user) {
    if (user == nullptr) {
        return 0;
    }
    const int code = ReaderCodeOfLevel(user->nSecurityLevel);
    // With no text of its own, the question shows just the reader's error and is passed the user
    // ID.
    return RetryReaderWrite(user->nUserID, 2, QString(),
                            [&] { return MQ_SetSecurityLevel(user->nUserID, code); });
}

int CUserTransfer::SetReaderUserAuthType(CUserData* user) {
    if (user == nullptr) {
        return 0;
    }
    // An active user with templates gets an authentication type; anyone else goes on the blacklist
    // instead. The engine empties that list before sending, so this step decides each sent user's
    // entry anew.
    const bool enrolled = user->bActive != 0 && user->nTemplateNum > 0;
    return RetryReaderWrite(user->nUserID, 5, LoadString(kStrReadUsersFailedSend), [&] {
        if (enrolled) {
            return MQ_SetAuthType(user->nUserID, user->nBypassID != 0 ? 1 : 0);
        }
        int length = 0;
        return MQ_AddBlacklist(user->nUserID, &length);
    });
}

int CUserTransfer::SetReaderEntranceLimit(CUserData* user) {
    if (user == nullptr) {
        return 0;
    }
    // Nothing is written for these users, yet 1 is returned so that the caller goes on to the
    // authentication step, which blacklists them.
    if (user->bActive == 0 || user->nTemplateNum <= 0) {
        return 1;
    }
    // The limit is capped at 7: 12 goes out as 7, 3 stays 3.
    const int limit = std::min(user->nAuthLimit, 7);
    return RetryReaderWrite(user->nUserID, 5, LoadString(kStrReadUsersFailedSend),
                            [&] { return MQ_SetEntranceLimit(user->nUserID, limit); });
}

int CUserTransfer::DeleteAllReaderBlacklist() {
    // ID 0 stands for no single user, so an ignored failure appears in the results as a line for
    // the device alone.
    return RetryReaderWrite(0, 5, LoadString(kStrReadUsersFailedSend),
                            [] { return MQ_DeleteAllBlacklist(); });
}
