/*
 * Builds a tree of the registered devices with a tick on each item, for choosing several at once.
 * Build reads g_DeviceMap and places a root, one item per connection, the devices on it and the
 * readers attached to controllers. Items live in the vector m_nodes; an item's position there is
 * its node number, its link to parent and children, and the internal ID of its model index. Ticks
 * stay in the nodes until StoreSelection copies them to bSelected in the records. SelectedCount
 * reads those records, so StoreSelection has to run before it, as Click and Accept both do.
 */
#include "frame/DeviceSelect.h"

#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/ConnectionInfo.h"
#include "platform/Prompter.h"

#include <arpa/inet.h>

#include <algorithm>

namespace {

// String-table IDs: the last goes to ShowStatusMessageById, the others to LoadString.
constexpr int kAllDevicesText = 8000;
constexpr int kUsbDeviceText = 30011;
constexpr int kUsbMemoryText = 30023; // "가상 USB 장치(%s)"
constexpr int kServerText = 30055;
constexpr int kLimitText = 4527; // "장치는 동시에 %d개까지만 선택할 수 있습니다"
constexpr int kNothingSelectedText = 2113;

// Pictures of the connection items, returned under ImageRole; device items return their record's
// nStatus under the same role.
constexpr int kConnectionImage = 2;
constexpr int kUsbMemoryImage = 15;
constexpr int kServerImage = 1;

bool IsController(const CDeviceRecord& record) {
    return record.nProtocol == kFamilyQLACon;
}

} // namespace

// Mode 1 keeps only server devices, mode 2 only the others, and other modes keep both. Type 255
// accepts every type, 32 stands for the group 2, 3 and 6, and another value must match exactly:
// with mode 2 and type 32, a serial device of type 3 is shown and one of type 4 is not.
bool CDeviceSelectFilter::Shows(const CDeviceRecord& record) const {
    const bool server = record.nCommType == kLinkServer;
    if ((mode == 1 && !server) || (mode == 2 && server)) {
        return false;
    }
    if (typeFilter == 255) {
        return true;
    }
    if (typeFilter == 32) {
        return record.nDeviceType == 2 || record.nDeviceType == 3 || record.nDeviceType == 6;
    }
    return record.nDeviceType == typeFilter;
}

// The text is also the key by which ConnectionNode groups devices, so two records share an item
// exactly when their texts are equal. An unknown link type gives an empty text, which
// ConnectionNode takes as having no connection item.
QString DeviceConnectionText(const CDeviceRecord& record, int* image) {
    int picture = kConnectionImage;
    QString text;
    switch (record.nCommType) {
    case kLinkSerial:
        // Port numbers are stored from zero: nComPortNo 2 is formatted as 3.
        text = QString::asprintf(LoadString(1801).toUtf8().constData(), record.nComPortNo + 1);
        break;
    case kLinkTcp: {
        in_addr address{};
        // The address goes in unconverted, so nIPAddr has to hold network byte order: the bytes
        // 192, 168, 0, 5 in memory read 192.168.0.5.
        address.s_addr = record.nIPAddr;
        text = QString::fromLatin1(inet_ntoa(address));
        break;
    }
    case kLinkUsb:
        text = LoadString(kUsbDeviceText);
        break;
    case kLinkUsbMemory: {
        // The drive is named by where it is mounted.
        const QString drive = !record.strMountPoint.isEmpty()
                                  ? record.strMountPoint
                                  : QStringLiteral("%1:\\").arg(QChar(record.chDriveLetter));
        // The drive is filled in by replacing the placeholder, because asprintf would want a char
        // pointer for %s and not a QString.
        text = LoadString(kUsbMemoryText).replace(QStringLiteral("%s"), drive);
        picture = kUsbMemoryImage;
        break;
    }
    case kLinkServer:
        text = LoadString(kServerText);
        picture = kServerImage;
        break;
    default:
        break;
    }
    if (image != nullptr) {
        *image = picture;
    }
    return text;
}

CDeviceSelectTree::CDeviceSelectTree(QObject* parent) : QAbstractItemModel(parent) {}

// Children are linked by number and not by pointer, since push_back may move the whole vector.
// Nodes are only appended, so a number stays good until the next Build.
int CDeviceSelectTree::Add(int parent, Node node) {
    node.parent = parent;
    const int id = static_cast<int>(m_nodes.size());
    m_nodes.push_back(std::move(node));
    if (parent >= 0) {
        m_nodes[static_cast<size_t>(parent)].children.push_back(id);
    }
    return id;
}

int CDeviceSelectTree::FindChildByText(int parent, const QString& text) const {
    for (const int child : m_nodes[static_cast<size_t>(parent)].children) {
        if (m_nodes[static_cast<size_t>(child)].text == text) {
            return child;
        }
    }
    return -1;
}

// Finds or creates the item below the root, so the root must already be node 0. Returns -1 for a
// record whose link type has no text.
int CDeviceSelectTree::ConnectionNode(const CDeviceRecord& record) {
    int image = 0;
    const QString text = DeviceConnectionText(record, &image);
    if (text.isEmpty()) {
        return -1;
    }
    const int found = FindChildByText(0, text);
    if (found >= 0) {
        return found;
    }
    Node node;
    node.text = text;
    node.image = image;
    node.blue = true;
    return Add(0, std::move(node));
}

void CDeviceSelectTree::Build(const CDeviceSelectFilter& filter) {
    // Indexes held by a view carry node numbers of the old vector, so the reset has to enclose
    // both the clearing and the refilling.
    beginResetModel();
    m_nodes.clear();
    Node root;
    root.text = LoadString(kAllDevicesText);
    root.bold = true;
    Add(-1, std::move(root));

    const auto deviceNode = [](const CDeviceRecord& record) {
        Node node;
        node.text = record.strName;
        node.image = record.nStatus;
        node.deviceId = record.nDeviceID;
        node.protocol = record.nProtocol;
        return node;
    };
    // Devices on their connection; readers attached to a controller wait for the second pass
    // (bHasParent holds the controller's ID), except on the server connection.
    g_DeviceMap.ForEach([&](int, const CDeviceRecord& record) {
        if (!filter.Shows(record)) {
            return;
        }
        // Made before attached readers are skipped, so their port has an item for the second pass
        // to fall back on even when no other device there is shown.
        const int connection = ConnectionNode(record);
        if (connection < 0) {
            return;
        }
        if (record.bHasParent != 0 && record.nCommType != kLinkServer) {
            return;
        }
        Add(connection, deviceNode(record));
    });
    // Readers below their controller's item, else below the item of their port, else at the root.
    g_DeviceMap.ForEach([&](int, const CDeviceRecord& record) {
        if (record.bHasParent == 0 || record.nCommType == kLinkServer) {
            return;
        }
        int parent = -1;
        for (const int connection : m_nodes[0].children) {
            for (const int item : m_nodes[static_cast<size_t>(connection)].children) {
                const CDeviceRecord* controller =
                    g_DeviceMap.Lookup(static_cast<int>(m_nodes[static_cast<size_t>(item)].deviceId));
                if (controller == nullptr) {
                    continue;
                }
                // The controller's two reader slots decide the match, not the value of bHasParent.
                // A reader with ID 501 goes below the first controller item whose record has 501
                // in either slot.
                if (controller->nReader1ID == static_cast<int>(record.nDeviceID) ||
                    controller->nReader2ID == static_cast<int>(record.nDeviceID)) {
                    parent = item;
                    break;
                }
            }
            if (parent >= 0) {
                break;
            }
        }
        if (parent < 0) {
            // Matches only when strComPort reads exactly like the text of a connection item.
            parent = FindChildByText(0, record.strComPort);
        }
        Add(parent >= 0 ? parent : 0, deviceNode(record));
    });
    endResetModel();
}

int CDeviceSelectTree::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<int>(index.internalId()) : -1;
}

// The row is the node's place among its parent's children, found by a linear search; the root has
// no parent and takes row 0.
QModelIndex CDeviceSelectTree::IndexOf(int node) const {
    if (node < 0 || node >= static_cast<int>(m_nodes.size())) {
        return {};
    }
    const int parent = m_nodes[static_cast<size_t>(node)].parent;
    int row = 0;
    if (parent >= 0) {
        const auto& siblings = m_nodes[static_cast<size_t>(parent)].children;
        row = static_cast<int>(std::find(siblings.begin(), siblings.end(), node) - siblings.begin());
    }
    return createIndex(row, 0, static_cast<quintptr>(node));
}

QModelIndex CDeviceSelectTree::RootIndex() const {
    return m_nodes.empty() ? QModelIndex() : IndexOf(0);
}

// ID 0 marks items that are not devices, such as the root and the connections, so a search for 0
// finds nothing.
QModelIndex CDeviceSelectTree::FindDevice(uint32_t deviceId) const {
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i].deviceId == deviceId && deviceId != 0) {
            return IndexOf(static_cast<int>(i));
        }
    }
    return {};
}

bool CDeviceSelectTree::IsChecked(const QModelIndex& index) const {
    const int node = NodeOf(index);
    return node >= 0 && m_nodes[static_cast<size_t>(node)].checked;
}

// Writes to the shared records although the method is const. Devices without an item keep their
// bSelected, and those no longer in the registry are passed over.
void CDeviceSelectTree::StoreSelection() const {
    for (const Node& node : m_nodes) {
        if (node.deviceId == 0) {
            continue;
        }
        if (CDeviceRecord* record = g_DeviceMap.FindById(static_cast<int>(node.deviceId))) {
            record->bSelected = node.checked ? 1 : 0;
        }
    }
}

int CDeviceSelectTree::SelectedCount() const {
    // Counted over the devices shown: a device filtered out keeps an older choice that this one
    // does not make.
    int count = 0;
    for (const Node& node : m_nodes) {
        // Controllers do not count towards the limit or as a selection, though their tick is
        // stored too. The node has the protocol as it was at Build; the record is tested again
        // below for its present one.
        if (node.deviceId == 0 || node.protocol == kFamilyQLACon) {
            continue;
        }
        const CDeviceRecord* record = g_DeviceMap.FindById(static_cast<int>(node.deviceId));
        if (record != nullptr && record->bSelected == 1 && !IsController(*record)) {
            ++count;
        }
    }
    return count;
}

void CDeviceSelectTree::SetSubtree(int node, bool checked) {
    m_nodes[static_cast<size_t>(node)].checked = checked;
    for (const int child : m_nodes[static_cast<size_t>(node)].children) {
        SetSubtree(child, checked);
    }
}

// Every item with children becomes checked exactly when all its children are; bottom-up.
bool CDeviceSelectTree::Recompute(int node) {
    Node& n = m_nodes[static_cast<size_t>(node)];
    if (n.children.empty()) {
        return n.checked;
    }
    bool all = true;
    for (const int child : n.children) {
        // The recursive call stands on the left so that it runs for every child; after "all &&"
        // the first unticked child would leave its later siblings' subtrees out of date.
        all = Recompute(child) && all;
    }
    m_nodes[static_cast<size_t>(node)].checked = all;
    return all;
}

bool CDeviceSelectTree::Click(const QModelIndex& index) {
    const int node = NodeOf(index);
    if (node < 0) {
        return false;
    }
    StoreSelection();
    if (SelectedCount() >= kMaxSelectedDevices) {
        AfxMessageBox(QString::asprintf(LoadString(kLimitText).toUtf8().constData(), kMaxSelectedDevices));
        return false;
    }
    // The new state is the opposite of the clicked item's own tick. A connection with two of three
    // devices ticked is itself unticked, so a click ticks all three; Recompute then brings the
    // items above into line.
    SetSubtree(node, !m_nodes[static_cast<size_t>(node)].checked);
    Recompute(0);
    if (!m_nodes.empty()) {
        emit dataChanged(IndexOf(0), IndexOf(0), {Qt::CheckStateRole});
        // Items below the root: announce the whole tree as changed, level by level.
        std::vector<int> pending{0};
        // A dataChanged range may only span items of one parent, so each parent with children gets
        // its own signal, from first child to last.
        while (!pending.empty()) {
            const int parent = pending.back();
            pending.pop_back();
            const auto& children = m_nodes[static_cast<size_t>(parent)].children;
            if (!children.empty()) {
                emit dataChanged(IndexOf(children.front()), IndexOf(children.back()), {Qt::CheckStateRole});
                pending.insert(pending.end(), children.begin(), children.end());
            }
        }
    }
    return true;
}

bool CDeviceSelectTree::Accept() {
    // Click stores the ticks before it toggles, so the latest click reaches the records only here.
    StoreSelection();
    if (SelectedCount() == 0) {
        ShowStatusMessageById(kNothingSelectedText, 2000);
        return false;
    }
    return true;
}

QModelIndex CDeviceSelectTree::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0 || m_nodes.empty()) {
        return {};
    }
    // The root is the single top-level row; its invisible parent is the invalid index.
    if (!parent.isValid()) {
        return row == 0 ? createIndex(0, 0, quintptr(0)) : QModelIndex();
    }
    const auto& children = m_nodes[static_cast<size_t>(NodeOf(parent))].children;
    if (row >= static_cast<int>(children.size())) {
        return {};
    }
    return createIndex(row, 0, static_cast<quintptr>(children[static_cast<size_t>(row)]));
}

QModelIndex CDeviceSelectTree::parent(const QModelIndex& child) const {
    const int node = NodeOf(child);
    // Covers both the invalid index (-1) and the root (0), neither of which has a parent.
    if (node <= 0) {
        return {};
    }
    return IndexOf(m_nodes[static_cast<size_t>(node)].parent);
}

int CDeviceSelectTree::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return m_nodes.empty() ? 0 : 1;
    }
    if (parent.column() != 0) {
        return 0;
    }
    return static_cast<int>(m_nodes[static_cast<size_t>(NodeOf(parent))].children.size());
}

int CDeviceSelectTree::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant CDeviceSelectTree::data(const QModelIndex& index, int role) const {
    const int node = NodeOf(index);
    if (node < 0) {
        return {};
    }
    const Node& n = m_nodes[static_cast<size_t>(node)];
    switch (role) {
    case Qt::DisplayRole:
        return n.text;
    case Qt::CheckStateRole:
        // There is no partial state: a group with only some children ticked shows as unticked.
        return n.checked ? Qt::Checked : Qt::Unchecked;
    case ImageRole:
        return n.image;
    case DeviceIdRole:
        return n.deviceId;
    default:
        return {};
    }
}

Qt::ItemFlags CDeviceSelectTree::flags(const QModelIndex& index) const {
    // Clicks reach Click through the dialog, which toggles on the box, the picture and the text.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

bool CDeviceSelectTree::IsBold(const QModelIndex& index) const {
    const int node = NodeOf(index);
    return node >= 0 && m_nodes[static_cast<size_t>(node)].bold;
}

// The blue flag doubles as the mark of a connection item, as ConnectionNode alone sets it.
bool CDeviceSelectTree::IsConnection(const QModelIndex& index) const {
    const int node = NodeOf(index);
    return node >= 0 && m_nodes[static_cast<size_t>(node)].blue;
}
