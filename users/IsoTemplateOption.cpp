/*
 * Moves the database and the connected devices from one fingerprint template format to the other,
 * in an order that keeps an unfinished change pending. ApplyISOTemplateOption compares the chosen
 * value in theApp with m_nAppliedISOTemplate; when they differ it deletes the stored templates,
 * converts the devices, writes the option row and only then updates the applied value. A device is
 * converted by rounds that delete its users and write the format. Connect routines reach the same
 * rounds through the installed services, which m_bPropagating holds back while a propagation runs.
 * InstallIsoTemplateOption puts those services in place.
 */
#include "users/IsoTemplateOption.h"

#include "core/ConfigStore.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/TextFill.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateOptions.h"
#include "core/app/TemplateServices.h"
#include "core/app/WalkCancel.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbSchema.h"
#include "core/db/DbTransaction.h"
#include "core/db/RowReader.h"
#include "platform/Clock.h"
#include "portavia_sdk.h"
#include "users/UserGridSink.h"
#include "users/UserListLogic.h"

#include <cstdlib>
#include <cstring>
#include <vector>

CIsoTemplateOption g_IsoTemplateOption;

namespace {

constexpr int kIdsDeletingTemplates = 2250;
constexpr int kIdsTemplatesDeleted = 2251;
constexpr int kIdsWritingFormat = 2252;
constexpr int kIdsDeleteFailed = 2253;
constexpr int kIdsDevicesFailed = 2254;
constexpr int kIdsSaveFailed = 2204;
constexpr int kIdsAborted = 4523;
constexpr int kIdsReadFailed = 4529;
constexpr int kIdsDeviceFailed = 4533;
constexpr int kIdsWalkCancelledCount = 72101; // "%s 취소됨 (%s/%s 처리, %s대 완료)"
constexpr int kIdsFormatCommand = 72452;      // "템플릿 형식 변경"
constexpr int kIdsFormatCount = 72453;        // "장치의 템플릿 형식 변경 중 (%s/%s)"
// PropagateISOOptionToDevices: the progress pop-up cancelled it.
constexpr int kPropagationCancelled = 2;

// Icons of connected devices: reader, terminal, Quillet Plus reader, virtual terminal, terminal and
// Quillet Plus reader through the server program.
constexpr int kIsoConnectedStates[] = {7, 10, 13, 17, 19, 23};
constexpr int kRounds = 4;

bool IsTerminalType(int type) {
    return type >= 7 && type <= 9;
}
bool IsQLPlusType(int type) {
    return type == 16 || type == 17;
}
bool IsReaderType(int type) {
    return type == 2 || type == 3;
}

uint32_t U32At(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

QString IsoWithDeviceId(uint32_t deviceId) {
    QString text = LoadString(kIdsDeviceFailed);
    text.replace(QStringLiteral("%d"), QString::number(deviceId));
    return text;
}

// The option row: inserted or replacing the stored value, one statement with a bound value.
bool StoreIsoOption(int value) {
    // The upsert relies on a unique key on strOptionName; without one the database rejects the ON
    // CONFLICT clause.
    static const char kSql[] =
        "INSERT INTO tb_serveroption (strOptionName, strOptionValue) VALUES ('UseISOTemplate', ?) "
        "ON CONFLICT(strOptionName) DO UPDATE SET strOptionValue = excluded.strOptionValue";
    return DbExecute(TABLE_SERVEROPTION, kSql, int(sizeof kSql - 1), {QString::number(value)}) == kDbOk;
}

// Answers the template format calls from g_IsoTemplateOption and passes the encryption calls on to
// inner, the services installed before it. During a propagation it reports a matching format and
// does nothing on a set, because ApplyISOOptionToDevice converts each device itself after
// connecting; otherwise the connection could start a conversion of its own.
class IsoTemplateServices : public ITemplateServices {
  public:
    int DeviceTemplateFormatMatches() override {
        return g_IsoTemplateOption.m_bPropagating ? 1 : g_IsoTemplateOption.DeviceTemplateFormatMatches();
    }
    int SetDeviceTemplateFormat(CDeviceRecord& record) override {
        return g_IsoTemplateOption.m_bPropagating ? 0 : g_IsoTemplateOption.SetDeviceTemplateFormat(&record);
    }
    void ReadISOTemplateOption() override { g_IsoTemplateOption.ReadISOTemplateOption(); }
    int ApplyISOTemplateOption() override { return g_IsoTemplateOption.ApplyISOTemplateOption(); }

    int CheckDeviceEncryption(CDeviceRecord& record) override { return inner->CheckDeviceEncryption(record); }
    int DeviceEncryptionMatches(CDeviceRecord& record) override {
        return inner->DeviceEncryptionMatches(record);
    }
    void LoadTemplateKey() override { inner->LoadTemplateKey(); }
    void ReadTemplateEncryptionOption() override { inner->ReadTemplateEncryptionOption(); }
    void AskTemplateKey() override { inner->AskTemplateKey(); }
    int ApplyTemplateEncryption() override { return inner->ApplyTemplateEncryption(); }

    ITemplateServices* inner = nullptr;
};

// The pop-ups are the window's: a device step on a worker leaves them to the loop that runs it.
void StatusOnWindow(int stringId) {
    if (OnWindowThread()) {
        ShowStatusMessageById(stringId, 0);
    }
}

void HidePopupsOnWindow() {
    if (OnWindowThread()) {
        HidePopups();
    }
}

} // namespace

int CIsoTemplateOption::ChosenISOTemplate() {
    return theApp.UseISOTemplate;
}

// Sets the chosen and the applied value together, so that no change is pending after a read. A
// missing row gives 0, as does text that does not start with a number. After three failed queries
// both values stay as they were and the user is told.
void CIsoTemplateOption::ReadISOTemplateOption() {
    static const char kSql[] =
        "SELECT strOptionValue FROM tb_serveroption WHERE strOptionName='UseISOTemplate'";
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            SleepMilliseconds(100);
        }
        RowBuffer* buffer = nullptr;
        int rows = 0;
        int bytes = 0;
        if (DbQuery(TABLE_SERVEROPTION, kSql, int(sizeof kSql - 1), &buffer, &rows, &bytes) != kDbOk) {
            std::free(buffer);
            continue;
        }
        int value = 0;
        if (buffer != nullptr && rows > 0) {
            // The rows have equal length, so bytes / rows is the length of one; the test of rows
            // above also keeps the division valid.
            CRowReader row(buffer, bytes / rows);
            QString text;
            row.ReadString(text);
            value = int(std::strtol(text.toUtf8().constData(), nullptr, 10));
        }
        std::free(buffer);
        theApp.UseISOTemplate = value;
        m_nAppliedISOTemplate = value;
        return;
    }
    AfxMessageBox(kIdsReadFailed, MB_OK | MB_ICONERROR);
}

// Returns 1 when the chosen format is in force and 0 while the change is still pending. No step is
// undone when a later one fails; as m_nAppliedISOTemplate still differs, the next call goes
// through all of them again.
int CIsoTemplateOption::ApplyISOTemplateOption() {
    const int chosen = ChosenISOTemplate();
    if (m_nAppliedISOTemplate == chosen) {
        return 1;
    }
    ShowStatusMessageById(kIdsDeletingTemplates, 0);
    if (!DeleteAllTemplatesFromDatabase()) {
        AfxMessageBox(kIdsDeleteFailed, MB_OK | MB_ICONERROR);
        return 0;
    }
    if (const int propagated = PropagateISOOptionToDevices(); propagated != 1) {
        // Aborted or cancelled: the option row keeps the old value and the change stays pending
        // (a cancelled propagation has said so in its last line).
        if (propagated != kPropagationCancelled) {
            AfxMessageBox(kIdsDevicesFailed, MB_OK | MB_ICONERROR);
        }
        return 0;
    }
    if (!StoreIsoOption(chosen)) {
        // The change stays pending: the next start reads the old value and the next apply repeats it.
        AfxMessageBox(kIdsSaveFailed, MB_OK | MB_ICONERROR);
        return 0;
    }
    m_nAppliedISOTemplate = chosen;
    ShowStatusMessageById(kIdsTemplatesDeleted, 2000);
    return 1;
}

int CIsoTemplateOption::DeleteAllTemplatesFromDatabase() {
    {
        // Both statements share one transaction, so that the template rows and the counts in
        // tb_userinfo change together. The tests run in order and the first failure leaves without
        // a Commit. The inner block ends the transaction before the grid is refreshed.
        CDbTransaction transaction;
        static const char kDeleteTemplates[] = "DELETE FROM tb_template";
        static const char kClearCounts[] = "UPDATE tb_userinfo SET nTemplateNum=0";
        if (!transaction.IsOpen() ||
            DbExecute(TABLE_TEMPLATE, kDeleteTemplates, int(sizeof kDeleteTemplates - 1)) != kDbOk ||
            DbExecute(TABLE_USERINFO, kClearCounts, int(sizeof kClearCounts - 1)) != kDbOk ||
            !transaction.Commit()) {
            return 0;
        }
    }
    IUserGridSink* grid = g_UserListLogic.GridSink();
    // The loaded users are cleared only after the commit, so a failed deletion leaves them in step
    // with the database.
    for (CUserData* user : g_UserList) {
        user->nTemplateNum = 0;
        for (int k = 0; k < kTemplateSlots; ++k) {
            user->bDuress[k] = 0;
            user->nChecksum[k] = 0;
        }
        user->FreeTemplates();
        if (grid != nullptr && user->pRow != nullptr) {
            grid->RefreshUserRow(user);
        }
    }
    g_UserListLogic.RepopulateGrid();
    return 1;
}

int CIsoTemplateOption::PropagateISOOptionToDevices() {
    // Only ids are kept, and each is looked up again in the loop below, because a record may be
    // gone from the map by the time its turn comes.
    std::vector<int> connected;
    g_DeviceMap.ForEach([&](int id, const CDeviceRecord& record) {
        for (const int state : kIsoConnectedStates) {
            if (record.nStatus == state) {
                connected.push_back(id);
                break;
            }
        }
    });
    // The device the window shows, remembered in a step: outside a session the link's current device
    // may be the one a worker addresses meanwhile.
    SaveDeviceInStep();
    // Each way out below must call this: with m_bPropagating left set, the services would go on
    // reporting a matching format. The flag is cleared after the reconnection, so that connecting
    // the old device does not start a conversion.
    auto restore = [this] {
        // The device that was current is connected again in a step of its own.
        RestoreDeviceInStep();
        m_bPropagating = false;
    };
    m_bPropagating = true;
    // The progress pop-up, with its cancel, counts the devices done of those to convert; a cancelled
    // propagation's last line counts them the same way.
    const CCancellableWalk cancellable;
    const int total = int(connected.size());
    int done = 0;
    int converted = 0;
    bool cancelled = false;
    for (const int id : connected) {
        if (cancellable.Cancelled()) {
            cancelled = true; // the devices after it keep their format and their users
            break;
        }
        CDeviceRecord* record = g_DeviceMap.Lookup(id);
        if (record == nullptr) {
            ++done;
            continue;
        }
        // done counts the devices before this one: the second of three shows 1/3 and 33 percent.
        ShowProgress(
            FillInOrder(LoadString(kIdsFormatCount), {QString::number(done), QString::number(total)}),
            total == 0 ? 0 : done * 100 / total);
        bool reached = false;
        const int outcome = ApplyISOOptionToDevice(record, &reached);
        ++done;
        if (outcome == IDABORT) {
            AfxMessageBox(kIdsAborted, MB_OK | MB_ICONWARNING);
            restore();
            return 0;
        }
        // A device that could not be connected also returns 0, hence the test of reached; an
        // ignored one returns IDIGNORE and is not counted.
        converted += outcome == 0 && reached ? 1 : 0;
    }
    HidePopups();
    restore();
    if (cancelled) {
        AfxMessageBox(FillInOrder(LoadString(kIdsWalkCancelledCount),
                                  {LoadString(kIdsFormatCommand), QString::number(done),
                                   QString::number(total), QString::number(converted)}),
                      MB_OK | MB_ICONINFORMATION);
        return kPropagationCancelled;
    }
    return 1;
}

int CIsoTemplateOption::ApplyISOOptionToDevice(CDeviceRecord* record, bool* reached) {
    // The device's calls run in steps off the window's thread, each addressing it again first; the
    // questions come between them, with no session held.
    const CStepDevice stepDevice(record->nDeviceID);
    for (;;) {
        const int code = ConnectDeviceInStep(record);
        // Only this code brings up the question. Other connection failures return 0 with *reached
        // untouched, and the propagation goes on to the next device.
        if (code == kConnectReaderBusy) {
            const int answer = MessageBoxWithSessionsLetGo(IsoWithDeviceId(record->nDeviceID),
                                                           MB_ABORTRETRYIGNORE | MB_ICONERROR);
            if (answer == IDRETRY) {
                continue; // connect again
            }
            HidePopups();
            return answer == IDABORT ? IDABORT : IDIGNORE;
        }
        if (code != kConnectOk) {
            HidePopups();
            return 0;
        }
        break;
    }
    if (reached != nullptr) {
        *reached = true;
    }
    return RunFormatRounds(record, true);
}

// Runs the rounds directly, not as device steps, so the caller must already hold the session of
// the device. Returns 0 when the format matches or a round succeeded, otherwise IDABORT or
// IDIGNORE.
int CIsoTemplateOption::SetDeviceTemplateFormat(CDeviceRecord* record) {
    if (DeviceTemplateFormatMatches()) {
        return 0;
    }
    return RunFormatRounds(record, false);
}

// One attempt: nonzero when the device is finished with, 0 for a failed round. Firmware without
// the format setting also gives 1, with *belowGate set, and keeps its users, since that test comes
// before the deletion.
int CIsoTemplateOption::FormatRound(CDeviceRecord* record, bool* belowGate) {
    const int type = record->nDeviceType;
    const int firmware = GetDeviceFirmwareVersion(record);
    CUserListLogic& users = g_UserListLogic;
    if (IsTerminalType(type)) {
        if (!TerminalHasTemplateFormat(firmware)) {
            *belowGate = true;
            return 1;
        }
        theApp.EnableDevice(0, 30);
        // The users go first and the format is written only once that succeeded, since templates
        // left on the device would still be in the old format. The result waits in done so that
        // the terminal is enabled again after a failure too.
        const int done = users.DeleteAllUsersOnCurrentDevice() && WriteDeviceTemplateFormat();
        theApp.EnableDevice(1, 0);
        return done;
    }
    if (IsQLPlusType(type) || IsReaderType(type)) {
        const bool writable =
            IsQLPlusType(type) ? QLPlusHasTemplateFormat(firmware) : ReaderFormatWritable(firmware);
        if (!writable) {
            *belowGate = true;
            return 1;
        }
        return users.DeleteAllUsersOnCurrentDevice() && WriteDeviceTemplateFormat();
    }
    return 0;
}

// Tries FormatRound up to kRounds times before asking; Retry starts a new set. Each round is
// repeated whole, so the users are deleted again before another write.
int CIsoTemplateOption::RunFormatRounds(CDeviceRecord* record, bool propagation) {
    const bool hidePopups = propagation;
    for (;;) {
        for (int round = 0; round < kRounds; ++round) {
            bool belowGate = false;
            // The propagation's rounds run as device steps; the connect routines' check runs in the
            // session of the connection it belongs to.
            const int done = propagation ? RunDeviceStepFor([&] { return FormatRound(record, &belowGate); })
                                         : FormatRound(record, &belowGate);
            if (done) {
                if (hidePopups && !belowGate) {
                    HidePopups();
                }
                return 0;
            }
        }
        // The terminal is enabled again after each round: the box waits with the device lock let go.
        const int answer =
            MessageBoxWithSessionsLetGo(IsoWithDeviceId(record->nDeviceID), MB_ABORTRETRYIGNORE);
        if (answer == IDRETRY) {
            continue;
        }
        if (hidePopups) {
            HidePopups();
        }
        return answer == IDABORT ? IDABORT : IDIGNORE;
    }
}

// Compares the current device with the chosen option: on 1 SetDeviceTemplateFormat leaves the
// device alone, on 0 it deletes the users and writes the format. Without a connection or a device
// id there is nothing to compare and the answer is 1.
int CIsoTemplateOption::DeviceTemplateFormatMatches() {
    if (theApp.m_bConnected == 0 || theApp.m_Connection->nDeviceID == 0 || theApp.IsCurrentQLACon()) {
        return 1;
    }
    const int option = ChosenISOTemplate();
    const CDeviceRecord* record = g_DeviceMap.FindById(int(theApp.m_Connection->nDeviceID));
    const int firmware = GetDeviceFirmwareVersion(record);
    // Firmware without the setting is taken to hold the native format, so it matches option 0
    // only.
    const int nativeOnly = option == 0 ? 1 : 0;
    if (theApp.IsCurrentTalonis()) {
        if (!TerminalHasTemplateFormat(firmware)) {
            return nativeOnly;
        }
        uint8_t block[48] = {};
        if (TQ_ReadFingerprintConfig(theApp.m_hSdk, block) != 0) {
            return 0;
        }
        uint16_t value = 0;
        std::memcpy(&value, block + kFingerprintFormatOffset, 2);
        // Here a nonzero word counts as ISO: a word of 1 matches option 1 and fails option 0.
        return (value != 0) == (option == 1) ? 1 : 0;
    }
    if (theApp.IsCurrentQL2Reader()) {
        if (!QLPlusHasTemplateFormat(firmware)) {
            return nativeOnly;
        }
        std::vector<uint8_t> block(TQ_CONFIG_MAX_BLOCK, 0);
        uint32_t size = 0;
        if (TQ_ReadConfig(theApp.m_hSdk, TQ_CONFIG_READER, &size, block.data()) != 0) {
            return 0;
        }
        const uint32_t value = U32At(block.data() + kQLPlusFormatOffset);
        // This comparison is exact, unlike the terminal's: a stored 2 matches neither choice.
        return value == uint32_t(option == 1 ? 1 : 0) ? 1 : 0;
    }
    if (!ReaderFormatReadable(firmware)) {
        return nativeOnly;
    }
    int value = 0;
    if (MQ_GetSysParameter(kReaderFormatParameter, &value) != 0) {
        // An unread parameter says nothing about the reader's templates: keep its users.
        return 1;
    }
    // The reader keeps the setting as a character, so it is compared with '0' (48) and not with
    // the number 0; WriteDeviceTemplateFormat writes '1' or '0' to match.
    return (value != '0') == (option == 1) ? 1 : 0;
}

namespace {

// The cache elements of a device (null when it has none).
template <class Element> Element* FindElementOf(CIdMap<Element>& cache, int deviceId) {
    // The callback cannot stop the walk, so the first match is kept and later ones are passed
    // over. A deviceId of 0 matches nothing. The result points into the cache and is good only
    // while that element stays there.
    Element* found = nullptr;
    cache.ForEach([&](int, Element& element) {
        if (found == nullptr && deviceId != 0 && element.nDeviceID == deviceId) {
            found = &element;
        }
    });
    return found;
}

CTalonisConfig* FindTalonisConfigOf(int deviceId) {
    return FindElementOf(g_TalonisConfigCache, deviceId);
}

CQL2Config* FindQL2ConfigOf(int deviceId) {
    return FindElementOf(g_QL2ConfigCache, deviceId);
}

} // namespace

// Writes the chosen format to the current device and returns 1 on success. The TQ devices take a
// whole block, so it is read first and altered at the format offset; the MQ reader takes a single
// parameter.
int CIsoTemplateOption::WriteDeviceTemplateFormat() {
    if (theApp.m_bConnected == 0 || theApp.m_Connection->nDeviceID == 0 || theApp.IsCurrentQLACon()) {
        return 1;
    }
    const int option = ChosenISOTemplate() == 1 ? 1 : 0;
    StatusOnWindow(kIdsWritingFormat);
    int result = -1;
    if (theApp.IsCurrentTalonis()) {
        // Only a block read whole goes back: a short one writes nothing.
        WholeBlock whole;
        if (CConfigStore::ReadWhole(theApp.m_hSdk, TQ_CONFIG_FINGERPRINT, whole) != 0) {
            HidePopupsOnWindow();
            return 0;
        }
        std::vector<uint8_t> block(whole.bytes());
        const uint16_t value = uint16_t(option);
        // The format is a 2-byte word in this block and a 4-byte one in the reader block further
        // down. Each copy must keep its own width, or it would change the neighbouring bytes.
        std::memcpy(block.data() + kFingerprintFormatOffset, &value, 2);
        if (TemplateOptions().bTemplateEncryption) {
            block[TQ_FINGERPRINT_PROTECTED_BYTE] = 0;
        }
        result = TQ_WriteFingerprintConfig(theApp.m_hSdk, block.data());
        // The pages' copy of the block takes what was written, so that none writes the old word back.
        if (CTalonisConfig* element = FindTalonisConfigOf(static_cast<int>(theApp.m_Connection->nDeviceID));
            result == 0 && element) {
            // Reached only after a successful write; after a failed one the cached block stays as
            // it was.
            CConfigStore::NoteWritten(*element, TQ_CONFIG_FINGERPRINT, block);
        }
    } else if (theApp.IsCurrentQL2Reader()) {
        WholeBlock whole;
        if (CConfigStore::ReadWhole(theApp.m_hSdk, TQ_CONFIG_READER, whole) != 0) {
            HidePopupsOnWindow();
            return 0;
        }
        std::vector<uint8_t> block(whole.bytes());
        const uint32_t value = uint32_t(option);
        std::memcpy(block.data() + kQLPlusFormatOffset, &value, 4);
        result = TQ_WriteConfig(theApp.m_hSdk, TQ_CONFIG_READER, static_cast<uint32_t>(block.size()),
                                block.data());
        if (CQL2Config* element = FindQL2ConfigOf(static_cast<int>(theApp.m_Connection->nDeviceID));
            result == 0 && element) {
            CConfigStore::NoteWritten(*element, TQ_CONFIG_READER, block);
        }
    } else {
        result = MQ_SetSysParameter(kReaderFormatParameter, option ? '1' : '0');
        // The reader's cached parameters are read again before any page writes them.
        CConfigStore::Forget(static_cast<int>(theApp.m_Connection->nDeviceID));
    }
    HidePopupsOnWindow();
    return result == 0 ? 1 : 0;
}

// Gives a number for the firmware gates, or 0 when the version cannot be read. MQ_GetModuleInfo
// takes no handle, so for a reader the record supplies only the type and the right device must
// already be addressed; the TQ reads use the record's own hSdk.
int GetDeviceFirmwareVersion(const CDeviceRecord* record) {
    if (record == nullptr) {
        return 0;
    }
    const int type = record->nDeviceType;
    if (IsReaderType(type)) {
        int moduleType = 0;
        int version = 0;
        int sensor = 0;
        if (MQ_GetModuleInfo(&moduleType, &version, &sensor) != 0) {
            return 0;
        }
        // A module version of 14 becomes 2400.
        return 1000 + 100 * version;
    }
    if (IsTerminalType(type)) {
        uint8_t block[168] = {};
        if (TQ_ReadSysInfoConfig(record->hSdk, block) != 0) {
            return 0;
        }
        // The version text is parsed from byte 85 on, which leaves 168 - 85 = 83 bytes of the
        // block.
        return ParseFirmwareVersion(reinterpret_cast<const char*>(block) + 85, sizeof block - 85);
    }
    if (IsQLPlusType(type)) {
        std::vector<uint8_t> block(TQ_CONFIG_MAX_BLOCK, 0);
        uint32_t size = 0;
        if (TQ_ReadConfig(record->hSdk, TQ_CONFIG_READER_INFO, &size, block.data()) != 0) {
            return 0;
        }
        // The parser gets the 175 bytes from offset 61 up to 236, not the rest of the larger
        // buffer.
        return ParseFirmwareVersion(reinterpret_cast<const char*>(block.data()) + 61, 236 - 61);
    }
    return 0;
}

void InstallIsoTemplateOption() {
    // Static, because the pointer stays registered after this function returns.
    static IsoTemplateServices services;
    ITemplateServices& current = TemplateServices();
    // A second call in a row finds services already installed; without this test inner would point
    // to services itself, and a forwarded encryption call would call itself without end.
    if (&current != &services) {
        services.inner = &current;
    }
    SetTemplateServices(&services);
    CTemplateOptions& options = TemplateOptions();
    options.ReadISOTemplateOption = [] { g_IsoTemplateOption.ReadISOTemplateOption(); };
    options.ApplyISOTemplateOption = [] { return g_IsoTemplateOption.ApplyISOTemplateOption(); };
}
