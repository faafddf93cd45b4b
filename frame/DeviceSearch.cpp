// The device search worker and the search routines of the three device kinds.
#include "frame/DeviceSearch.h"

#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/PortaviaApp.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceRegistry.h"
#include "platform/Clock.h"
#include "portavia_sdk.h"

#include <arpa/inet.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Raised before the worker starts and lowered before the wake-up that ends it. The worker reads it
// after each wait, so one semaphore serves both for requests and for shutdown.
std::atomic<int> g_bSearchThreadRunning{0};
// The sink for the next search. It may be replaced while the worker runs, but a search under way
// keeps the sink it was built with, which must therefore live until that search ends.
std::atomic<ISearchSink*> g_SearchDialog{nullptr};
// The link the running search works on. Each search overwrites it with the request's connection
// and then adjusts port and family; NewRecord copies the link members from here.
ConnectionInfo g_SearchConnection = DefaultConnectionInfo();

namespace {

// Texts of the search log and the kind names.
constexpr int kIdsQuilletKind = 233;
constexpr int kIdsTalonisKind = 235;
constexpr int kIdsVirtualTalonisKind = 256;
constexpr int kIdsQuilletPlusKind = 261;
constexpr int kIdsComPort = 1801;
constexpr int kIdsAddressAndPort = 1802;
constexpr int kIdsDeviceFound = 2086;
constexpr int kIdsSearchEnds = 2087;
constexpr int kIdsNothingFound = 2089;
constexpr int kIdsFoundCount = 2090;
constexpr int kIdsSearching = 2093;
constexpr int kIdsPortOpenFailed = 2094;
constexpr int kIdsCannotConnect = 2095;
constexpr int kIdsSearchingAt = 2096;
constexpr int kIdsUsbSearching = 2300;
constexpr int kIdsNoNewUsbDevice = 2301;
constexpr int kIdsAlreadyRegistered = 75360; // "%1 은(는) 이미 등록된 장치입니다"

// Device-tree states of new records.
constexpr int kStateModuleReader = 7;
constexpr int kStateTerminalDirect = 9;
constexpr int kStateTerminalShared = 10;
constexpr int kStateQuilletPlus = 13;
constexpr int kStateVirtualTerminal = 17;

constexpr int kTypeTalonis = 7;
constexpr int kTypeQuilletPlus = 16;

// The LAN search reads the reader's configuration block and takes the TCP port from it.
constexpr int kReaderConfigBlock = 80;
constexpr uint32_t kReaderConfigSize = 12288;
constexpr uint32_t kReaderPortOffset = 120;

// Made for a count of 0 to 1, so at most one wake-up is pending.
std::unique_ptr<CMonitorSemaphore> g_hSearchSemaphore;
std::thread g_searchThread;
std::mutex g_requestLock;
// A single slot guarded by g_requestLock: while a wake-up is pending, a further request is refused
// and not queued.
CSearchRequest g_pendingRequest;

// The format comes from the string table, so the arguments must fit its placeholders in type and
// order. Strings are passed as UTF-8, which asprintf expects for %s.
QString Format(int id, auto... args) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), args...);
}

QString DottedAddress(uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{};
    // s_addr takes network byte order, which is how the address is already held, so nothing is
    // swapped.
    address.s_addr = networkOrder;
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

// Kinds other than 0 and 2 count as Talonis terminals, in line with the default branch of
// SearchWithKind. The two must stay in agreement, or a link would be opened for one family and
// searched for another.
int FamilyOfKind(int kind) {
    switch (kind) {
    case 0:
        return kFamilyModuleReader;
    case 2:
        return kFamilyQL2Reader;
    default:
        return kFamilyTalonis;
    }
}

// A new record of a found device with the members every kind shares.
CDeviceRecord NewRecord(uint32_t id, int kindTextId, int state, int type, int family, int handle) {
    CDeviceRecord record;
    record.nKeyID = static_cast<int>(id);
    record.nDeviceID = id;
    // The same form LoadedDeviceName gives on a reload: ID 5 becomes "[5] " and the name of the
    // kind.
    record.strName = u'[' + QString::number(id) + QStringLiteral("] ") + LoadString(kindTextId);
    record.nStatus = state;
    record.nDeviceType = type;
    record.nProtocol = family;
    // The record remembers the link by which its device was found. A search whose devices are to
    // be reached another way overrides these members afterwards, as the LAN search does.
    record.nCommType = g_SearchConnection.nLinkType;
    record.nIPAddr = g_SearchConnection.nIPAddr;
    record.nIPPort = g_SearchConnection.nIPPort;
    record.strComPort = g_SearchConnection.PortText();
    record.nComPortNo = PortNameToIndex(record.strComPort);
    record.strBaudrate = g_SearchConnection.BaudText();
    record.chDriveLetter = 0;
    record.bPlus = 0;
    // Marks the record for CommitNewDevices, which writes it to the table; RegisterFound puts it
    // into the maps alone.
    record.bNew = 1;
    record.hSdk = handle;
    return record;
}

// Stores the records and their cache entries under their IDs; the stored copies get the handles.
// Runs on the window's thread, which reads the registry without a lock.
void RegisterFound(std::vector<CDeviceRecord>& found) {
    for (CDeviceRecord& record : found) {
        RegisterDeviceRecord(&record);
        if (CDeviceRecord* stored = g_DeviceMap.Lookup(record.nKeyID)) {
            stored->hSdk = record.hSdk; // copies carry no handle
        }
    }
}

// Found records on their way to the window's thread, in the order the searches handed them over.
// The queued call that takes them carries nothing of ours: what it registers passes under this
// lock, which orders the search's writes before the window's reads for every reader of the code,
// ThreadSanitizer included (it does not see the lock inside Qt's event queue).
std::mutex g_handOverLock;
std::deque<std::vector<CDeviceRecord>> g_handedOver;

void RegisterHandedOver() {
    std::vector<CDeviceRecord> found;
    {
        // Only the move out of the queue happens under the lock. Registering opens device
        // sessions, and the searching thread should not be kept from handing over its next batch
        // meanwhile.
        std::lock_guard lock(g_handOverLock);
        if (g_handedOver.empty()) {
            return;
        }
        // One call is queued for each batch and takes one batch, oldest first, so calls and
        // batches come out even.
        found = std::move(g_handedOver.front());
        g_handedOver.pop_front();
    }
    RegisterFound(found);
}

// Searches the shared line of `handle` for devices (readers when `readers` is 1): the id and type of
// each one that answered. The handle is closed when the search went through and found none.
std::vector<std::pair<uint32_t, uint32_t>> SearchLine(int handle, int readers) {
    TQ_SetDeviceID(handle, 0, readers);
    uint32_t ids[TQ_SEARCH_MAX] = {};
    uint32_t types[TQ_SEARCH_MAX] = {};
    int found = 0;
    // After a failed search the handle stays open here. No device is added then, so the port loop
    // or Report closes it.
    if (TQ_SearchDevice(handle, ids, types, &found) != 0) {
        return {};
    }
    if (found <= 0) {
        theApp.CloseTQHandle(handle);
        return {};
    }
    std::vector<std::pair<uint32_t, uint32_t>> devices;
    // The arrays hold TQ_SEARCH_MAX entries, so a larger reported count is cut to that.
    for (int i = 0; i < std::min(found, TQ_SEARCH_MAX); ++i) {
        devices.emplace_back(ids[i], types[i]);
    }
    return devices;
}

} // namespace

void StartSearchThread(ISearchSink* dialog) {
    // Set even when the worker already runs, so that a new dialog receives the searches to come.
    g_SearchDialog = dialog;
    if (g_bSearchThreadRunning) {
        return;
    }
    // Semaphore and flag must be in place before the thread starts: the worker waits on the one at
    // once and returns at its first wake-up if the other is 0.
    g_hSearchSemaphore = std::make_unique<CMonitorSemaphore>(0, 1);
    g_bSearchThreadRunning = 1;
    g_searchThread = std::thread(SearchThreadProc);
}

bool WakeSearchThread(const CSearchRequest& request) {
    if (!g_bSearchThreadRunning || !g_hSearchSemaphore) {
        return false;
    }
    // The lock joins the check of the count and the storing of the request, so two callers cannot
    // both find the slot free and overwrite each other.
    std::lock_guard<std::mutex> guard(g_requestLock);
    // A count of 1 is a wake-up the worker has not taken yet. During a running search the count is
    // 0 again, so one further request is accepted and runs afterwards.
    if (g_hSearchSemaphore->Count() > 0) {
        return false; // the pending wake-up keeps its request
    }
    g_pendingRequest = request;
    // Released after the request is stored, so the worker finds it when it wakes.
    return g_hSearchSemaphore->Release();
}

void EndSearchThread() {
    if (!g_bSearchThreadRunning) {
        return;
    }
    // Lowered before the release, so the woken worker returns instead of searching. A search under
    // way is not interrupted: the join waits until it has finished.
    g_bSearchThreadRunning = 0;
    g_hSearchSemaphore->Release();
    if (g_searchThread.joinable()) {
        g_searchThread.join();
    }
    // Destroyed only after the join, because the worker waits on it until then.
    g_hSearchSemaphore.reset();
    g_SearchDialog = nullptr;
}

void SearchThreadProc() {
    for (;;) {
        g_hSearchSemaphore->Wait();
        if (!g_bSearchThreadRunning) {
            return;
        }
        CSearchRequest request;
        {
            std::lock_guard<std::mutex> guard(g_requestLock);
            // The search works on its own copy, so the next request can be stored while this one
            // runs.
            request = g_pendingRequest;
        }
        if (ISearchSink* sink = g_SearchDialog.load()) {
            CDeviceSearch(request, *sink).Run();
        }
    }
}

CDeviceSearch::CDeviceSearch(const CSearchRequest& request, ISearchSink& sink)
    : m_request(request), m_sink(sink) {}

// Looks in the registry first, then among the devices this search has found. A registered device
// is also noted once with its name, for Report to list; one that merely answers twice in the same
// search is passed over without a note.
bool CDeviceSearch::IsKnown(uint32_t id) {
    if (const CDeviceRecord* stored = g_DeviceMap.FindById(static_cast<int>(id))) {
        if (std::none_of(m_registered.begin(), m_registered.end(),
                         [id](const auto& registered) { return registered.first == id; })) {
            m_registered.emplace_back(id, stored->strName);
        }
        return true;
    }
    return std::any_of(m_found.begin(), m_found.end(),
                       [id](const CDeviceRecord& record) { return record.nDeviceID == id; });
}

// Moves the record's content away, so the caller must not use the record afterwards.
void CDeviceSearch::AddFound(CDeviceRecord& record) {
    m_found.push_back(std::move(record));
}

void CDeviceSearch::HandFoundToWindow() {
    if (m_found.empty()) {
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    // On the window's thread, or without an application object to queue to, the records are
    // registered directly.
    if (app == nullptr || OnWindowThread()) {
        RegisterFound(m_found);
        m_found.clear();
        return;
    }
    // Queued before the sink's closing reports, so the dialog sees the records when the search ends.
    {
        std::lock_guard lock(g_handOverLock);
        g_handedOver.push_back(std::move(m_found));
    }
    // A vector that was moved from has no guaranteed content, so it is emptied explicitly.
    m_found.clear();
    // Queued and not blocking: the worker goes on without waiting for the window's thread, which
    // would deadlock if that thread were in the join of EndSearchThread.
    QMetaObject::invokeMethod(app, [] { RegisterHandedOver(); }, Qt::QueuedConnection);
}

int CDeviceSearch::Run() {
    m_sink.EnableControls(false);
    int count = 0;
    int leftOpen = -1;
    {
        // The search is one device operation: the monitoring worker waits, and the user-interface
        // side's current device is given back afterwards.
        CDeviceSession session(CDeviceSession::Background);
        g_SearchConnection = m_request.connection;
        // With no link at the start, neither Report nor the value given to the sink can pick up
        // the handle of the device that was connected before.
        theApp.m_hSdk = -1;
        switch (g_SearchConnection.nLinkType) {
        case kLinkSerial:
            count = SearchSerial();
            break;
        case kLinkTcp:
            count = SearchTcp();
            break;
        case kLinkUsb:
            count = SearchUsb();
            break;
        case kLinkUsbMemory:
            count = SearchUsbMemory();
            break;
        case kLinkLanSearch:
            count = SearchLan();
            break;
        default:
            break;
        }
        // Read inside the session, because its end gives the previous current device back.
        leftOpen = theApp.m_hSdk;
    }
    HandFoundToWindow();
    m_sink.SearchLinkLeftOpen(leftOpen);
    m_sink.EnableControls(true);
    return count;
}

// Opens the link with the family of the requested kind, runs that kind's search and puts the
// family back, also when opening failed. The flag opened lets the caller tell a link that did not
// open from one where nothing was found. The count passed in comes back raised by the devices
// added.
template <typename OnOpened> int CDeviceSearch::SearchWithKind(int count, bool& opened, OnOpened onOpened) {
    const int32_t family = g_SearchConnection.nFamily;
    g_SearchConnection.nFamily = FamilyOfKind(m_request.nKind);
    theApp.SetCurrentConnection(g_SearchConnection);
    opened = theApp.OpenCurrentConnection() != 0;
    if (opened) {
        // Called between opening and searching, so its log line stands before those of the devices
        // found.
        onOpened();
        switch (m_request.nKind) {
        case 0:
            count = SearchModuleReaders(count);
            // Module readers are recorded without an SDK handle (-1), so nothing needs this link
            // any longer and it is closed at once. The other two kinds leave it open for the
            // records that carry its handle.
            if (g_SearchConnection.nLinkType == kLinkSerial) {
                MQ_CloseCommPort();
            } else {
                MQ_CloseSocket();
            }
            theApp.m_bConnected = 0;
            break;
        case 2:
            count = SearchQLPlusReaders(count);
            break;
        default:
            count = SearchTalonis(count);
            break;
        }
    }
    g_SearchConnection.nFamily = family;
    theApp.SetCurrentConnection(g_SearchConnection);
    return count;
}

int CDeviceSearch::SearchSerial() {
    int count = 0;
    bool anyOpened = false;
    for (int n = 1; n <= 8; ++n) {
        // Index 0 tries all eight ports; with index 3 every n but 3 is skipped.
        if (m_request.nComPortIndex != 0 && m_request.nComPortIndex != n) {
            continue;
        }
        const QString port = Format(kIdsComPort, n);
        g_SearchConnection.SetPortText(port);
        // Each port gets a link of its own; an earlier port's handle stays with what it found.
        theApp.m_hSdk = -1;
        theApp.SetCurrentConnection(g_SearchConnection);
        // The count runs on from port to port. If it is 2 before and still 2 after this port, the
        // port added nothing.
        const int before = count;
        bool opened = false;
        count = SearchWithKind(count, opened, [this] { m_sink.AppendLog(LoadString(kIdsSearching)); });
        if (opened) {
            anyOpened = true;
            // A port that added nothing gives its handle back before the next port opens.
            if (count == before) {
                CloseSearchLink();
            }
        } else if (m_request.nComPortIndex != 0) {
            // Logged only for a port asked for by number; a scan of all ports passes over those
            // that do not open.
            m_sink.AppendLog(Format(kIdsPortOpenFailed, port.toUtf8().constData()));
        }
    }
    if (anyOpened) {
        Report(count);
    }
    return count;
}

int CDeviceSearch::SearchTcp() {
    const QString address = Format(kIdsAddressAndPort, g_SearchConnection.AddressText().toUtf8().constData(),
                                   g_SearchConnection.nIPPort);
    // Logged before the link is opened, so the address is on view while the connection is being
    // tried.
    m_sink.AppendLog(Format(kIdsSearchingAt, address.toUtf8().constData()));
    bool opened = false;
    const int count = SearchWithKind(0, opened, [] {});
    if (!opened) {
        // Nothing listens there: the search still ends with its closing lines.
        m_sink.AppendLog(Format(kIdsCannotConnect, address.toUtf8().constData()));
        Report(0);
        return 0;
    }
    Report(count);
    return count;
}

int CDeviceSearch::SearchUsb() {
    // A USB link is searched for terminals whatever kind the request names.
    g_SearchConnection.nFamily = kFamilyTalonis;
    m_sink.AppendLog(LoadString(kIdsUsbSearching));
    theApp.SetCurrentConnection(g_SearchConnection);
    if (theApp.OpenCurrentConnection() == 0) {
        m_sink.AppendLog(LoadString(kIdsNoNewUsbDevice));
        return 0;
    }
    const int count = SearchTalonis(0);
    Report(count);
    return count;
}

int CDeviceSearch::SearchUsbMemory() {
    g_SearchConnection.nFamily = kFamilyTalonis;
    m_sink.AppendLog(LoadString(kIdsUsbSearching));
    theApp.SetCurrentConnection(g_SearchConnection);
    // Kept so that a search without a new terminal leaves the mount point as it was. After a find
    // the searched folder stays set and the sink is told of the drive.
    const QString previousMount = theApp.m_strMountPoint;
    theApp.m_strMountPoint = m_request.strDriveMount;
    if (theApp.OpenCurrentConnection() == 0) {
        m_sink.AppendLog(LoadString(kIdsNoNewUsbDevice));
        theApp.m_strMountPoint = previousMount;
        return 0;
    }
    const int count = SearchTalonis(0);
    if (count > 0) {
        m_sink.UsbDriveAdded();
    } else {
        theApp.m_strMountPoint = previousMount;
    }
    Report(count);
    return count;
}

int CDeviceSearch::SearchLan() {
    // The LAN search exists for kind 2 alone; other kinds end here without a log line.
    if (m_request.nKind != 2) {
        return 0;
    }
    g_SearchConnection.nFamily = kFamilyQL2Reader;
    // No link is opened first: this branch works through the application's UDP handle, and the
    // readers it finds are recorded with handle -1.
    const int count = SearchQLPlusReaders(0);
    if (count > 0) {
        m_sink.LanFound(count);
    }
    Report(count);
    return count;
}

void CDeviceSearch::Report(int count) {
    m_sink.AppendLog(LoadString(kIdsSearchEnds));
    if (count > 0) {
        m_sink.AppendLog(Format(kIdsFoundCount, count));
    } else {
        // With nothing found, no new record carries the handle, so the link can go. After a find
        // it stays open for the records that hold it.
        CloseSearchLink();
        m_sink.AppendLog(LoadString(kIdsNothingFound));
    }
    // A device that answered here under an ID already registered (reached before through another
    // port or address) is not added again: each is named.
    for (const auto& [id, name] : m_registered) {
        m_sink.AppendLog(LoadString(kIdsAlreadyRegistered).arg(DeviceLabel(id, name)));
    }
}

void CDeviceSearch::CloseSearchLink() {
    // Marks every record holding the handle as holding none, so that no stale number is closed later.
    if (theApp.m_hSdk != -1) {
        theApp.CloseTQHandle(theApp.m_hSdk);
    }
}

int CDeviceSearch::SearchModuleReaders(int count) {
    // Each round lists the modules of the rounds before as known. If 5 and 9 answer in the first
    // round, they stay silent in the second, which leaves the line to modules not heard yet.
    for (int round = 0; round < 3; ++round) {
        // The modules listed stay silent. Module IDs are 16 bits: a longer ID, cut short, could
        // silence another module, so only IDs that fit are listed.
        std::vector<uint16_t> known;
        g_DeviceMap.ForEach([&known](int, const CDeviceRecord& record) {
            // ID 65541 (0x10005), for example, would be cut to 5 and silence module 5.
            if (record.nDeviceID != 0 && record.nDeviceID <= 0xFFFFu) {
                known.push_back(static_cast<uint16_t>(record.nDeviceID));
            }
        });
        for (const CDeviceRecord& record : m_found) {
            known.push_back(static_cast<uint16_t>(record.nDeviceID)); // module IDs found are 16 bits
        }
        uint16_t found[kModuleSearchFoundMax] = {};
        int foundCount = 0;
        MQ_SearchModuleIDEx(known.data(), static_cast<int>(known.size()), found, kModuleSearchFoundMax,
                            &foundCount);
        // Keeps the loop inside the array whatever count the library reports.
        foundCount = std::clamp(foundCount, 0, kModuleSearchFoundMax);
        for (int i = 0; i < foundCount; ++i) {
            const uint32_t id = found[i];
            // Still needed despite the list, since the same ID may stand twice in one round's
            // answers.
            if (id == 0 || IsKnown(id)) {
                continue;
            }
            CDeviceRecord record =
                NewRecord(id, kIdsQuilletKind, kStateModuleReader, -1, kFamilyModuleReader, -1);
            AddFound(record);
            m_sink.AppendLog(Format(kIdsDeviceFound, LoadString(kIdsQuilletKind).toUtf8().constData(), id));
            ++count;
        }
    }
    return count;
}

int CDeviceSearch::SearchTalonis(int count) {
    const int handle = theApp.m_hSdk;
    const int32_t link = g_SearchConnection.nLinkType;
    const bool sharedLine = link == kLinkSerial || link == kLinkUsbMemory ||
                            g_SearchConnection.AddressText().section(u'.', 0, 0) == QStringLiteral("255");
    if (!sharedLine) {
        uint32_t id = 0;
        uint32_t type = 0;
        if (TQ_GetDeviceID(handle, &id, &type) != 0) {
            theApp.CloseTQHandle(handle);
            return count;
        }
        // Type 0 is a terminal; other types are left to the reader search. The handle stays open
        // here, and since the count is unchanged, Report closes it.
        if (id == 0 || IsKnown(id) || type != 0) {
            return count;
        }
        CDeviceRecord record =
            NewRecord(id, kIdsTalonisKind, kStateTerminalDirect, kTypeTalonis, kFamilyTalonis, handle);
        AddFound(record);
        m_sink.AppendLog(Format(kIdsDeviceFound, LoadString(kIdsTalonisKind).toUtf8().constData(), id));
        return count + 1;
    }
    const bool usbMemory = link == kLinkUsbMemory;
    for (const auto& [id, type] : SearchLine(handle, 0)) {
        if (id == 0 || IsKnown(id) || type != 0) {
            continue;
        }
        const int kindText = usbMemory ? kIdsVirtualTalonisKind : kIdsTalonisKind;
        CDeviceRecord record =
            NewRecord(id, kindText, usbMemory ? kStateVirtualTerminal : kStateTerminalShared, kTypeTalonis,
                      kFamilyTalonis, handle);
        if (usbMemory) {
            record.nCommType = kLinkUsbMemory;
            record.chDriveLetter = '/';
            // Each virtual terminal keeps the folder of its drive in its own record, and the
            // application's mount point follows it.
            record.strMountPoint = m_request.strDriveMount;
            theApp.m_strMountPoint = m_request.strDriveMount;
        }
        AddFound(record);
        m_sink.AppendLog(Format(kIdsDeviceFound, LoadString(kindText).toUtf8().constData(), id));
        ++count;
    }
    return count;
}

int CDeviceSearch::SearchQLPlusReaders(int count) {
    const int32_t link = g_SearchConnection.nLinkType;
    const QString kindText = LoadString(kIdsQuilletPlusKind);
    auto addReader = [&](uint32_t id, int handle) -> CDeviceRecord {
        CDeviceRecord record =
            NewRecord(id, kIdsQuilletPlusKind, kStateQuilletPlus, kTypeQuilletPlus, kFamilyQL2Reader, handle);
        record.bPlus = 1;
        return record;
    };
    // A USB memory is not searched for readers, so the count passes through.
    if (link == kLinkUsbMemory) {
        return count;
    }
    if (link == kLinkSerial) {
        const int handle = theApp.m_hSdk;
        for (const auto& [id, type] : SearchLine(handle, 1)) {
            // The reverse of the terminal search: type 0 is skipped here and any other type is
            // taken as a reader.
            if (id == 0 || IsKnown(id) || type == 0) {
                continue;
            }
            CDeviceRecord record = addReader(id, handle);
            AddFound(record);
            m_sink.AppendLog(Format(kIdsDeviceFound, kindText.toUtf8().constData(), id));
            ++count;
        }
        return count;
    }
    if (link == kLinkLanSearch) {
        uint32_t ids[TQ_LAN_SEARCH_MAX] = {};
        uint32_t types[TQ_LAN_SEARCH_MAX] = {};
        uint32_t addresses[TQ_LAN_SEARCH_MAX] = {};
        int found = 0;
        if (TQ_SearchDeviceInLAN(theApp.m_hInternalUDP, &found, ids, types, addresses) != 0 || found <= 0) {
            return count;
        }
        found = std::min(found, TQ_LAN_SEARCH_MAX);
        // One buffer serves all readers in turn, so bytes beyond the length a reader returned can
        // be those of the reader before. The size check below therefore asks for at least 120 + 4
        // = 124 bytes.
        std::vector<uint8_t> block(kReaderConfigSize);
        for (int i = 0; i < found; ++i) {
            // Stricter than the serial branch: only type 1 is accepted.
            if (ids[i] == 0 || IsKnown(ids[i]) || types[i] != 1) {
                continue;
            }
            // Set anew for each reader, because the call takes the size by pointer and the value
            // is checked afterwards as the length received; a short block must not limit the next
            // read.
            uint32_t size = kReaderConfigSize;
            if (TQ_ReadConfigUDP(theApp.m_hInternalUDP, addresses[i], ids[i], kReaderConfigBlock, &size,
                                 block.data()) != 0) {
                continue;
            }
            // The port field lies at offset 120: a shorter block has none.
            if (size < kReaderPortOffset + 4 || size > kReaderConfigSize) {
                continue;
            }
            const uint8_t* port = block.data() + kReaderPortOffset;
            CDeviceRecord record = addReader(ids[i], -1);
            // Found over UDP but registered as a TCP device with its own address and port,
            // replacing the link members NewRecord took from the search.
            record.nCommType = kLinkTcp;
            record.nIPAddr = addresses[i];
            // The port is stored lowest byte first: 0x88 0x13 0x00 0x00 gives 0x1388, which is
            // 5000. The top byte is widened to unsigned before its shift, since a value of 0x80 or
            // more would overflow an int.
            record.nIPPort =
                static_cast<int>(port[0] | port[1] << 8 | port[2] << 16 | uint32_t(port[3]) << 24);
            record.bPlus = static_cast<int>(types[i]);
            AddFound(record);
            m_sink.AppendLog(Format(kIdsDeviceFound, kindText.toUtf8().constData(), ids[i]) + u'(' +
                             DottedAddress(addresses[i]) + u')');
            ++count;
        }
        return count;
    }
    const int handle = theApp.m_hSdk;
    uint32_t id = 0;
    uint32_t type = 0;
    // Any other link leads to one device. When it does not answer, is known already or is a
    // terminal, the unchanged count makes Report close the link.
    if (TQ_GetDeviceID(handle, &id, &type) != 0 || id == 0 || IsKnown(id) || type == 0) {
        return count;
    }
    CDeviceRecord record = addReader(id, handle);
    AddFound(record);
    m_sink.AppendLog(Format(kIdsDeviceFound, kindText.toUtf8().constData(), id));
    return count + 1;
}
