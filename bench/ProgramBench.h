// What the benchmarks of the whole program share: a data folder as an earlier run stored it (its
// settings file, the master administrator, devices stored as the add-device dialog stores them), the
// program's wiring as app/main.cpp installs it, and the program's start-up with the command-line login
// and its end.
#ifndef PORTAVIA_BENCH_PROGRAM_BENCH_H
#define PORTAVIA_BENCH_PROGRAM_BENCH_H

#include "OffscreenBench.h"
#include "app/ProgramSetup.h"
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/app/AdminTool.h"
#include "core/app/AppDialogs.h"
#include "core/app/AppHooks.h"
#include "core/app/CommandLineLogin.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateServices.h"
#include "core/db/AdoDatabase.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceWalk.h"
#include "frame/ui/MainFrame.h"
#include "platform/SettingsFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>

#include <memory>

inline const QString kBenchAdmin = QStringLiteral("admin");
inline const QString kBenchPassword = QStringLiteral("Bench-123");

// The program's wiring, as app/main.cpp installs it; once a process.
inline void InstallProgramOnce() {
    static const bool installed = [] {
        InstallProgram();
        return true;
    }();
    (void)installed;
}

// A data folder in a temporary folder, with the settings file beside it (holding `settings` when it is
// given), the SDK's placeholder keys and the master administrator kBenchAdmin. The caller stores its
// devices with StoreDevice and then ends the program (theApp.ExitInstance()), as an earlier run would.
struct StoredDataFolder {
    QTemporaryDir dir;
    ITemplateServices templates;

    explicit StoredDataFolder(const QString& settings = QString()) {
        qputenv("PORTAVIA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
        const QString settingsPath = dir.filePath(QStringLiteral("Portavia.ini"));
        SetSettingsFilePath(settingsPath);
        if (!settings.isEmpty()) {
            QFile file(settingsPath);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(settings.toUtf8());
            }
        }
        SetSdkKeys(PlaceholderSdkKeys());
        SetTemplateServices(&templates);
        // The schema is made once a process; a second data folder in the same run needs it made too.
        CAdoDatabase::ResetProcessFlags();
        QString error;
        if (AddMasterAdministrator(kBenchAdmin, kBenchPassword, &error) != 0) {
            qFatal("%s", qPrintable(error));
        }
    }
    ~StoredDataFolder() {
        SetTemplateServices(nullptr);
        SetSettingsFilePath(QString());
        qunsetenv("PORTAVIA_HOME");
    }
    StoredDataFolder(const StoredDataFolder&) = delete;
    StoredDataFolder& operator=(const StoredDataFolder&) = delete;

    // A device reached over loopback TCP at `port`, stored as the add-device dialog stores it.
    static void StoreDevice(uint32_t id, int family, int type, uint16_t port, const QString& name) {
        CDeviceRecord record;
        record.nDeviceID = id;
        record.nDeviceType = type;
        record.nProtocol = family;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port;
        record.strName = name;
        record.bNew = 1;
        InsertLocalDevice(&record);
    }
};

// The program's start-up with the command-line login, the main window made in stages as app/main.cpp
// makes it; the window, or null when the start-up failed. `loggedIn`, when given, gets `clock`'s time
// when the login was accepted. The login dialog is put back as it was afterwards.
inline std::unique_ptr<CMainFrame> StartProgram(qint64* loggedIn = nullptr,
                                                const QElapsedTimer* clock = nullptr) {
    const auto dialog = AppDialogs().login;
    UseCommandLineLogin(kBenchAdmin, kBenchPassword);
    if (loggedIn != nullptr && clock != nullptr) {
        const auto login = AppDialogs().login;
        AppDialogs().login = [clock, loggedIn, login] {
            const int result = login();
            *loggedIn = clock->elapsed();
            return result;
        };
    }
    std::unique_ptr<CMainFrame> window;
    AppFrameHooks().createMainWindow = [&window] {
        window = std::make_unique<CMainFrame>(CMainFrame::Start::InStages);
        return true;
    };
    const bool started = theApp.InitInstance(QStringList());
    AppDialogs().login = dialog;
    return started ? std::move(window) : nullptr;
}

// Serves events until the start-up's device walk has ended (every device's state known), two minutes
// at the most.
inline void ServeUntilStartupWalkEnds(const CMainFrame& window) {
    QElapsedTimer clock;
    clock.start();
    while ((CDeviceWalk::Running() || !window.StartupLoadDone()) && clock.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Closes the window and ends the program; nothing known about the devices stays, as in a new process.
inline void StopProgram(std::unique_ptr<CMainFrame>& window) {
    window->m_bClosing = 1;
    window->close();
    window.reset();
    AppFrameHooks().createMainWindow = nullptr;
    theApp.ExitInstance();
    g_DeviceMap.RemoveAll();
    g_TalonisConfigCache.RemoveAll();
    g_QL2ConfigCache.RemoveAll();
    QCoreApplication::processEvents();
}

#endif
