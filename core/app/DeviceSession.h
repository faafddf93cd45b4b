// The device session: one device operation (ConnectDevice and the TQ_ and MQ_ calls that follow) runs
// while its thread holds the application's DeviceIoLock. The user-interface thread holds a session per
// command and per device of a bulk loop; background workers (monitoring, search, firmware, doors) per
// device.
//
// A background session keeps the user-interface side's current device: on entry it saves the
// current-connection state (block, record, handle, connected flag, mount path, module information)
// and on exit it restores it. When the background work moved the module-protocol link, the next
// foreground session reopens the link of the current block before anything else. No session spans a
// dialog that chooses devices or edits data, and a session is taken before the event-queue lock,
// never after it.
#pragma once

#include "core/app/ConnectionInfo.h"
#include "platform/Prompter.h"

#include <QString>

#include <cstdint>
#include <functional>

class CAppConnection;

class CDeviceSession {
  public:
    enum Kind { Foreground, Background };

    // Takes the session of the application object (theApp when null).
    explicit CDeviceSession(Kind kind = Foreground, CAppConnection* app = nullptr);
    ~CDeviceSession();
    CDeviceSession(const CDeviceSession&) = delete;
    // Whether the calling thread holds a session now.
    static bool HeldByThisThread();
    // Whether the outermost session the calling thread holds is a background one (its current device
    // is its own until it ends and puts the window's back).
    static bool BackgroundHeldByThisThread();
    CDeviceSession& operator=(const CDeviceSession&) = delete;

  private:
    friend int AskWithSessionsLetGo(const std::function<int()>& ask);
    // A foreground session's first step: the module link of the current block opened again when a
    // background session moved it.
    void ReopenMovedLink();

    struct Saved {
        ConnectionInfo connection;
        int bConnected;
        uint32_t nCurrentRecordID;
        int hSdk;
        QString strMountPoint;
        int nModuleType, nModuleVersion, nSensorType;
        int nFirmwareVersion, nFirmwareBuild, nSerialNumber;
        uint64_t nModuleLinkChanges;
    };

    CAppConnection& m_app;
    Kind m_kind;
    bool m_outermost = false;
    Saved m_saved{};
};

// A session for a call on the window's current device after the command that connected it (a form's
// button, a read of the device's tables): inside it the current device is made current and its link
// addressed again first, since a device walk's worker may have addressed another device on a shared
// line or the server link since (the worker's session puts back the current-device fields, not the
// device ID the shared handle carries). A link that was closed meanwhile is left closed: the call fails
// as it would have.
class CCurrentDeviceSession {
  public:
    CCurrentDeviceSession();
    CCurrentDeviceSession(const CCurrentDeviceSession&) = delete;
    CCurrentDeviceSession& operator=(const CCurrentDeviceSession&) = delete;

  private:
    CDeviceSession m_session;
};

// Asks the administrator something (`ask`, a message box) in the middle of a device operation, with
// every foreground session this thread holds let go while the box waits, so that the other users of the
// device lock go on meanwhile; they are taken again afterwards, as a foreground session is taken, and
// the device that was current is made current and addressed again (CAppConnection::ReaddressDevice:
// another thread may have addressed another device on its shared link meanwhile). The caller asks
// only where the device is between two requests. A background session is kept (it restores
// the window's device when it ends, which another session in between would have moved). What `ask`
// returns.
int AskWithSessionsLetGo(const std::function<int()>& ask);

// AfxMessageBox asked that way: the box with the text (or the text of a string id) and style.
int MessageBoxWithSessionsLetGo(const QString& text, unsigned style = MB_OK);
int MessageBoxWithSessionsLetGo(int stringId, unsigned style = MB_OK);
