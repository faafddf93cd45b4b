// The add-device dialog's rules and what its OK and Cancel do with the devices found.
#include "frame/AddDeviceRules.h"

#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "core/ThreadHandOver.h"
#include "core/app/AdminRights.h"
#include "core/app/DeviceSession.h"
#include "core/app/PortaviaApp.h"
#include "core/app/RemovableMounts.h"
#include "frame/DeviceRegistry.h"
#include "frame/SharedDialogRules.h"
#include "platform/Prompter.h"

#include <QEvent>

#include <arpa/inet.h>

#include <vector>

namespace {

// Holds the choices of the add-device dialog and lets a worker thread search for devices with
// them. The constructor takes the last used connection from theApp and starts the thread;
// OnInitDialog turns that connection into radio and list indices. OnSearch goes the other way,
// fills m_Connection from the indices and wakes the worker, whose progress comes back through the
// signals of m_events. OnOK stores the choices and leaves the found records in g_DeviceMap, while
// OnCancel takes new ones out again and closes their handles.
constexpr int kIdsAllPorts = 1800;
constexpr int kIdsComPort = 1801;
constexpr int kIdsAccessModelTitle = 32849;
constexpr int kIdsAccessModelQuestion = 40210;
constexpr int kIdsDontAskAgain = 40211;
constexpr int kIdsAddressField = 64711; // "IP 주소"

// The static is built on first use, so the runner can be set at any time, even during static
// initialisation. Until then it is empty and OnOK skips that step.
FoundDevicesRunner& FoundDevices() {
    static FoundDevicesRunner runner;
    return runner;
}

// The index of the baud item equal to the text, -1 when none is.
int BaudIndexOf(const QString& baud) {
    return static_cast<int>(CAddDeviceRules::BaudItems().indexOf(baud));
}

} // namespace

void SetFoundDevicesRunner(FoundDevicesRunner runner) {
    FoundDevices() = std::move(runner);
}

// Item 0 stands for all ports and item n for port n, so the list index equals the port number.
QStringList CAddDeviceRules::PortItems() {
    QStringList items{LoadString(kIdsAllPorts)};
    // The bytes need a variable of their own so that constData() stays valid in the loop. The
    // string is used as a printf format and must take exactly one int.
    const QByteArray format = LoadString(kIdsComPort).toUtf8();
    for (int n = 1; n <= 8; ++n) {
        items << QString::asprintf(format.constData(), n);
    }
    return items;
}

// m_nBaudIndex counts in this order, both when a stored baud text is looked up and when OnSearch
// turns the index back into text.
QStringList CAddDeviceRules::BaudItems() {
    return {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
            QStringLiteral("115200")};
}

CAddDeviceRules::CAddDeviceRules(QObject* parent) : QObject(parent), m_events(this) {
    m_Connection = theApp.AddDeviceConnection;
    m_nKind = theApp.AddDeviceKind;
    // Remembered so that OnCancel can take back what the searches of this dialog add to the global
    // count.
    m_nDriveNodesBefore = g_UsbDriveNodeCount;
    // The LAN search is offered for kind 2 only, as ControlStates shows, so for these kinds a
    // stored LAN search becomes TCP.
    if ((m_nKind == 0 || m_nKind == 1) && m_Connection.nLinkType == kLinkLanSearch) {
        m_Connection.nLinkType = kLinkTcp;
    }
    connect(&m_events, &CSearchEvents::enableControls, this, &CAddDeviceRules::OnWorkerEnable);
    connect(&m_events, &CSearchEvents::appendLog, this, &CAddDeviceRules::AppendLog);
    // Adds up over all searches of this dialog; OnOK only asks whether the sum is above zero.
    connect(&m_events, &CSearchEvents::lanFound, this, [this](int count) { m_nLanFoundCount += count; });
    connect(&m_events, &CSearchEvents::usbDriveAdded, this, [] { ++g_UsbDriveNodeCount; });
    connect(&m_events, &CSearchEvents::searchLinkLeftOpen, this,
            [this](int handle) { m_hSearchLink = handle; });
    // Started after the connects, so no signal of the worker can be sent before somebody listens.
    StartSearchThread(&m_events);
    m_strDriveMount = theApp.AddDeviceMountPoint;
    m_DriveMounts.clear();
    m_nLanFoundCount = 0;
}

// The thread is ended in the body, while m_events, which it was given, still exists; members are
// destroyed only afterwards.
CAddDeviceRules::~CAddDeviceRules() {
    EndSearchThread();
}

// Signals sent from another thread reach this object as MetaCall events, so the take-over is
// marked just before the slot itself runs.
bool CAddDeviceRules::event(QEvent* e) {
    if (e->type() == QEvent::MetaCall) {
        MarkTakeOver(&m_events);
    }
    return QObject::event(e);
}

void CAddDeviceRules::OnInitDialog() {
    m_nLink = kAddLinkSerial;
    m_DriveMounts.clear();
    for (const CRemovableMount& mount : ListRemovableMounts()) {
        m_DriveMounts << mount.strMountPoint;
    }
    m_nDriveCount = static_cast<int>(m_DriveMounts.size());

    const QStringList ports = PortItems();
    // The all-ports entry stays selected when the stored port text matches no item.
    m_nComPortIndex = 0;
    for (int i = 0; i < ports.size(); ++i) {
        if (QString::compare(ports[i], m_Connection.PortText(), Qt::CaseInsensitive) == 0) {
            m_nComPortIndex = i;
            break;
        }
    }
    // -1 means no baud rate is selected. It stays so for USB and LAN links, and also when the
    // stored text is not in the list.
    m_nBaudIndex = -1;
    switch (m_Connection.nLinkType) {
    case kLinkTcp:
        m_nBaudIndex = BaudIndexOf(m_Connection.BaudText());
        m_strAddress = m_Connection.AddressText();
        m_nLink = kAddLinkTcp;
        m_nTcpPort = m_Connection.nIPPort;
        break;
    case kLinkSerial:
        m_nBaudIndex = BaudIndexOf(m_Connection.BaudText());
        m_nLink = kAddLinkSerial;
        break;
    case kLinkUsb:
        m_nLink = kAddLinkUsb;
        break;
    case kLinkUsbMemory:
        if (m_nDriveCount > 0) {
            m_nLink = kAddLinkUsbMemory;
        } else {
            // Without a removable drive the USB memory link cannot be offered, so both the radio
            // choice and the connection fall back to serial.
            m_nLink = kAddLinkSerial;
            m_Connection.nLinkType = kLinkSerial;
            m_nBaudIndex = BaudIndexOf(m_Connection.BaudText());
        }
        break;
    case kLinkLanSearch:
        m_nLink = kAddLinkLan;
        break;
    default:
        break;
    }

    // A remembered mount point that is gone gives -1 and is replaced by the first drive. With no
    // drives at all the index stays -1 and the mount text becomes empty.
    m_nDriveIndex = static_cast<int>(m_DriveMounts.indexOf(m_strDriveMount));
    if (m_nDriveIndex < 0 && m_nDriveCount > 0) {
        m_nDriveIndex = 0;
    }
    m_strDriveMount = m_nDriveIndex >= 0 ? m_DriveMounts[m_nDriveIndex] : QString();
    emit membersChanged();
    OnLinkChanged();
}

// Stores only the overall switch. ControlStates works out the single controls from it and from the
// current choices when it is asked.
void CAddDeviceRules::EnableControls(bool enable) {
    m_bControlsEnabled = enable;
    emit controlsChanged();
}

CAddDeviceControlStates CAddDeviceRules::ControlStates() const {
    const bool on = m_bControlsEnabled;
    const bool talonis = m_nKind == 1;
    const bool drives = m_nDriveCount > 0;
    CAddDeviceControlStates states;
    states.kindRadios = on;
    states.serialRadio = on;
    states.tcpRadio = on;
    states.search = on;
    states.ok = on;
    states.cancel = on;
    states.portList = on && m_nLink == kAddLinkSerial;
    states.baudList = states.portList;
    states.address = on && m_nLink == kAddLinkTcp;
    states.tcpPort = states.address;
    states.usbRadio = on && talonis;
    states.usbMemoryRadio = on && talonis && drives;
    // The list is enabled only while no drive has been counted: with kind 1, the USB memory link
    // and one mount it is on at count 0, and goes off once usbDriveAdded raises the count to 1.
    states.driveList = on && talonis && drives && g_UsbDriveNodeCount == 0 && m_nLink == kAddLinkUsbMemory;
    states.lanRadio = on && m_nKind == 2;
    return states;
}

// Each kind offers only some links. A link that the new kind lacks is replaced by serial, which
// every kind has.
void CAddDeviceRules::OnKindChanged() {
    CloseSearchLink();
    switch (m_nKind) {
    case 0:
        // Depends on the numeric order of the link constants: everything from kAddLinkUsb upwards
        // is dropped for kind 0.
        if (m_nLink >= kAddLinkUsb) {
            m_nLink = kAddLinkSerial;
        }
        break;
    case 1:
        if (m_nLink == kAddLinkLan) {
            m_nLink = kAddLinkSerial;
        }
        break;
    case 2:
        if (m_nLink == kAddLinkUsb || m_nLink == kAddLinkUsbMemory) {
            m_nLink = kAddLinkSerial;
        }
        break;
    default:
        break;
    }
    EnableControls(true);
    emit membersChanged();
}

void CAddDeviceRules::OnLinkChanged() {
    CloseSearchLink();
    if (m_nLink == kAddLinkUsbMemory) {
        // Brings m_strDriveMount in line with the selected index, as the request to the worker
        // carries the text and not the index.
        OnDriveChanged();
    }
    EnableControls(true);
}

void CAddDeviceRules::OnDriveChanged() {
    // An index outside the list leaves the previous mount point in place.
    if (m_nDriveIndex >= 0 && m_nDriveIndex < m_DriveMounts.size()) {
        m_strDriveMount = m_DriveMounts[m_nDriveIndex];
    }
}

// Returns true only when the worker has been woken; the end is then announced by searchEnded.
// False means a search is already running, the address was refused or the thread could not be
// woken.
bool CAddDeviceRules::OnSearch() {
    if (m_bSearching) {
        return false;
    }
    switch (m_nLink) {
    case kAddLinkSerial: {
        const QStringList ports = PortItems();
        m_Connection.nLinkType = kLinkSerial;
        // An index outside the list falls back to the first item, all ports.
        m_Connection.SetPortText(ports.value(m_nComPortIndex, ports.first()));
        // With no baud rate selected the text already in the connection is kept.
        if (m_nBaudIndex >= 0 && m_nBaudIndex < BaudItems().size()) {
            m_Connection.SetBaudText(BaudItems()[m_nBaudIndex]);
        }
        break;
    }
    case kAddLinkTcp: {
        uint32_t address = 0;
        // Parsed into a local first, so a refused address leaves m_Connection as it was.
        if (!ParseDottedAddress(m_strAddress, &address)) {
            // Refused as typed: never searched as another address.
            AfxMessageBox(BadAddressMessage(LoadString(kIdsAddressField), m_strAddress),
                          MB_OK | MB_ICONWARNING);
            return false;
        }
        m_Connection.nLinkType = kLinkTcp;
        m_Connection.nIPAddr = address;
        m_Connection.nIPPort = m_nTcpPort;
        break;
    }
    case kAddLinkUsb:
        m_Connection.nLinkType = kLinkUsb;
        break;
    case kAddLinkUsbMemory:
        m_Connection.nLinkType = kLinkUsbMemory;
        break;
    case kAddLinkLan:
        m_Connection.nLinkType = kLinkLanSearch;
        break;
    default:
        break;
    }
    CSearchRequest request;
    request.nKind = m_nKind;
    request.nComPortIndex = m_nComPortIndex;
    request.strDriveMount = m_strDriveMount;
    request.connection = m_Connection;
    // The flag and the disabled controls come before the wake-up, so a second search, a link
    // change or OK is held off from the start. Both are undone when the thread cannot be woken.
    m_bSearching = true;
    EnableControls(false);
    if (!WakeSearchThread(request)) {
        m_bSearching = false;
        EnableControls(true);
        return false;
    }
    return true;
}

void CAddDeviceRules::OnWorkerEnable(bool enable) {
    EnableControls(enable);
    if (enable) {
        // Cleared before searchEnded is emitted, so a listener can call OnSearch or OnOK straight
        // from that signal.
        m_bSearching = false;
        emit searchEnded();
    }
}

void CAddDeviceRules::AppendLog(const QString& line) {
    m_strLog += line;
    m_strLog += QStringLiteral("\r\n");
    emit logAppended();
}

void CAddDeviceRules::CloseSearchLink() {
    // -1 means that no link is open, so repeated calls do nothing.
    if (m_hSearchLink == -1) {
        return;
    }
    // Declared before the close so that the session spans it.
    CDeviceSession session;
    theApp.CloseTQHandle(m_hSearchLink);
    m_hSearchLink = -1;
}

// Returns IDOK when the dialog may close and 0 when it must stay open; in the 0 cases none of the
// settings below has been stored.
int CAddDeviceRules::OnOK() {
    if (m_bSearching) {
        return 0;
    }
    if (m_nLanFoundCount > 0) {
        const FoundDevicesRunner& runner = FoundDevices();
        // Any answer but IDOK from the runner goes back to the dialog.
        if (runner && runner() != IDOK) {
            return 0;
        }
    }
    // The access-model question stores its answer: only a profile that manages the access rules is
    // asked.
    if (theApp.UseAccessGroupEx == 0 && theApp.UseAccessGroupExAsk == 0 &&
        theApp.HasManageAuthority(kManageAccess)) {
        bool newQuilletPlus = false;
        g_DeviceMap.ForEach([&newQuilletPlus](int, const CDeviceRecord& record) {
            // Only records found as new count here, so devices of these types that were already
            // registered do not bring up the question.
            if (record.bNew && (record.nDeviceType == 16 || record.nDeviceType == 17)) {
                newQuilletPlus = true;
            }
        });
        if (newQuilletPlus) {
            CQuestionRequest question;
            question.caption = LoadString(kIdsAccessModelTitle);
            question.message = LoadString(kIdsAccessModelQuestion);
            question.checkText = LoadString(kIdsDontAskAgain);
            if (AskQuestion(question) == 1) {
                // Clears the users' classic groups and sets both options, or changes nothing.
                theApp.SwitchToExtendedAccessModel();
            } else {
                theApp.UseAccessGroupEx = 0;
                // A ticked box stores 1, which keeps the condition above from holding again.
                // Without the tick the question returns at the next OK that finds such a device.
                theApp.UseAccessGroupExAsk = question.dontAskAgain ? 1 : 0;
            }
            theApp.SaveAccessGroupExOptions();
        }
    }
    // The choices become the defaults that the next dialog's constructor reads.
    theApp.AddDeviceKind = m_nKind;
    theApp.AddDeviceConnection = m_Connection;
    theApp.AddDeviceMountPoint = m_strDriveMount;
    m_hSearchLink = -1; // the open handles now belong to the found records
    theApp.SaveAddDeviceSettings();
    return IDOK;
}

void CAddDeviceRules::OnCancel() {
    CDeviceSession session;
    // The keys are collected first because the loop below removes entries, which must not happen
    // while ForEach walks the map.
    std::vector<int> keys;
    g_DeviceMap.ForEach([&keys](int key, const CDeviceRecord& record) {
        // New records of the kFamilyQLACon family are left in the map.
        if (record.bNew && record.nProtocol != kFamilyQLACon) {
            keys.push_back(key);
        }
    });
    for (const int key : keys) {
        CDeviceRecord* record = g_DeviceMap.Lookup(key);
        if (record == nullptr) {
            continue;
        }
        if (record->hSdk != -1) {
            // When the record uses the handle of the search link, the link is forgotten here;
            // otherwise the check after the loop would close the same handle a second time.
            if (record->hSdk == m_hSearchLink) {
                m_hSearchLink = -1;
            }
            theApp.CloseDeviceHandle(record); // every record sharing the handle is marked closed
        }
        // The cached configuration goes before the record does, since the family that selects the
        // cache is read from the record.
        switch (record->nProtocol) {
        case kFamilyModuleReader:
            g_MQReaderConfigCache.Remove(key);
            break;
        case kFamilyTalonis:
            g_TalonisConfigCache.Remove(key);
            break;
        case kFamilyQL2Reader:
            RemoveFromQL2Cache(key);
            break;
        default:
            break;
        }
        // The record pointer must not be used after this.
        g_DeviceMap.Remove(key);
    }
    // Reached with an open link only when no removed record was using its handle.
    if (m_hSearchLink != -1) {
        theApp.CloseTQHandle(m_hSearchLink);
        m_hSearchLink = -1;
    }
    // The drives that this dialog's searches counted never reached the tree.
    g_UsbDriveNodeCount = m_nDriveNodesBefore;
}
