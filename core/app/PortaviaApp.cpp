#include "core/app/PortaviaApp.h"

#include "core/app/AdminAccounts.h"

#include "core/AccessRecords.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/AppDialogs.h"
#include "core/app/AppHooks.h"
#include "core/app/DeviceStep.h"
#include "core/app/OwnServerLink.h"
#include "core/app/PasswordHash.h"
#include "core/app/TemplateOptions.h"
#include "platform/RequiredHooks.h"
#include "core/app/SingleInstance.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "core/db/DbFailureText.h"
#include "platform/Clock.h"
#include "platform/SettingsFile.h"

#include "cipher/KeyConfig.h"
#include "common/PrivateFile.h"
#include "portavia_sdk.h"
#include "server/ServerSettings.h"
#include "lan/LanSettings.h"
#include "transport/Transports.h"

#include <arpa/inet.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <cstring>
#include <optional>

CPortaviaApp theApp;

int& g_ServerDatabaseKind = theApp.m_nServerInformation;
int& g_DatabaseKind = theApp.m_nServerInformation;

const std::array<QString, 12> ModuleSecurityLevelNames = {
    QStringLiteral("Quillet Default"), QStringLiteral("1/1,000"),       QStringLiteral("3/10,000"),
    QStringLiteral("1/10,000"),        QStringLiteral("3/100,000"),     QStringLiteral("1/100,000"),
    QStringLiteral("3/1,000,000"),     QStringLiteral("1/1,000,000"),   QStringLiteral("3/10,000,000"),
    QStringLiteral("1/10,000,000"),    QStringLiteral("3/100,000,000"), QStringLiteral("1/100,000,000"),
};

int g_EventShowFlags[kMonitorEventCount];
int g_EventShowFlags2[kMonitorEventCount];

namespace {

// String ids of the start-up.
constexpr int IDS_START_FAILED = 2145;    // "Portavia를 시동하는데 실패하였습니다"
constexpr int IDS_SAVE_FAILED = 2204;     // "자료를 DB에 저장하는데 실패하였습니다"
constexpr int IDS_MASTER_PROFILE = 30050; // "관리자"
constexpr int IDS_VIEWER_PROFILE = 30052; // "열람 사용자"

// The data folder cannot take the lock file; the main database cannot be written.
constexpr int IDS_LOCK_FILE_FAILED = 62770;
constexpr int IDS_READ_ONLY_DATABASE = 62771;

// The start-up's texts of files and values it cannot use.
constexpr int IDS_PROTECTION_KEY_FILE_REFUSED = 69701; // "템플릿 키 보호 키 파일 %1 을(를) ..."
constexpr int IDS_DEVICE_KEY_FILE_REFUSED = 69702;     // "장치 키 파일 %1 을(를) ..."
// The text of the SDK's status -322 (no keys: the named device-key file was refused), and the one
// that names the file and the reason, put in its place while the start-up found the file refused.
constexpr int IDS_DEVICE_KEYS_REFUSED_STATUS = 72200;
constexpr int IDS_DEVICE_KEYS_REFUSED_NAMED = 72201; // "장치 키 파일 %1 을(를) ... 통신하지 않습니다: %2"
constexpr int IDS_ITERATIONS_IGNORED = 69703;  // "설정 %1 의 값 %2 은(는) 최소값 %3 ..."
constexpr int IDS_DATA_FOLDER_REFUSED = 69704; // "데이터 폴더 %1 을(를) 사용할 수 없습니다: %2"
constexpr int IDS_FILE_MISSING = 69705;
constexpr int IDS_FILE_NOT_PRIVATE = 69706;
constexpr int IDS_FILE_MALFORMED = 69707;
constexpr int IDS_NOT_A_FOLDER = 69708;
constexpr int IDS_OTHER_USERS_FOLDER = 69709;
constexpr int IDS_CANNOT_TIGHTEN = 69710;
constexpr int IDS_OTHER_USERS_FILE = 69712; // "다른 사용자의 파일 %1 이(가) 들어 있습니다"
constexpr int IDS_DANGLING_LINK = 74613;    // "%1 은(는) 없는 파일을 가리키는 링크입니다"
constexpr int IDS_LINK_OTHERS_READ = 74614; // "%1 은(는) 다른 사용자도 읽을 수 있는 파일을 ..."
constexpr int IDS_LINK_OTHERS_WRITE = 75300; // "%1 은(는) 다른 사용자도 쓸 수 있는 파일을 ..."
constexpr int IDS_LINK_NOT_REGULAR = 75301; // "%1 은(는) 일반 파일이 아닌 %2 을(를) 가리키는 링크입니다"
// "데이터베이스 파일 %1 을(를) 사용할 수 없습니다: %2", after the start failure's own text, and the
// line that says the program ends.
constexpr int IDS_DATABASE_FILE_UNUSABLE = 74615;
constexpr int IDS_START_ENDS = 75322;

using KeyFileStatus = CPortaviaApp::KeyFileStatus;

// The start failure's text, and under it the database file that could not be used, why (in the
// user's words, from the file and the database's own reason) and that the program ends, in the one
// box.
QString StartFailureText(const QString& path, const QString& error, bool newerSchema = false) {
    QString text = LoadString(IDS_START_FAILED);
    if (!error.isEmpty() || newerSchema) {
        text += QLatin1Char('\n') +
                LoadString(IDS_DATABASE_FILE_UNUSABLE)
                    .arg(QDir::toNativeSeparators(path), DbOpenFailureCause(path, error, newerSchema)) +
                QLatin1Char('\n') + LoadString(IDS_START_ENDS);
    }
    return text;
}

// Why a link of the data folder is refused, from its target's mode: a file others may write or read,
// or what stands there instead of a regular file.
QString UnsafeLinkText(DataFolderProblem problem, const QString& link, unsigned targetMode) {
    if (problem == DataFolderProblem::SpecialLink) {
        return LoadString(IDS_LINK_NOT_REGULAR).arg(link, SpecialFileKindText(targetMode));
    }
    return LoadString((targetMode & 022) != 0 ? IDS_LINK_OTHERS_WRITE : IDS_LINK_OTHERS_READ).arg(link);
}

bool IsUnusable(KeyFileStatus status) {
    return status == KeyFileStatus::Missing || status == KeyFileStatus::NotPrivate ||
           status == KeyFileStatus::Malformed;
}

QString ReasonText(KeyFileStatus status) {
    return LoadString(status == KeyFileStatus::Missing      ? IDS_FILE_MISSING
                      : status == KeyFileStatus::NotPrivate ? IDS_FILE_NOT_PRIVATE
                                                            : IDS_FILE_MALFORMED);
}

KeyFileStatus FromKeyConfigStatus(KeyConfigStatus status) {
    switch (status) {
    case KeyConfigStatus::Missing:
        return KeyFileStatus::Missing;
    case KeyConfigStatus::NotPrivate:
        return KeyFileStatus::NotPrivate;
    case KeyConfigStatus::Malformed:
        return KeyFileStatus::Malformed;
    case KeyConfigStatus::Loaded:
    case KeyConfigStatus::Caller:
        return KeyFileStatus::Loaded;
    case KeyConfigStatus::NoPath:
        break;
    }
    return KeyFileStatus::NotNamed;
}

// The result of the zone wizard's finish button.
constexpr int kWizardFinished = 12325;

// Profile values of this part (section "Portavia").
const char* const kKeyConfigFileValue = "Portavia/KeyConfigFile";
const char* const kServerTlsConfigFileValue = "Portavia/ServerTlsConfigFile";
const char* const kSerialPortsValue = "Portavia/SerialPorts";
const char* const kKeyProtectionKeyFileValue = "Portavia/KeyProtectionKeyFile";
const char* const kLanPortValue = "Portavia/LanPort";
const char* const kLanBroadcastValue = "Portavia/LanBroadcast";

// Reads the option value of tb_serveroption as an integer (atoi of its text; no row gives 0).
bool ReadServerOption(const char* name, int& value) {
    static const char kSql[] = "SELECT strOptionValue FROM tb_serveroption WHERE strOptionName=?";
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    if (DbQuery(TABLE_SERVEROPTION, kSql, int(sizeof(kSql) - 1), &buffer, &rows, &bytes, {name}) != kDbOk) {
        std::free(buffer);
        return false;
    }
    value = 0;
    if (rows > 0 && buffer) {
        CRowReader reader(buffer, bytes / rows);
        std::string text;
        reader.ReadString(text);
        value = std::atoi(text.c_str());
    }
    std::free(buffer);
    return true;
}

// Stores an option: an insert, and an update when the row exists already.
bool SaveServerOption(const char* name, int value) {
    static const char kInsert[] = "INSERT INTO tb_serveroption (strOptionName, strOptionValue) VALUES (?,?)";
    static const char kUpdate[] = "UPDATE tb_serveroption SET strOptionValue=? WHERE strOptionName=?";
    const QString text = QString::number(value);
    if (DbExecute(TABLE_SERVEROPTION, kInsert, int(sizeof(kInsert) - 1), {name, text}) == kDbOk) {
        return true;
    }
    return DbExecute(TABLE_SERVEROPTION, kUpdate, int(sizeof(kUpdate) - 1), {text, name}) == kDbOk;
}

// Hands the SDK the paths that the profile names: the key file, the server credentials file, the
// device paths of serial port names ("COM1=/dev/ttyUSB0,COM2=/dev/ttyS1") and, when set, the LAN
// devices' UDP port and broadcast address (the devices' own defaults otherwise).
void ApplySdkPaths() {
    auto settings = OpenSettingsFile();
    SetKeyConfigPath(settings->value(QLatin1String(kKeyConfigFileValue)).toString().toStdString());
    SetServerTlsConfigPath(
        settings->value(QLatin1String(kServerTlsConfigFileValue)).toString().toStdString());
    const QString ports =
        settings->value(QLatin1String(kSerialPortsValue)).toStringList().join(QLatin1Char(','));
    for (const QString& item : ports.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals > 0) {
            SetSerialPortPath(item.left(equals).trimmed().toStdString(),
                              item.mid(equals + 1).trimmed().toStdString());
        }
    }
    bool ok = false;
    const int lanPort = settings->value(QLatin1String(kLanPortValue)).toInt(&ok);
    if (ok && lanPort > 0 && lanPort <= 65535) {
        SetLanPort(static_cast<uint16_t>(lanPort));
    }
    in_addr broadcast{};
    const QByteArray broadcastText = settings->value(QLatin1String(kLanBroadcastValue)).toString().toLatin1();
    if (!broadcastText.isEmpty() && inet_pton(AF_INET, broadcastText.constData(), &broadcast) == 1) {
        SetLanBroadcastAddress(broadcast.s_addr);
    }
}

} // namespace

bool CMonitorSemaphore::Release() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_count >= m_maximum) {
        return false;
    }
    ++m_count;
    m_changed.notify_one();
    return true;
}

void CMonitorSemaphore::Wait() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return m_count > 0; });
    --m_count;
}

int CMonitorSemaphore::Count() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_count;
}

CPortaviaApp::CPortaviaApp() {
    std::memcpy(m_szKeyProtectionKey, kDefaultKeyProtectionKey, std::strlen(kDefaultKeyProtectionKey) + 1);
    BuildDataPaths();
}

CPortaviaApp::~CPortaviaApp() {
    StopMonitorThread();
}

void CPortaviaApp::BuildDataPaths() {
    // The folder itself is created on first use (GetProgramFilePath), not by building its names.
    QString folder = qEnvironmentVariable("PORTAVIA_HOME");
    if (folder.isEmpty()) {
        folder = QDir::homePath() + QStringLiteral("/.local/share/Portavia");
    }
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    m_strLocalDatabasePath = folder + QStringLiteral("Client.mdb");
    m_strMainDatabasePath = folder + QStringLiteral("PortaviaData.mdb");
    m_strImageDatabasePath = folder + QStringLiteral("PortaviaUserImage.MDB");
}

bool CPortaviaApp::IsAutomationStart(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (argument.size() < 2 || (argument[0] != QLatin1Char('/') && argument[0] != QLatin1Char('-'))) {
            continue;
        }
        const QString name = argument.mid(1);
        if (name.compare(QStringLiteral("Embedding"), Qt::CaseInsensitive) == 0 ||
            name.compare(QStringLiteral("Automation"), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

int CPortaviaApp::InitInstance(const QStringList& arguments) {
    m_bWantMainWindow = 0;
    m_nStartExitCode = kExitFailed;
    BuildDataPaths();
    const QString dataFolder = GetProgramFilePath(); // creates the folder, owner-only
    m_strSettingProblems.clear();
    TemplateOptions().templateKeyUnavailable = false;
    TemplateOptions().deviceKeysUnavailable = false;
    ReplaceStringText(IDS_DEVICE_KEYS_REFUSED_STATUS, QString());

    // The folder holds password hashes and templates: a folder from before is made its owner's
    // alone, and one that cannot be, or that holds another user's file, is not used.
    QString foreignFile;
    unsigned linkTargetMode = 0;
    if (const DataFolderProblem problem = MakeDataFolderPrivate(dataFolder, &foreignFile, &linkTargetMode);
        problem != DataFolderProblem::None) {
        const QString reason =
            problem == DataFolderProblem::NotAFolder     ? LoadString(IDS_NOT_A_FOLDER)
            : problem == DataFolderProblem::NotOwned     ? LoadString(IDS_OTHER_USERS_FOLDER)
            : problem == DataFolderProblem::ForeignFile  ? LoadString(IDS_OTHER_USERS_FILE).arg(foreignFile)
            : problem == DataFolderProblem::DanglingLink ? LoadString(IDS_DANGLING_LINK).arg(foreignFile)
            : problem == DataFolderProblem::SharedLink || problem == DataFolderProblem::SpecialLink
                ? UnsafeLinkText(problem, foreignFile, linkTargetMode)
                : LoadString(IDS_CANNOT_TIGHTEN);
        AfxMessageBox(LoadString(IDS_DATA_FOLDER_REFUSED).arg(dataFolder, reason), MB_OK | MB_ICONERROR);
        return 0;
    }

    // 1. Single instance: a later start asks the running program to come to the front and ends.
    m_pSingleInstance = std::make_unique<CSingleInstance>(dataFolder);
    bool acquired = false;
    {
        COwnerOnlyFiles ownerOnly; // its lock file
        acquired = m_pSingleInstance->TryAcquire();
    }
    if (!acquired) {
        if (!m_pSingleInstance->HeldElsewhere()) {
            // Not another program: the folder cannot take the lock file (no space, no write right).
            AfxMessageBox(LoadString(IDS_LOCK_FILE_FAILED)
                              .arg(QDir::toNativeSeparators(QDir::cleanPath(dataFolder)),
                                   m_pSingleInstance->FailureReason()),
                          MB_OK | MB_ICONERROR);
            m_pSingleInstance.reset();
            return 0; // m_nStartExitCode stays kExitFailed
        }
        m_pSingleInstance->AskRunningInstanceToRaise(2000);
        m_pSingleInstance.reset();
        m_nStartExitCode = kExitCancelled;
        return 0;
    }
    // Later starts are answered from the event loop (none runs in a program without one).
    if (QCoreApplication::instance()) {
        m_pSingleInstance->Listen([] {
            const auto& raise = AppFrameHooks().raiseMainWindow;
            return raise && raise();
        });
    }

    // 3. Version texts.
    CFileVersionInfo version;
    version.ReadVersion();
    m_strVersion = version.m_strFileVersion;
    m_strVersionFull = version.m_strFileVersionFull;

    // 4. The monitoring worker waits on its semaphore until monitoring starts.
    m_bMonitoring = 0;
    StartMonitorThread();

    // 5. Every event is shown.
    std::fill(std::begin(g_EventShowFlags), std::end(g_EventShowFlags), 1);
    std::fill(std::begin(g_EventShowFlags2), std::end(g_EventShowFlags2), 1);

    // 7. The SDK, with the paths of its configuration files from the profile.
    ApplySdkPaths();
    TQ_InitSDK();
    m_bSdkStarted = 1;
    // A named key file that cannot be used leaves the SDK without keys: no terminal's key is
    // compared with or written under any, and every device link or USB-memory file that needs one
    // fails with -322, whose text then names the file and why.
    QStringList problems;
    if (const KeyFileStatus sdkKeys = FromKeyConfigStatus(LastKeyConfigStatus()); IsUnusable(sdkKeys)) {
        TemplateOptions().deviceKeysUnavailable = true;
        const QString keyFile = QString::fromStdString(KeyConfigPath());
        problems << LoadString(IDS_DEVICE_KEY_FILE_REFUSED).arg(keyFile, ReasonText(sdkKeys));
        ReplaceStringText(IDS_DEVICE_KEYS_REFUSED_STATUS,
                          LoadString(IDS_DEVICE_KEYS_REFUSED_NAMED).arg(keyFile, ReasonText(sdkKeys)));
    }

    // 8. The local database.
    QString localCause;
    if (!OpenLocalDatabase([&localCause](const QString& text) { localCause = text; })) {
        AfxMessageBox(StartFailureText(g_LocalDatabasePath, localCause), MB_OK | MB_ICONERROR);
        return 0;
    }

    // 9. Profile values that the start-up itself needs. A named key-protection key file that cannot
    // be used leaves the template key unknown: stored templates and the key row are not touched.
    if (const KeyFileStatus protection = LoadKeyProtectionKey(); IsUnusable(protection)) {
        TemplateOptions().templateKeyUnavailable = true;
        problems << LoadString(IDS_PROTECTION_KEY_FILE_REFUSED)
                        .arg(OpenSettingsFile()->value(QLatin1String(kKeyProtectionKeyFileValue)).toString(),
                             ReasonText(protection));
    }
    if (const int ignored = IgnoredPasswordIterations()) {
        problems << LoadString(IDS_ITERATIONS_IGNORED)
                        .arg(QString::fromLatin1(kPasswordIterationsSetting).section(QLatin1Char('/'), 1))
                        .arg(ignored)
                        .arg(kMinPasswordIterations)
                        .arg(kDefaultPasswordIterations);
    }
    m_strSettingProblems = problems.join(QStringLiteral("\n\n"));
    if (!m_strSettingProblems.isEmpty()) {
        AfxMessageBox(m_strSettingProblems, MB_OK | MB_ICONWARNING);
    }

    // 10. The LAN handle; the program goes on without it.
    if (TQ_OpenInternalUDP(&m_hInternalUDP) != 0) {
        m_hInternalUDP = -1;
    }

    // 11. Main database and administrators. A main database that cannot be used holds no
    // administrator to log in: said once, with why, and the start ends.
    if (!OpenMainDatabase()) {
        AfxMessageBox(StartFailureText(m_strMainDatabasePath, g_MainDatabase.LastError(),
                                       g_MainDatabase.LastSchemaResult() == SchemaResult::NewerThanKnown),
                      MB_OK | MB_ICONERROR);
        m_bDatabaseReady = 0;
        return 0; // m_nStartExitCode stays kExitFailed
    }
    if (!EnsureAdministrators()) {
        AfxMessageBox(IDS_START_FAILED, MB_OK | MB_ICONERROR);
        m_bDatabaseReady = 0;
    }
    // A database of the data folder that opens for reading only (its file's mode, a read-only
    // mount) is said now, not by the first save that fails: all of them in one notice. The image
    // database is looked at once it has been made.
    QStringList readOnly;
    if (LocalDatabaseIsReadOnly()) {
        readOnly << QDir::toNativeSeparators(g_LocalDatabasePath);
    }
    if (m_bDatabaseReady && g_MainDatabase.Handle() != nullptr &&
        sqlite3_db_readonly(g_MainDatabase.Handle(), "main") == 1) {
        readOnly << QDir::toNativeSeparators(m_strMainDatabasePath);
    }
    if (QFileInfo::exists(m_strImageDatabasePath) && DatabaseFileIsReadOnly(m_strImageDatabasePath)) {
        readOnly << QDir::toNativeSeparators(m_strImageDatabasePath);
    }
    if (!readOnly.isEmpty()) {
        AfxMessageBox(LoadString(IDS_READ_ONLY_DATABASE).arg(readOnly.join(QStringLiteral(", "))),
                      MB_OK | MB_ICONWARNING);
    }

    // 12. Login.
    if (Login() != 1) {
        if (m_hServer >= 0) {
            TQ_CloseServer(m_hServer);
        }
        m_bDatabaseReady = 0;
        m_hServer = -1;
        m_nStartExitCode = kExitCancelled;
        return 0;
    }

    // 13. The access model.
    ReadAccessGroupExOptions();

    // 15. An automation start has no main window; the interface it offers has no methods.
    if (IsAutomationStart(arguments)) {
        m_nStartExitCode = 0;
        return 1;
    }
    m_bWantMainWindow = 1;
    const auto& createMainWindow = AppFrameHooks().createMainWindow;
    if (createMainWindow && !createMainWindow()) {
        return 0;
    }
    m_nStartExitCode = 0;
    return 1;
}

int CPortaviaApp::ExitInstance() {
    // The worker may be inside a device read: it ends before the handles and databases go.
    StopMonitorThread();
    if (m_hInternalUDP >= 0) {
        TQ_CloseInternalUDP(m_hInternalUDP);
        m_hInternalUDP = -1;
    }
    if (m_hServer >= 0) {
        TQ_CloseServer(m_hServer);
        m_hServer = -1;
    }
    CloseImageDatabase();
    g_MainDatabase.Close();
    g_MainDatabase.Release();
    g_LocalDatabase.Release();
    m_bDatabaseReady = 0;
    m_pSingleInstance.reset();
    m_bSdkStarted = 0;
    return m_nStartExitCode;
}

int CPortaviaApp::OpenMainDatabase() {
    m_bDatabaseReady = 0;
    if (!g_MainDatabase.CreateInstances()) {
        return 0;
    }
    // The connection strings are kept for display; the files are opened by their paths, so that
    // any character of the data folder's path (";" too) names the file.
    m_strMainConnectionString = MakeConnectionString(m_strMainDatabasePath);
    g_MainDatabase.CompactPath(m_strMainDatabasePath);
    if (!g_MainDatabase.OpenPath(m_strMainDatabasePath)) {
        return 0;
    }
    m_strImageConnectionString = MakeConnectionString(m_strImageDatabasePath);
    m_bDatabaseReady = 1;
    return 1;
}

int CPortaviaApp::EnsureAdministrators() {
    if (!m_bDatabaseReady) {
        return 0;
    }
    static const char kCountProfiles[] =
        "SELECT COUNT(*) FROM tb_adminprofile WHERE nViewAuthority = ? AND nManageAuthority = ?";
    static const char kInsertProfile[] = "INSERT INTO tb_adminprofile (strAdminProfile, nViewAuthority, "
                                         "nManageAuthority, bMaster) values (?,?,?,?);";
    auto fail = [this](bool tell) {
        if (tell) {
            AfxMessageBox(DbReadFailureText());
        }
        m_bDatabaseReady = 0;
        return 0;
    };
    auto insertProfile = [](int nameId, int view, int manage, int master) {
        return DbExecute(TABLE_ADMINPROFILE, kInsertProfile, int(sizeof(kInsertProfile) - 1),
                         {LoadString(nameId), view, manage, master}) == kDbOk;
    };

    // The master profile.
    int32_t count = 0;
    if (DbQueryFirstInt(TABLE_ADMINPROFILE, kCountProfiles, {-1, -1}, &count) < 0) {
        return fail(false);
    }
    if (count == 0 && !insertProfile(IDS_MASTER_PROFILE, -1, -1, 1)) {
        return fail(true);
    }
    // The master profile's index; with every-right profiles but none marked master, the lowest.
    const int32_t masterIndex = FindMasterProfileIndex();
    if (masterIndex < 0) {
        return fail(true);
    }

    // The read-only profile.
    if (DbQueryFirstInt(TABLE_ADMINPROFILE, kCountProfiles, {-1, 0}, &count) < 0) {
        return fail(false);
    }
    if (count == 0 && !insertProfile(IDS_VIEWER_PROFILE, -1, 0, 0)) {
        return fail(true);
    }

    // The first administrator.
    const int activeAdmins =
        DbQueryFirstInt(TABLE_ADMIN, "SELECT COUNT(*) FROM tb_admin WHERE bActive = 1", {}, &count);
    if (activeAdmins < 0) {
        return fail(true);
    }
    if (activeAdmins == 0) {
        return fail(false);
    }
    if (count != 0) {
        return 1;
    }
    QString userId;
    QString storedPassword;
    if (RunAppDialog(AppDialogs().registerAdmin, userId, storedPassword) != IDOK) {
        return fail(false);
    }
    static const char kInsertAdmin[] =
        "INSERT INTO tb_admin (strUserID, strPassword, bAdmin, bActive, nAuthority) VALUES (?, ?, 1, 1, ?)";
    if (DbExecute(TABLE_ADMIN, kInsertAdmin, int(sizeof(kInsertAdmin) - 1),
                  {userId, storedPassword, masterIndex}) != kDbOk) {
        return fail(true);
    }
    return 1;
}

int CPortaviaApp::Login() {
    return RunAppDialog(AppDialogs().login) == IDOK ? 1 : 0;
}

int CPortaviaApp::ReadAccessGroupExOptions() {
    int value = 0;
    if (!ReadServerOption("UseAccessGroupEx", value)) {
        AfxMessageBox(DbReadFailureText());
        return 0;
    }
    UseAccessGroupEx = value;
    if (UseAccessGroupEx != 0) {
        UseAccessGroupExAsk = 1;
        return 1;
    }
    if (!ReadServerOption("UseAccessGroupExAsk", value)) {
        AfxMessageBox(DbReadFailureText());
        return 0;
    }
    UseAccessGroupExAsk = value;
    return 1;
}

int CPortaviaApp::SaveAccessGroupExOptions() {
    if (!SaveServerOption("UseAccessGroupEx", UseAccessGroupEx) ||
        !SaveServerOption("UseAccessGroupExAsk", UseAccessGroupExAsk)) {
        AfxMessageBox(IDS_SAVE_FAILED);
        return 0;
    }
    return 1;
}

void CPortaviaApp::OpenImageDatabase() {
    if (g_ImageDatabase.CreateInstances()) {
        g_ImageDatabase.CompactPath(m_strImageDatabasePath);
        g_ImageDatabase.OpenPathForImages(m_strImageDatabasePath);
    }
}

void CPortaviaApp::CloseImageDatabase() {
    if (g_ImageDatabase.Close()) {
        g_ImageDatabase.Release();
    }
}

int CPortaviaApp::CheckServerConnection() {
    // The server handle is shared with the walks and the relay workers: it is asked, and closed when
    // it does not answer, inside a device session (a step of its own on the window's thread). A link
    // kept from before may have died with a server program that restarted since: when it fails, a new
    // link is opened and asked once more before the wait.
    std::optional<int32_t> state;
    RunDeviceStep([&] {
        const auto ask = [&] {
            unsigned char block[TQ_SERVER_INFO_SIZE] = {};
            if (TQ_GetServerInformation(m_hServer, block) != 0) {
                return false;
            }
            int32_t words[2];
            std::memcpy(words, block, sizeof(words));
            m_nServerInformation = words[1];
            state = words[0];
            return true;
        };
        const bool kept = m_hServer != -1;
        if (ask()) {
            return;
        }
        CloseServerConnection();
        if (kept && OpenServerConnection() == 0 && ask()) {
            return;
        }
        CloseServerConnection();
    });
    if (state) {
        return *state;
    }
    for (int i = 0; i < 5; ++i) {
        PauseServingWindow(1000);
    }
    return 2;
}

int CPortaviaApp::OpenServerConnection() {
    if (m_hServer != -1) {
        return 0;
    }
    if (ServerIP == 0 || ServerPort <= 0) {
        return TQ_ERR_TCP_SOCKET;
    }
    const QByteArray text = ServerAddressText(ServerIP).toLatin1();
    int handle = -1;
    const int result = TQ_OpenServer(text.constData(), ServerPort, &handle);
    if (result != 0) {
        return result;
    }
    m_hServer = handle;
    return 0;
}

int CPortaviaApp::EditZone(CDeviceGroupData& zone) {
    CDeviceGroupData copy(zone);
    const int result = CallRequiredHook("AppDialogs.zoneWizard", AppDialogs().zoneWizard, 2, copy);
    if (result == kWizardFinished) {
        zone.CopyFrom(copy);
    }
    return result;
}

void CPortaviaApp::SetSiteKeyOptions(int option1, int option2) {
    m_nSiteKeyOption1 = option1;
    m_nSiteKeyOption2 = option2;
}

void CPortaviaApp::GetSiteKeyOptions(int& option1, int& option2) const {
    option1 = m_nSiteKeyOption1;
    option2 = m_nSiteKeyOption2;
}

void CPortaviaApp::OnAppAbout() {
    RunAppDialog(AppDialogs().about);
}

CPortaviaApp::KeyFileStatus CPortaviaApp::LoadKeyProtectionKey() {
    std::memset(m_szKeyProtectionKey, 0, sizeof(m_szKeyProtectionKey));
    std::memcpy(m_szKeyProtectionKey, kDefaultKeyProtectionKey, std::strlen(kDefaultKeyProtectionKey));
    const QString path = OpenSettingsFile()->value(QLatin1String(kKeyProtectionKeyFileValue)).toString();
    if (path.isEmpty()) {
        return KeyFileStatus::NotNamed;
    }
    std::string text;
    switch (ReadPrivateFile(QFileInfo(path).absoluteFilePath().toStdString(), 4096, text)) {
    case PrivateFileStatus::Loaded:
        break;
    case PrivateFileStatus::Missing:
        return KeyFileStatus::Missing;
    case PrivateFileStatus::NotPrivate:
        return KeyFileStatus::NotPrivate;
    }
    std::string key;
    const bool wellFormed = ForEachSettingLine(text, [&key](std::string_view name, std::string_view value) {
        if (name != "key_protection_key" || value.empty() || value.size() >= sizeof(m_szKeyProtectionKey)) {
            return false;
        }
        key.assign(value);
        return true;
    });
    const bool loaded = wellFormed && !key.empty();
    if (loaded) {
        std::memset(m_szKeyProtectionKey, 0, sizeof(m_szKeyProtectionKey));
        std::memcpy(m_szKeyProtectionKey, key.data(), key.size());
    }
    std::fill(text.begin(), text.end(), '\0');
    std::fill(key.begin(), key.end(), '\0');
    return loaded ? KeyFileStatus::Loaded : KeyFileStatus::Malformed;
}

// Live monitoring ----------------------------------------------------------------------------

namespace {

// How long a stop waits for a pass in progress (102 pauses of 10 ms), and then for things to settle.
constexpr int kStopWaitMs = 1020;
constexpr int kStopSettleMs = 100;

} // namespace

void CPortaviaApp::StartMonitorThread() {
    if (m_monitorThread.joinable()) {
        return;
    }
    m_bStopMonitorThread = 0;
    m_pMonitorSemaphore = std::make_unique<CMonitorSemaphore>(0, 1);
    m_monitorThread = std::thread([this] { MonitorThreadProc(); });
}

void CPortaviaApp::StopMonitorThread() {
    if (!m_monitorThread.joinable()) {
        return;
    }
    m_bStopMonitorThread = 1;
    m_bPolling = 0;
    m_bMonitoring = 0;
    m_pMonitorSemaphore->Release();
    m_monitorThread.join();
    m_bMonitorBusy = 0;
}

void CPortaviaApp::MonitorThreadProc() {
    while (!m_bStopMonitorThread) {
        m_pMonitorSemaphore->Wait();
        while (m_bMonitoring && !m_bStopMonitorThread) {
            m_bMonitorBusy = 1;
            PollDeviceLogCaches();
            m_bMonitorBusy = 0;
            SleepMilliseconds(20);
        }
    }
}

void CPortaviaApp::PollDeviceLogCaches() {
    if (m_bPolling) {
        CallRequiredHook("AppFrameHooks.pollDeviceLogCaches", AppFrameHooks().pollDeviceLogCaches);
    }
}

void CPortaviaApp::ClearDeviceLogCaches() {
    CallRequiredHook("AppFrameHooks.clearDeviceLogCaches", AppFrameHooks().clearDeviceLogCaches);
}

void CPortaviaApp::NotifyMonitorViews() {
    CallRequiredHook("AppFrameHooks.notifyMonitorViews", AppFrameHooks().notifyMonitorViews);
}

void CPortaviaApp::StartMonitoring() {
    if (!(HasManageAuthority(256) || HasViewAuthority(512)) || m_bMonitoring) {
        return;
    }
    // Reached from inside another command (a pane change while a device walk serves the window's
    // events): the start, whose worker connects every device to clear its log cache, waits for it.
    m_bMonitorStartPending = 1;
    RunWhenNoOtherCommand([this] {
        if (m_bMonitorStartPending == 0 || m_bMonitoring) {
            return; // stopped meanwhile, or started by another request
        }
        m_bMonitorStartPending = 0;
        StartMonitoringNow();
    });
}

void CPortaviaApp::StartMonitoringNow() {
    CallRequiredHook("AppFrameHooks.showMonitoringState", AppFrameHooks().showMonitoringState, 1);
    // Only events from now on appear: the worker clears each device's log cache before its first
    // poll of it, in a background session of its own, so that the window never waits for a device
    // (one that fell silent is waited for a whole reply time-out). A stop ends the clearing with the
    // pass.
    ClearDeviceLogCaches();
    m_bMonitoring = 1;
    m_bPolling = 1;
    if (m_pMonitorSemaphore) {
        m_pMonitorSemaphore->Release();
    }
}

void CPortaviaApp::StopMonitoring() {
    m_bMonitorStartPending = 0;
    bool stopped = false;
    if (m_bMonitoring && (HasManageAuthority(256) || HasViewAuthority(512))) {
        m_bPolling = 0;
        m_bMonitoring = 0;
        stopped = true;
    }
    // A pass in progress ends at its next device; about one second at most, the window served
    // meanwhile.
    WaitServingWindow([this] { return m_bMonitorBusy == 0; }, kStopWaitMs);
    m_bMonitorBusy = 0;
    if (stopped) {
        WaitServingWindow([] { return false; }, kStopSettleMs);
        CallRequiredHook("AppFrameHooks.showMonitoringState", AppFrameHooks().showMonitoringState, 0);
    }
    CallRequiredHook("AppFrameHooks.selectDeviceTreeRoot", AppFrameHooks().selectDeviceTreeRoot);
}

void CPortaviaApp::ShowMonitorEventSettings() {
    CallRequiredHook("AppFrameHooks.selectMonitorEvents", AppFrameHooks().selectMonitorEvents);
}
