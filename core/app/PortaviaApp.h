// The application object: start-up and shut-down, the shared databases and maps, and, through its
// parts, the current-device connection, the settings and the logged-in administrator.
#pragma once

#include "core/app/AdminAccounts.h"
#include "core/app/AppSettings.h"
#include "core/app/ConnectionManager.h"

#include <QString>
#include <mutex>

class CPortaviaApp : public CAppConnection, public CAppSettings, public CAppAdmin {
  public:
    CPortaviaApp();
    ~CPortaviaApp();
    CPortaviaApp(const CPortaviaApp&) = delete;
    CPortaviaApp& operator=(const CPortaviaApp&) = delete;

    // 1 after OpenMainDatabase succeeded.
    int m_bDatabaseReady = 0;

    // Guards g_MonitorEventList.
    std::mutex MonitorEventListLock;
};

extern CPortaviaApp theApp;
