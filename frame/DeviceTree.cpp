/*
 * Keeps the node trees behind the device pane and the small tables that turn a node's image into a
 * kind, a popup or a state picture. CNodeTree owns the nodes from the root downwards, keeps its
 * indexes by handle and by root-child text in step with them, and tells the observer of changes.
 * Between BeginUpdate and EndUpdate that observer is hidden, so a refill reaches the view as one
 * reset. Callers that wait or walk should keep handles rather than node pointers, since the handle
 * of a deleted node is simply not found.
 */
#include "frame/DeviceTree.h"

#include "core/app/ConnectionInfo.h"
#include "core/app/ConnectionManager.h"
#include "frame/FrameIds.h"

#include <algorithm>

int g_DeviceWalkActive = 0;
int g_SelectedNodeKind = 0;
int g_UsbDriveNodeCount = 0;

// The state pictures of one family fold into one kind: images 3, 4 and 5 all give kTreeController.
// An image without a case, such as 6 to 11, gives kTreeDevice, so even a number outside the list
// yields a device kind.
int DeviceNodeKindForImage(int image) {
    switch (image) {
    case kImageRoot:
        return kTreeRoot;
    case kImageConnection:
        return kTreeConnection;
    case kImageControllerConnected:
    case kImageControllerOffline:
    case kImageControllerLocked:
        return kTreeController;
    case kImageUsbDrive:
        return kTreeUsbDrive;
    case kImageVirtualOffline:
    case kImageVirtualConnected:
        return kTreeVirtualTerminal;
    case kImageZone:
        return kTreeServerControl;
    case kImageServerTerminalOffline:
    case kImageServerTerminalConnected:
    case kImageServerTerminalRefused:
        return kTreeServerTerminal;
    case kImagePlusOffline:
    case kImagePlusConnected:
    case kImagePlusLocked:
        return kTreePlusReader;
    case kImageServerPlusOffline:
    case kImageServerPlusConnected:
    case kImageServerPlusRefused:
        return kTreeServerPlusReader;
    default:
        return kTreeDevice;
    }
}

bool IsDeviceNodeKind(int kind) {
    switch (kind) {
    case kTreeController:
    case kTreeDevice:
    case 4:
    case kTreeVirtualTerminal:
    case kTreeServerTerminal:
    case kTreePlusReader:
    case kTreeServerPlusReader:
        return true;
    default:
        return false;
    }
}

// The result is a popup's position, not a kind. Just the server terminal looks at the image: 19
// gives popup 7, any other picture 6.
int DeviceMenuPopup(int kind, int image) {
    switch (kind) {
    case kTreeRoot:
        return 0;
    case kTreeConnection:
        return 1;
    case kTreeController:
        return 2;
    case kTreeDevice:
        return 3;
    case kTreeUsbDrive:
        return 4;
    case kTreeVirtualTerminal:
        return 5;
    case kTreeServerTerminal:
        return image == kImageServerTerminalConnected ? 7 : 6;
    case kTreeServerControl:
        return 8;
    case kTreePlusReader:
        return 11;
    case kTreeServerPlusReader:
        return 12;
    default:
        return -1;
    }
}

// The kinds come from CDevicePaneLogic::GetZoneNodeKind. Its -1 for "nothing usable selected" runs
// into the default and stays -1, so no menu opens.
int ZoneMenuPopup(int zoneNodeKind) {
    switch (zoneNodeKind) {
    case 0:
    case 1:
    case 5:
        return 0;
    case 2:
    case 3:
        return 1;
    case 4:
        return 2;
    default:
        return -1;
    }
}

// A protocol without a case counts as a module reader, so StateImageFor has a row for any record.
StateFamily StateFamilyForProtocol(int protocol) {
    switch (protocol) {
    case kFamilyQLACon:
        return StateFamily::Controller;
    case kFamilyTalonis:
        return StateFamily::Terminal;
    case kFamilyQL2Reader:
        return StateFamily::PlusReader;
    default:
        return StateFamily::ModuleReader;
    }
}

// Family and link choose a row of four images, then the result chooses the column. A Terminal over
// kLinkServer with result -403 takes the row 19, 21, 20, 18 and gives 20; the same result over
// kLinkTcp gives 9.
int StateImageFor(StateFamily family, int link, int result) {
    // Columns: connected, locked, refused by the server (-403), any other result.
    struct Row {
        int connected, locked, refused, other;
    };
    Row row{};
    switch (family) {
    case StateFamily::Controller:
        row = {kImageControllerConnected, kImageControllerLocked, kImageControllerOffline,
               kImageControllerOffline};
        break;
    case StateFamily::Terminal:
        if (link == kLinkUsbMemory) {
            // USB memory has just two pictures, so anything but a connection shows as offline.
            row = {kImageVirtualConnected, kImageVirtualOffline, kImageVirtualOffline, kImageVirtualOffline};
        } else if (link == kLinkServer) {
            row = {kImageServerTerminalConnected, kImageServerTerminalLocked, kImageServerTerminalRefused,
                   kImageServerTerminalOffline};
        } else {
            row = {kImageTerminalConnected, kImageTerminalLocked, kImageTerminalOffline,
                   kImageTerminalOffline};
        }
        break;
    case StateFamily::PlusReader:
        if (link == kLinkServer) {
            row = {kImageServerPlusConnected, kImageServerPlusLocked, kImageServerPlusRefused,
                   kImageServerPlusOffline};
        } else {
            row = {kImagePlusConnected, kImagePlusLocked, kImagePlusLocked, kImagePlusOffline};
        }
        break;
    case StateFamily::ModuleReader:
        row = {kImageReaderConnected, kImageReaderLocked, kImageReaderOffline, kImageReaderOffline};
        break;
    }
    switch (result) {
    case kConnectOk:
        return row.connected;
    case kConnectLocked:
        return row.locked;
    case -403:
        return row.refused;
    default:
        return row.other;
    }
}

// --- Nodes ---

int CTreeNode::Row() const {
    // The position is searched for rather than stored, so removing an earlier sibling needs no
    // renumbering; the cost grows with the number of siblings. The root counts as row 0.
    if (!parent) {
        return 0;
    }
    const auto& siblings = parent->children;
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Null for the root and for the last child.
CTreeNode* CTreeNode::NextSibling() const {
    if (!parent) {
        return nullptr;
    }
    const int row = Row() + 1;
    return row < static_cast<int>(parent->children.size()) ? parent->children[static_cast<size_t>(row)].get()
                                                           : nullptr;
}

// Starts with an empty root, so Root() and Insert with a null parent work before the first
// filling.
CNodeTree::CNodeTree() {
    Reset(QString(), false);
}

// Calls may nest: the first BeginUpdate and the EndUpdate that matches it reach the observer, the
// pairs between them do not.
void CNodeTree::BeginUpdate() {
    if (m_batchDepth++ == 0 && m_observer) {
        m_observer->BeginReset();
    }
}

void CNodeTree::EndUpdate() {
    // An EndUpdate without a BeginUpdate is ignored and does not push the depth below zero.
    if (m_batchDepth > 0 && --m_batchDepth == 0 && m_observer) {
        m_observer->EndReset();
    }
}

CTreeNode* CNodeTree::Reset(const QString& rootText, bool bold) {
    if (ITreeObserver* observer = Observer()) {
        observer->BeginReset();
    }
    // The selection and both indexes hold raw pointers, so they are emptied before the old root,
    // and with it each old node, is destroyed. The selection goes without a SelectionChanged call.
    m_selected = nullptr;
    m_byHandle.clear();
    m_rootChildByText.clear();
    m_expandedDepth = 0;
    m_root = std::make_unique<CTreeNode>();
    m_root->text = rootText;
    m_root->bold = bold;
    m_root->image = kImageRoot;
    // Handle 0 names whichever root is current, also after a Reset.
    m_byHandle[0] = m_root.get();
    if (ITreeObserver* observer = Observer()) {
        observer->EndReset();
    }
    return m_root.get();
}

CTreeNode* CNodeTree::Insert(CTreeNode* parent, const QString& text, int image, uint32_t data, bool bold,
                             bool blue) {
    if (!parent) {
        parent = m_root.get();
    }
    auto node = std::make_unique<CTreeNode>();
    node->handle = m_nextHandle++;
    node->text = text;
    node->image = image;
    node->data = data;
    node->bold = bold;
    node->blue = blue;
    node->parent = parent;
    CTreeNode* raw = node.get();
    if (ITreeObserver* observer = Observer()) {
        // The row announced is the size before the append, which is the place the node is about to
        // take.
        observer->BeginInsert(parent, static_cast<int>(parent->children.size()));
    }
    parent->children.push_back(std::move(node));
    m_byHandle[raw->handle] = raw;
    // The first child with a text keeps the index entry; later ones with the same text are in the
    // tree but FindRootChild does not return them.
    if (parent == m_root.get() && !m_rootChildByText.contains(text)) {
        m_rootChildByText.insert(text, raw);
    }
    if (ITreeObserver* observer = Observer()) {
        observer->EndInsert();
    }
    return raw;
}

// Takes the subtree out of the handle index and the selection while its nodes are still alive;
// Remove destroys them afterwards.
void CNodeTree::Forget(CTreeNode* node) {
    for (auto& child : node->children) {
        Forget(child.get());
    }
    m_byHandle.erase(node->handle);
    if (m_selected == node) {
        m_selected = nullptr;
    }
}

void CNodeTree::Remove(CTreeNode* node) {
    if (!node || node == m_root.get() || !node->parent) {
        return;
    }
    CTreeNode* parent = node->parent;
    const int row = node->Row();
    if (row < 0) {
        return;
    }
    if (ITreeObserver* observer = Observer()) {
        // Told while the node still hangs in its place, so the observer can read its parent and
        // row.
        observer->BeginRemove(node);
    }
    Forget(node);
    // The text and the index question are settled now, because the erase below destroys the node.
    const QString text = node->text;
    const bool indexed = parent == m_root.get() && m_rootChildByText.value(text) == node;
    parent->children.erase(parent->children.begin() + row);
    if (indexed) {
        // Another child of the root with the same text takes the place in the index.
        m_rootChildByText.remove(text);
        for (const auto& child : m_root->children) {
            if (child->text == text) {
                m_rootChildByText.insert(text, child.get());
                break;
            }
        }
    }
    if (ITreeObserver* observer = Observer()) {
        observer->EndRemove();
    }
}

void CNodeTree::SetImage(CTreeNode* node, int image) {
    // An unchanged image sends no NodeChanged, so a walk that confirms the old state causes no
    // repaint.
    if (!node || node->image == image) {
        return;
    }
    node->image = image;
    if (ITreeObserver* observer = Observer()) {
        observer->NodeChanged(node);
    }
}

// Null clears the selection. False for the node already selected lets callers skip their reaction.
bool CNodeTree::SetSelected(CTreeNode* node) {
    if (node == m_selected) {
        return false;
    }
    m_selected = node;
    if (ITreeObserver* observer = Observer()) {
        observer->SelectionChanged(node);
    }
    return true;
}

CTreeNode* CNodeTree::FromHandle(int handle) const {
    auto found = m_byHandle.find(handle);
    return found == m_byHandle.end() ? nullptr : found->second;
}

CTreeNode* CNodeTree::FindRootChild(const QString& text) const {
    return m_rootChildByText.value(text, nullptr);
}

std::vector<CTreeNode*> CNodeTree::AllNodes() const {
    std::vector<CTreeNode*> nodes;
    std::vector<CTreeNode*> stack{m_root.get()};
    while (!stack.empty()) {
        CTreeNode* node = stack.back();
        stack.pop_back();
        nodes.push_back(node);
        // Children go onto the stack in reverse so that the first is taken off first. A root with
        // A (child A1) and B comes out as root, A, A1, B.
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
            stack.push_back(it->get());
        }
    }
    return nodes;
}
