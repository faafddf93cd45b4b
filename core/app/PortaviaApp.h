// The application object: start-up and shut-down, the shared databases and maps, and, through its
// parts, the current-device connection, the settings and the logged-in administrator.
#pragma once

#include "core/app/AdminAccounts.h"
#include "core/app/AppSettings.h"
#include "core/app/ConnectionManager.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class CDeviceGroupData;
class CSingleInstance;

// Security-level names of module-protocol readers, index 0 to 11.
extern const std::array<QString, 12> ModuleSecurityLevelNames;

// The show flags of the 87 event codes that monitoring accepts, and the second flag array stored
// with them; all 1 after start-up.
constexpr int kMonitorEventCount = 87;
extern int g_EventShowFlags[kMonitorEventCount];
extern int g_EventShowFlags2[kMonitorEventCount];

// A semaphore with a maximum count: a release that would pass the maximum fails and changes nothing.
class CMonitorSemaphore {
  public:
    CMonitorSemaphore(int initial, int maximum) : m_count(initial), m_maximum(maximum) {}
    bool Release();
    void Wait();
    int Count();

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count;
    int m_maximum;
};

class CPortaviaApp : public CAppConnection, public CAppSettings, public CAppAdmin {
  public:
    CPortaviaApp();
    ~CPortaviaApp();
    CPortaviaApp(const CPortaviaApp&) = delete;
    CPortaviaApp& operator=(const CPortaviaApp&) = delete;

    // Exit codes of a start that ends (InitInstance returning FALSE).
    static constexpr int kExitFailed = 1;
    static constexpr int kExitCancelled = 0;

    // Start-up. The arguments are the program's command line without the program name. Returns 1
    // when the program goes on (MainWindowWanted() says whether with a main window, which the
    // frame hook createMainWindow makes); 0 ends it, with StartExitCode() as the exit code.
    int InitInstance(const QStringList& arguments = {});
    // The last step of shut-down: stops the monitoring worker, closes the databases and the SDK
    // handles the start-up opened, releases the single-instance lock. Returns the exit code.
    int ExitInstance();

    int MainWindowWanted() const { return m_bWantMainWindow; }
    int StartExitCode() const { return m_nStartExitCode; }
    // True when the command line carries /Embedding or /Automation ("/" or "-").
    static bool IsAutomationStart(const QStringList& arguments);

    // Sets the three database paths from the data folder (the constructor and the start-up run it).
    void BuildDataPaths();

    int OpenMainDatabase();
    int EnsureAdministrators();
    int Login();
    int ReadAccessGroupExOptions();
    int SaveAccessGroupExOptions();
    void OpenImageDatabase();
    void CloseImageDatabase();
    int CheckServerConnection();
    // Opens the server link with ServerIP and ServerPort when none is open; 0 or the SDK's code.
    int OpenServerConnection() override;
    int EditZone(CDeviceGroupData& zone);
    void SetSiteKeyOptions(int option1, int option2);
    void GetSiteKeyOptions(int& option1, int& option2) const;
    void OnAppAbout();

    // What became of a key file that a profile value names.
    enum class KeyFileStatus {
        NotNamed,   // no profile value: the long-standing default key
        Loaded,     // read
        Missing,    // the file does not exist or cannot be read
        NotPrivate, // not a regular file of this user readable by nobody else
        Malformed,  // its content is not what the file must hold
    };
    // Reads the key-protection key from the owner-only file named by the profile value
    // "KeyProtectionKeyFile". Without the value the key keeps its default; a named file that cannot
    // be used leaves the default in place too, and the start-up then refuses the template key.
    KeyFileStatus LoadKeyProtectionKey();
    // The start-up's notice of settings that name files or values it cannot use (one line each,
    // naming the file or value and why, with what is refused until it is fixed); empty when none.
    QString SettingProblemsNotice() const { return m_strSettingProblems; }

    // Live monitoring (the worker, its flags and the monitoring pane's state).
    void StartMonitoring();
    void StopMonitoring();
    void ShowMonitorEventSettings();
    void PollDeviceLogCaches();
    void ClearDeviceLogCaches();
    void NotifyMonitorViews();
    // The worker's body; runs until the stop flag is set.
    void MonitorThreadProc();

    // Version texts of the program: "%u.%u.%u" and "%u.%u.%u.%u".
    QString m_strVersion;
    QString m_strVersionFull;

    // Database paths in the data folder.
    QString m_strLocalDatabasePath; // "Client.mdb"
    QString m_strMainDatabasePath;  // "PortaviaData.mdb"
    QString m_strImageDatabasePath; // "PortaviaUserImage.MDB"
    // Connection strings of the main and the photo database, filled by OpenMainDatabase.
    QString m_strMainConnectionString;
    QString m_strImageConnectionString;

    // 1 after OpenMainDatabase succeeded.
    int m_bDatabaseReady = 0;

    // The key that protects the stored template key (31 characters and a zero byte). The template
    // encryption flags and keys themselves are in TemplateOptions() (core/app/TemplateOptions.h).
    char m_szKeyProtectionKey[32] = {};

    // The second word of the server-information block; other parts compare it with 2.
    int m_nServerInformation = 0;

    // Filled by the start-up (SettingProblemsNotice).
    QString m_strSettingProblems;

    // The two options of the site-key wizard.
    int m_nSiteKeyOption1 = 0;
    int m_nSiteKeyOption2 = 0;

    // Kind of the node selected in the device tree, -1 for none.
    int m_nSelectedTreeNodeKind = -1;

    // Set by the access lists when a rule changes, cleared by a completed send.
    int bAccessDataUnsent = 0;

    // Guards g_MonitorEventList.
    std::mutex MonitorEventListLock;

    // Monitoring flags: on, polling (a pass goes on only while set), busy (inside a pass), and the
    // worker's stop flag.
    std::atomic<int> m_bMonitoring{0};
    std::atomic<int> m_bPolling{0};
    std::atomic<int> m_bMonitorBusy{0};
    std::atomic<int> m_bStopMonitorThread{0};
    // 1 from a start that waits for another command (its device calls, the clearing of the log caches,
    // would land between two of that command's) until it starts or a stop comes (window thread).
    int m_bMonitorStartPending = 0;
    // The semaphore on which the worker waits for a start (count 0, maximum 1).
    std::unique_ptr<CMonitorSemaphore> m_pMonitorSemaphore;

  private:
    void StartMonitoringNow();
    void StartMonitorThread();
    void StopMonitorThread();

    std::thread m_monitorThread;
    std::unique_ptr<CSingleInstance> m_pSingleInstance;
    int m_bWantMainWindow = 0;
    int m_nStartExitCode = 0;
    int m_bSdkStarted = 0;
};

extern CPortaviaApp theApp;

// The server-information word under the names other parts use (the same value).
extern int& g_ServerDatabaseKind;
extern int& g_DatabaseKind;

// The key-protection key the program has always used; a setting may name a file with another.
constexpr const char* kDefaultKeyProtectionKey = "Tq4HmZ8wKd2RfL7pXs9NcB3vGj6YtE1";
