#include "frame/DeviceCommands.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/AdminRights.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoWrapper.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceOps.h"
#include "frame/DevicePaneHooks.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTreePane.h"
#include "frame/DeviceWalk.h"
#include "frame/DeviceZones.h"
#include "frame/FrameHooks.h"
#include "frame/FrameIds.h"
#include "frame/FrameRights.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace {

constexpr int kRemovePortQuestion = 66405;
constexpr int kRemoveAllQuestion = 66406;
constexpr int kSearchingReadersText = 66407;
constexpr int kDeletingVirtualText = 66408;
constexpr int kDeleteAllVirtualQuestion = 66409;
constexpr int kVirtualDeletedText = 66410;
constexpr int kDeleteVirtualQuestion = 66411;
constexpr int kVirtualDeleteFailedText = 66412;
constexpr int kServerSilentText = 40005;
constexpr int kBusyText = 60122; // another job is in progress: try again later
constexpr int kNewReaderName = 233;
constexpr int kCheckReadersText = 32867; // "장치 확인"
constexpr int kServerTries = 4;

const std::vector<int> kNoCommands;

bool IsServerImage(int image) {
    return image == kImageZone || (image >= kImageServerTerminalOffline && image <= kImageServerPlusLocked);
}

// The row changes of one command (the deletions of a removal, the readers a check found), written to
// "Client.mdb" at once at its end rather than one commit per device. Opened only by the outermost
// removal, and not inside a transaction of a caller.
class LocalRowBatch {
  public:
    LocalRowBatch() : m_began(g_LocalDatabase.IsConnection() && g_LocalDatabase.Execute("BEGIN")) {}
    ~LocalRowBatch() {
        if (m_began && !g_LocalDatabase.Execute("COMMIT")) {
            g_LocalDatabase.Execute("ROLLBACK");
        }
    }
    LocalRowBatch(const LocalRowBatch&) = delete;
    LocalRowBatch& operator=(const LocalRowBatch&) = delete;

  private:
    bool m_began;
};

// The wait cursor while a command's device steps run.
class CCommandWaitCursor {
  public:
    CCommandWaitCursor() { Set(true); }
    ~CCommandWaitCursor() { Set(false); }
    CCommandWaitCursor(const CCommandWaitCursor&) = delete;
    CCommandWaitCursor& operator=(const CCommandWaitCursor&) = delete;

  private:
    static void Set(bool on) {
        if (const auto& cursor = DeviceOpsHooks().waitCursor) {
            cursor(on);
        }
    }
};

// Deletes a virtual terminal from its USB memory in a step (the call names its handle and ID); 0 or
// the code.
int DeleteVirtualInStep(uint32_t deviceId) {
    const CCommandWaitCursor busy;
    return RunDeviceStepFor([deviceId] {
        const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId));
        return record == nullptr ? -1 : TQ_DeleteVirtualTerminal(record->hSdk, record->nDeviceID);
    });
}

std::vector<int> ChildHandlesOf(const CTreeNode* node) {
    std::vector<int> handles;
    for (const auto& child : node->children) {
        handles.push_back(child->handle);
    }
    return handles;
}

} // namespace

const std::vector<int>& DeviceMenuCommands(int popup) {
    static const std::vector<std::vector<int>> popups = {
        {32801, 32822, 32866, 32859, 32886, 32887},                      // 0 root
        {32801, 32823, 32866, 32817},                                    // 1 connection
        {32824, 32867, 32866, 32869, 32870, 32818, 32800},               // 2 controller
        {32801, 32824, 32866, 32818, 32800, 32862, 32915},               // 3 device
        {32824, 32888, 32889, 32890},                                    // 4 USB-memory drive
        {32824, 32888, 32891},                                           // 5 virtual terminal
        {32824, 32866, 32818, 32903, 32899, 32862},                      // 6 server terminal
        {32824, 32866, 32818, 32903, 32900, 32862, 32915},               // 7 authorised server terminal
        {32901},                                                         // 8 server
        {32824, 32889, 32890},                                           // 9 drive, not shown
        {32824, 32891},                                                  // 10 virtual terminal, not shown
        {32801, 32824, 32866, 32818, 32800, 32862, 32909, 32908, 32915}, // 11 Quillet Plus
        {32824, 32866, 32818, 32903, 32862, 32909, 32908, 32915},        // 12 Quillet Plus via server
    };
    return popup >= 0 && popup < static_cast<int>(popups.size()) ? popups[static_cast<size_t>(popup)]
                                                                 : kNoCommands;
}

const std::vector<int>& ZoneMenuCommands(int popup) {
    static const std::vector<std::vector<int>> popups = {{32904}, {32906, 32905}, {32907}};
    return popup >= 0 && popup < static_cast<int>(popups.size()) ? popups[static_cast<size_t>(popup)]
                                                                 : kNoCommands;
}

bool IsDeviceMaintenanceCommand(int commandId) {
    switch (commandId) {
    case ID_DEVICE_RESTART:
    case ID_TIME_OF_SELECTED:
    case ID_DOORS_OPEN:
    case ID_DOORS_LOCK:
    case ID_SERVER_AUTHORISE:
    case ID_SERVER_DEAUTHORISE:
    case ID_READER_FACTORY_DEFAULT:
    case ID_READER_NETWORK:
    case ID_DELETE_ALL_LOGS:
        return true;
    default:
        return false;
    }
}

bool IsOwnDevicePaneCommand(int commandId) {
    if (IsDeviceMaintenanceCommand(commandId)) {
        return true;
    }
    switch (commandId) {
    case ID_DEVICE_REMOVE:
    case ID_DEVICE_NEW:
    case ID_PORT_REMOVE:
    case ID_DEVICE_RENAME:
    case ID_STATUS_ALL:
    case ID_STATUS_SUBTREE:
    case ID_STATUS_SELECTED:
    case ID_REMOVE_ALL:
    case ID_CONTROLLER_READERS:
    case ID_USB_SAFE_REMOVE:
    case ID_USB_REFRESH:
    case ID_USB_DELETE_ALL:
    case ID_USB_DELETE_ONE:
    case ID_SERVER_REMOVE:
    case ID_DEVICE_ADD:
    case ID_CONTROLLER_ADD:
        return true;
    default:
        return false;
    }
}

bool IsDeviceCommandEnabled(int commandId, const DeviceCommandState& state) {
    switch (commandId) {
    case ID_DEVICE_RENAME:
    case ID_DEVICE_REMOVE:
        return state.selectedKind > kTreeConnection;
    case ID_REMOVE_ALL:
    case ID_PORT_REMOVE:
        return state.hasChildren;
    case ID_CONTROLLER_READERS:
        return state.deviceConnected && state.lastSelectedKind == kTreeController;
    default:
        return true;
    }
}

PaneTaskPanel DevicePaneTasks(const RightsMasks& rights) {
    PaneTaskGroup group{129, {}};
    if (rights.Manage(64)) {
        group.tasks.push_back({154, 10});
        group.tasks.push_back({163, 11});
        group.tasks.push_back({155, 12});
    }
    if (rights.Manage(64) || rights.View(128)) {
        group.tasks.push_back({164, 13});
        group.tasks.push_back({257, 34});
    }
    return PaneTaskPanel{129, 115, {group}};
}

// --- The pane's commands ---

bool CDevicePaneLogic::IsCommandEnabled(int commandId) const {
    if (!IsOwnDevicePaneCommand(commandId)) {
        const auto& hook = DevicePaneHooks().commandEnabled;
        return DevicePaneHooks().runCommand && hook && hook(commandId);
    }
    switch (commandId) {
    case ID_DEVICE_RESTART:
    case ID_READER_FACTORY_DEFAULT:
    case ID_DELETE_ALL_LOGS:
        // The commands that act on the device itself: one rule for the three.
        return CanRestartDevice();
    case ID_SERVER_AUTHORISE:
        return CanAuthoriseOnServer(RecordOf(m_deviceTree.Selected()));
    case ID_SERVER_DEAUTHORISE:
        return CanDeauthoriseOnServer(RecordOf(m_deviceTree.Selected()));
    case ID_READER_NETWORK:
        return CanEditReaderNetwork();
    default:
        break;
    }
    DeviceCommandState state;
    const CTreeNode* selected = m_deviceTree.Selected();
    state.selectedKind = GetSelectedNodeKind();
    state.hasChildren = selected && selected->HasChildren();
    state.deviceConnected = theApp.WindowCurrentDevice().bConnected;
    state.lastSelectedKind = g_SelectedNodeKind;
    return IsDeviceCommandEnabled(commandId, state);
}

bool CDevicePaneLogic::OnCommand(int commandId) {
    // The pane's commands come from its context menus, which only the device-management right opens;
    // every command but the status checks changes the devices or the stored device list, so the right
    // is checked here too, whoever sends the command.
    const bool onlyReads = commandId == ID_STATUS_ALL || commandId == ID_STATUS_SUBTREE ||
                           commandId == ID_STATUS_SELECTED || commandId == ID_CONTROLLER_READERS ||
                           commandId == ID_USB_REFRESH;
    if (!onlyReads && !CurrentRights().Manage(kManageDevices)) {
        return true;
    }
    switch (commandId) {
    case ID_DEVICE_NEW:
    case ID_DEVICE_ADD:
        AddDevice();
        return true;
    case ID_CONTROLLER_ADD:
        AddController();
        return true;
    case ID_DEVICE_REMOVE:
        RemoveSelected();
        return true;
    case ID_PORT_REMOVE:
        RemovePortDevices();
        return true;
    case ID_REMOVE_ALL:
        RemoveAllDevices();
        return true;
    case ID_DEVICE_RENAME:
        RenameDevice();
        return true;
    case ID_STATUS_ALL:
        CheckAllStatus();
        return true;
    case ID_STATUS_SUBTREE:
        CheckSubtreeStatus();
        return true;
    case ID_STATUS_SELECTED:
        CheckSelectedStatus();
        return true;
    case ID_CONTROLLER_READERS:
        CheckControllerReaders();
        return true;
    case ID_USB_SAFE_REMOVE:
        SafelyRemoveUsbMemories();
        return true;
    case ID_USB_REFRESH:
        RefreshVirtualReaders();
        return true;
    case ID_USB_DELETE_ALL:
        DeleteAllVirtualTerminals();
        return true;
    case ID_USB_DELETE_ONE:
        DeleteVirtualTerminal();
        return true;
    case ID_SERVER_REMOVE:
        RemoveFromServer();
        return true;
    case ID_TIME_OF_SELECTED:
        SetTimeOfSelected();
        return true;
    case ID_DEVICE_RESTART:
        RestartDevice();
        return true;
    case ID_READER_FACTORY_DEFAULT:
        FactoryDefaultDevice();
        return true;
    case ID_DELETE_ALL_LOGS:
        // A reader's link is closed after its logs went; its forms keep what they show, and their
        // "적용" connects it again.
        DeleteAllLogs();
        return true;
    case ID_READER_NETWORK:
        EditReaderNetwork();
        return true;
    case ID_DOORS_OPEN:
    case ID_DOORS_LOCK:
        SetAllDoors(commandId == ID_DOORS_OPEN ? 1 : 0);
        return true;
    case ID_SERVER_AUTHORISE:
    case ID_SERVER_DEAUTHORISE:
        if (const CDeviceRecord* record = RecordOf(m_deviceTree.Selected())) {
            commandId == ID_SERVER_AUTHORISE ? AuthoriseOnServer(record->nDeviceID)
                                             : DeauthoriseOnServer(record->nDeviceID);
        }
        return true;
    default:
        if (const auto& hook = DevicePaneHooks().runCommand) {
            hook(commandId);
            return true;
        }
        return false;
    }
}

void CDevicePaneLogic::AddDevice() {
    // The window's device is remembered and connected again in steps of their own: a worker may
    // have another device current meanwhile.
    SaveDeviceInStep();
    if (CallRequiredHook("DevicePaneHooks.addDeviceDialog", DevicePaneHooks().addDeviceDialog,
                         int(IDCANCEL)) == IDOK) {
        CommitNewDevices();
        // The new devices' zone and door blocks come with the status walk, which asks every device
        // once; the zones and the monitoring view's door list are then built from them, as after
        // the start-up's walk.
        FillDeviceTree();
        WalkAfterLoad(true);
    } else {
        // Whatever the dialog registered goes again.
        for (int key : SnapshotDeviceIds()) {
            CDeviceRecord* record = g_DeviceMap.Lookup(key);
            if (record && record->bNew == 1) {
                UnregisterDeviceRecord(record);
            }
        }
        // The tree was not refilled: the drive count is that of its drive nodes again.
        int drives = 0;
        for (const auto& node : m_deviceTree.Root()->children) {
            drives += node->image == kImageUsbDrive ? 1 : 0;
        }
        g_UsbDriveNodeCount = drives;
    }
    RestoreDeviceInStep();
}

void CDevicePaneLogic::AddController() {
    SaveDeviceInStep();
    if (CallRequiredHook("DevicePaneHooks.findControllerDialog", DevicePaneHooks().findControllerDialog,
                         int(IDCANCEL)) == IDOK) {
        FillDeviceTree();
        RefreshDeviceTree();
    }
    RestoreDeviceInStep();
}

std::vector<uint32_t> CDevicePaneLogic::SubtreeDeviceIds(const CTreeNode* node) const {
    std::vector<uint32_t> ids;
    const std::function<void(const CTreeNode*)> walk = [&](const CTreeNode* n) {
        for (const auto& child : n->children) {
            walk(child.get());
        }
        if (const CDeviceRecord* record = RecordOf(n)) {
            ids.push_back(record->nDeviceID);
        }
    };
    if (node) {
        walk(node);
    }
    return ids;
}

void CDevicePaneLogic::SetTimeOfSelected() {
    // Each device's node shows what the time set found it to be, as the status walk's does.
    ::SetTimeOfSelected(SubtreeDeviceIds(m_deviceTree.Selected()),
                        [this](uint32_t deviceId) { ShowDeviceState(deviceId); });
}

void CDevicePaneLogic::RemoveSelected() {
    CTreeNode* node = m_deviceTree.Selected();
    if (!node) {
        return;
    }
    g_DeviceWalkActive = 1;
    const int kind = GetSelectedNodeKind();
    if (kind == kTreeRoot) {
        RemoveAllDevices();
    } else if (kind == kTreeConnection) {
        RemovePortDevices();
    } else {
        const int parentHandle = node->parent ? node->parent->handle : 0;
        RemoveSubtree(node);
        // A connection or drive node left empty goes as well.
        CTreeNode* parent = m_deviceTree.FromHandle(parentHandle);
        if (parent && parent != m_deviceTree.Root() && parent->data == 0 && !parent->HasChildren()) {
            RemoveSubtree(parent);
        }
    }
    g_DeviceWalkActive = 0;
    LoadZonesAskingUnread();
}

void CDevicePaneLogic::RemovePortDevices() {
    g_DeviceWalkActive = 1;
    CTreeNode* node = m_deviceTree.Selected();
    const int kind = GetSelectedNodeKind();
    if (node && node->HasChildren() && (kind == kTreeRoot || kind == kTreeConnection)) {
        if (AfxMessageBox(kRemovePortQuestion, MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
            RemoveSubtree(node);
        }
    } else if (node && !node->HasChildren() && node != m_deviceTree.Root()) {
        m_deviceTree.Remove(node);
    }
    g_DeviceWalkActive = 0;
}

void CDevicePaneLogic::RemoveAllDevices() {
    g_DeviceWalkActive = 1;
    if (AfxMessageBox(kRemoveAllQuestion, MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
        RemoveSubtree(m_deviceTree.Selected());
    }
    g_DeviceWalkActive = 0;
}

CTreeNode* CDevicePaneLogic::RemoveSubtree(CTreeNode* node) {
    if (!node) {
        return nullptr;
    }
    // The server and the devices reached through it stay.
    if (IsServerImage(node->image)) {
        return node->NextSibling();
    }
    std::optional<LocalRowBatch> batch;
    if (m_removalDepth == 0) {
        batch.emplace();
    }
    ++m_removalDepth;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{m_removalDepth};
    const int handle = node->handle;
    CTreeNode* child = node->HasChildren() ? node->children.front().get() : nullptr;
    while (child) {
        child = RemoveSubtree(child);
    }
    if (node == m_deviceTree.Root()) {
        return node;
    }
    node = m_deviceTree.FromHandle(handle);
    if (!node) {
        return nullptr;
    }
    CTreeNode* next = node->NextSibling();
    if (const CDeviceRecord* record = RecordOf(node)) {
        // The link is closed in a step: a worker may hold the device lock for a device's time-out.
        const int deviceId = static_cast<int>(record->nDeviceID);
        RunDeviceStep([deviceId] {
            if (CDeviceRecord* closing = g_DeviceMap.Lookup(deviceId)) {
                theApp.CloseDeviceHandle(closing);
            }
        });
        if (CDeviceRecord* removed = g_DeviceMap.Lookup(deviceId)) {
            UnregisterDeviceRecord(removed); // deletes the record
        }
        node = m_deviceTree.FromHandle(handle);
        if (!node) {
            return nullptr;
        }
        next = node->NextSibling();
    }
    if (node->image == kImageUsbDrive && g_UsbDriveNodeCount > 0) {
        // This node's drive goes, whichever drive the application holds as the current one.
        const QString mountPoint = node->mountPoint;
        const auto& eject = DevicePaneHooks().ejectDrive;
        if (!mountPoint.isEmpty()) {
            eject ? eject(mountPoint) : EjectUsbDrive(mountPoint);
        }
        // The link forgets the drive in a step: a worker's session that holds the link meanwhile puts
        // the link's drive back when it ends.
        RunDeviceStep([mountPoint] {
            if (theApp.m_strMountPoint.Get() == mountPoint) {
                theApp.m_strMountPoint->clear();
            }
        });
        --g_UsbDriveNodeCount;
    }
    SelectQuietly(m_deviceTree.Root());
    OnDeviceSelected();
    m_deviceTree.Remove(node);
    ShowDeviceCount();
    return next;
}

void CDevicePaneLogic::RenameDevice() {
    CTreeNode* node = m_deviceTree.Selected();
    const int kind = GetSelectedNodeKind();
    if (!node || kind == kTreeRoot || kind == kTreeConnection || kind == kTreeServerControl ||
        node->data == 0) {
        return;
    }
    CDeviceRecord* record = RecordOf(node);
    if (!record) {
        return;
    }
    QString name = record->strName;
    if (!m_host->RunRenameDialog(name)) {
        return;
    }
    record->strName = name;
    SaveDeviceRecord(record);
    FillDeviceTree();
}

void CDevicePaneLogic::CheckSelectedStatus() {
    g_DeviceWalkActive = 1;
    CTreeNode* before = m_deviceTree.Selected();
    const int handle = before ? before->handle : 0;
    const bool counting = BeginWalkCount(before ? before : m_deviceTree.Root());
    WalkSubtree(nullptr);
    ReselectItem(before);
    g_DeviceWalkActive = 0;
    EndWalkCount(counting);
    if (!m_walkCancelled) { // a cancelled walk has said so, and how far it came
        ShowCommandOutcome(StatusCheckOutcome(m_deviceTree.FromHandle(handle)));
    }
}

void CDevicePaneLogic::CheckSubtreeStatus() {
    g_DeviceWalkActive = 1;
    CTreeNode* node = m_deviceTree.Selected();
    const int handle = node ? node->handle : 0;
    const bool counting = BeginWalkCount(node ? node : m_deviceTree.Root());
    WalkSubtree(node);
    ReselectItem(node);
    g_DeviceWalkActive = 0;
    EndWalkCount(counting);
    if (!m_walkCancelled) { // a cancelled walk has said so, and how far it came
        ShowCommandOutcome(StatusCheckOutcome(m_deviceTree.FromHandle(handle)));
    }
}

std::vector<uint32_t> CDevicePaneLogic::CountedDeviceIds(const CTreeNode* node) const {
    std::vector<uint32_t> counted;
    for (uint32_t id : SubtreeDeviceIds(node)) {
        if (g_DeviceMap.FindById(static_cast<int>(id)) != nullptr) {
            counted.push_back(id);
        }
    }
    return counted;
}

bool CDevicePaneLogic::BeginWalkCount(const CTreeNode* node) {
    if (m_countTotal >= 0 || node == nullptr) {
        return false;
    }
    m_countTotal = static_cast<int>(CountedDeviceIds(node).size());
    m_countDone.clear();
    return true;
}

void CDevicePaneLogic::EndWalkCount(bool began) {
    if (began) {
        m_countTotal = -1;
        m_countDone.clear();
    }
}

void CDevicePaneLogic::CountWalked(const CTreeNode* node) {
    if (m_countTotal < 0 || node == nullptr) {
        return;
    }
    if (const CDeviceRecord* record = RecordOf(node)) {
        if (g_DeviceMap.FindById(static_cast<int>(record->nDeviceID)) != nullptr) {
            m_countDone.insert(record->nDeviceID);
        }
    }
}

QString CDevicePaneLogic::StatusCheckOutcome(const CTreeNode* node, int commandTextId) const {
    if (node == nullptr) {
        node = m_deviceTree.Root();
    }
    const CDeviceRecord* single = node->HasChildren() ? nullptr : RecordOf(node);
    if (single != nullptr) {
        return IsConnectedImage(single->nStatus)
                   ? CommandDone(commandTextId, single->nDeviceID)
                   : CommandFailed(commandTextId, single->nDeviceID, LoadString(kNotConnectedText));
    }
    int connected = 0;
    const std::vector<uint32_t> counted = CountedDeviceIds(node);
    for (uint32_t id : counted) {
        connected += IsConnectedImage(g_DeviceMap.FindById(static_cast<int>(id))->nStatus) ? 1 : 0;
    }
    return CommandCount(commandTextId, connected, static_cast<int>(counted.size()));
}

void CDevicePaneLogic::CheckAllStatus() {
    CTreeNode* root = m_deviceTree.Root();
    if (m_deviceTree.Selected() != root) {
        return;
    }
    g_DeviceWalkActive = 1;
    // The ports are walked one after the other under one count, the count of the last line.
    const bool counting = BeginWalkCount(root);
    for (int handle : ChildHandlesOf(root)) {
        if (CTreeNode* child = m_deviceTree.FromHandle(handle)) {
            SelectNode(child);
            CheckSubtreeStatus();
            if (m_walkCancelled) {
                break; // the ports after it are not walked either
            }
            // The walk of one port clears the flag; the next port is walked with it set again.
            g_DeviceWalkActive = 1;
        }
    }
    g_DeviceWalkActive = 0;
    EndWalkCount(counting);
    SelectNode(root);
    if (!m_walkCancelled) {
        ShowCommandOutcome(StatusCheckOutcome(root));
    }
}

void CDevicePaneLogic::CheckControllerReaders() {
    if (m_walking || CDeviceWalk::Running() || DeviceStepRunning()) {
        // Reached from the event loop of a walk or a step: the current device is the walk's to move,
        // and the tree filled again would give the nodes that the walk marks new handles.
        ShowStatusMessageById(kBusyText, 2000);
        return;
    }
    ShowStatusMessageById(kSearchingReadersText, 0);
    // The controller the window made current (its selection); the step addresses it itself.
    const uint32_t selectedId = theApp.WindowCurrentDevice().nDeviceID;
    CDeviceRecord* controller =
        selectedId == 0 ? nullptr : g_DeviceMap.FindById(static_cast<int>(selectedId));
    if (!controller) {
        HidePopups();
        ShowCommandOutcome(LoadString(kCheckReadersText) + QStringLiteral(": ") +
                           LoadString(kNotConnectedText));
        return;
    }
    controller->nReader1ID = 0;
    controller->nReader2ID = 0;
    const uint32_t controllerId = controller->nDeviceID;
    int readers[2] = {0, 0};
    ConnectionInfo connection;
    int result = 0;
    {
        const CStepDevice stepDevice(controllerId);
        const CCommandWaitCursor busy;
        result = RunDeviceStepFor([&] {
            const int rc = MQ_QLAC_GetReaderID(&readers[0], &readers[1]);
            connection = theApp.m_Connection; // the controller's link, as the step addressed it
            return rc;
        });
    }
    controller = g_DeviceMap.FindById(static_cast<int>(controllerId));
    if (!controller) {
        HidePopups();
        return; // the device list was loaded anew meanwhile
    }
    if (result != 0) {
        HidePopups();
        ShowCommandOutcome(
            CommandFailed(kCheckReadersText, controllerId, FailureText(kFamilyQLACon, result)));
        return;
    }
    for (int slot = 0; slot < 2; ++slot) {
        const int readerId = readers[slot];
        if (readerId == 0) {
            continue;
        }
        CDeviceRecord* known = g_DeviceMap.FindById(readerId);
        CDeviceRecord fresh;
        CDeviceRecord& reader = known ? *known : fresh;
        if (known) {
            reader.bChanged = 1;
        } else {
            reader.nKeyID = readerId;
            reader.bNew = 1;
            reader.strName = QString::asprintf("[%u] %s", static_cast<unsigned>(readerId),
                                               LoadString(kNewReaderName).toUtf8().constData());
            reader.nStatus = kImageReaderOffline;
        }
        reader.nDeviceID = static_cast<uint32_t>(readerId);
        reader.strComPort = connection.PortText();
        reader.strBaudrate = connection.BaudText();
        reader.nCommType = connection.nLinkType;
        reader.nIPAddr = connection.nIPAddr;
        reader.nIPPort = connection.nIPPort;
        reader.nComPortNo = PortNameToIndex(reader.strComPort);
        reader.nProtocol = kFamilyModuleReader;
        reader.bHasParent = static_cast<int>(controller->nDeviceID);
        if (!known) {
            RegisterDeviceRecord(&fresh);
        }
        (slot == 0 ? controller->nReader1ID : controller->nReader2ID) = readerId;
        controller->bChanged = 1;
    }
    // Store what changed; a walk over the keys, so that a record removed on the way skips no other.
    std::optional<LocalRowBatch> rows(std::in_place);
    for (int key : SnapshotDeviceIds()) {
        CDeviceRecord* record = g_DeviceMap.Lookup(key);
        if (!record) {
            continue;
        }
        if (record->bNew) {
            if (InsertLocalDevice(record)) {
                record->bNew = 0;
                record->bChanged = 0;
            } else {
                g_MQReaderConfigCache.Remove(key);
                g_DeviceMap.Remove(key);
            }
        } else if (record->bChanged) {
            SaveDeviceRecord(record);
            record->bNew = 0;
            record->bChanged = 0;
        }
    }
    rows.reset();
    FillDeviceTree();
    RefreshDeviceTree();
    HidePopups();
    ShowCommandOutcome(CommandDone(kCheckReadersText, controllerId)); // after the walk's progress line
}

void CDevicePaneLogic::SafelyRemoveUsbMemories() {
    for (int handle : ChildHandlesOf(m_deviceTree.Root())) {
        CTreeNode* node = m_deviceTree.FromHandle(handle);
        if (node && node->image == kImageUsbDrive) {
            RemoveSubtree(node);
        }
    }
}

void CDevicePaneLogic::RefreshVirtualReaders() {
    CallRequiredHook("FrameHooks.scanUsbMemoryTerminals", FrameHooks().scanUsbMemoryTerminals);
    if (m_walking || CDeviceWalk::Running()) {
        return; // the walk that runs reaches the records a reload would replace
    }
    // The tree is not filled again here; the zone blocks are read in a walk with progress and cancel.
    ReloadDevices(0, false);
    LoadZonesAskingUnread();
}

void CDevicePaneLogic::DeleteAllVirtualTerminals() {
    ShowStatusMessageById(kDeletingVirtualText, 0);
    for (int driveHandle : ChildHandlesOf(m_deviceTree.Root())) {
        CTreeNode* drive = m_deviceTree.FromHandle(driveHandle);
        if (!drive || drive->image != kImageUsbDrive) {
            continue;
        }
        if (AfxMessageBox(kDeleteAllVirtualQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            HidePopups();
            return;
        }
        for (int handle : ChildHandlesOf(drive)) {
            CTreeNode* node = m_deviceTree.FromHandle(handle);
            if (!node || (node->image != kImageVirtualOffline && node->image != kImageVirtualConnected)) {
                continue;
            }
            CDeviceRecord* record = RecordOf(node);
            if (!record || record->nCommType != kLinkUsbMemory) {
                continue;
            }
            if (DeleteVirtualInStep(record->nDeviceID) == 0) {
                if (CTreeNode* deleted = m_deviceTree.FromHandle(handle)) {
                    RemoveSubtree(deleted);
                }
            }
        }
    }
    ShowStatusMessageById(kVirtualDeletedText, 2000);
}

void CDevicePaneLogic::DeleteVirtualTerminal() {
    CTreeNode* node = m_deviceTree.Selected();
    CDeviceRecord* record = RecordOf(node);
    if (!record || record->nCommType != kLinkUsbMemory) {
        return;
    }
    const int handle = node->handle;
    if (AfxMessageBox(kDeleteVirtualQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return;
    }
    ShowStatusMessageById(kDeletingVirtualText, 0);
    const int result = DeleteVirtualInStep(record->nDeviceID);
    node = m_deviceTree.FromHandle(handle);
    if (result != 0 || !node) {
        ShowStatusMessageById(kVirtualDeleteFailedText, 2000);
        return;
    }
    RemoveSubtree(node);
    ShowStatusMessageById(kVirtualDeletedText, 2000);
}

void CDevicePaneLogic::RemoveFromServer() {
    CTreeNode* node = m_deviceTree.Selected();
    if (!node || node == m_deviceTree.Root()) {
        return;
    }
    const int image = node->image;
    const bool serverDevice =
        (image >= kImageServerTerminalOffline && image <= kImageServerTerminalRefused) ||
        (image >= kImageServerPlusOffline && image <= kImageServerPlusLocked);
    CDeviceRecord* record = RecordOf(node);
    if (!serverDevice || !record) {
        return;
    }
    const uint32_t deviceId = record->nDeviceID;
    int failures = 0;
    for (;;) {
        // The server is asked, not the device: the step addresses no device.
        int result = 0;
        {
            const CCommandWaitCursor busy;
            result = RunDeviceStepFor(
                [deviceId] { return TQ_RemoveTerminalFromServer(theApp.m_hServer, deviceId); });
        }
        if (result == 0) {
            break;
        }
        if (++failures < kServerTries) {
            continue;
        }
        const int answer = AfxMessageBox(kServerSilentText, MB_ABORTRETRYIGNORE | MB_ICONWARNING);
        if (answer == IDRETRY) {
            failures = 0;
            continue;
        }
        if (answer == IDABORT) {
            HidePopups();
        }
        return;
    }
    if (CDeviceRecord* removed = g_DeviceMap.Lookup(static_cast<int>(deviceId))) {
        UnregisterDeviceRecord(removed);
    }
    ReloadAndWalk(0, false);
}
