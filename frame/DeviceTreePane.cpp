/*
 * Runs the device pane without its widgets: it fills the device and zone trees from the global
 * maps, connects the device a selection lands on, walks subtrees to renew their state, and answers
 * menu and task clicks. A connect result becomes an image in the record's nStatus and from there
 * the picture of the device's nodes. Records and nodes may be replaced while a connect or walk
 * runs, so IDs and handles are carried over such waits and looked up again. Each selection
 * reaction raises m_selection, and work for an older number gives way. m_walking marks a running
 * walk, and g_DeviceWalkActive makes selections within it leave the views alone.
 */
#include "frame/DeviceTreePane.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/AdminRights.h"
#include "core/ErrorStrings.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/app/WalkCancel.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceOps.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceWalk.h"
#include "frame/DeviceZones.h"
#include "frame/FrameIds.h"
#include "frame/DeviceCommands.h"
#include "frame/FrameRights.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

#include <QRegularExpression>
#include <QTimer>

#include <arpa/inet.h>

#include <ctime>
#include <functional>

namespace {

constexpr int kReloadTreesText = kReloadTreesCommandText;
constexpr int kWalkCancelledCountText = 72101; // "%s 취소됨 (%s/%s 처리, %s대 완료)"

constexpr int kRootText = 8000;
constexpr int kZoneRootText = 30057;
constexpr int kNoZoneText = 30056;
constexpr int kUsbDriveText = 66400;
constexpr int kUsbText = 66402;
constexpr int kServerText = 66403;
constexpr int kTimeSetFailedText = 66404;
constexpr int kReaderBusyText = 60189;
constexpr int kWalkPauseMs = 10;
constexpr int kConnectingText = 72000;    // "장치[ID:%u]에 연결하는 중입니다..."
constexpr int kConnectFailedText = 62191; // "장치[ID:%u]에 연결하지 못했습니다"
constexpr int kBusyLineDelayMs = 200;     // a connect that answers sooner shows no line
constexpr int kFailureShownMs = 4000;

// Whether a status-bar line says that a device could not be connected ("장치[ID:n]에 연결하지
// 못했습니다: ..."), whichever device it names.
bool IsConnectFailureLine(const QString& line) {
    // The pattern is built from the loaded text itself, so it follows that text's word order: the
    // parts around %u are kept and any digits may stand between them. The closing ": " is what
    // OnDeviceSelected puts before the reason.
    QStringList parts = LoadString(kConnectFailedText).split(QStringLiteral("%u"));
    for (QString& part : parts) {
        // The text holds square brackets around the ID, which would otherwise be read as a
        // character class.
        part = QRegularExpression::escape(part);
    }
    const QRegularExpression failure(QStringLiteral("^") + parts.join(QStringLiteral("\\d+")) +
                                     QStringLiteral(": "));
    return failure.match(line).hasMatch();
}

// One shared host of the base class, so m_host is never null and the methods call it without a
// check.
IDevicePaneHost& NoHost() {
    static IDevicePaneHost host;
    return host;
}

// The string must take exactly one %s. The argument goes in as UTF-8, which is what
// QString::asprintf expects there.
QString FormatText(int stringId, const QString& argument) {
    return QString::asprintf(LoadString(stringId).toUtf8().constData(), argument.toUtf8().constData());
}

QString DottedAddress(uint32_t networkOrder) {
    in_addr address{};
    address.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

int FamilyView(StateFamily family) {
    switch (family) {
    case StateFamily::Controller:
        return kQLAConInfoView;
    case StateFamily::Terminal:
        return kTalonisInfoView;
    case StateFamily::PlusReader:
        return kQL2InfoView;
    case StateFamily::ModuleReader:
        return kDeviceInfoView;
    }
    return kDeviceInfoView;
}

// The handles of a node's children, so that a walk survives changes of the tree under it.
std::vector<int> ChildHandles(const CTreeNode* node) {
    std::vector<int> handles;
    handles.reserve(node->children.size());
    for (const auto& child : node->children) {
        handles.push_back(child->handle);
    }
    return handles;
}

int64_t PresentTime() {
    return CurrentDateTime().toSecsSinceEpoch();
}

} // namespace

// kDeviceGroupInfoView does not belong to these, so callers that also mean the zone view test for
// it separately.
bool IsDeviceFamilyView(int view) {
    return view == kDeviceInfoView || view == kQLAConInfoView || view == kTalonisInfoView ||
           view == kQL2InfoView;
}

// Both trees hold just their root until FillDeviceTree runs.
CDevicePaneLogic::CDevicePaneLogic(IDevicePaneHost* host) : m_host(host ? host : &NoHost()) {
    m_deviceTree.Reset(LoadString(kRootText), true);
    m_zoneTree.Reset(LoadString(kZoneRootText), true);
}

void CDevicePaneLogic::SetHost(IDevicePaneHost* host) {
    m_host = host ? host : &NoHost();
}

// Data 0 marks nodes without a device. Lookup goes by map key, which need not be the device ID, so
// its record counts only when the ID agrees; otherwise FindById searches by ID. A zone node's data
// is a group ID and would be looked up as a device ID here, so callers that must tell them apart
// check the image first.
CDeviceRecord* CDevicePaneLogic::RecordOf(const CTreeNode* node) {
    if (!node || node->data == 0) {
        return nullptr;
    }
    const int id = static_cast<int>(node->data);
    CDeviceRecord* record = g_DeviceMap.Lookup(id);
    if (record && record->nDeviceID == node->data) {
        return record;
    }
    return g_DeviceMap.FindById(id);
}

// --- Filling ---

CTreeNode* CDevicePaneLogic::ConnectionNodeFor(const CDeviceRecord& record) {
    QString text;
    int image = kImageConnection;
    switch (record.nCommType) {
    case kLinkSerial:
        text = QStringLiteral("COM%1").arg(record.nComPortNo + 1);
        break;
    case kLinkTcp:
    case kLinkLanSearch:
        text = DottedAddress(record.nIPAddr);
        break;
    case kLinkUsb:
        text = LoadString(kUsbText);
        break;
    case kLinkUsbMemory:
        text = FormatText(kUsbDriveText, record.strMountPoint);
        image = kImageUsbDrive;
        break;
    case kLinkServer:
        text = LoadString(kServerText);
        break;
    default:
        // A link without a case has no node, and FillDeviceTree then leaves the device out of the
        // tree.
        return nullptr;
    }
    if (CTreeNode* found = FindConnectionNode(text)) {
        return found;
    }
    CTreeNode* node = m_deviceTree.Insert(nullptr, text, image, 0, false, true);
    // Reached only for a new node, so two devices on one drive raise the count once.
    if (image == kImageUsbDrive) {
        node->mountPoint = record.strMountPoint;
        ++g_UsbDriveNodeCount;
    }
    return node;
}

// A null parent puts the device directly below the root. The node shows the record's last known
// nStatus until a connect or walk renews it.
CTreeNode* CDevicePaneLogic::InsertDeviceNode(CTreeNode* parent, const CDeviceRecord& record) {
    CTreeNode* node = m_deviceTree.Insert(parent, record.strName, record.nStatus, record.nDeviceID);
    // A device on the second level may be the controller of readers placed later.
    if (node->parent && node->parent->parent == m_deviceTree.Root()) {
        // A reader ID of 0 means an empty slot. Handles are stored instead of pointers, so an
        // outdated entry finds nothing.
        for (int reader : {record.nReader1ID, record.nReader2ID}) {
            if (reader != 0) {
                m_controllerByReader.emplace(reader, node->handle);
            }
        }
    }
    return node;
}

void CDevicePaneLogic::FillDeviceTree() {
    // The index holds handles of the tree that is about to be deleted.
    m_controllerByReader.clear();
    m_deviceTree.BeginUpdate();
    m_deviceTree.Reset(LoadString(kRootText), true);
    g_UsbDriveNodeCount = 0;

    std::vector<const CDeviceRecord*> attached;
    g_DeviceMap.ForEach([&](int, const CDeviceRecord& record) {
        CTreeNode* connection = ConnectionNodeFor(record);
        if (!connection) {
            return;
        }
        // An attached reader waits for a second pass, because its controller may come later in the
        // map. A device on the server link is placed at once, even with a parent.
        if (record.bHasParent != 0 && record.nCommType != kLinkServer) {
            attached.push_back(&record);
            return;
        }
        InsertDeviceNode(connection, record);
    });
    // Readers attached to a controller go under it, else under the node of their port, else at the
    // root level.
    for (const CDeviceRecord* record : attached) {
        CTreeNode* parent = FindControllerNode(static_cast<int>(record->nDeviceID));
        if (!parent) {
            parent = FindConnectionNode(record->strComPort);
        }
        InsertDeviceNode(parent, *record);
    }
    // Expansion is set after the Reset above, which puts the depth back to 0, and before
    // EndUpdate, so that the view finds it when it hears of the reset.
    m_deviceTree.ExpandTopLevels();
    m_deviceTree.EndUpdate();
    FillZoneTree();
    ShowDeviceCount();
}

void CDevicePaneLogic::FillZoneTree() {
    m_zoneMasterByGroup.clear();
    m_zoneTree.BeginUpdate();
    CTreeNode* root = m_zoneTree.Reset(LoadString(kZoneRootText), true);

    QHash<int, const CDeviceGroupData*> zoneByGroup;
    g_DeviceGroupMap.ForEach([&](int, const CDeviceGroupData& zone) {
        // With a repeated group ID the first zone in map order counts.
        if (!zoneByGroup.contains(zone.nGroupID)) {
            zoneByGroup.insert(zone.nGroupID, &zone);
        }
        // Zones of the same name share one node, which carries the group ID of the first.
        if (!m_zoneTree.FindRootChild(zone.strName)) {
            m_zoneTree.Insert(root, zone.strName, kImageZone, static_cast<uint32_t>(zone.nGroupID), false,
                              true);
        }
    });
    const QString noZoneText = LoadString(kNoZoneText);
    CTreeNode* noZone = m_zoneTree.FindRootChild(noZoneText);
    if (!noZone) {
        noZone = m_zoneTree.Insert(root, noZoneText, kImageConnection, 0, false, true);
    }

    // The zone tree takes only devices on TCP or the server link: a QL2 reader with any firmware,
    // a Talonis from 1.3 on. A Talonis on kLinkUsb stays out whatever its version.
    const auto eligible = [](const CDeviceRecord& record) {
        if (record.nCommType != kLinkTcp && record.nCommType != kLinkServer) {
            return false;
        }
        if (record.nProtocol == kFamilyQL2Reader) {
            return true;
        }
        return record.nProtocol == kFamilyTalonis && record.nFirmwareVersion >= FirmwareVersion("1.3");
    };
    std::vector<const CDeviceRecord*> members;
    g_DeviceMap.ForEach([&](int, const CDeviceRecord& record) {
        if (!eligible(record)) {
            return;
        }
        const int id = static_cast<int>(record.nDeviceID);
        // Three ways from here: a device that is its own zone master goes under its zone, one with
        // neither zone nor master under the no-zone node, and the rest wait as members. Device 20
        // with nZoneID 20 and nZoneMasterID 20 is a master; device 21 with the same two values is
        // a member.
        if (record.nZoneID != 0 && record.nZoneMasterID == id) {
            const CDeviceGroupData* zone = zoneByGroup.value(record.nZoneID, nullptr);
            if (!zone) {
                return;
            }
            CTreeNode* zoneNode = m_zoneTree.FindRootChild(zone->strName);
            if (!zoneNode) {
                zoneNode = m_zoneTree.Insert(root, zone->strName, kImageZone, record.nDeviceID, false, true);
            }
            CTreeNode* node =
                m_zoneTree.Insert(zoneNode, record.strName, record.nStatus, record.nDeviceID, true);
            if (node->image != kImageConnection) {
                m_zoneMasterByGroup.emplace(record.nZoneID, node->handle);
            }
        } else if (record.nZoneID == 0 && record.nZoneMasterID == 0) {
            m_zoneTree.Insert(noZone, record.strName, record.nStatus, record.nDeviceID);
        } else {
            members.push_back(&record);
        }
    });
    // Members come last because they hang below their master, whose node must exist first. One
    // whose master has no node is left out of the zone tree.
    for (const CDeviceRecord* record : members) {
        if (CTreeNode* master = FindZoneMasterNode(record->nZoneMasterID)) {
            m_zoneTree.Insert(master, record->strName, record->nStatus, record->nDeviceID);
        }
    }
    m_zoneTree.ExpandTopLevels();
    m_zoneTree.EndUpdate();
}

void CDevicePaneLogic::RefreshDeviceTree() {
    if (m_walking) {
        return; // the walk that runs reaches every device already
    }
    g_DeviceWalkActive = 1;
    const bool counting = BeginWalkCount(m_deviceTree.Root());
    // The progress pop-up's cancel ends this walk (the innermost cancellable one) between two devices.
    const CCancellableWalk cancellable;
    // True only for the call that turns the pop-up on, so a refresh inside a command that already
    // shows one does not hide it. A single device gets none.
    const bool popup = !m_walkPopup && m_countTotal > 1;
    m_walkPopup = m_walkPopup || popup;
    // SelectNode reacts only to a change. Starting from the root makes the first device a new
    // selection, and returning to the root afterwards closes the connection to the last one.
    SelectNode(m_deviceTree.Root());
    WalkSubtree(m_deviceTree.Root());
    SelectNode(m_deviceTree.Root());
    ApplyStateImages();
    g_DeviceWalkActive = 0;
    if (popup) {
        m_walkPopup = false;
        HidePopups();
    }
    EndWalkCount(counting);
}

void CDevicePaneLogic::WalkAfterLoad(bool rebuildDoors, int commandTextId) {
    // Read before the refresh: when another walk is running, RefreshDeviceTree does nothing, and
    // m_walkCancelled then speaks of that other walk.
    const bool walks = !m_walking;
    // The walk's progress and the last line share one count: the devices of the whole tree.
    const bool counting = walks && BeginWalkCount(m_deviceTree.Root());
    RefreshDeviceTree();
    const bool cancelled = walks && m_walkCancelled;
    QString cancelledLine;
    // Built before EndWalkCount, since the line is worked out from m_countDone.
    if (cancelled && counting) {
        cancelledLine = MarkUnreachedNotConnected(commandTextId);
    }
    EndWalkCount(counting);
    LoadZones(false);
    FillZoneTree();
    if (rebuildDoors) {
        // After a cancelled walk the devices it did not reach are not asked for their doors either.
        m_host->RebuildDoorList(!m_walkCancelled);
    }
    if (!cancelledLine.isEmpty()) {
        ShowCommandOutcome(cancelledLine); // the last word, after the trees and the doors
    }
}

void CDevicePaneLogic::ReloadAndWalk(int forgetUsbMemory, bool rebuildDoors, int commandTextId) {
    if (m_walking || CDeviceWalk::Running()) {
        // The walk that runs (this was reached from its event loop) holds the records a reload would
        // replace, and reaches every device already: the zones come again from the caches.
        LoadZones(false);
        FillZoneTree();
        return;
    }
    // The order matters: nodes copy names, images and IDs from the records, so the records are
    // loaded first, and the walk needs the nodes.
    ReloadDevices(forgetUsbMemory, false);
    FillDeviceTree();
    WalkAfterLoad(rebuildDoors, commandTextId);
}

// Devices the cancelled walk did not ask get the image of a failed connect, in record and nodes.
// With 10 devices counted, 6 asked and 5 of those connected, the line reports 6 of 10 and 5
// connected, and 4 devices are marked.
QString CDevicePaneLogic::MarkUnreachedNotConnected(int commandTextId) {
    const std::vector<uint32_t> counted = CountedDeviceIds(m_deviceTree.Root());
    int done = 0;
    int connected = 0;
    std::unordered_set<uint32_t> unreached;
    for (uint32_t id : counted) {
        CDeviceRecord* record = g_DeviceMap.FindById(static_cast<int>(id));
        if (m_countDone.count(id) != 0) {
            ++done;
            connected += IsConnectedImage(record->nStatus) ? 1 : 0;
            continue;
        }
        // What an earlier run or an earlier walk left is not known to hold now.
        record->nStatus =
            StateImageFor(StateFamilyForProtocol(record->nProtocol), record->nCommType, kConnectFailed);
        unreached.insert(id);
    }
    const std::function<void(CTreeNode*)> visit = [&](CTreeNode* node) {
        if (node->image != kImageConnection && node->image != kImageUsbDrive && unreached.count(node->data)) {
            ApplyStateImage(node);
        }
        for (const auto& child : node->children) {
            visit(child.get());
        }
    };
    visit(m_deviceTree.Root());
    return FormatOutcome(kWalkCancelledCountText,
                         {LoadString(commandTextId), QString::number(done),
                          QString::number(static_cast<int>(counted.size())), QString::number(connected)});
}

// Once true it stays true until the next walk clears m_walkCancelled, so each level of the
// recursion stops at its next check.
bool CDevicePaneLogic::WalkStopped() {
    if (!m_walkCancelled && m_walking && CCancellableWalk::OpenCancelled()) {
        m_walkCancelled = true; // the progress pop-up's cancel, between two devices
    }
    return m_walkCancelled;
}

// Asks just the devices that ZoneBlockUnread picks, then loads the zones. Because WalkInBackground
// is called directly, the flags WalkSubtree would handle are set and cleared here. The filter also
// keeps this walk from setting device clocks. While another walk runs, the zones are loaded
// without asking.
void CDevicePaneLogic::LoadZonesAskingUnread() {
    if (!m_walking && !CDeviceWalk::Running()) {
        m_walking = true;
        m_walkCancelled = false;
        m_walkedInBackground.clear();
        g_DeviceWalkActive = 1;
        WalkInBackground(m_deviceTree.Root(), ZoneBlockUnread);
        g_DeviceWalkActive = 0;
        m_walking = false;
        m_walkedInBackground.clear();
    }
    LoadZones(false);
}

// The outermost call first asks the leaf devices with links of their own in the background, then
// steps through the remaining nodes one after another. Nested calls do just the second part and
// skip what m_walkedInBackground names. A null node means the selected one.
void CDevicePaneLogic::WalkSubtree(CTreeNode* node) {
    if (!node) {
        node = m_deviceTree.Selected();
    }
    if (!node) {
        return;
    }
    const bool outermost = !m_walking;
    const int handle = node->handle;
    if (outermost) {
        m_walking = true;
        m_walkCancelled = false;
        m_walkedInBackground.clear();
        WalkInBackground(node);
        // The background walk lets events through, so the tree may have been refilled; a node that
        // is gone ends the walk here.
        node = m_deviceTree.FromHandle(handle);
    }
    if (node && !WalkStopped()) {
        if (!node->HasChildren()) {
            if (!m_walkedInBackground.count(node->handle)) {
                // Acts on the selected node, not on the node passed in, so the caller must have
                // selected this one first, as WalkChildren does.
                OnDeviceSelected();
                CountWalked(m_deviceTree.FromHandle(handle));
            }
        } else {
            WalkChildren(node);
            if (!WalkStopped()) {
                CountWalked(m_deviceTree.FromHandle(handle)); // a controller, once its readers are
            }
        }
    }
    // A nested call must leave these alone, or the walk around it would lose its mark and ask
    // devices twice.
    if (outermost) {
        m_walking = false;
        m_walkedInBackground.clear();
    }
}

void CDevicePaneLogic::WalkInBackground(CTreeNode* node,
                                        const std::function<bool(const CDeviceRecord&)>& only) {
    // The devices on links of their own, each once, with the handles of their nodes.
    std::vector<CWalkProbe> probes;
    // A device shown by several nodes is asked once, and the outcome goes to each of its handles.
    std::unordered_map<int, std::vector<int>> nodesByKey;
    const std::function<void(CTreeNode*)> collect = [&](CTreeNode* n) {
        // A node with children is not asked here, so a controller with readers below it is left to
        // the stepwise walk.
        const CDeviceRecord* record = n->HasChildren() ? nullptr : RecordOf(n);
        if (record && IsWalkDevice(*record) && (!only || only(*record))) {
            auto& handles = nodesByKey[record->nKeyID];
            if (handles.empty()) {
                CWalkProbe probe = WalkProbeFor(*record);
                // The clock is set along the way only in an unfiltered walk, with the right to
                // manage devices, the SyncTime setting and an ID above 10.
                probe.syncTime = !only && CurrentRights().Manage(kManageDevices) && theApp.SyncTime &&
                                 record->nDeviceID > 10;
                probe.localTime = static_cast<uint32_t>(TQ_ConvertToLocalTime(PresentTime()));
                probes.push_back(probe);
            }
            handles.push_back(n->handle);
        }
        for (const auto& child : n->children) {
            collect(child.get());
        }
    };
    collect(node);
    if (probes.empty()) {
        return;
    }
    const auto& bar = StatusBarTextHook();
    const auto progress = [&](int done, int total) {
        const QString text = WalkProgressText(done, total);
        m_host->ShowWalkProgress(text);
        if (bar) {
            bar(text);
        }
        // Whole percent, rounded down: 3 of 8 gives 37. A total of 0 counts as finished and avoids
        // the division.
        if (m_walkPopup) {
            ShowProgress(text, total > 0 ? done * 100 / total : 100);
        }
    };
    // Under a status command the progress counts as its last line does: the devices of the
    // command's node, those asked before this walk among them.
    const bool counting = m_countTotal >= 0;
    // With 12 devices in the command's count and 2 asked before, the first line says 2 of 12, not
    // 0 of the number of probes.
    const auto shownCount = [&](int done, int total) {
        return counting ? std::pair<int, int>(static_cast<int>(m_countDone.size()), m_countTotal)
                        : std::pair<int, int>(done, total);
    };
    const auto [startDone, startTotal] = shownCount(0, static_cast<int>(probes.size()));
    progress(startDone, startTotal);
    std::vector<int> checksOwed;
    bool readerBusy = false;
    const int reached =
        CDeviceWalk::Run(probes, [&](const CWalkOutcome& outcome, int image, int done, int total) {
            m_lastWalkedFamily = outcome.family;
            // A second connect makes sense only for a device that answered; the others have their
            // final state already.
            if (outcome.checksOwed && outcome.result == kConnectOk) {
                checksOwed.push_back(outcome.key);
            }
            readerBusy = readerBusy || (outcome.viaSession && outcome.result == kConnectReaderBusy);
            for (int handle : nodesByKey[outcome.key]) {
                if (CTreeNode* reachedNode = m_deviceTree.FromHandle(handle)) {
                    if (image >= 0) {
                        m_deviceTree.SetImage(reachedNode, image);
                    }
                    // Marks the node so that the stepwise walk after this one passes it by.
                    m_walkedInBackground.insert(handle);
                    CountWalked(reachedNode);
                }
            }
            const auto [shownDone, shownTotal] = shownCount(done, total);
            progress(shownDone, shownTotal);
        });
    m_host->ShowWalkProgress(QString());
    // A negative return of Run does not count as a cancel, whatever Cancelled says.
    m_walkCancelled = reached >= 0 && CDeviceWalk::Cancelled();
    if (readerBusy) {
        AfxMessageBox(kReaderBusyText); // asked once the walk's sessions are over
    }
    // A device whose template format or encryption differs is connected again here, where the
    // checks may ask (it answered the walk, so this does not wait for a time-out).
    for (int key : checksOwed) {
        // Looked up again by key, because the message above may have let events through and the
        // record may be gone.
        CDeviceRecord* record = g_DeviceMap.Lookup(key);
        if (record == nullptr) {
            continue;
        }
        int result = 0;
        {
            // The inner braces end the session right after the connect, before the record and the
            // nodes are updated.
            CDeviceSession session;
            result = theApp.ConnectDevice(record);
        }
        record->nStatus = StateImageFor(StateFamilyForProtocol(record->nProtocol), record->nCommType, result);
        for (int handle : nodesByKey[key]) {
            if (CTreeNode* owedNode = m_deviceTree.FromHandle(handle)) {
                m_deviceTree.SetImage(owedNode, record->nStatus);
            }
        }
    }
    if (m_walkCancelled && bar) {
        const auto [saidDone, saidTotal] = shownCount(reached, static_cast<int>(probes.size()));
        bar(FormatOutcome(kWalkCancelledText, {QString::number(saidDone), QString::number(saidTotal)}));
    } else if (bar) {
        bar(QString()); // the walk is over: its progress line goes
    }
}

void CDevicePaneLogic::WalkChildren(CTreeNode* node) {
    bool first = true;
    for (int handle : ChildHandles(node)) {
        if (WalkStopped()) {
            return;
        }
        CTreeNode* child = m_deviceTree.FromHandle(handle);
        if (!child || m_walkedInBackground.count(handle)) {
            continue; // asked on its own link already
        }
        // The pause falls only between children asked here. Those skipped above leave "first" as
        // it is and cost no time.
        if (!first) {
            SleepMilliseconds(kWalkPauseMs);
        }
        first = false;
        // Must come before WalkSubtree, whose leaf branch works on the selected node.
        SelectNode(child);
        WalkSubtree(child);
    }
}

void CDevicePaneLogic::ReloadTrees() {
    // Read before the reload: afterwards its own walk is over, and one that was already running
    // would no longer show. In that case the result line is left to the running walk.
    const bool walking = m_walking || CDeviceWalk::Running();
    ReloadAndWalk(0, true);
    if (!walking && !m_walkCancelled) { // a cancelled walk has said how far it came
        ShowCommandOutcome(StatusCheckOutcome(m_deviceTree.Root(), kReloadTreesText));
    }
}

// --- Selection ---

void CDevicePaneLogic::SelectQuietly(CTreeNode* node) {
    m_deviceTree.SetSelected(node);
}

// Choosing the node already selected does nothing, and null clears the selection without a
// reaction. To connect the selected device again, call OnDeviceSelected directly.
void CDevicePaneLogic::SelectNode(CTreeNode* node) {
    if (m_deviceTree.SetSelected(node) && node) {
        OnDeviceSelected();
    }
}

// Makes the node the selection and overtakes a running connect, but connects nothing itself. The
// device is reached when OnDeviceSelected runs, which raises m_selection once more and takes over
// the busy line.
bool CDevicePaneLogic::TakeOverSelection(CTreeNode* node) {
    if (!m_deviceTree.SetSelected(node)) {
        return false;
    }
    g_SelectedNodeKind = GetSelectedNodeKind();
    theApp.m_nSelectedTreeNodeKind = g_SelectedNodeKind;
    const uint64_t selection = ++m_selection; // the connect that runs now is no longer the last selection's
    // The status bar names the device this selection connects (once the one waited for now has
    // returned); its reaction takes the line over.
    const CDeviceRecord* record = IsDeviceNodeKind(g_SelectedNodeKind) ? RecordOf(node) : nullptr;
    if (const auto& bar = StatusBarTextHook(); bar && record && !m_walking && g_DeviceWalkActive == 0) {
        bar(QString::asprintf(LoadString(kConnectingText).toUtf8().constData(), record->nDeviceID));
        // Holds the number of the selection whose connecting line stands in the status bar, 0 when
        // there is none.
        m_busyLineOf = selection;
    }
    return true;
}

// Returns the node selected before, meant for ReselectItem. The pointer holds only as long as the
// tree is not refilled in between.
CTreeNode* CDevicePaneLogic::SelectRootItem() {
    CTreeNode* selected = m_deviceTree.Selected();
    SelectNode(m_deviceTree.Root());
    return selected;
}

void CDevicePaneLogic::ReselectItem(CTreeNode* node) {
    if (node) {
        SelectNode(node);
    }
}

int CDevicePaneLogic::GetSelectedNodeKind() const {
    const CTreeNode* node = m_deviceTree.Selected();
    // With nothing selected the answer is the root's kind, so the device reactions stay away.
    return node ? DeviceNodeKindForImage(node->image) : kTreeRoot;
}

int CDevicePaneLogic::GetZoneNodeKind() const {
    const CTreeNode* node = m_zoneTree.Selected();
    if (!node) {
        return -1;
    }
    // The image decides first, because a zone node's data is a group ID and must not be taken for
    // a device.
    switch (node->image) {
    case kImageRoot:
        return 0;
    case kImageConnection:
        return 1;
    case kImageZone:
        return 2;
    default:
        break;
    }
    const CDeviceRecord* record = RecordOf(node);
    if (!record) {
        return -1;
    }
    // With zone 20, device 20 is the master and gives 3, device 21 in the same zone gives 4, and a
    // device with nZoneID 0 gives 5.
    if (record->nZoneID == static_cast<int>(record->nDeviceID)) {
        return 3;
    }
    return record->nZoneID != 0 ? 4 : 5;
}

// Takes the selected node from kind to view: connect in a step, repeat the connect if checks are
// owed, set the clock, store the image, then show messages and the fitting view. It also runs for
// an unchanged selection, which is how a walk or a tab change asks a device again. Since events
// may run during the connect, the selection number is tested again after each wait.
void CDevicePaneLogic::OnDeviceSelected() {
    CTreeNode* node = m_deviceTree.Selected();
    const int kind = GetSelectedNodeKind();
    g_SelectedNodeKind = kind;
    theApp.m_nSelectedTreeNodeKind = kind;
    const uint64_t selection = ++m_selection;
    // If this call took number 7 and another selection made it 8, the connect, messages and views
    // of 7 are dropped from that point on.
    const auto superseded = [this, selection] { return m_selection.load() != selection; };
    // A line an earlier selection left (one that took over while a connect ran) is this one's now.
    const auto& bar = StatusBarTextHook();
    if (m_busyLineOf != 0 && g_DeviceWalkActive == 0) {
        m_busyLineOf = selection;
    }
    // The user's own selection is not a command the user waits for: the window takes input while its
    // connect runs (another selection overtakes it; a command chosen meanwhile waits for it). Within
    // a walk or a command it is a step of that command, unless that command's own connect takes input.
    const bool usersOwn = g_DeviceWalkActive == 0 && (!UserCommandHeld() || ConnectStepRunning());
    const auto step = [usersOwn](const std::function<void()>& work) {
        usersOwn ? RunConnectStep(work) : RunDeviceStep(work);
    };

    // The root, a connection or a drive has no device to connect, so the step only renews the
    // current connection setting and closes the MQ connection.
    if (!IsDeviceNodeKind(kind)) {
        step([&] {
            if (superseded()) {
                return; // a later selection sets the current device itself
            }
            const ConnectionInfo current = theApp.m_Connection;
            theApp.SetCurrentConnection(current);
            theApp.CloseMQConnection();
        });
        if (m_busyLineOf == selection) {
            m_busyLineOf = 0;
            if (bar) {
                bar(QString());
            }
        }
        if (!g_DeviceWalkActive && !superseded()) {
            // The zone view cannot show this selection and gives way first; the view is then read
            // again, because the switch may have changed it.
            if (m_host->CurrentView() == kDeviceGroupInfoView) {
                m_host->SwitchView(kTalonisInfoView);
            }
            const int view = m_host->CurrentView();
            if (IsDeviceFamilyView(view)) {
                m_host->RefreshDeviceView(view);
            }
        }
        return;
    }

    CDeviceRecord* record = RecordOf(node);
    if (!record) {
        return;
    }
    // The ID and the handle outlast a refill of map and tree, while record and node may not; both
    // are looked up again after the step.
    const uint32_t deviceId = record->nDeviceID;
    const int handle = node->handle;
    const bool walking = g_DeviceWalkActive != 0;
    m_host->SetWaitCursor(true);
    // A connect that takes a while says in the status bar which device it waits for (a walk shows
    // its own progress).
    QTimer busyLine;
    busyLine.setSingleShot(true);
    // The references captured stay good because the timer is a local declared after them and is
    // destroyed first.
    QObject::connect(&busyLine, &QTimer::timeout, [this, &bar, &superseded, deviceId, selection] {
        if (bar && !superseded()) { // a later selection's line stays
            bar(QString::asprintf(LoadString(kConnectingText).toUtf8().constData(), deviceId));
            m_busyLineOf = selection;
        }
    });
    if (!walking) {
        busyLine.start(kBusyLineDelayMs);
    }
    bool connected = false; // the step reached ConnectDevice
    bool checksOwed = false;
    int result = 0;
    StateFamily family = StateFamily::ModuleReader;
    step([&] {
        if (superseded()) {
            return; // the later selection connects its own device
        }
        CQuietConnect quiet; // the step asks nothing; the checks follow on the window's thread
        result = theApp.ConnectDevice(record);
        checksOwed = quiet.ChecksOwed();
        connected = true;
        // Read inside the step, right after the connect, while the app's current device is still
        // this one; a later step may change it.
        family = theApp.IsCurrentQLACon()      ? StateFamily::Controller
                 : theApp.IsCurrentTalonis()   ? StateFamily::Terminal
                 : theApp.IsCurrentQL2Reader() ? StateFamily::PlusReader
                                               : StateFamily::ModuleReader;
    });
    busyLine.stop();
    if (m_busyLineOf == selection) {
        // The line goes, unless a later selection has written the status bar since.
        m_busyLineOf = 0;
        bar(QString());
    }
    // The record again: what ran meanwhile may have filled the registry anew.
    record = g_DeviceMap.FindById(static_cast<int>(deviceId));
    if (record && connected && checksOwed && result == kConnectOk && !superseded()) {
        // It answered; its template format or encryption differs: connected again where the
        // questions may be asked.
        CDeviceSession session;
        result = theApp.ConnectDevice(record);
    }
    bool clockFailed = false;
    // The clock is set only after a full connect and not for controllers, USB memory, the server
    // link or IDs up to 10. It comes after the repeated connect, whose result may differ from the
    // first.
    if (record && connected && !superseded() && result == kConnectOk &&
        CurrentRights().Manage(kManageDevices) && theApp.SyncTime && family != StateFamily::Controller &&
        record->nCommType != kLinkUsbMemory && record->nCommType != kLinkServer && deviceId > 10) {
        clockFailed = !SyncDeviceTime(deviceId);
    }
    m_host->SetWaitCursor(false);
    if (!connected) {
        return; // superseded before it reached the device: nothing of it to show
    }
    // The record and node again: the tree may have been filled anew while the step ran.
    record = g_DeviceMap.FindById(static_cast<int>(deviceId));
    node = m_deviceTree.FromHandle(handle);
    // With the record gone, kLinkTcp merely fills the argument; the image is then written nowhere.
    const int image = StateImageFor(family, record ? record->nCommType : kLinkTcp, result);
    if (record && record->nStatus != image) {
        record->nStatus = image;
    }
    if (node && RecordOf(node) == record) {
        ApplyStateImage(node);
    }
    // The image above is kept even when overtaken, since the device did give that answer. Just the
    // messages and views belong to the later selection.
    if (superseded()) {
        return; // the views follow the later selection
    }
    // Shown once the session is over, so that the other users of the device lock go on meanwhile.
    if (!walking && result == kConnectOk && IsConnectFailureLine(LastCommandOutcome())) {
        // The device shown now answers: an earlier device's failure no longer stands in the bar.
        ShowCommandOutcome(QString());
    }
    // A busy reader is reported during a walk too. Other failures are told outside a walk, and a
    // locked device gets no message, just its picture.
    if (result == kConnectReaderBusy) {
        AfxMessageBox(kReaderBusyText);
    } else if (!walking && result != kConnectOk && result != kConnectLocked) {
        const int reasonId = family == StateFamily::Controller || family == StateFamily::ModuleReader
                                 ? GetMQErrorStringId(result, false)
                                 : GetTQErrorStringId(result, false);
        const QString failure =
            QString::asprintf(LoadString(kConnectFailedText).toUtf8().constData(), deviceId) +
            QStringLiteral(": ") + LoadString(reasonId);
        ShowStatusMessage(failure, kFailureShownMs);
        ShowCommandOutcome(failure); // and the status bar keeps it
        // The bar now holds the failure. Without this, the next selection would take the line for
        // its own connecting line and wipe it.
        m_busyLineOf = 0;
    }
    if (clockFailed) {
        ShowStatusMessage(QString::asprintf(LoadString(kTimeSetFailedText).toUtf8().constData(), deviceId),
                          2000);
    }

    if (!walking) {
        const int own = FamilyView(family);
        const int view = m_host->CurrentView();
        // After a refusal by the server only a terminal has its view renewed; for the other
        // families the view stays as it was.
        if (result == -403) {
            if (family == StateFamily::Terminal) {
                if (view == kDeviceInfoView || view == kQLAConInfoView || view == kDeviceGroupInfoView) {
                    m_host->SwitchView(kTalonisInfoView);
                }
                m_host->RefreshDeviceView(kTalonisInfoView);
            }
        } else {
            // A failed connect also leads to the family's own view. When some unrelated view is
            // open it stays open, and only the refresh request goes to the host.
            if ((IsDeviceFamilyView(view) || view == kDeviceGroupInfoView) && view != own) {
                m_host->SwitchView(own);
            }
            m_host->RefreshDeviceView(own);
        }
    }
}

// A return of 1 counts as success. The second attempt runs only when the first fails, so the
// device is asked twice at most.
bool CDevicePaneLogic::SyncDeviceTime(uint32_t deviceId) {
    const CStepDevice device(deviceId);
    return RunDeviceStepFor([] {
        // A failed call is tried once more with a fresh time value.
        return SetCurrentDeviceClock(PresentTime(), 1) == 1 || SetCurrentDeviceClock(PresentTime(), 1) == 1;
    });
}

// The zone tree's counterpart of SelectNode; it changes the view but connects no device.
void CDevicePaneLogic::SelectZoneNode(CTreeNode* node) {
    if (m_zoneTree.SetSelected(node) && node) {
        ShowSelectedZone();
    }
}

// Without a record, as for the root or the no-zone node, the zone view is cleared, and likewise
// for a device with nZoneID 0. Otherwise the zone is found by the record's nZoneID. For a zone
// node the group ID is read as a device ID, so its zone appears when the device of that number
// belongs to it.
void CDevicePaneLogic::ShowSelectedZone() {
    const int view = m_host->CurrentView();
    if (IsDeviceFamilyView(view)) {
        m_host->SwitchView(kDeviceGroupInfoView);
    }
    const CDeviceRecord* record = RecordOf(m_zoneTree.Selected());
    if (!record) {
        m_host->ClearZoneView();
        return;
    }
    if (record->nCommType != kLinkTcp && record->nCommType != kLinkServer) {
        return;
    }
    if (record->nZoneID == 0) {
        m_host->ClearZoneView();
        return;
    }
    m_host->ShowZone(g_DeviceGroupMap.FindById(record->nZoneID));
}

// Each zone node is compared before the devices below it, and the first match ends the search.
// Device nodes carry device IDs, so one whose ID equals the group number matches too. Without a
// match the selection stays.
void CDevicePaneLogic::SelectZoneItem(int groupId) {
    for (const auto& child : m_zoneTree.Root()->children) {
        if (child->data == static_cast<uint32_t>(groupId)) {
            SelectZoneNode(child.get());
            return;
        }
        for (const auto& grandchild : child->children) {
            if (grandchild->data == static_cast<uint32_t>(groupId)) {
                SelectZoneNode(grandchild.get());
                return;
            }
        }
    }
}

void CDevicePaneLogic::OnTabChanged(int page) {
    if (page == 0) {
        // Called directly rather than through SelectNode, so returning to the device tab connects
        // the selected device again.
        OnDeviceSelected();
    } else if (page == 1) {
        // The refill also drops the zone selection, so ShowSelectedZone then clears the zone view
        // until a node is chosen.
        FillZoneTree();
        ShowSelectedZone();
    }
}

// --- Images and counts ---

void CDevicePaneLogic::ApplyStateImages() {
    // Covers the second level only. A reader below its controller gets its picture when its own
    // connect or background outcome sets it.
    for (const auto& connection : m_deviceTree.Root()->children) {
        for (const auto& device : connection->children) {
            ApplyStateImage(device.get());
        }
    }
}

void CDevicePaneLogic::ApplyStateImage(CTreeNode* node) {
    if (const CDeviceRecord* record = RecordOf(node)) {
        m_deviceTree.SetImage(node, record->nStatus);
    }
}

// The change is noted only when some node showed the device, with that node's old picture and the
// record's new one.
void CDevicePaneLogic::OnDeviceStateChanged(uint32_t deviceId) {
    const CDeviceRecord* record = g_DeviceMap.FindById(static_cast<int>(deviceId));
    if (record == nullptr) {
        return;
    }
    const int before = ShowDeviceState(deviceId);
    if (before != -1) {
        NoteDeviceStateChange(deviceId, before, record->nStatus);
    }
}

// Updates each node of the device and returns the picture the first of them had before, or -1 when
// there is no record or no node.
int CDevicePaneLogic::ShowDeviceState(uint32_t deviceId) {
    const CDeviceRecord* record = g_DeviceMap.FindById(static_cast<int>(deviceId));
    if (record == nullptr) {
        return -1;
    }
    int before = -1;
    const std::function<void(CTreeNode*)> visit = [&](CTreeNode* node) {
        if (node->data == deviceId && node->image != kImageConnection && node->image != kImageUsbDrive) {
            if (before == -1) {
                before = node->image;
            }
            m_deviceTree.SetImage(node, record->nStatus);
        }
        for (const auto& child : node->children) {
            visit(child.get());
        }
    };
    visit(m_deviceTree.Root());
    return before;
}

void CDevicePaneLogic::OnDeviceUnreached(uint32_t deviceId, int result) {
    CDeviceRecord* record = g_DeviceMap.FindById(static_cast<int>(deviceId));
    const CAppConnection::WindowDevice current = theApp.WindowCurrentDevice();
    // A failure met elsewhere does not overwrite the state of the device the window is connected
    // to, and a success is not recorded here.
    if (record == nullptr || result == kConnectOk || (current.nDeviceID == deviceId && current.bConnected)) {
        return;
    }
    record->nStatus = StateImageFor(StateFamilyForProtocol(record->nProtocol), record->nCommType, result);
    ShowDeviceState(deviceId);
}

void CDevicePaneLogic::ShowDeviceCount() {
    const int view = m_host->CurrentView();
    if (IsDeviceFamilyView(view)) {
        m_host->ShowDeviceCount(view);
    }
}

// --- Lookups ---

CTreeNode* CDevicePaneLogic::FindConnectionNode(const QString& text) const {
    return m_deviceTree.FindRootChild(text);
}

CTreeNode* CDevicePaneLogic::FindZoneNode(const QString& text) const {
    return m_zoneTree.FindRootChild(text);
}

// readerId must not be 0, since empty reader slots hold 0 and a controller with a free slot would
// match. An index entry counts only if its node still exists and its record still names the
// reader.
CTreeNode* CDevicePaneLogic::FindControllerNode(int readerId) const {
    const auto names = [readerId](const CTreeNode* node) {
        const CDeviceRecord* record = RecordOf(node);
        return record && (record->nReader1ID == readerId || record->nReader2ID == readerId);
    };
    auto indexed = m_controllerByReader.find(readerId);
    if (indexed != m_controllerByReader.end()) {
        CTreeNode* node = m_deviceTree.FromHandle(indexed->second);
        if (node && names(node)) {
            return node;
        }
    }
    // The index misses what changed after the filling: look at the second level.
    for (const auto& connection : m_deviceTree.Root()->children) {
        for (const auto& device : connection->children) {
            if (names(device.get())) {
                return device.get();
            }
        }
    }
    return nullptr;
}

CTreeNode* CDevicePaneLogic::FindZoneMasterNode(int groupId) const {
    const auto masters = [groupId](const CTreeNode* node) {
        const CDeviceRecord* record = RecordOf(node);
        return record && node->image != kImageConnection && record->nZoneID == groupId &&
               record->nZoneMasterID == groupId;
    };
    auto indexed = m_zoneMasterByGroup.find(groupId);
    if (indexed != m_zoneMasterByGroup.end()) {
        CTreeNode* node = m_zoneTree.FromHandle(indexed->second);
        if (node && masters(node)) {
            return node;
        }
    }
    // Only the second level is searched: members stand one level deeper and have the same nZoneID
    // and nZoneMasterID, so they would pass the test as well.
    for (const auto& zone : m_zoneTree.Root()->children) {
        for (const auto& device : zone->children) {
            if (masters(device.get())) {
                return device.get();
            }
        }
    }
    return nullptr;
}

// --- Context menus and tasks ---

int CDevicePaneLogic::OnDeviceTreeRightClick(CTreeNode* node) {
    if (!CurrentRights().Manage(kManageDevices) || !node) {
        return -1;
    }
    SelectNode(node);
    // Selecting runs a connect, during which another node may be chosen. The comparison comes
    // before node->image is read, as the node could be gone by then. The menu follows the image
    // after the connect: a server terminal that has just answered shows 19 and gets popup 7.
    if (m_deviceTree.Selected() != node) {
        return -1;
    }
    return DeviceMenuPopup(DeviceNodeKindForImage(node->image), node->image);
}

int CDevicePaneLogic::OnZoneTreeRightClick(CTreeNode* node) {
    if (!CurrentRights().Manage(kManageDevices) || !node) {
        return -1;
    }
    SelectZoneNode(node);
    // No menu opens for a node that did not stay selected, because the popup is chosen from the
    // tree's current selection.
    if (m_zoneTree.Selected() != node) {
        return -1;
    }
    return ZoneMenuPopup(GetZoneNodeKind());
}

void CDevicePaneLogic::OnTaskPanelClick(int wParam, int item) {
    // A task runs only when the rights put it on the panel.
    if (wParam != 1 || !DevicePaneTasks(CurrentRights()).HasTask(item)) {
        return;
    }
    // A task number without a case here does nothing, even when the panel offers it.
    switch (item) {
    case 154:
        AddDevice();
        break;
    case 155:
        RemoveSelected();
        break;
    case 163:
        AddController();
        break;
    case 164:
        CheckSelectedStatus();
        break;
    case 257:
        ReloadTrees();
        break;
    default:
        break;
    }
}
