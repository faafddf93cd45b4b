// What the add-device dialog decides: its choices (device kind, link, port, baud rate, address,
// drive) and their rules, the search log, and what OK and Cancel do with the devices found. The
// dialog widget copies its controls into these members before each step ("controls to members")
// and shows them again when membersChanged is emitted ("members to controls").
#pragma once

#include "core/app/ConnectionInfo.h"
#include "frame/DeviceSearch.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// The link choices of the dialog.
enum AddDeviceLink {
    kAddLinkSerial = 0,
    kAddLinkTcp = 1,
    kAddLinkUsb = 2,
    kAddLinkUsbMemory = 3,
    kAddLinkLan = 4,
};

// Which controls are enabled (after EnableControls).
struct CAddDeviceControlStates {
    bool kindRadios = false; // 1037, 1039, 1041
    bool serialRadio = false;
    bool tcpRadio = false;
    bool search = false;
    bool ok = false;
    bool cancel = false;
    bool portList = false;       // 1237
    bool baudList = false;       // 1239
    bool address = false;        // 1038
    bool tcpPort = false;        // 1238
    bool usbRadio = false;       // 1036
    bool usbMemoryRadio = false; // 1040
    bool driveList = false;      // 1022
    bool lanRadio = false;       // 1553
};

// Shows the found-devices list after a LAN search: IDOK when the administrator kept or dropped
// devices and closed it with OK, IDCANCEL to stay in the add-device dialog. The stand-in keeps
// every device (IDOK).
using FoundDevicesRunner = std::function<int()>;
void SetFoundDevicesRunner(FoundDevicesRunner runner);

class CAddDeviceRules : public QObject {
    Q_OBJECT
  public:
    // Takes the remembered choices and starts the search worker for this dialog.
    explicit CAddDeviceRules(QObject* parent = nullptr);
    // Ends the search worker (after the search in progress, if any).
    ~CAddDeviceRules() override;

    // Removable drives found when the dialog opened, by mount point in path order.
    int m_nDriveCount = 0;
    QStringList m_DriveMounts;
    // Readers the LAN search found while the dialog was open.
    int m_nLanFoundCount = 0;
    // The link the next search uses.
    ConnectionInfo m_Connection{};
    // The selected removable drive (its mount point).
    QString m_strDriveMount;
    int m_nTcpPort = 1470;
    int m_nComPortIndex = 0;
    int m_nLink = kAddLinkSerial;
    int m_nBaudIndex = -1;
    QString m_strLog; // lines end with "\r\n"
    int m_nKind = 1;  // 0 Quillet, 1 Talonis, 2 Quillet Plus
    int m_nDriveIndex = -1;
    // The address control's value (dotted text).
    QString m_strAddress;

    // The handle the last search left open as its link, -1 none.
    int m_hSearchLink = -1;
    int m_nDriveNodesBefore = 0; // g_UsbDriveNodeCount when the dialog was made

    // Items of the port, baud and drive lists.
    static QStringList PortItems();
    static QStringList BaudItems();
    QStringList DriveItems() const { return m_DriveMounts; }

    void OnInitDialog();
    void EnableControls(bool enable);
    CAddDeviceControlStates ControlStates() const;
    void OnKindChanged();
    void OnLinkChanged();
    void OnDriveChanged();
    // Copies the choices into a request and wakes the worker; false when no search could start.
    bool OnSearch();
    void AppendLog(const QString& line);
    void CloseSearchLink();
    // IDOK when the dialog ends, 0 when it stays open (the found-devices list was cancelled).
    int OnOK();
    void OnCancel();

    // From "검색" until the worker ends the search: close requests are refused meanwhile.
    bool IsSearching() const { return m_bSearching; }
    bool CanClose() const { return !m_bSearching; }

    // The sink the worker reports to (lives on this object's thread).
    CSearchEvents& SearchEvents() { return m_events; }

  signals:
    void membersChanged();
    void logAppended();
    void controlsChanged();
    void searchEnded();

  protected:
    // Queued calls from the worker take over what it handed over before emitting.
    bool event(QEvent* e) override;

  private:
    void OnWorkerEnable(bool enable);

    CSearchEvents m_events;
    bool m_bControlsEnabled = true;
    bool m_bSearching = false;
};
