// The transfer of users to the current device: the device-user lists and the reader's flag table,
// the marking of what is sent, the retrying reads of reader settings and the deletion of one user.
// The user pane owns one object and calls it on the user-interface thread with the device current.
// The device calls between two questions run as one device step: off that thread when the caller
// holds no session, in place under the caller's session otherwise.
#pragma once

#include <portavia_sdk.h>

#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CDeviceRecord;
class CUserData;

// One user of a reader's blacklist or authentication-type lists.
struct ReaderUserFlags {
    uint32_t nUserID = 0;
    uint8_t nAuthType = 0;
    uint8_t bBlacklisted = 0;
};

class CUserTransfer {
  public:
    CUserTransfer() = default;
    virtual ~CUserTransfer() = default;
    CUserTransfer(const CUserTransfer&) = delete;
    CUserTransfer& operator=(const CUserTransfer&) = delete;

    // Mode of a run: send the checked users, or bring devices to the PC's list.
    bool m_bSendChecked = true;
    bool m_bSyncAll = false;
    // Send-checked mode: send users the device already holds again when they differ.
    bool m_bOverwrite = false;

    // The users the current device holds, as its family reads them; one list is filled at a time.
    std::vector<MQUserInfoEx> m_readerUsers;
    std::vector<TQUserHeader> m_talonisUsers;
    std::vector<TQUserHeaderEx> m_talonisUsersEx;
    std::vector<TQUserHeaderQLPlus> m_qlPlusUsers;
    // The reader's blacklist and authentication types by user.
    std::vector<ReaderUserFlags> m_readerFlags;

    void FreeDeviceUserLists();
    // The send mark of every PC user: all in synchronise mode, the checked ones otherwise.
    void SetInitialMarks();

    // Fills the flag table from the reader's blacklist and its type-1 and type-3 lists (module
    // version 7 or later); the number of entries, 0 when aborted. The table grows as needed.
    int ReadReaderUserFlags();

    // 3 when the ID is on the reader's blacklist, else 1 when its authentication type is 1, else 0;
    // -1 when a read is aborted.
    int GetReaderUserAuthState(uint32_t userId);

    // Retrying reads of reader settings: 1 done (or failure ignored), 0 aborted.
    int GetReaderBlacklist(std::vector<uint32_t>* ids);
    int GetReaderUserAccessGroup(uint32_t userId, int* count, uint8_t groups[4]);
    int GetReaderUserIDsByAuthType(int type, std::vector<uint32_t>* ids);
    int GetReaderEntranceLimit(uint32_t userId, int* limit);

    // Deletes a user from the current device: 0 deleted or absent, 3 aborted, 5 failure ignored.
    int DeleteUserOnDevice(uint32_t userId);

    // Marks the PC users for a terminal-protocol device from the users it holds: 1 done, 0 failed or
    // aborted. Terminals below the extended header, from it, and Quillet Plus readers.
    int MarkTalonisUsers();
    int MarkTalonisUsersEx();
    int MarkQLPlusUsers();
    // Marks the PC users for the current module-protocol reader from the users it holds, its groups,
    // entrance limits, blacklist and authentication types: 1 done, 0 failed or aborted. The initial
    // marks are set before anything can fail.
    int MarkReaderUsers();

    // The wait cursor of the user-interface thread (unset: none).
    std::function<void(bool on)> waitCursor;

    // The decision for one device user. Delete-and-resend devices (readers, terminals before the
    // extended header) lose the copy of a user that is sent again only right before the replacement
    // goes out; here only copies that are not sent again are deleted. Resend-in-place devices lose
    // only users the PC lacks. 1 done, 0 when a deletion was aborted.
    int DecideDeleteAndResend(uint32_t deviceUserId, CUserData* user, bool same, bool keepSame);
    int DecideResendInPlace(uint32_t deviceUserId, CUserData* user, bool same, bool active);

    // The failures the administrator chose to ignore since the list was last cleared: the user ID
    // and the string id of the error text.
    std::vector<std::pair<uint32_t, int>> m_ignored;

    // Asks about the current device: the text, then the device's ID and name on a line of their own
    // and, when `userId` is not 0, the user's ID on another (for texts that do not name the user).
    int AskAboutDevice(const QString& text, unsigned style, uint32_t userId = 0);

    // Loads a user's templates before a send (unset: the template store's LoadTemplates); 1 / 0.
    std::function<int(CUserData*)> loadTemplates;

    // Writing one user to the current terminal-protocol device: 0 sent (or failure ignored), -310 the
    // device's user database is full, or the SDK code after Abort. The device stays disabled.
    int SendUserToTalonis(CUserData* user);
    int SendUserToTalonisEx(CUserData* user);
    int SendUserToQLPlus(CUserData* user);
    // Several users in one transfer (at most 8; IDs unknown to g_UserList are skipped): the SDK code,
    // 0 when there is nothing to send.
    int SendUsersToTalonisBatch(const uint32_t* ids, int count);
    int SendUsersToQLPlusBatch(const uint32_t* ids, int count);
    // One user to the current module-protocol reader: 0 nothing to send, 1 sent (or ignored), 3
    // aborted, -106 the reader's memory is full.
    int SendUserToReader(CUserData* user);
    // Reader options of a user: 1 done (or ignored), 0 aborted.
    int SetReaderUserAccessGroup(CUserData* user);
    int SetReaderSecurityLevel(CUserData* user);
    int SetReaderUserAuthType(CUserData* user);
    int SetReaderEntranceLimit(CUserData* user);
    int DeleteAllReaderBlacklist();

    // The device the transfer works on: the loop's (CStepDevice), else the current device (a command
    // of one device that holds its session throughout). The decisions between steps are made from it.
    uint32_t DeviceId() const;
    CDeviceRecord* Device() const;
    int DeviceFamily() const;

  protected:
    // A step of the device that also notes whether its link was still up at the step's end, for the
    // error texts chosen between steps.
    template <class Step> auto InStep(Step&& step) -> decltype(step()) {
        return RunDeviceStepFor([&] {
            auto result = step();
            m_bConnectedAfterStep = theApp.m_bConnected != 0;
            return result;
        });
    }
    bool m_bConnectedAfterStep = false;
    // The error texts of a code of the last step.
    QString ReaderErrorText(int code) const;
    QString TerminalErrorText(int code) const;

    // Loads the user's templates through loadTemplates or the template store.
    int LoadUserTemplates(CUserData* user);
    // One terminal-protocol enrol with its disable, silent retry and box.
    template <class Enroll> int EnrollOnTerminal(uint32_t userId, Enroll enroll);
    // A reader call made `tries` times while it fails, then the box: 1 done or ignored, 0 aborted.
    template <class Call> int RetryReaderWrite(uint32_t userId, int tries, const QString& text, Call call);

    // Reads the device's user list of one family: 1 read (records in `out`), 0 failed (status shown).
    template <class Record, class Read> int ReadTerminalUsers(std::vector<Record>* out, Read read);
    template <class Record, class Decide>
    int MarkTerminalFamily(std::vector<Record>* list, int (*read)(int, Record*, int*), Decide decide);

    // Runs `call` up to five times while it fails, then asks Abort/Retry/Ignore with 2198 and the
    // reader's error text: 1 done or ignored, 0 aborted.
    template <class Call> int RetryReaderRead(Call call);
};
