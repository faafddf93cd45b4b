// The three commands of the device-user dialog on the users read from the device: importing the
// checked users into the user database, deleting the checked users on the device, and deleting every
// user on the device.
#include "users/DeviceUserLogic.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateOptions.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbFailureText.h"
#include "core/db/DbTransaction.h"
#include "platform/Clock.h"
#include "users/DeviceUserCompare.h"
#include "users/SecurityLevels.h"
#include "users/TemplateCrypto.h"
#include "users/UserData.h"
#include "users/UserGridSink.h"
#include "users/UserListLogic.h"

#include <QElapsedTimer>
#include <QTimeZone>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

namespace {

constexpr int kImpNoneChecked = 2200;
constexpr int kImpOverwrite = 2098;
constexpr int kImpFirstTemplateFailed = 2102;
constexpr int kImpSecondTemplateFailed = 2103;
constexpr int kImpGroupsFailed = 2106;
constexpr int kImpImporting = 2157;
constexpr int kImpFailed = 2158;
constexpr int kImpDone = 2159;
constexpr int kImpDeleteQuestion = 2018;
constexpr int kImpDeleting = 2562;
constexpr int kImpDeleted = 2563;
constexpr int kImpDeleteAllQuestion = 2217;
constexpr int kImpDeleteAllFailed = 2219;

constexpr int kImpAnswerYes = 1;
constexpr int kImpAnswerYesAll = 2;
constexpr int kImpAnswerNoAll = 32;
constexpr int kImpAnswerCancel = 256;
// Users written per transaction of an import; the transaction is also committed before each question.
constexpr int kImpBatchUsers = 200;
// The longest stretch of writes between two services of the window's loop: a batch that takes longer
// (a slow disk, a busy machine) is committed in parts, and the window served between them.
constexpr qint64 kImpWriteSliceMs = 20;

QString ImpWithId(int stringId, uint32_t id) {
    QString text = LoadString(stringId);
    text.replace(QStringLiteral("%u"), QString::number(id));
    return text;
}

QString ImpTqError(const CDeviceUserLogic::StepReply& reply) {
    return LoadString(GetTQErrorStringId(reply.code, reply.connected));
}
QString ImpMqError(const CDeviceUserLogic::StepReply& reply) {
    return LoadString(GetMQErrorStringId(reply.code, reply.connected));
}

// A device time (wall-clock seconds since 1970) as a date: the calendar fields the value gives in UTC;
// `fallback` for 0 or less, or fields that cannot be represented.
QDateTime ImpDateOfDeviceTime(int64_t value, const QDateTime& fallback) {
    if (value <= 0) {
        return fallback;
    }
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(value, QTimeZone::utc());
    if (!utc.isValid()) {
        return fallback;
    }
    const QDateTime wall(utc.date(), utc.time());
    return wall.isValid() ? wall : fallback;
}

QDateTime ImpEpochStart() {
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0));
}

void ImpClearTemplates(CUserData& user) {
    user.FreeTemplates();
    for (int k = 0; k < kTemplateSlots; ++k) {
        user.bDuress[k] = 0;
        user.nChecksum[k] = 0;
    }
}

// A text field of a device header as the program keeps it.
QString ImpText(const char* field, int size) {
    return Utf8ToLocalString(DeviceFieldBytes(field, size));
}

// What a reader fill may change of an existing user, so that a fill left with Abort or Ignore puts
// it back as it was.
struct ImpReaderSnapshot {
    uint32_t nAccessGroup;
    int nSecurityLevel, bActive, nBypassID, nAuthLimit, nTemplateNum;
    std::unique_ptr<uint8_t[]> templates[kTemplateSlots];
    int duress[kTemplateSlots];
    uint16_t checksums[kTemplateSlots];

    explicit ImpReaderSnapshot(CUserData& u)
        : nAccessGroup(u.nAccessGroup), nSecurityLevel(u.nSecurityLevel), bActive(u.bActive),
          nBypassID(u.nBypassID), nAuthLimit(u.nAuthLimit), nTemplateNum(u.nTemplateNum) {
        for (int k = 0; k < kTemplateSlots; ++k) {
            if (u.pTemplate[k]) {
                templates[k] = std::make_unique<uint8_t[]>(kTemplateBytes);
                std::memcpy(templates[k].get(), u.pTemplate[k].get(), kTemplateBytes);
            }
            duress[k] = u.bDuress[k];
            checksums[k] = u.nChecksum[k];
        }
    }
    void Restore(CUserData& u) {
        u.nAccessGroup = nAccessGroup;
        u.nSecurityLevel = nSecurityLevel;
        u.bActive = bActive;
        u.nBypassID = nBypassID;
        u.nAuthLimit = nAuthLimit;
        u.nTemplateNum = nTemplateNum;
        for (int k = 0; k < kTemplateSlots; ++k) {
            u.pTemplate[k] = std::move(templates[k]);
            u.bDuress[k] = duress[k];
            u.nChecksum[k] = checksums[k];
        }
    }
};

// The import's database writes, grouped in transactions of a few hundred users. A transaction that
// cannot begin or commit fails the batch for good (Failed, Error): nothing more is written. The users
// are written on the window's thread, where the user list and its grid change with them; each commit
// runs off it.
class ImpBatch {
  public:
    void Written() {
        if (++m_count >= kImpBatchUsers) {
            Commit();
        }
    }
    bool Commit() {
        if (m_transaction) {
            // The commit's flush to disk, and its wait for a reader of another connection to let go,
            // hold a worker: the window goes on painting meanwhile.
            bool committed = false;
            RunDatabaseWorkOffWindowThread([this, &committed] { committed = m_transaction->Commit(); });
            if (!committed) {
                Failure(m_transaction->Error());
            }
            m_transaction.reset();
        }
        m_count = 0;
        return !m_failed;
    }
    bool Open() {
        if (!m_transaction && !m_failed) {
            m_transaction.emplace();
            if (!m_transaction->IsOpen()) {
                Failure(m_transaction->Error());
                m_transaction.reset();
            }
        }
        return !m_failed;
    }
    // The database takes no more: the open batch is rolled back.
    void Lost() {
        Failure(g_MainDatabase.LastError());
        m_transaction.reset();
        m_count = 0;
    }
    bool Failed() const { return m_failed; }
    const QString& Error() const { return m_error; }
    ~ImpBatch() { Commit(); }

  private:
    void Failure(const QString& error) {
        if (!m_failed) {
            m_failed = true;
            m_error = error;
        }
    }
    std::optional<CDbTransaction> m_transaction;
    int m_count = 0;
    bool m_failed = false;
    QString m_error;
};

// Whether a failed write of the import means the database takes no more (full, held by another
// connection, read-only), or the engine rolled the batch's transaction back.
bool ImpStoreLost() {
    return sqlite3_get_autocommit(g_MainDatabase.Handle()) || IsStorageFailure(g_MainDatabase.LastError());
}

} // namespace

int CDeviceUserLogic::AskOverwrite(const CUserData& user) {
    QString text = LoadString(kImpOverwrite);
    text.replace(QStringLiteral("%u"), QString::number(user.nUserID));
    text.replace(QStringLiteral("%s"), user.strUserName);
    return runOverwriteDialog ? runOverwriteDialog(text) : kImpAnswerCancel;
}

// ---------------------------------------------------------------------------------------------
// Filling one user.

int CDeviceUserLogic::ReadReaderAccessGroups(CUserData& user, uint32_t userId) {
    for (;;) {
        uint8_t groups[4] = {255, 255, 255, 255};
        int count = 0;
        const StepReply result = DeviceCall([&] { return MQ_GetUserAccessGroup(userId, &count, groups); });
        if (result.code == 0) {
            for (int k = std::clamp(count, 0, 4); k < 4; ++k) {
                groups[k] = 255;
            }
            uint32_t word = uint32_t(groups[0]) | uint32_t(groups[1]) << 8 | uint32_t(groups[2]) << 16 |
                            uint32_t(groups[3]) << 24;
            if (word == 0) {
                word = 254;
            }
            user.nAccessGroup = word;
            return 1;
        }
        const QString text =
            ImpWithId(kImpGroupsFailed, userId) + QStringLiteral("\r\n") + ImpMqError(result);
        const int answer = AskDuringImport(text, MB_ABORTRETRYIGNORE | MB_ICONERROR);
        if (answer == IDRETRY) {
            continue;
        }
        if (answer == IDABORT) {
            HidePopups();
        }
        return 1; // the groups stay as they were and the import goes on
    }
}

int CDeviceUserLogic::ReadReaderAuthType(CUserData& user, uint32_t userId) {
    const int state = m_transfer.GetReaderUserAuthState(userId);
    if (state == 3) {
        user.bActive = 0;
        user.nBypassID = 0;
    } else if (state == 1) {
        user.bActive = 1;
        user.nBypassID = 1;
    }
    return 1;
}

int CDeviceUserLogic::ReadReaderEntranceLimit(CUserData& user, uint32_t userId) {
    int limit = 0;
    if (!m_transfer.GetReaderEntranceLimit(userId, &limit)) {
        limit = 0;
    }
    user.nAuthLimit = limit;
    return 1;
}

int CDeviceUserLogic::ReadReaderTemplates(CUserData& user, const MQUserInfoEx& record, bool* complete) {
    const uint32_t id = record.userId;
    auto ask = [&](int stringId, const StepReply& result) {
        const QString text = ImpWithId(stringId, id) + QStringLiteral("\r\n") + ImpMqError(result);
        return AskDuringImport(text, MB_ABORTRETRYIGNORE | MB_ICONERROR);
    };
    int count = 0;
    for (;;) {
        const StepReply result = DeviceCall([&] { return MQ_CheckTemplate(id, &count); });
        if (result.code == 0) {
            break;
        }
        const int answer = ask(kImpFirstTemplateFailed, result);
        if (answer == IDRETRY) {
            continue;
        }
        *complete = false;
        if (answer == IDABORT) {
            HidePopups();
            return 0;
        }
        return 1; // Ignore: nothing was read, the user keeps its templates
    }
    const int fingers = std::clamp(count / 2, 0, 2);
    // The templates read, by finger: sub-index 0 for the first finger, 2 for the second.
    std::unique_ptr<uint8_t[]> read[2];
    int stored = 0;
    bool aborted = false;
    for (int f = 0; f < fingers && !aborted; ++f) {
        for (;;) {
            auto buffer = std::make_unique<uint8_t[]>(MQ_TEMPLATE_MAX_SIZE);
            std::memset(buffer.get(), 0, MQ_TEMPLATE_MAX_SIZE);
            const StepReply result = DeviceCall([&] { return MQ_ReadOneTemplate(id, f * 2, buffer.get()); });
            if (result.code == 0) {
                read[f] = std::move(buffer);
                ++stored;
                break;
            }
            const int answer = ask(f == 0 ? kImpFirstTemplateFailed : kImpSecondTemplateFailed, result);
            if (answer == IDRETRY) {
                continue;
            }
            *complete = false;
            if (answer == IDABORT) {
                // What was read stays with the user; the count is what is stored.
                HidePopups();
                aborted = true;
            }
            break;
        }
    }
    // The user's templates are the ones read, from slot 1 on; the count is how many are stored.
    ImpClearTemplates(user);
    int slot = 0;
    for (int f = 0; f < 2; ++f) {
        if (!read[f]) {
            continue;
        }
        std::memcpy(user.AllocTemplate(slot), read[f].get(), kTemplateBytes);
        const int entry = f * 2;
        user.nChecksum[slot] = uint16_t(record.checksum[entry] & 0xFFFFu);
        user.bDuress[slot] = record.subIndex[entry];
        ++slot;
    }
    user.nTemplateNum = stored;
    return aborted ? 0 : 1;
}

namespace {

// The part of a terminal fill that the basic and the extended header share.
void ImpFillFromTerminalHeader(CUserData& user, const TQUserHeader& h, bool importGroups, bool extended,
                               const uint8_t* templates) {
    const int fingers = std::clamp<int>(h.fingerCount, 0, kTemplateSlots);
    user.strUserName = ImpText(h.name, int(sizeof h.name));
    const QString department = ImpText(h.department, int(sizeof h.department));
    if (department.isEmpty()) {
        user.nDepartment = kNoCode;
    } else {
        int index = g_DepartmentCodeMap.FindIdByName(department);
        if (index < 0) {
            index = g_DepartmentCodeMap.AddCode(QStringLiteral("tb_departmentcode"), department);
        }
        user.nDepartment = index;
    }
    user.strUserPassword = ImpText(h.password, int(sizeof h.password));
    if (importGroups) {
        if (extended) {
            user.nAccessGroup = h.accessGroups;
        } else {
            uint32_t word = 0;
            for (int k = 0; k < 4; ++k) {
                const uint32_t group = (h.accessGroups >> (8 * k)) & 0xFFu;
                const uint32_t kept = g_AccessGroupMap.Lookup(int(group)) != nullptr ? group : 255u;
                word |= kept << (8 * k);
            }
            user.nAccessGroup = word;
        }
    }
    user.nTQSecurityLevel = h.securityLevel;
    if (extended && user.nTQSecurityLevel == 0) {
        user.nTQSecurityLevel = 260;
    }
    user.nAdminLevel = h.adminLevel == kAdminLevelAdministrator ? kAdminLevelAdministrator : kAdminLevelUser;
    ImpClearTemplates(user);
    const bool encrypted = TemplateOptions().bTemplateEncryption != 0;
    for (int k = 0; k < fingers; ++k) {
        uint8_t* slot = user.AllocTemplate(k);
        std::memcpy(slot, templates + size_t(k) * TQ_FINGER_SIZE, kTemplateBytes);
        if (encrypted) {
            DecryptTemplateInPlace(slot);
        }
        user.bDuress[k] = (h.duressMask >> k) & 1u;
        user.nChecksum[k] = h.checksums[k];
    }
    user.nTemplateNum = fingers;
}

// Reads one Talonis user with `read` (in a device step), asking (through `ask`, a message box) to
// abort, retry or ignore after each failure. Returns nothing once the user is read, else what the read
// gives the import: 0 on abort (the device enabled and the pop-ups hidden), 1 when the user is skipped.
template <typename Read, typename Ask, typename Hide>
std::optional<int> ImpReadTalonisWithRetry(uint32_t userId, bool* complete, Read read, Ask ask,
                                           Hide hidePopups) {
    for (;;) {
        const CDeviceUserLogic::StepReply result = CDeviceUserLogic::DeviceCall(read);
        if (result.code == 0) {
            return std::nullopt;
        }
        CDeviceUserLogic::DropLinkAfterLinkFailure(result);
        const QString text =
            ImpWithId(kImpFirstTemplateFailed, userId) + QStringLiteral("\r\n") + ImpTqError(result);
        const int answer = ask(text, MB_ABORTRETRYIGNORE | MB_ICONERROR);
        *complete = false;
        if (answer == IDABORT) {
            RunDeviceStep([] { theApp.EnableDevice(1, 0); });
            hidePopups();
            return 0;
        }
        RunDeviceStep([] { theApp.EnableDevice(0, 30); });
        if (answer != IDRETRY) {
            return 1;
        }
        *complete = true;
    }
}

} // namespace

int CDeviceUserLogic::ReadTalonisUser(CUserData& user, uint32_t userId, bool* complete) {
    std::vector<uint8_t> templates(TQ_USER_TEMPLATES_MAX, 0);
    TQUserHeader header{};
    const std::optional<int> stop = ImpReadTalonisWithRetry(
        userId, complete, [&] { return TQ_GetUser(theApp.m_hSdk, userId, &header, templates.data()); },
        [this](const QString& text, unsigned style) { return AskDuringImport(text, style); },
        [this] { HidePopups(); });
    if (stop) {
        return *stop;
    }
    ImpFillFromTerminalHeader(user, header, m_bImportAccessGroups != 0, false, templates.data());
    return 1;
}

int CDeviceUserLogic::ReadTalonisUserEx(CUserData& user, uint32_t userId, bool* complete) {
    std::vector<uint8_t> templates(TQ_USER_TEMPLATES_MAX, 0);
    TQUserHeaderEx header{};
    const std::optional<int> stop = ImpReadTalonisWithRetry(
        userId, complete, [&] { return TQ_GetUserEx(theApp.m_hSdk, userId, &header, templates.data()); },
        [this](const QString& text, unsigned style) { return AskDuringImport(text, style); },
        [this] { HidePopups(); });
    if (stop) {
        return *stop;
    }
    ImpFillFromTerminalHeader(user, header.base, m_bImportAccessGroups != 0, true, templates.data());
    user.nAuthLimit = int(header.authLimit);
    user.nAuthMinTerm = int(header.minAuthInterval);
    user.nRFID = int(header.rfId);
    user.nBypassID = header.alwaysPass;
    if (header.alwaysPass != 0) {
        user.nSecurityLevel = 10;
    }
    user.bActive = header.disabled == 0 ? 1 : 0;
    user.nCardCustomID = int(header.cardCustomId);
    user.nCardVersion = int(header.cardVersion);
    user.dtExpiredate = ImpDateOfDeviceTime(header.expiryTime, NoDateReference());
    if (TalonisHasStartDateAndBatch(m_nFirmware)) {
        user.dtIssuingdate = ImpDateOfDeviceTime(header.startTime, ImpEpochStart());
    }
    return 1;
}

int CDeviceUserLogic::ReadQLPlusUser(CUserData& user, uint32_t userId, bool* complete) {
    std::vector<uint8_t> templates(TQ_USER_TEMPLATES_MAX_QLPLUS, 0);
    TQUserHeaderQLPlus header{};
    for (;;) {
        const StepReply result =
            DeviceCall([&] { return TQ_GetUserQLPlus(theApp.m_hSdk, userId, &header, templates.data()); });
        if (result.code == 0) {
            break;
        }
        CDeviceUserLogic::DropLinkAfterLinkFailure(result);
        const QString text =
            ImpWithId(kImpFirstTemplateFailed, userId) + QStringLiteral("\r\n") + ImpTqError(result);
        const int answer = AskDuringImport(text, MB_ABORTRETRYIGNORE | MB_ICONERROR);
        if (answer == IDRETRY) {
            continue;
        }
        *complete = false;
        if (answer == IDABORT) {
            HidePopups();
            return 0;
        }
        return 1;
    }
    const int fingers = std::clamp<int>(header.fingerCount, 0, TQ_MAX_FINGERS_QLPLUS);
    user.nTQSecurityLevel = 260 + (header.securityLevel > 5 ? 0 : header.securityLevel);
    user.nAdminLevel = header.admin == 1 ? kAdminLevelAdministrator : kAdminLevelUser;
    user.nCardVersion = header.cardVersion;
    user.nCardCustomID = header.cardCustomId;
    user.nRFID = int(header.rfId);
    user.nBypassID = header.alwaysPass == 1 ? 1 : 0;
    if (user.nBypassID) {
        user.nSecurityLevel = 10;
    }
    if (m_bImportAccessGroups) {
        user.nAccessGroup = header.accessGroups;
    }
    user.bActive = header.disabled == 0 ? 1 : 0;
    user.dtExpiredate = ImpDateOfDeviceTime(header.expiryTime, NoDateReference());
    user.dtIssuingdate = ImpDateOfDeviceTime(header.startTime, ImpEpochStart());
    ImpClearTemplates(user);
    // The Quillet Plus senders encrypt the templates they send; stored here they are kept plain.
    const bool encrypted = TemplateOptions().bTemplateEncryption != 0;
    for (int k = 0; k < fingers; ++k) {
        uint8_t* slot = user.AllocTemplate(k);
        std::memcpy(slot, templates.data() + size_t(k) * TQ_FINGER_SIZE, kTemplateBytes);
        if (encrypted) {
            DecryptTemplateInPlace(slot);
        }
        user.nChecksum[k] = header.checksums[k];
        user.bDuress[k] = header.duress[k] != 0 ? 1 : 0;
    }
    user.nTemplateNum = fingers;
    return 1;
}

int CDeviceUserLogic::FillUser(CUserData& user, int record, bool isNew, bool* complete) {
    const uint32_t id = RecordUserId(record);
    switch (m_family) {
    case Reader: {
        const MQUserInfoEx& r = m_readerUsers[size_t(record)];
        if (m_bImportAccessGroups) {
            ReadReaderAccessGroups(user, id);
        }
        const int code = r.securityLevel;
        user.nSecurityLevel = code < int(ReaderLevelByCode.size()) ? ReaderLevelByCode[size_t(code)] : 0;
        if (m_nModuleVersion >= 7) {
            ReadReaderAuthType(user, id);
            if (!isNew) {
                ReadReaderEntranceLimit(user, id);
            }
        }
        return ReadReaderTemplates(user, r, complete);
    }
    case TalonisBasic:
        return ReadTalonisUser(user, id, complete);
    case TalonisEx:
        return ReadTalonisUserEx(user, id, complete);
    case QLPlus:
        return ReadQLPlusUser(user, id, complete);
    case None:
        break;
    }
    *complete = false;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The import.

namespace {

// A user read whole from the device and not yet written: an existing user of g_UserList filled in
// place, or a new one.
struct ImpPendingUser {
    CUserData* existing = nullptr;
    std::unique_ptr<CUserData> fresh;
};

} // namespace

int CDeviceUserLogic::ImportChecked() {
    const int checked = CheckedCount();
    CUserListLogic& users = g_UserListLogic;
    IUserGridSink* grid = users.GridSink();
    int answerAll = 0;
    bool everyUserRead = true;
    int k = 0;
    int shown = -1;
    ImpBatch batch;
    // The users read and not yet written. The reads run in device steps; the users are written between
    // the steps, a batch to a transaction, before each question and at the end, so that no transaction
    // is open while the device is waited for or a box waits, and a user is written only once it was
    // read whole.
    std::vector<ImpPendingUser> pending;
    std::unordered_set<uint32_t> pendingIds;
    QStringList storeFailures;
    users.DeferErrorBoxes(&storeFailures);
    // False when the database took no more (the batch failed as a whole).
    auto writePending = [&] {
        QElapsedTimer slice;
        slice.start();
        for (ImpPendingUser& user : pending) {
            if (slice.elapsed() >= kImpWriteSliceMs) {
                // The part written so far is committed first: no transaction is open while the
                // window's events are served.
                if (!batch.Commit()) {
                    break;
                }
                ServeWindowBetweenSteps();
                slice.start();
            }
            if (!batch.Open()) {
                break;
            }
            if (user.existing != nullptr) {
                if (users.UpdateUser(user.existing)) {
                    if (grid != nullptr && user.existing->pRow != nullptr) {
                        grid->RefreshUserRow(user.existing);
                    }
                } else if (ImpStoreLost()) {
                    batch.Lost();
                }
            } else {
                CUserData* raw = user.fresh.get();
                if (users.InsertUser(raw)) {
                    user.fresh.release(); // g_UserList owns it now
                    if (grid != nullptr) {
                        grid->AddUserRow(raw);
                    }
                } else if (ImpStoreLost()) {
                    batch.Lost();
                }
            }
            batch.Written();
            if (batch.Failed()) {
                break;
            }
            if (!storeFailures.isEmpty()) {
                // A user the database refused, told with the users before it committed.
                batch.Commit();
                for (const QString& text : std::exchange(storeFailures, {})) {
                    MessageBoxWithSessionsLetGo(text, MB_OK | MB_ICONERROR);
                }
            }
        }
        pending.clear();
        pendingIds.clear();
        return batch.Commit();
    };
    // Boxes asked while the import runs wait with the users read so far written and committed.
    m_commitImportBatch = [&writePending] { writePending(); };
    struct Reset {
        CDeviceUserLogic* logic;
        CUserListLogic& users;
        ~Reset() {
            logic->m_commitImportBatch = nullptr;
            users.DeferErrorBoxes(nullptr);
        }
    } const reset{this, users};
    // The database refused the batch as a whole: one box with its reason, then the list is read again,
    // since it may hold users whose rows were rolled back.
    auto storeFailed = [&] {
        pending.clear();
        pendingIds.clear();
        storeFailures.clear();
        HidePopups();
        MessageBoxWithSessionsLetGo(DbWriteFailureText(batch.Error()), MB_OK | MB_ICONERROR);
        users.LoadUsers(1);
        if (grid != nullptr) {
            grid->RefreshAllRows();
        } else {
            users.RepopulateGrid();
        }
        RelistHeldUsers();
        return 0;
    };
    // Rows may be rebuilt when the import stops; the records to import are taken first.
    std::vector<int> records;
    for (const Row& row : m_rows) {
        if (row.checked) {
            records.push_back(row.record);
        }
    }
    for (const int record : records) {
        ++k;
        const int percent = k * 100 / checked;
        if (percent != shown) {
            shown = percent;
            ShowProgress(ImpWithId(kImpImporting, m_nDeviceId), percent);
        }
        ServeWindowBetweenSteps();
        const uint32_t id = RecordUserId(record);
        if (pendingIds.count(id) != 0 && !writePending()) {
            return storeFailed(); // the device listed the ID twice: the first copy is written first
        }
        CUserData* existing = users.FindUserByID(id);
        if (existing != nullptr) {
            int answer = answerAll;
            if (answer == 0) {
                if (!writePending()) {
                    return storeFailed();
                }
                answer = AskOverwrite(*existing);
                if (answer == kImpAnswerYesAll || answer == kImpAnswerNoAll) {
                    answerAll = answer;
                }
            }
            if (answer == kImpAnswerCancel) {
                if (!writePending()) {
                    return storeFailed();
                }
                RelistHeldUsers();
                return 0;
            }
            if (answer != kImpAnswerYes && answer != kImpAnswerYesAll) {
                continue;
            }
            // The stored templates of the user are in memory before anything is written back.
            if (existing->nTemplateNum > 0 && !existing->pTemplate[0]) {
                users.LoadTemplates(existing);
            }
            ImpReaderSnapshot before(*existing);
            bool complete = true;
            const int goOn = FillUser(*existing, record, false, &complete);
            if (batch.Failed()) {
                before.Restore(*existing);
                return storeFailed(); // the users written before one of the fill's boxes were refused
            }
            if (!goOn) {
                before.Restore(*existing);
                if (!writePending()) {
                    return storeFailed();
                }
                RelistHeldUsers();
                return 0;
            }
            if (!complete) {
                // A read left out: the stored user stays as it is.
                before.Restore(*existing);
                everyUserRead = false;
                continue;
            }
            pending.push_back(ImpPendingUser{existing, nullptr});
        } else {
            auto user = std::make_unique<CUserData>();
            user->nUserID = id;
            bool complete = true;
            const int goOn = FillUser(*user, record, true, &complete);
            if (batch.Failed()) {
                return storeFailed();
            }
            if (!complete) {
                everyUserRead = false;
            }
            if (!goOn && (m_family == TalonisBasic || m_family == TalonisEx)) {
                // The terminal read was abandoned: the new user is dropped and the import ends.
                if (!writePending()) {
                    return storeFailed();
                }
                HidePopups();
                ShowStatusMessage(ImpWithId(kImpFailed, m_nDeviceId), 2000);
                users.RepopulateGrid();
                return 0;
            }
            pending.push_back(ImpPendingUser{nullptr, std::move(user)});
        }
        pendingIds.insert(id);
        if (int(pending.size()) >= kImpBatchUsers && !writePending()) {
            return storeFailed();
        }
    }
    if (!writePending()) {
        return storeFailed();
    }
    ServeWindowBetweenSteps();
    users.RepopulateGrid();
    if (everyUserRead) {
        ShowProgressById(kImpDone, 100);
    } else {
        HidePopups();
        ShowStatusMessage(ImpWithId(kImpFailed, m_nDeviceId), 2000);
    }
    return 1;
}

int CDeviceUserLogic::AskDuringImport(const QString& text, unsigned style) {
    if (m_commitImportBatch) {
        m_commitImportBatch();
    }
    return MessageBoxWithSessionsLetGo(text, style);
}

void CDeviceUserLogic::OnImport() {
    if (Filling()) {
        return; // the rows are not all there yet
    }
    g_bHideSameDeviceUsers = m_bHideSameUsers;
    if (!CanManage()) {
        return;
    }
    if (TemplateOptions().templateKeyUnavailable) {
        // The templates could be neither read from the devices nor stored: the start-up named the file.
        AfxMessageBox(kTemplateKeyUnavailableText, MB_OK | MB_ICONERROR);
        return;
    }
    if (CheckedCount() == 0) {
        ShowStatusMessageById(kImpNoneChecked, 2000);
        return;
    }
    const CDeviceRecord* record = Record();
    if (record == nullptr) {
        return;
    }
    const bool terminal = record->nProtocol == kFamilyTalonis;
    if (!ReachDevice()) {
        return;
    }
    {
        // Every read of the device is a step of its own; the questions and the writes come between.
        const CStepDevice stepDevice(m_nDeviceId);
        Busy(ImpWithId(kImpImporting, m_nDeviceId));
        if (terminal) {
            RunDeviceStep([] { theApp.EnableDevice(0, 30); });
            ImportChecked();
            ServeWindowBetweenSteps();
            RunDeviceStep([] { theApp.EnableDevice(1, 0); });
        } else {
            ImportChecked();
        }
        Busy({});
    }
    ServeWindowBetweenSteps();
    ReadDeviceUsers();
}

// ---------------------------------------------------------------------------------------------
// Deletion.

void CDeviceUserLogic::OnDeleteChecked() {
    if (Filling()) {
        return; // the rows are not all there yet
    }
    if (!CanManage()) {
        return;
    }
    const int checked = CheckedCount();
    if (checked == 0) {
        ShowStatusMessageById(kImpNoneChecked, 2000);
        return;
    }
    if (AfxMessageBox(kImpDeleteQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return;
    }
    std::vector<uint32_t> ids;
    for (const Row& row : m_rows) {
        if (row.checked) {
            ids.push_back(RecordUserId(row.record));
        }
    }
    const CDeviceRecord* record = Record();
    // A terminal-protocol device on a link of its own (the server's link is shared with other devices).
    const bool ownLink = record != nullptr &&
                         (record->nProtocol == kFamilyTalonis || record->nProtocol == kFamilyQL2Reader) &&
                         record->nCommType != kLinkServer;
    if (!ReachDevice()) {
        return;
    }
    {
        // Each deletion (with its silent second try) is a step of its own; its box comes between.
        const CStepDevice stepDevice(m_nDeviceId);
        Busy(ImpWithId(kImpDeleting, m_nDeviceId));
        RunDeviceStep([] { theApp.EnableDevice(0, 30); });
        int shown = -1;
        bool finished = true;
        for (size_t k = 1; k <= ids.size(); ++k) {
            const int percent = int(k * 100 / ids.size());
            if (percent != shown) {
                shown = percent;
                ShowProgress(ImpWithId(kImpDeleting, m_nDeviceId), percent);
            }
            ServeWindowBetweenSteps();
            if (m_transfer.DeleteUserOnDevice(ids[k - 1]) == 3) {
                RunDeviceStep([] { theApp.EnableDevice(1, 0); });
                finished = false;
                break;
            }
        }
        if (finished) {
            ShowProgressById(kImpDeleted, 100);
            RunDeviceStep([] { theApp.EnableDevice(1, 0); });
        } else if (ownLink) {
            // The deletion stopped at a failure, perhaps of the link itself (a part of an answer left
            // on it): the device is read again over a fresh link.
            DropStepDeviceLink();
        }
        Busy({});
    }
    ReadDeviceUsers();
}

void CDeviceUserLogic::OnDeleteAll() {
    if (Filling()) {
        return; // the rows are not all there yet
    }
    if (!CanManage()) {
        return;
    }
    if (AfxMessageBox(ImpWithId(kImpDeleteAllQuestion, m_nDeviceId), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return;
    }
    EnableUserControls(false);
    const CDeviceRecord* record = Record();
    if (record == nullptr) {
        return;
    }
    const bool terminal = record->nProtocol == kFamilyTalonis;
    const bool terminalProtocol = terminal || record->nProtocol == kFamilyQL2Reader;
    if (!ReachDevice()) {
        return;
    }
    {
        const CStepDevice stepDevice(m_nDeviceId);
        Busy(ImpWithId(kImpDeleting, m_nDeviceId));
        ShowStatusMessage(ImpWithId(kImpDeleting, m_nDeviceId), 0);
        const int result = RunDeviceStepFor([&] {
            if (terminal) {
                theApp.EnableDevice(0, 30);
            }
            auto deleteAll = [&] {
                return terminalProtocol ? TQ_DeleteAllUser(theApp.m_hSdk) : MQ_DeleteAll();
            };
            int code = deleteAll();
            if (code != 0) {
                code = deleteAll();
            }
            if (terminal) {
                theApp.EnableDevice(1, 0);
            }
            return code;
        });
        ShowStatusMessageById(result != 0 ? kImpDeleteAllFailed : kImpDeleted, 2000);
        Busy({});
    }
    // The device settles before it is read again; the window goes on painting meanwhile.
    PauseServingWindow(1000);
    ReadDeviceUsers();
}
