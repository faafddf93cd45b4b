/*
 * Compares the users stored in a device with those of g_UserList and offers the result as a
 * checkable table model, along with the tree from which the device is chosen. ReadDeviceUsers
 * connects in a device step, drops what was held, and has the reader for the device's family fetch
 * the records. BuildRows then prepares the model, and FillSlice marks each record as new, same or
 * different and adds its row. Rows refer to held records by index, so a fill must be stopped
 * before those records change, and work that needs the complete table goes through
 * AfterRowsFilled.
 */
#include "users/DeviceUserLogic.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "platform/Clock.h"
#include "users/DeviceUserCompare.h"
#include "users/SecurityLevels.h"
#include "users/UserData.h"
#include "users/UserGridSink.h"
#include "users/UserListLogic.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

// Outlives the single window: the constructor takes its first setting from here and
// SetHideSameUsers writes the last choice back, so the next window starts with it.
int g_bHideSameDeviceUsers = 0;

namespace {

constexpr int kIdsRoot = 8000;
constexpr int kIdsUsbGroup = 30011;
constexpr int kIdsUsbMemoryGroup = 30023;
constexpr int kIdsServerGroup = 30055;
constexpr int kIdsReadFailed = 2198;
constexpr int kIdsListing = 2589;
constexpr int kIdsNotSupported = 245;
constexpr int kIdsSame = 246;
constexpr int kIdsDifferent = 247;
constexpr int kIdsNone = 30015;
constexpr int kIdsAllDenied = 30034;
constexpr int kIdsAllAllowed = 30035;
constexpr int kIdsFirstLevel = 20410;
constexpr int kIdsTerminalLevelBase = 20150;
constexpr int kIdsFirstColumn = 30400;
constexpr int kIdsConnecting = 72000; // "장치[ID:%u]에 연결하는 중입니다..."

constexpr int kDuManageRight = 128;

QString DuDottedAddress(uint32_t networkOrder) {
    uint8_t b[4];
    std::memcpy(b, &networkOrder, 4);
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

QString DuTqError(const CDeviceUserLogic::StepReply& reply) {
    return LoadString(GetTQErrorStringId(reply.code, reply.connected));
}

// Paints and timers of the window between two steps of a loop come at least this often (a step that
// ends within the step machinery's own wait serves nothing).
constexpr qint64 kDuServeEveryMs = 20;
// The time one slice of a fill of the rows takes at most (the rows it adds are drawn after it).
constexpr qint64 kDuFillSliceMs = 10;

// Each round clears the lowest set bit, so the loop runs once per set bit: 10110 becomes 10100,
// then 10000, then 0, which counts 3.
int DuPopCount(unsigned v) {
    int n = 0;
    for (; v != 0; v &= v - 1) {
        ++n;
    }
    return n;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The tree.

DeviceUserNodeKind DeviceUserNodeKindOf(int icon) {
    // Only the group and controller icons are listed. Every other number counts as a device, so a
    // new group icon needs a case here or SelectItem will try to read users from it.
    switch (icon) {
    case 0:
        return DeviceUserNodeKind::Root;
    case 1:
        return DeviceUserNodeKind::ServerGroup;
    case 2:
        return DeviceUserNodeKind::PortGroup;
    case 3:
    case 4:
    case 5:
        return DeviceUserNodeKind::Controller;
    case 15:
        return DeviceUserNodeKind::UsbMemoryGroup;
    default:
        return DeviceUserNodeKind::Device;
    }
}

// These are exactly the icons DeviceUserStateIcon returns for kConnectOk. A new connected icon
// there must be added here too, or ReadDeviceUsers will report a good connect as failed.
bool IsConnectedDeviceIcon(int icon) {
    return icon == 7 || icon == 10 || icon == 13 || icon == 17 || icon == 19 || icon == 23;
}

// Picks the icon from family, link and connect code. The family is tested first, then the link,
// and a code that is neither ok, busy nor a special case ends in the family's failed icon.
int DeviceUserStateIcon(const CDeviceRecord& record, int code) {
    const bool busy = code == kConnectLocked;
    const bool ok = code == kConnectOk;
    const bool server = record.nCommType == kLinkServer;
    if (record.nProtocol == kFamilyTalonis) {
        // A USB memory link has just two states here, so a busy code also shows the failed icon
        // 16.
        if (record.nCommType == kLinkUsbMemory) {
            return ok ? 17 : 16;
        }
        if (server) {
            return ok ? 19 : busy ? 21 : code == -403 ? 20 : 18;
        }
        return ok ? 10 : busy ? 11 : 9; // -403 on a direct link: failed
    }
    if (record.nProtocol == kFamilyQL2Reader) {
        // Tested before the link type, so in this family -403 gives icon 24 on a server link and
        // on a direct one alike. The Talonis branch above tells it apart on server links only.
        if (code == -403) {
            return 24;
        }
        if (server) {
            return ok ? 23 : busy ? 25 : 22;
        }
        return ok ? 13 : busy ? 14 : 12;
    }
    return ok ? 7 : busy ? 8 : 6;
}

namespace {

DeviceUserTreeNode DuDeviceNode(const CDeviceRecord& record) {
    DeviceUserTreeNode node;
    node.title = record.strName;
    // The record's status is itself an icon number, as stored by ReadDeviceUsers, so the tree
    // shows the state of the last connect.
    node.icon = record.nStatus;
    node.deviceId = record.nDeviceID;
    return node;
}

DeviceUserTreeNode* DuFindGroup(DeviceUserTreeNode& root, const QString& title) {
    for (DeviceUserTreeNode& child : root.children) {
        // Device nodes are passed over, so a device that happens to be named like a port is not
        // taken for the group.
        if (child.group && child.title == title) {
            return &child;
        }
    }
    return nullptr;
}

// Returns the group with this title or appends it. The reference points into root.children and
// holds only until another group is appended, because the vector may then move its elements.
DeviceUserTreeNode& DuGroup(DeviceUserTreeNode& root, const QString& title, int icon) {
    if (DeviceUserTreeNode* found = DuFindGroup(root, title)) {
        return *found;
    }
    DeviceUserTreeNode group;
    group.title = title;
    group.icon = icon;
    group.group = true;
    root.children.push_back(std::move(group));
    return root.children.back();
}

} // namespace

// Finds the node whose device names deviceId as one of its two readers. Only devices directly
// below a group of the first root are searched. The pointer goes stale once the vector holding the
// node grows.
DeviceUserTreeNode* FindParentDeviceItem(std::vector<DeviceUserTreeNode>& tree, uint32_t deviceId) {
    if (tree.empty()) {
        return nullptr;
    }
    for (DeviceUserTreeNode& group : tree.front().children) {
        for (DeviceUserTreeNode& item : group.children) {
            // A node with ID 0 stands for no device and is skipped without a lookup.
            const CDeviceRecord* parent =
                item.deviceId == 0 ? nullptr : g_DeviceMap.FindById(int(item.deviceId));
            if (parent != nullptr &&
                (uint32_t(parent->nReader1ID) == deviceId || uint32_t(parent->nReader2ID) == deviceId)) {
                return &item;
            }
        }
    }
    return nullptr;
}

// Works in two passes over the device map. The first creates the groups and places the devices
// without a parent, the second hangs the rest below their parents, which must already be in the
// tree to be found.
std::vector<DeviceUserTreeNode> BuildDeviceUserTree() {
    std::vector<DeviceUserTreeNode> tree(1);
    DeviceUserTreeNode& root = tree.front();
    root.title = LoadString(kIdsRoot);
    root.icon = 0;
    g_DeviceMap.ForEach([&](int, const CDeviceRecord& record) {
        DeviceUserTreeNode* group = nullptr;
        bool always = false;
        switch (record.nCommType) {
        case kLinkSerial:
            // The port is first looked up by its stored name, and only when no such group exists
            // is a "COMn" title built. The port number counts from zero, so nComPortNo 2 gives
            // "COM3".
            group = DuFindGroup(root, record.strComPort);
            if (group == nullptr) {
                group = &DuGroup(root, QStringLiteral("COM%1").arg(record.nComPortNo + 1), 2);
            }
            break;
        case kLinkTcp:
            group = &DuGroup(root, DuDottedAddress(record.nIPAddr), 2);
            break;
        case kLinkUsb:
            group = &DuGroup(root, LoadString(kIdsUsbGroup), 2);
            break;
        case kLinkUsbMemory:
            group = &DuGroup(
                root, LoadString(kIdsUsbMemoryGroup).replace(QStringLiteral("%s"), record.strMountPoint), 15);
            break;
        case kLinkServer:
            group = &DuGroup(root, LoadString(kIdsServerGroup), 1);
            // Devices on a server link are put below the server group even when they have a
            // parent.
            always = true;
            break;
        default:
            break;
        }
        // The group was created above whether or not the record is added to it, so a port whose
        // record has a parent already has its group when the second pass looks for it.
        if (group != nullptr && (always || record.bHasParent == 0)) {
            group->children.push_back(DuDeviceNode(record));
        }
    });
    g_DeviceMap.ForEach([&](int, const CDeviceRecord& record) {
        if (record.bHasParent == 0) {
            return;
        }
        // Three places are tried in order: the parent device, the group named after the record's
        // port, and last a node of its own beside the root, so that no device is missing from the
        // tree. The root is fetched again through tree.front(), because that last case grows the
        // vector and may move it.
        if (DeviceUserTreeNode* parent = FindParentDeviceItem(tree, record.nDeviceID)) {
            parent->children.push_back(DuDeviceNode(record));
        } else if (DeviceUserTreeNode* port = DuFindGroup(tree.front(), record.strComPort)) {
            port->children.push_back(DuDeviceNode(record));
        } else {
            tree.push_back(DuDeviceNode(record));
        }
    });
    return tree;
}

// ---------------------------------------------------------------------------------------------
// Listing.

CDeviceUserLogic::CDeviceUserLogic(QObject* parent) : QAbstractTableModel(parent) {
    m_bHideSameUsers = g_bHideSameDeviceUsers;
    // An interval of 0 makes the timer fire whenever the event loop has dealt with its waiting
    // events, so paints and clicks get their turn between two slices.
    m_fillTimer.setInterval(0);
    connect(&m_fillTimer, &QTimer::timeout, this, [this] { FillSlice(false); });
}

CDeviceUserLogic::~CDeviceUserLogic() {
    if (m_bFilling) {
        // The window closed while rows were still being added: their progress pop-up goes with it.
        StopFill();
        HidePopups();
    }
}

QString CDeviceUserLogic::FingerprintCountText() const {
    // Two templates are counted as one finger, with the template count in brackets: 12 templates
    // read "6 (12)". An odd count is rounded down.
    return QStringLiteral("%1 (%2)").arg(m_nTemplateCount / 2).arg(m_nTemplateCount);
}

bool CDeviceUserLogic::CanManage() const {
    return theApp.HasManageAuthority(kDuManageRight) != 0;
}

// Looks the device up anew on each call. The pointer should not be kept across a step or served
// events, since the device may leave the map meanwhile; null means no device is chosen or it is
// gone.
CDeviceRecord* CDeviceUserLogic::Record() const {
    return m_nDeviceId == 0 ? nullptr : g_DeviceMap.FindById(int(m_nDeviceId));
}

void CDeviceUserLogic::EnableUserControls(bool enable) {
    m_bControlsEnabled = enable;
}

void CDeviceUserLogic::FreeDeviceUsers() {
    // The fill has to end first, since its next slice would index the records cleared below.
    StopFill();
    beginResetModel();
    m_rows.clear();
    m_readerUsers.clear();
    m_readerGroupWords.clear();
    m_readerGroupCounts.clear();
    m_readerLimits.clear();
    m_readerAuthTable.clear();
    m_talonisUsers.clear();
    m_talonisUsersEx.clear();
    m_qlPlusUsers.clear();
    m_privateInfos.clear();
    m_marks.clear();
    // With the family back to None and the private records no longer held, the next listing reads
    // from the device instead of reusing memory. The user and template totals are not touched
    // here.
    m_family = None;
    m_bPrivateHeld = false;
    endResetModel();
}

void CDeviceUserLogic::SelectItem(int icon, uint32_t deviceId) {
    if (DeviceUserNodeKindOf(icon) == DeviceUserNodeKind::Device && deviceId != 0) {
        m_nDeviceId = deviceId;
        ReadDeviceUsers();
        return;
    }
    // Whatever is not a device empties the table and locks the check boxes. The ID is set to 0 so
    // that Record() finds nothing afterwards.
    EnableUserControls(false);
    m_bImportGroupsEditable = false;
    FreeDeviceUsers();
    Busy({});
    m_nDeviceId = 0;
    m_nUserCount = 0;
    m_nTemplateCount = 0;
}

void CDeviceUserLogic::ReadDeviceUsers(uint32_t deviceId) {
    m_nDeviceId = deviceId;
    ReadDeviceUsers();
}

void CDeviceUserLogic::ReadDeviceUsers() {
    // The rows go at once, so the previous device's users are not on show during a connect that
    // may take until its time-out.
    StopFill();
    beginResetModel();
    m_rows.clear();
    endResetModel();
    CDeviceRecord* record = Record();
    if (record == nullptr) {
        return;
    }
    // The connect runs in a device step: the window goes on answering while a device that does not
    // answer is waited for, and the failure is told once its time-out has ended.
    const uint32_t deviceId = record->nDeviceID;
    // The loaded text is used as a format with one unsigned number, the device ID, so a
    // translation must keep exactly that placeholder.
    Busy(QString::asprintf(LoadString(kIdsConnecting).toUtf8().constData(), deviceId));
    const int code = ConnectDeviceInStep(record);
    Busy({});
    // The record is fetched again because the old pointer may no longer be valid after the wait.
    // The ID comparison also catches the case that another device was selected in the meantime.
    record = Record();
    if (record == nullptr || record->nDeviceID != deviceId) {
        return; // the device went while it was waited for
    }
    // The result is kept in the record as an icon, and the test below reads the icon instead of
    // the code. That way the tree and the decision to go on cannot disagree.
    record->nStatus = DeviceUserStateIcon(*record, code);
    if (onStateChanged) {
        onStateChanged(record->nDeviceID, record->nStatus);
    }
    if (!IsConnectedDeviceIcon(record->nStatus)) {
        Busy(LoadString(kIdsReadFailed));
        MessageBoxWithSessionsLetGo(kIdsReadFailed, MB_OK | MB_ICONERROR);
        return;
    }
    const int family = record->nProtocol;
    // The listing's calls run in steps of their own, each of which makes the device current again
    // first (another thread may have used its link since the connect).
    const CStepDevice stepDevice(deviceId);
    ServeWindowBetweenSteps();
    Busy(LoadString(kIdsListing));
    m_readFailure.clear();
    // Sets the family to None, which forces the list methods below to fetch everything from the
    // device rather than rebuild rows from held records.
    FreeDeviceUsers();
    ShowProgressById(kIdsListing, 0);
    int listed = 0;
    if (family == kFamilyTalonis || family == kFamilyQL2Reader) {
        m_bImportAccessGroups = 1;
        m_bImportGroupsEditable = false;
        listed = family == kFamilyTalonis ? ListTalonisUsers() : ListQLPlusUsers();
    } else {
        const auto [moduleVersion, firmware] = RunDeviceStepFor([] {
            return std::pair{theApp.GetCurrentModuleVersion(), theApp.GetCurrentFirmwareVersion()};
        });
        m_nModuleVersion = moduleVersion;
        // The second lowest byte of the firmware number decides: 0x3512 gives 0x35 and turns the
        // import of access groups off, 0x3600 gives 0x36 and lets the user choose. In the second
        // case m_bImportAccessGroups keeps its value.
        if (((firmware >> 8) & 0xFF) < 0x36) {
            m_bImportAccessGroups = 0;
            m_bImportGroupsEditable = false;
        } else {
            m_bImportGroupsEditable = true;
        }
        listed = ListReaderUsers();
    }
    if (listed) {
        // The rows may still be arriving in slices when the list method returns, so the check
        // boxes are enabled only after the last one. SetChecks would ignore a request made before
        // that.
        AfterRowsFilled([this] {
            Busy({});
            HidePopups();
            EnableUserControls(true);
        });
    } else {
        // The window says what failed for as long as it shows the empty list.
        Busy(m_readFailure.isEmpty() ? LoadString(kIdsReadFailed)
                                     : LoadString(kIdsReadFailed) + QStringLiteral(": ") + m_readFailure);
    }
}

void CDeviceUserLogic::DropStepDeviceLink() {
    // The device is named here: the step's worker has no device scope of its own.
    const uint32_t deviceId = CStepDevice::Current();
    RunDeviceStep([deviceId] { theApp.DropDeviceLink(g_DeviceMap.Lookup(int(deviceId))); });
}

void CDeviceUserLogic::DropLinkAfterLinkFailure(const StepReply& reply) {
    // The error codes run downwards, so TQ_ERR_SEND is the upper end of the range and
    // TQ_ERR_RECEIVE_TIMEOUT the lower. Codes outside it leave the link open.
    if (reply.code <= TQ_ERR_SEND && reply.code >= TQ_ERR_RECEIVE_TIMEOUT) {
        DropStepDeviceLink();
    }
}

void CDeviceUserLogic::Busy(const QString& text) const {
    if (onBusy) {
        onBusy(text);
    }
}

void CDeviceUserLogic::ServeWindowBetweenSteps() {
    // Events are served only on the window's own thread; elsewhere the call does nothing.
    if (!OnWindowThread()) {
        return;
    }
    // The first call serves at once because the timer has not been started yet. Later calls serve
    // only after the set pause, so a loop over many users is not slowed by every round.
    if (!m_served.isValid() || m_served.elapsed() >= kDuServeEveryMs) {
        // User input is held back and delivered later, so a click cannot start another listing in
        // the middle of this one.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        m_served.start();
    }
}

bool CDeviceUserLogic::ReachDevice() {
    CDeviceRecord* record = Record();
    if (record == nullptr) {
        return false;
    }
    // Addressed with the link the listing left open; a link that another thread closed meanwhile is
    // connected again (asking nothing in the step; a connect that owes its questions is made again
    // where they can be asked).
    bool checksOwed = false;
    int code = RunDeviceStepFor([&] {
        CQuietConnect quiet;
        const int reached = theApp.ReaddressDevice(record);
        // Has to be asked while the quiet connect still exists, which is why the answer is carried
        // out of the step in a variable.
        checksOwed = quiet.ChecksOwed();
        return reached;
    });
    if (code == kConnectOk && checksOwed) {
        code = ConnectDeviceInStep(record);
    }
    if (code != kConnectOk) {
        MessageBoxWithSessionsLetGo(kIdsReadFailed, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

int CDeviceUserLogic::ListReaderUsers() {
    // Records already held are not read again; only the rows are rebuilt, for instance after the
    // hide setting changed.
    if (m_family != Reader) {
        int capacity = 0;
        if (DeviceCall([&] { return MQ_GetMaxNumOfTemplate(&capacity); }).code != 0) {
            ShowStatusMessageById(kIdsReadFailed, 2000);
            return 0;
        }
        // The count is known only after the call, so the buffer has room for the largest list. It
        // is cut to the number of users returned below.
        std::vector<MQUserInfoEx> users(MQ_USER_LIST_MAX_ENTRIES);
        int userCount = 0;
        int entryCount = 0;
        if (DeviceCall([&] { return MQ_GetAllUserInfoEx(users.data(), &userCount, &entryCount); }).code !=
            0) {
            ShowStatusMessageById(kIdsReadFailed, 2000);
            return 0;
        }
        users.resize(size_t(std::clamp(userCount, 0, MQ_USER_LIST_MAX_ENTRIES)));
        const size_t n = users.size();
        // A byte of 255 marks an unused group place, so this start value means no groups. It stays
        // that way for modules below version 6, which are not asked.
        std::vector<uint32_t> words(n, 0xFFFFFFFFu);
        std::vector<int> counts(n, 0);
        std::vector<int> limits(n, 0);
        if (m_nModuleVersion >= 6) {
            for (size_t i = 0; i < n; ++i) {
                ServeWindowBetweenSteps();
                uint8_t groups[4] = {255, 255, 255, 255};
                int count = 0;
                if (!m_transfer.GetReaderUserAccessGroup(users[i].userId, &count, groups)) {
                    return 0;
                }
                // Cell shifts by 24 - 8 * k for each counted group, so a count above 4 would give
                // a negative shift.
                counts[i] = std::clamp(count, 0, 4);
                // The first group goes into the highest byte: groups 3 and 12 with two unused
                // places become 0x030CFFFF.
                words[i] = uint32_t(groups[0]) << 24 | uint32_t(groups[1]) << 16 | uint32_t(groups[2]) << 8 |
                           groups[3];
            }
        }
        std::vector<ReaderUserFlags> table;
        if (m_nModuleVersion >= 7) {
            for (size_t i = 0; i < n; ++i) {
                ServeWindowBetweenSteps();
                int limit = 0;
                if (!m_transfer.GetReaderEntranceLimit(users[i].userId, &limit)) {
                    return 0;
                }
                limits[i] = limit;
            }
            // Without any flags the table stays empty, and MarkOf then judges the user without
            // them.
            if (m_transfer.ReadReaderUserFlags() > 0) {
                table = m_transfer.m_readerFlags;
            }
        }
        // Members are set only after every read has succeeded. A failure on the way returns with
        // the members as they were, and the family never names a half-read list.
        m_readerUsers = std::move(users);
        m_readerGroupWords = std::move(words);
        m_readerGroupCounts = std::move(counts);
        m_readerLimits = std::move(limits);
        m_readerAuthTable = std::move(table);
        m_nUserCount = int(n);
        m_nTemplateCount = entryCount;
        m_family = Reader;
    }
    BuildRows();
    return 1;
}

int CDeviceUserLogic::ListTalonisUsers() {
    int users = 0;
    int templates = 0;
    // Asked even when the headers are held, because the template total shown comes from this call.
    const StepReply info = DeviceCall([&] { return TQ_GetUserDBInfo(theApp.m_hSdk, &users, &templates); });
    if (info.code != 0) {
        DropLinkAfterLinkFailure(info);
        m_readFailure = DuTqError(info);
        ShowStatusMessage(m_readFailure, 2000);
        return 0;
    }
    m_nFirmware = TalonisFirmwareOf(int(m_nDeviceId));
    if (TalonisHasExtendedHeader(m_nFirmware)) {
        // The private records must be in place before the list is built, since BuildRows indexes
        // them and MarkOf compares with them.
        if (TalonisHasExpiryAndCard(m_nFirmware)) {
            ReadPrivateInfos(users);
        }
        return ListTalonisUsersEx();
    }
    if (m_family != TalonisBasic) {
        // At least one element is allocated, so the call gets a usable buffer even when the
        // terminal reports 0 users.
        std::vector<TQUserHeader> headers(size_t(std::clamp(users, 1, TQ_USER_LIST_MAX)));
        int count = 0;
        const StepReply read =
            DeviceCall([&] { return TQ_GetAllUserInfo(theApp.m_hSdk, headers.data(), &count); });
        // Not found means an empty terminal, which is a successful listing with no rows.
        if (read.code == TQ_ERR_NOT_FOUND) {
            count = 0;
        } else if (read.code != 0) {
            DropLinkAfterLinkFailure(read);
            FreeDeviceUsers();
            m_readFailure = DuTqError(read);
            ShowStatusMessage(m_readFailure, 2000);
            return 0;
        }
        // Only the records the terminal returned become rows.
        headers.resize(size_t(std::clamp(count, 0, int(headers.size()))));
        m_talonisUsers = std::move(headers);
        m_family = TalonisBasic;
    }
    m_nUserCount = int(m_talonisUsers.size());
    m_nTemplateCount = templates;
    BuildRows();
    return 1;
}

namespace {

// The extended-header and Quillet Plus list reads.
template <class Header>
int DuListTerminalFamily(std::vector<Header>& out, bool held, int (*read)(int, Header*, int*), int* templates,
                         const std::function<void()>& release, QString* failure) {
    // The totals are read first, held or not. A failure here leaves the caller's records alone,
    // while a failure of the list read further down calls release, which empties them. Both put
    // the reason into failure and show it.
    int users = 0;
    const CDeviceUserLogic::StepReply info =
        CDeviceUserLogic::DeviceCall([&] { return TQ_GetUserDBInfo(theApp.m_hSdk, &users, templates); });
    if (info.code != 0) {
        CDeviceUserLogic::DropLinkAfterLinkFailure(info);
        HidePopups();
        *failure = DuTqError(info);
        AfxMessageBox(*failure, MB_OK | MB_ICONERROR);
        return 0;
    }
    // The caller already has this family's records in out, so only the template total was
    // refreshed.
    if (held) {
        return 1;
    }
    std::vector<Header> headers(size_t(std::clamp(users, 1, TQ_USER_LIST_MAX)));
    int count = 0;
    const CDeviceUserLogic::StepReply listed =
        CDeviceUserLogic::DeviceCall([&] { return read(theApp.m_hSdk, headers.data(), &count); });
    if (listed.code == TQ_ERR_NOT_FOUND) {
        count = 0;
    } else if (listed.code != 0) {
        CDeviceUserLogic::DropLinkAfterLinkFailure(listed);
        release();
        HidePopups();
        *failure = DuTqError(listed);
        AfxMessageBox(*failure, MB_OK | MB_ICONERROR);
        return 0;
    }
    headers.resize(size_t(std::clamp(count, 0, int(headers.size()))));
    out = std::move(headers);
    return 1;
}

} // namespace

int CDeviceUserLogic::ListTalonisUsersEx() {
    int templates = 0;
    // The family is compared before the call, so the records count as held only if an earlier
    // listing of this same kind succeeded. FreeDeviceUsers sets it back to None.
    if (!DuListTerminalFamily<TQUserHeaderEx>(
            m_talonisUsersEx, m_family == TalonisEx, TQ_GetAllUserInfoEx, &templates,
            [this] { FreeDeviceUsers(); }, &m_readFailure)) {
        return 0;
    }
    m_family = TalonisEx;
    m_nUserCount = int(m_talonisUsersEx.size());
    m_nTemplateCount = templates;
    BuildRows();
    return 1;
}

int CDeviceUserLogic::ListQLPlusUsers() {
    int templates = 0;
    // Same course as the extended Talonis list, with the Quillet Plus header and read function.
    if (!DuListTerminalFamily<TQUserHeaderQLPlus>(
            m_qlPlusUsers, m_family == QLPlus, TQ_GetAllUserInfoQLPlus, &templates,
            [this] { FreeDeviceUsers(); }, &m_readFailure)) {
        return 0;
    }
    m_family = QLPlus;
    m_nUserCount = int(m_qlPlusUsers.size());
    m_nTemplateCount = templates;
    BuildRows();
    return 1;
}

void CDeviceUserLogic::ReadPrivateInfos(int userCount) {
    if (userCount <= 0) {
        m_privateInfos.clear();
        m_bPrivateHeld = false;
        return;
    }
    // The flag tells "already asked" apart from "nothing came back", which an empty list could
    // not.
    if (m_bPrivateHeld) {
        return;
    }
    std::vector<TQPrivateInfo> records(size_t(std::min(userCount, TQ_USER_LIST_MAX)));
    int count = 0;
    if (DeviceCall([&] { return TQ_GetAllPrivateInfo(theApp.m_hSdk, records.data(), &count); }).code != 0) {
        records.clear(); // -306 or a failure: the comparison goes on without them
    } else {
        records.resize(size_t(std::clamp(count, 0, int(records.size()))));
    }
    m_privateInfos = std::move(records);
    // Set after a failed read as well, so the device is not asked again until FreeDeviceUsers
    // clears the flag.
    m_bPrivateHeld = true;
}

// The index counts held records, not table rows, and is not checked against the size; callers pass
// values below the size of the family's list. With no family the result is 0.
uint32_t CDeviceUserLogic::RecordUserId(int record) const {
    const size_t i = size_t(record);
    switch (m_family) {
    case Reader:
        return m_readerUsers[i].userId;
    case TalonisBasic:
        return m_talonisUsers[i].userId;
    case TalonisEx:
        return m_talonisUsersEx[i].base.userId;
    case QLPlus:
        return m_qlPlusUsers[i].userId;
    case None:
        break;
    }
    return 0;
}

// A record whose ID is missing from g_UserList is new and is compared no further. For the others,
// the family's comparison decides between same and different.
int CDeviceUserLogic::MarkOf(int record) {
    const uint32_t id = RecordUserId(record);
    CUserData* user = g_UserList.FindUserByID(id);
    if (user == nullptr) {
        return kMarkNew;
    }
    const size_t i = size_t(record);
    bool same = false;
    switch (m_family) {
    case Reader: {
        same = SameReaderUser(*user, m_readerUsers[i], m_nModuleVersion) != 0;
        // Groups, and below them limits and flags, are compared only from the module version at
        // which ListReaderUsers reads them. Otherwise the start values would make users look
        // different.
        if (same && m_nModuleVersion >= 6) {
            same = SameAccessGroups(m_readerGroupWords[i], user->nAccessGroup) != 0;
        }
        if (same && m_nModuleVersion >= 7) {
            const int limit = m_readerLimits[i];
            // Limits from 8 up are matched by 7 on the device: a listed limit of 3 needs 3 there,
            // a listed limit of 10 needs 7.
            same = user->nAuthLimit < 8 ? limit == user->nAuthLimit : limit == 7;
            for (const ReaderUserFlags& entry : m_readerAuthTable) {
                // Once a difference is found, the remaining entries change nothing. A user without
                // an entry in the table keeps the result so far.
                if (!same || entry.nUserID != id) {
                    continue;
                }
                // An active user must be neither blacklisted nor of type 3, and must have type 1
                // exactly when a bypass ID is set. An inactive user must show at least one of the
                // two locks.
                if (user->bActive) {
                    if (entry.bBlacklisted || entry.nAuthType == 3 ||
                        (user->nBypassID != 0) != (entry.nAuthType == 1)) {
                        same = false;
                    }
                } else if (!entry.bBlacklisted && entry.nAuthType != 3) {
                    same = false;
                }
            }
        }
        break;
    }
    case TalonisBasic:
        same = SameTalonisUserBasic(user, &m_talonisUsers[i]) != 0;
        break;
    case TalonisEx: {
        const TQPrivateInfo* info = nullptr;
        // No private record for this ID is not an error: the comparison gets a null pointer
        // instead.
        if (auto it = m_privateIndex.find(id); it != m_privateIndex.end()) {
            info = &m_privateInfos[it->second];
        }
        same = SameTalonisUser(user, &m_talonisUsersEx[i], info, m_nFirmware) != 0;
        break;
    }
    case QLPlus:
        same = SameQLPlusUser(user, &m_qlPlusUsers[i]) != 0;
        break;
    case None:
        break;
    }
    return same ? kMarkSame : kMarkDifferent;
}

void CDeviceUserLogic::BuildRows() {
    StopFill();
    beginResetModel();
    m_rows.clear();
    // The index from user ID to position spares MarkOf a search through the private records for
    // each user.
    m_privateIndex.clear();
    for (size_t i = 0; i < m_privateInfos.size(); ++i) {
        m_privateIndex.emplace(m_privateInfos[i].userId, i);
    }
    // Held values the cells show otherwise: a terminal level 0 is the device's setting, a Quillet Plus
    // code above 5 is 0.
    for (TQUserHeader& h : m_talonisUsers) {
        // Level 260 is turned into text 20150 + 260 = 20410 by Cell, the first level text.
        // Repeating the change on a rebuild does no harm, as 260 is no longer 0. MarkOf runs later
        // and so compares the changed value.
        if (h.securityLevel == 0) {
            h.securityLevel = 260;
        }
    }
    for (TQUserHeaderEx& h : m_talonisUsersEx) {
        if (h.base.securityLevel == 0) {
            h.base.securityLevel = 260;
        }
    }
    for (TQUserHeaderQLPlus& h : m_qlPlusUsers) {
        if (h.securityLevel > 5) {
            h.securityLevel = 0;
        }
    }
    const int n = m_family == Reader         ? int(m_readerUsers.size())
                  : m_family == TalonisBasic ? int(m_talonisUsers.size())
                  : m_family == TalonisEx    ? int(m_talonisUsersEx.size())
                  : m_family == QLPlus       ? int(m_qlPlusUsers.size())
                                             : 0;
    // Marks are kept per record, not per row, so hidden records have one too and the index stays
    // valid when rows are left out.
    m_marks.assign(size_t(n), kMarkNew);
    m_rows.reserve(size_t(n));
    // The reset must end before the first slice, because FillSlice announces its rows with
    // beginInsertRows, which may not be nested in a reset.
    endResetModel();
    m_fillNext = 0;
    m_fillCount = n;
    // -1 differs from every percentage, so the progress is shown from 0 on.
    m_fillShown = -1;
    m_bFilling = true;
    // Slices need the window's event loop to go on. On another thread, or with slices turned off,
    // the call below adds all rows before it returns.
    const bool slices = m_bFillInSlices && OnWindowThread();
    FillSlice(!slices);
    if (m_bFilling) {
        m_fillTimer.start();
    }
}

// Adds rows until all records are done or, unless whole is set, the slice's time is used up. With
// no records it goes straight to the closing part, so the division by n is never reached with 0.
void CDeviceUserLogic::FillSlice(bool whole) {
    if (!m_bFilling) {
        m_fillTimer.stop();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const int n = m_fillCount;
    std::vector<Row> added;
    while (m_fillNext < n) {
        const int i = m_fillNext++;
        // Widened to 64 bits because i * 100 could overflow an int. Record 50 of 200 gives 25, and
        // the progress is redrawn only when this number changes.
        const int percent = int(int64_t(i) * 100 / n);
        if (percent != m_fillShown) {
            m_fillShown = percent;
            ShowProgressById(kIdsListing, percent);
        }
        m_marks[size_t(i)] = MarkOf(i);
        // A hidden record keeps its mark but gets no row. From then on row numbers and record
        // numbers differ, so other code must go through Row::record.
        if (!(m_bHideSameUsers && m_marks[size_t(i)] == kMarkSame)) {
            added.push_back(Row{i, 0});
        }
        // The clock is read only after every sixteenth record (i = 15, 31, 47), which keeps the
        // check itself cheap.
        if (!whole && (i & 15) == 15 && clock.elapsed() >= kDuFillSliceMs) {
            break;
        }
    }
    // The slice is announced as one range, for example rows 40 to 44 when 5 join 40. An empty
    // range would be invalid, so a slice whose records are all hidden announces nothing.
    if (!added.empty()) {
        const int first = int(m_rows.size());
        beginInsertRows(QModelIndex(), first, first + int(added.size()) - 1);
        m_rows.insert(m_rows.end(), added.begin(), added.end());
        endInsertRows();
    }
    if (m_fillNext < n) {
        return; // the next slice comes from the event loop
    }
    // The fill counts as ended before the callbacks run, since they may set checks or start
    // another fill, and both depend on m_bFilling.
    m_fillTimer.stop();
    m_bFilling = false;
    ShowProgressById(kIdsListing, 100);
    // The callback is taken out of the member before it is called, so one that starts a new fill
    // does not destroy itself through StopFill.
    if (auto then = std::exchange(m_afterFill, nullptr)) {
        then();
    }
    if (onRowsFilled) {
        onRowsFilled();
    }
}

// The waiting callback is dropped without being run, so whoever stops a fill must do any closing
// work, such as hiding the pop-ups, on its own.
void CDeviceUserLogic::StopFill() {
    m_fillTimer.stop();
    m_bFilling = false;
    m_afterFill = nullptr;
}

// Runs the callback at the end of the current fill, or at once if none is running. There is room
// for one only: a second call during the same fill replaces the first.
void CDeviceUserLogic::AfterRowsFilled(std::function<void()> then) {
    if (m_bFilling) {
        m_afterFill = std::move(then);
    } else if (then) {
        then();
    }
}

// Builds the rows again under the current hide setting. The reader family is rebuilt from memory,
// while the terminal families ask the device for their totals first.
void CDeviceUserLogic::RelistHeldUsers() {
    StopFill();
    switch (m_family) {
    case Reader:
        ListReaderUsers();
        break;
    case TalonisBasic:
    case TalonisEx:
        ListTalonisUsers();
        break;
    case QLPlus:
        ListQLPlusUsers();
        break;
    case None:
        break;
    }
    // Registered after the list method, because BuildRows calls StopFill and would discard a
    // callback set earlier. If the listing failed, it runs at once.
    AfterRowsFilled([] { HidePopups(); });
}

void CDeviceUserLogic::SetHideSameUsers(bool hide) {
    m_bHideSameUsers = hide ? 1 : 0;
    g_bHideSameDeviceUsers = m_bHideSameUsers;
    if (m_family == None) {
        // Nothing held: the device current at this moment is listed.
        if (m_nDeviceId == 0 && theApp.m_Connection->nDeviceID != 0) {
            m_nDeviceId = theApp.m_Connection->nDeviceID;
        }
        if (m_nDeviceId != 0) {
            ReadDeviceUsers();
        }
        return;
    }
    // The held family's count is read again from the device, in a step.
    const CStepDevice stepDevice(m_nDeviceId);
    RelistHeldUsers();
}

// ---------------------------------------------------------------------------------------------
// Cells and the model.

QString CDeviceUserLogic::Cell(int record, int column) const {
    const size_t i = size_t(record);
    switch (column) {
    case ColUserId:
        // Padded with spaces on the left to 10 characters, so that 42 gets eight of them and IDs
        // line up by their last digit.
        return QStringLiteral("%1").arg(RecordUserId(record), 10);
    case ColFingers:
        switch (m_family) {
        case Reader: {
            // The finger count is half the templates. The number in brackets counts which of the
            // sub-indexes 0 and 2 are set, so it lies between 0 and 2.
            const MQUserInfoEx& r = m_readerUsers[i];
            return QStringLiteral("%1 (%2)")
                .arg(r.templateCount / 2)
                .arg(int(r.subIndex[0] != 0) + int(r.subIndex[2] != 0));
        }
        case TalonisBasic:
        case TalonisEx: {
            const TQUserHeader& h = m_family == TalonisBasic ? m_talonisUsers[i] : m_talonisUsersEx[i].base;
            // Only the lowest five bits of the mask are counted: a mask of 0x05 with 3 fingers
            // reads "3 (2)".
            return QStringLiteral("%1 (%2)").arg(h.fingerCount).arg(DuPopCount(h.duressMask & 0x1Fu));
        }
        case QLPlus: {
            const TQUserHeaderQLPlus& h = m_qlPlusUsers[i];
            int duress = 0;
            // Looks at two duress entries at most, whatever finger count the header reports.
            for (int k = 0; k < std::min<int>(h.fingerCount, 2); ++k) {
                duress += h.duress[k] != 0 ? 1 : 0;
            }
            return QStringLiteral("%1 (%2)").arg(h.fingerCount).arg(duress);
        }
        case None:
            return {};
        }
        return {};
    case ColGroups: {
        QStringList parts;
        if (m_family == Reader) {
            if (m_nModuleVersion < 6) {
                return LoadString(kIdsNotSupported);
            }
            for (int k = 0; k < m_readerGroupCounts[i]; ++k) {
                // Takes the groups back out from the highest byte down: 0x030CFFFF with a count of
                // 2 gives "3, 12".
                parts << QString::number((m_readerGroupWords[i] >> (24 - 8 * k)) & 0xFFu);
            }
        } else {
            const uint32_t word = m_family == TalonisBasic ? m_talonisUsers[i].accessGroups
                                  : m_family == TalonisEx  ? m_talonisUsersEx[i].base.accessGroups
                                                           : m_qlPlusUsers[i].accessGroups;
            const bool extended = m_family != TalonisBasic;
            for (int k = 3; k >= 0; --k) {
                const int group = int((word >> (8 * k)) & 0xFFu);
                // 255 marks an unused place in every terminal family. In the extended ones a 0 is
                // left out as well while UseAccessGroupEx is set, and 254 and 253 appear as texts;
                // the basic family shows these values as plain numbers.
                if (group == 255 || (extended && group == 0 && theApp.UseAccessGroupEx)) {
                    continue;
                }
                if (extended && group == 254) {
                    parts << LoadString(kIdsAllAllowed);
                } else if (extended && group == 253) {
                    parts << LoadString(kIdsAllDenied);
                } else {
                    parts << QString::number(group);
                }
            }
        }
        return parts.isEmpty() ? LoadString(kIdsNone) : parts.join(QStringLiteral(", "));
    }
    case ColLevel:
        switch (m_family) {
        case Reader: {
            if (m_nModuleVersion < 6) {
                return LoadString(kIdsNotSupported);
            }
            const int code = m_readerUsers[i].securityLevel;
            // A code beyond the twelve known names leaves the cell empty instead of reading past
            // the table.
            return code < 12 ? ModuleSecurityLevelNames[size_t(code)] : QString();
        }
        case TalonisBasic:
            return LoadString(kIdsTerminalLevelBase + m_talonisUsers[i].securityLevel);
        case TalonisEx:
            return LoadString(kIdsTerminalLevelBase + m_talonisUsersEx[i].base.securityLevel);
        case QLPlus: {
            const int id = kIdsFirstLevel + m_qlPlusUsers[i].securityLevel;
            // A level without a text of its own falls back to the first level's text.
            return LoadString(HasString(id) ? id : kIdsFirstLevel);
        }
        case None:
            return {};
        }
        return {};
    case ColMark: {
        const int mark = m_marks[i];
        return mark == kMarkSame        ? LoadString(kIdsSame)
               : mark == kMarkDifferent ? LoadString(kIdsDifferent)
                                        : QString();
    }
    default:
        return {};
    }
}

QString CDeviceUserLogic::CellText(int row, int column) const {
    return Cell(m_rows[size_t(row)].record, column);
}

// Goes together with BackgroundColour: white text for the red and green backgrounds, black for
// yellow and white. Change the two as a pair, or the text may become unreadable.
uint32_t CDeviceUserLogic::TextColour(Family family, int mark) {
    if (mark == kMarkDifferent || (mark == kMarkNew && family != Reader)) {
        return 0xFFFFFFu;
    }
    return 0x000000u;
}

uint32_t CDeviceUserLogic::BackgroundColour(Family family, int mark) {
    switch (mark) {
    case kMarkSame:
        return 0xFFFF00u; // yellow
    case kMarkDifferent:
        return 0xFF0000u; // red
    default:
        return family == Reader ? 0xFFFFFFu : 0x008000u; // white, or green
    }
}

int CDeviceUserLogic::rowCount(const QModelIndex& parent) const {
    // A valid parent means the children of a cell, and a flat table has none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CDeviceUserLogic::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CDeviceUserLogic::data(const QModelIndex& index, int role) const {
    // A view may still ask for a row that has just been removed, so the row is checked before it
    // is used as an index.
    if (!index.isValid() || index.row() >= int(m_rows.size())) {
        return {};
    }
    const Row& row = m_rows[size_t(index.row())];
    const int mark = m_marks[size_t(row.record)];
    switch (role) {
    case Qt::DisplayRole:
        return Cell(row.record, index.column());
    case Qt::CheckStateRole:
        // An empty value in the other columns keeps views from drawing a check box there.
        return index.column() == ColUserId ? QVariant(row.checked ? Qt::Checked : Qt::Unchecked) : QVariant();
    case kTextColourRole:
        return TextColour(m_family, mark);
    case kBackgroundColourRole:
        return BackgroundColour(m_family, mark);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case kMarkRole:
        return mark;
    default:
        return {};
    }
}

QVariant CDeviceUserLogic::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount) {
        return LoadString(kIdsFirstColumn + section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool CDeviceUserLogic::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != ColUserId) {
        return false;
    }
    // SetChecked sends the change signal, so none is needed here.
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags CDeviceUserLogic::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // The boxes can be clicked only while the controls are enabled, that is, after a complete
    // listing. SetChecked does not look at this flag, so code can set checks regardless.
    if (index.isValid() && index.column() == ColUserId && m_bControlsEnabled) {
        f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

void CDeviceUserLogic::SetChecked(int row, bool checked) {
    if (row < 0 || row >= int(m_rows.size())) {
        return;
    }
    m_rows[size_t(row)].checked = checked ? 1 : 0;
    const QModelIndex cell = index(row, ColUserId);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

int CDeviceUserLogic::CheckedCount() const {
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const Row& r) { return r.checked != 0; }));
}

// Applies the rule to every row and sends one signal for the whole column instead of one per row.
// The rule sees the row's old check, which InvertChecks relies on.
void CDeviceUserLogic::SetChecks(const std::function<int(const Row&)>& rule) {
    if (m_bFilling) {
        return; // the rows are not all there yet
    }
    for (size_t i = m_rows.size(); i-- > 0;) {
        m_rows[i].checked = rule(m_rows[i]);
    }
    // Without rows there would be no valid index for the signal.
    if (!m_rows.empty()) {
        emit dataChanged(index(0, ColUserId), index(int(m_rows.size()) - 1, ColUserId), {Qt::CheckStateRole});
    }
}

void CDeviceUserLogic::CheckAll() {
    SetChecks([](const Row&) { return 1; });
}
void CDeviceUserLogic::UncheckAll() {
    SetChecks([](const Row&) { return 0; });
}
void CDeviceUserLogic::InvertChecks() {
    SetChecks([](const Row& r) { return r.checked ? 0 : 1; });
}
void CDeviceUserLogic::CheckSame() {
    // Same users have no rows while they are hidden, so the present checks are left as they are
    // rather than all being cleared.
    if (m_bHideSameUsers) {
        return;
    }
    SetChecks([this](const Row& r) { return m_marks[size_t(r.record)] == kMarkSame ? 1 : 0; });
}
void CDeviceUserLogic::CheckDifferent() {
    SetChecks([this](const Row& r) {
        // While same users are hidden, every row left is checked, new users included. Otherwise
        // only the rows marked different are, and the checks of all others are cleared.
        return m_bHideSameUsers || m_marks[size_t(r.record)] == kMarkDifferent ? 1 : 0;
    });
}
void CDeviceUserLogic::CheckNew() {
    // Replaces the current selection like the other rules do: rows that are not new lose their
    // check.
    SetChecks([this](const Row& r) { return m_marks[size_t(r.record)] == kMarkNew ? 1 : 0; });
}
