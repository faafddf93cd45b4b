/*
 * Searches for a controller over a serial or TCP link, asks it for the IDs of its two readers, and
 * stores controller and readers as device records. InitDialog fills the fields from the connection
 * kept in theApp, FindDevices writes the chosen link back into m_Connection and asks the
 * controller, and StoreDevices saves what was found. m_Connection and the two reader IDs carry the
 * result from the search to the storing, so a search has to succeed first; m_bOkEnabled tells
 * whether the last one did.
 */
#include "frame/FindController.h"

#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceRegistry.h"
#include "portavia_sdk.h"

namespace {

constexpr int kPortFormat = 1801;     // "COM%d"
constexpr int kNoControllerId = 2142; // "콘트롤러 ID 를 먼저 입력하십시오"
constexpr int kSearching = 2186;      // "연결된 장치 검색중"
constexpr int kNotOpened = 2141;      // "콘트롤러에서 장치 정보를 읽는데 실패하였습니다"
constexpr int kControllerNotFound = 2221; // "컨트롤러를 찾을 수 없습니다. ..."
constexpr int kNone = 30015;              // "없음"
constexpr int kMessageMs = 2000;
constexpr int kControllerState = 4;
constexpr int kReaderState = 6;
constexpr int kControllerType = 6;
constexpr int kDefaultBaudIndex = 4; // 115200

// Letter case is ignored, and -1 means not in the list. Callers have to allow for -1: InitDialog
// raises it to 0 for the port, and FindDevices checks both indexes before using them.
int IndexOf(const QStringList& list, const QString& text) {
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].compare(text, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

// The link members of a record follow the controller's link.
void TakeLink(CDeviceRecord& record, const ConnectionInfo& link) {
    record.strComPort = link.PortText();
    // Derived from the record's own port text, so the text has to be set on the line before.
    record.nComPortNo = PortNameToIndex(record.strComPort);
    record.strBaudrate = link.BaudText();
    record.nCommType = link.nLinkType;
    record.nIPAddr = link.nIPAddr;
    record.nIPPort = link.nIPPort;
}

// Drops an ID from the device map and from the configuration cache of its family; any family other
// than kFamilyQLACon is taken to be a module reader.
void ForgetDevice(int family, int id) {
    g_DeviceMap.Remove(id);
    if (family == kFamilyQLACon) {
        RemoveFromQLAConCache(id);
    } else {
        g_MQReaderConfigCache.Remove(id);
    }
}

// A new record goes into tb_localdevice and, when that worked, a copy into the registry; a known
// one has its row rewritten.
void Store(CDeviceRecord& record) {
    // bNew is tested first because StoreDevices sets both flags on a new record; testing bChanged
    // first would rewrite a row that does not exist yet. With neither flag set nothing is written.
    if (record.bNew == 1) {
        const int id = static_cast<int>(record.nDeviceID);
        if (InsertLocalDevice(&record)) {
            RegisterDeviceRecord(&record);
        } else {
            ForgetDevice(record.nProtocol, id);
        }
    } else if (record.bChanged == 1) {
        SaveDeviceRecord(&record);
    }
}

} // namespace

CFindController::CFindController() : m_Connection(theApp.AddControllerConnection) {
    m_nTcpPort = m_Connection.nIPPort;
}

QStringList CFindController::PortTexts() {
    QStringList ports;
    for (int port = 1; port <= 8; ++port) {
        ports << QString::asprintf(LoadString(kPortFormat).toUtf8().constData(), port);
    }
    return ports;
}

// The positions are what m_nBaudIndex holds, and kDefaultBaudIndex (4) relies on 115200 being the
// fifth entry.
QStringList CFindController::BaudTexts() {
    return {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
            QStringLiteral("115200")};
}

void CFindController::InitDialog() {
    // A port text that is not in the list, such as the empty one FindDevices leaves for a TCP
    // link, gives -1 and so falls back to entry 0, COM1.
    m_nComPortIndex = std::max(0, IndexOf(PortTexts(), m_Connection.PortText()));
    m_nBaudIndex = kDefaultBaudIndex;
    m_nReader1ID = 0;
    m_nReader2ID = 0;
    m_nLink = 0;
    m_strName = LoadString(kDefaultControllerName);
    m_bSerialMode = 1;
    if (m_Connection.nLinkType == kLinkTcp) {
        m_nBaudIndex = IndexOf(BaudTexts(), m_Connection.BaudText());
        m_nIPAddr = m_Connection.nIPAddr;
        m_nLink = 1;
        m_nTcpPort = m_Connection.nIPPort;
        m_bSerialMode = 0;
    } else if (m_Connection.nLinkType == kLinkSerial) {
        m_nBaudIndex = IndexOf(BaudTexts(), m_Connection.BaudText());
        m_nLink = 0;
        m_bSerialMode = 1;
    }
    m_bOkEnabled = false;
}

void CFindController::SetLink(int link) {
    m_nLink = link;
    m_bSerialMode = link == 0 ? 1 : 0;
}

CFindController::SearchResult CFindController::FindDevices() {
    if (m_nControllerID <= 0) {
        ShowStatusMessageById(kNoControllerId, kMessageMs);
        return NoControllerId;
    }
    ShowStatusMessageById(kSearching, 0);
    if (m_nLink != 0) {
        m_Connection.nLinkType = kLinkTcp;
        m_Connection.nIPAddr = m_nIPAddr;
        m_Connection.nIPPort = m_nTcpPort;
        // The members of the link kind not in use are emptied, here and in the serial branch,
        // because TakeLink later copies all of them into the device records.
        m_Connection.SetPortText(QString());
        m_Connection.SetBaudText(QString());
    } else {
        m_Connection.nLinkType = kLinkSerial;
        if (m_nComPortIndex >= 0 && m_nComPortIndex < PortTexts().size()) {
            m_Connection.SetPortText(PortTexts()[m_nComPortIndex]);
        }
        if (m_nBaudIndex >= 0 && m_nBaudIndex < BaudTexts().size()) {
            m_Connection.SetBaudText(BaudTexts()[m_nBaudIndex]);
        }
        m_Connection.nIPAddr = 0;
        m_Connection.nIPPort = 0;
    }
    m_Connection.nDeviceID = static_cast<uint32_t>(m_nControllerID);
    m_Connection.nFamily = kFamilyQLACon;

    // The controller is asked in a device step: the window goes on answering while a controller
    // that does not answer is waited for; what it came to is shown afterwards.
    bool opened = false;
    int asked = -1;
    int first = 0;
    int second = 0;
    // The step fills the locals by reference and they are read right after the call, so it must
    // have finished when RunDeviceStep returns. MQ_QLAC_GetReaderID takes no handle, which is why
    // the connection has to be made current and opened before it.
    RunDeviceStep([&] {
        theApp.SetCurrentConnection(m_Connection);
        opened = theApp.OpenCurrentConnection() != 0;
        if (opened) {
            asked = MQ_QLAC_GetReaderID(&first, &second);
        }
    });
    if (!opened) {
        // An earlier search may have enabled OK, so each failing path after the step turns it off
        // again.
        m_bOkEnabled = false;
        ShowStatusMessageById(kNotOpened, kMessageMs);
        return NotOpened;
    }
    m_strReader1 = LoadString(kNone);
    m_strReader2 = LoadString(kNone);
    SearchResult result = Found;
    // Only the return code decides success: a controller that answers with both IDs 0 still counts
    // as Found, shows "none" twice and can be stored without readers.
    if (asked == 0) {
        m_nReader1ID = static_cast<uint32_t>(first);
        m_nReader2ID = static_cast<uint32_t>(second);
        m_bOkEnabled = true;
        HidePopups();
    } else {
        m_nReader1ID = 0;
        m_nReader2ID = 0;
        ShowStatusMessageById(kControllerNotFound, kMessageMs);
        m_bOkEnabled = false;
        result = NoReaders;
    }
    if (m_nReader1ID != 0) {
        m_strReader1 = QString::number(m_nReader1ID);
    }
    if (m_nReader2ID != 0) {
        m_strReader2 = QString::number(m_nReader2ID);
    }
    return result;
}

// Readers are stored before the controller, because the loop also fills the controller's
// nReader1ID and nReader2ID, which must be set when its own record is written. The session is held
// to the end, as the references below may point into g_DeviceMap.
void CFindController::StoreDevices() {
    CDeviceSession session;
    const int controllerId = m_nControllerID;
    CDeviceRecord* known = controllerId != 0 ? g_DeviceMap.FindById(controllerId) : nullptr;
    CDeviceRecord fresh;
    // For a known device the reference is the registered record itself, so the assignments below
    // change it at once; a new one stays local until Store has inserted its row.
    CDeviceRecord& controller = known != nullptr ? *known : fresh;
    if (known != nullptr) {
        controller.bChanged = 1;
    } else {
        controller.nKeyID = controllerId;
        controller.bNew = 1;
        controller.bChanged = 1;
    }
    controller.nDeviceID = static_cast<uint32_t>(controllerId);
    controller.strName = m_strName;
    controller.nDeviceType = kControllerType;
    controller.nProtocol = kFamilyQLACon;
    controller.nStatus = kControllerState;
    TakeLink(controller, m_Connection);

    const uint32_t readers[2] = {m_nReader1ID, m_nReader2ID};
    for (int i = 0; i < 2; ++i) {
        const uint32_t id = readers[i];
        if (id == 0) {
            continue;
        }
        CDeviceRecord* knownReader = g_DeviceMap.FindById(static_cast<int>(id));
        CDeviceRecord newReader;
        CDeviceRecord& reader = knownReader != nullptr ? *knownReader : newReader;
        if (knownReader != nullptr) {
            reader.bChanged = 1;
            // Sends Store down the path that rewrites the row instead of inserting a second one. A
            // known reader also keeps its name and status; only its link, protocol and parent are
            // replaced.
            reader.bNew = 0;
        } else {
            reader.nKeyID = static_cast<int>(id);
            // Reader 1201, for example, gets a name starting with "[1201]", which keeps new
            // readers apart although they share the default name.
            reader.strName = QStringLiteral("[%1] %2").arg(id).arg(LoadString(kDefaultQuilletName));
            reader.nStatus = kReaderState;
            reader.bNew = 1;
            reader.bChanged = 1;
        }
        reader.nDeviceID = id;
        reader.nProtocol = kFamilyModuleReader;
        TakeLink(reader, m_Connection);
        reader.bHasParent = static_cast<int>(controller.nDeviceID);
        Store(reader);
        (i == 0 ? controller.nReader1ID : controller.nReader2ID) = static_cast<int>(id);
    }
    Store(controller);

    // Remembered only here, after storing, so a search that is not followed by StoreDevices leaves
    // the connection that the constructor starts from as it was.
    theApp.AddControllerConnection = m_Connection;
    theApp.SaveAddControllerSettings();
}
