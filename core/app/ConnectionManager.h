// The current-device connection manager: the members and operations of the application object
// that keep one device current and connected (the connection block, its handles, the module
// information of a current reader) and the device-session lock.
#pragma once

#include "core/app/ConnectionInfo.h"
#include "core/app/SessionBound.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class CDeviceRecord;
class CMQReaderConfig;

// Results of ConnectDevice and the family connect operations (besides the SDK's own codes).
constexpr int kConnectOk = 97;                // the device answered
constexpr int kConnectLocked = 161;           // the device's communication is disabled
constexpr int kConnectFailed = 0;             // no link, no answer, or no cache entry
constexpr int kConnectNoRecord = -9999;       // no record was given
constexpr int kConnectUnknownDevice = -401;   // the device ID is not in g_DeviceMap
constexpr int kConnectNoUsbMemory = -260;     // the virtual terminal's drive is not there
constexpr int kConnectNoVirtualCache = -303;  // a virtual terminal without a cache entry
constexpr int kConnectReaderBusy = -404;      // a Quillet Plus reader is busy with another job
constexpr int kConnectFormatMismatch = -8888; // template format or encryption left different

// States the manager writes into a device record.
constexpr int kStateUnreachable = 9;           // terminal or virtual terminal not reachable
constexpr int kStateQL2Unreachable = 12;       // Quillet Plus reader not reachable
constexpr int kStateQL2InfoRead = 13;          // Quillet Plus reader's system information read
constexpr int kStateVirtualTerminalFound = 17; // virtual terminal found on a USB memory
constexpr int kStateFormatChangeAborted = 22;  // the template format change was aborted or ignored

class CAppConnection {
  public:
    CAppConnection();
    virtual ~CAppConnection() = default;
    CAppConnection(const CAppConnection&) = delete;
    CAppConnection& operator=(const CAppConnection&) = delete;

    // The link's addressed device: the current block, its terminal-protocol handle, its connected
    // flag, its record, its USB memory's mount point, the slow-link flag and a reader's module
    // information. A thread reads and writes them only while it holds a device session
    // (core/app/SessionBound.h); the window's thread outside one reads WindowCurrentDevice().

    // SDK handles, -1 when not open: the current terminal-protocol handle, the server program's
    // handle and the internal LAN UDP handle opened at start-up.
    SessionBound<int> m_hSdk{"m_hSdk", -1};
    int m_hServer = -1;
    int m_hInternalUDP = -1;

    // The device-session lock: held for a whole device operation (see core/app/DeviceSession.h).
    std::recursive_mutex DeviceIoLock;

    // The current connection block; changed only through SetCurrentConnection.
    SessionBound<ConnectionInfo> m_Connection;
    // 1 while the current device is known to answer.
    SessionBound<int> m_bConnected{"m_bConnected", 0};
    // The device ID of the record last made current (0 = none); CurrentDeviceRecord finds it.
    SessionBound<uint32_t> m_nCurrentRecordID{"m_nCurrentRecordID", 0};
    // The device ID that SaveCurrentDevice remembered (0 = none) and the nesting depth of the brackets.
    uint32_t m_nSavedDeviceID = 0;
    int m_nSaveDepth = 0;
    // Where the current USB memory is mounted (empty = none).
    SessionBound<QString> m_strMountPoint{"m_strMountPoint", QString()};
    // 1 while the current link is a TCP link to a device behind another device.
    SessionBound<int> m_bSlowLink{"m_bSlowLink", 0};
    // The current reader's module information and system parameters 110, 137 and 111.
    SessionBound<int> m_nModuleType{"m_nModuleType", -1};
    SessionBound<int> m_nModuleVersion{"m_nModuleVersion", -1};
    SessionBound<int> m_nSensorType{"m_nSensorType", -1};
    SessionBound<int> m_nFirmwareVersion{"m_nFirmwareVersion", 0};
    SessionBound<int> m_nFirmwareBuild{"m_nFirmwareBuild", 0};
    SessionBound<int> m_nSerialNumber{"m_nSerialNumber", 0};

    // The record in g_DeviceMap that was last made current, or null.
    CDeviceRecord* CurrentDeviceRecord() const;

    // The window's current device: the device, family and connected flag of the block that the
    // window's own commands made current. The window's thread reads it without a session (a menu, a
    // view's text, a status line), while the block above may hold a background session's device for
    // the moment (the monitoring worker, a walk's worker) and that worker writes it. It follows every
    // block made current outside a background session, is published again whenever a session lets
    // go of the lock (a background session after it has put the window's block back), and is never
    // read torn.
    struct WindowDevice {
        uint32_t nDeviceID = 0;
        int nFamily = 0;
        bool bConnected = false;
    };
    WindowDevice WindowCurrentDevice() const;
    // Publishes the block's device and family and the connected flag as the window's (inside a
    // session, outside a background one).
    void PublishWindowDevice();

    // Makes the record current and connects it: 97 when ready, else a code (kConnect... or the SDK's).
    int ConnectDevice(CDeviceRecord* record);
    // Makes the block current and sets the module link's timing; 1 when it names another link or
    // device than the block before, else 0. Nothing is opened or closed.
    int SetCurrentConnection(ConnectionInfo info);
    // Opens (or reuses) the link of the current block without asking the device anything; 1 or 0.
    int OpenCurrentConnection();
    // The family connect operations behind ConnectDevice.
    int ConnectMQReader();
    int ConnectQLACon();
    int ConnectTalonis();
    int ConnectQL2Reader();
    // The program's own link to a terminal or Quillet Plus reader on a serial line or the USB link,
    // as ConnectTalonis opens it: the record's link, else the line's (shared by the records on that
    // port, reopened at the record's rate when it runs at another), else a new one. The record
    // becomes current. 0 with the handle (kept in the record), or the SDK's code.
    int OpenLineLink(CDeviceRecord& record, int* handle);
    // Asks the current device whether it answers: 97, another reply flag, or the code.
    int ProbeCurrentDevice();
    // Makes the record current again for a later step of a command that connected it: its block
    // (with the module link's timing), then its terminal-protocol handle addressed with its device ID,
    // or the module link of its line or address with its packet kind and module ID. Between two steps
    // another thread may have used the link, the device ID a shared handle carries and the
    // current-device fields. Nothing is asked of the device while its link is still open; a link that
    // was closed meanwhile is connected again (ConnectDevice, asking nothing). 97 when ready, else
    // ConnectDevice's code.
    int ReaddressDevice(CDeviceRecord* record);
    // ReaddressDevice while the record's link is still open (its terminal handle, or the module link
    // on its line or address); a closed link stays closed (kConnectFailed), nothing is connected.
    int ReaddressOpenDevice(CDeviceRecord* record);

    // Bracket work on other devices; only the outermost pair reconnects the remembered device.
    void SaveCurrentDevice();
    int RestoreSavedDevice();

    // Opens the link to the server program when none is open; 0 or the SDK's code. Devices reached
    // through the server (link 6) share this one handle. Without a known server address nothing is
    // opened (TQ_ERR_CONNECT_FAILED).
    virtual int OpenServerConnection();
    // Closes the server link and marks every record holding it as holding none.
    void CloseServerConnection();

    // Closes a record's terminal-protocol handle (null: the current record's).
    void CloseDeviceHandle(CDeviceRecord* record);
    // Closes the link of a terminal-protocol device whose call failed mid-way, so that the rest of a
    // broken answer is never read as the next one: the server link for a device reached through the
    // server, else the record's own handle. The next ConnectDevice opens a fresh one.
    void DropDeviceLink(CDeviceRecord* record);
    // Marks every record holding the handle as holding none, then closes it.
    void CloseTQHandle(int handle);
    // Closes the module library's link, forgets the current terminal handle and clears the connected flag.
    void CloseMQConnection();
    // The handle of the first USB record with an open handle, else -1.
    int FindOpenUsbHandle() const;
    // Gives the handle to every terminal or Quillet Plus record on that serial port without one; 1.
    int ShareSerialHandle(int comIndex, int handle);

    // Disables (flag 0, for the seconds) or enables (flag 1) the connected current terminal: 0 on
    // success, the SDK code, or 0 without a call for anything but a connected terminal.
    int EnableDevice(int enable, int seconds);

    int IsCurrentTalonis();
    int IsCurrentQLACon();
    int IsCurrentQL2Reader();
    // The current device's DeviceType (-1 none) and name ("" none).
    int GetCurrentDeviceType();
    QString GetCurrentDeviceName();
    // Cached information of the current module-protocol reader.
    int GetCurrentModuleType();
    int GetCurrentSensorType();
    int GetCurrentModuleVersion();
    int GetCurrentFirmwareVersion();
    int GetCurrentFirmwareBuild();
    int GetCurrentSerialNumber();

    // Menu command 32838: the firmware upgrade dialog for the current device, then the caches.
    void UpgradeFirmware();

    // The cached 5596-byte zone configuration of a terminal or Quillet Plus reader, or null.
    uint8_t* GetCachedZoneConfig(uint32_t deviceId);
    // 2 when B is a member of a sub-zone of kind 2 or 8 in A's zone configuration, else 0.
    int GetZoneLink(uint32_t deviceIdA, uint32_t deviceIdB);

    // Adds the virtual terminals of the first removable drive that has new ones; their count. Runs in
    // a device session of its own (the maps it adds to are read by workers inside theirs). Called from
    // inside another command (a device walk serving the window's events), the scan waits for that
    // command to end and runs then (0 now).
    int ScanUsbMemoryTerminals();
    // 1 while a scan waits for another command (window thread).
    int m_bUsbScanPending = 0;

    // Session bookkeeping (see core/app/DeviceSession.h): counts of module-link changes and the
    // terminal handles closed, so that a background session can tell what it moved.
    uint64_t m_nModuleLinkChanges = 0;
    std::vector<int> m_closedHandles; // recorded while a background session runs
    int m_nBackgroundSessions = 0;
    int m_bModuleLinkMoved = 0;
    // The block whose link OpenModuleLink opened last, and the link-change count right after it: the
    // module link is still that one while the count has not moved.
    ConnectionInfo m_moduleLinkBlock{};
    uint64_t m_nModuleLinkOpenedAt = ~uint64_t(0);

  private:
    // WindowCurrentDevice's value: the device ID in the low 32 bits, the family in the next 16, the
    // connected flag above them.
    std::atomic<uint64_t> m_windowDevice{0};

    // The reader's cached module information made the current reader's.
    void TakeModuleInfo(const CMQReaderConfig& config);
    // The module-protocol part of OpenCurrentConnection: 1 when the link opened.
    int OpenModuleLink();
    // The serial-line part of the terminal connects: reuse, close on a baud change, or open.
    int OpenTerminalSerial(CDeviceRecord& record, int* handle);
    void CloseModuleConnection();
    // The template-format question and checks of a terminal or Quillet Plus reader.
    int CheckTemplateFormat(CDeviceRecord& record, bool checkEncryption);
    // The record of the current device ID, remembered as the current record.
    CDeviceRecord* LookupCurrentRecord();
    // Whether the module link is open on the line or address of the block.
    bool ModuleLinkOpenOn(const ConnectionInfo& info) const;
};

// While a thread holds one, ConnectDevice on that thread asks nothing and changes nothing on the
// device: the template format and encryption are only read, and a device whose format or encryption
// differs from the program's (or cannot be read) is connected as it is and noted as owing its
// checks. A walk on a worker thread uses it; the window's thread connects such a device again, with
// its questions, outside the worker's session.
class CQuietConnect {
  public:
    CQuietConnect();
    ~CQuietConnect();
    CQuietConnect(const CQuietConnect&) = delete;
    CQuietConnect& operator=(const CQuietConnect&) = delete;

    // Whether the calling thread holds one.
    static bool Active();
    // Notes that the device being connected owes its checks (no effect without one).
    static void NoteChecksOwed();
    bool ChecksOwed() const { return m_owed; }

  private:
    CQuietConnect* m_outer = nullptr;
    bool m_owed = false;
};

// EnableDevice on an explicit handle: -401 for an unknown device ID, -101 for a negative handle.
int EnableDeviceByHandle(int handle, uint32_t deviceId, int enable, int seconds);
