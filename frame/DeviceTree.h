// The trees of the device pane without their widgets: the nodes of the device tree (devices grouped
// by the link that reaches them) and of the zone tree, the 26 node images, the node kinds derived
// from them, and the context-menu popups chosen by kind.
#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// Node images, indexes into the image list that both trees share. A device record's nStatus is the
// image of its node.
enum DeviceNodeImage : int {
    kImageRoot = 0,
    kImageZone = 1, // zone node; also the server picture, which no device-tree node gets
    kImageConnection = 2,
    kImageControllerConnected = 3,
    kImageControllerOffline = 4,
    kImageControllerLocked = 5,
    kImageReaderOffline = 6,
    kImageReaderConnected = 7,
    kImageReaderLocked = 8,
    kImageTerminalOffline = 9,
    kImageTerminalConnected = 10,
    kImageTerminalLocked = 11,
    kImagePlusOffline = 12,
    kImagePlusConnected = 13,
    kImagePlusLocked = 14,
    kImageUsbDrive = 15,
    kImageVirtualOffline = 16,
    kImageVirtualConnected = 17,
    kImageServerTerminalOffline = 18,
    kImageServerTerminalConnected = 19,
    kImageServerTerminalRefused = 20,
    kImageServerTerminalLocked = 21,
    kImageServerPlusOffline = 22,
    kImageServerPlusConnected = 23,
    kImageServerPlusRefused = 24,
    kImageServerPlusLocked = 25,
    kNodeImageCount = 26,
};

// The kind of a device-tree node (the values of TreeSelectionKind in frame/FrameIds.h), from its
// image. Kind 4 is never produced.
int DeviceNodeKindForImage(int image);
// Kinds 2, 3, 4, 6, 8, 9 and 10 are device nodes.
bool IsDeviceNodeKind(int kind);

// The popup of menu 135 for a node kind (the server-terminal kind also by image); -1 for none.
int DeviceMenuPopup(int kind, int image);
// The popup of menu 167 for a zone-node kind; -1 for none.
int ZoneMenuPopup(int zoneNodeKind);

// Who answered a connection, for the choice of its image.
enum class StateFamily { Controller, Terminal, PlusReader, ModuleReader };
// The family of a device record's protocol (nProtocol).
StateFamily StateFamilyForProtocol(int protocol);
// The image that a connection result gives a device of the family reached by the link.
int StateImageFor(StateFamily family, int link, int connectResult);

// A node of one of the pane's trees.
struct CTreeNode {
    int handle = 0; // the root is 0; any other node's is never given again in its tree (not after a Reset)
    QString text;
    int image = 0;
    uint32_t data = 0; // device ID, zone group ID, or 0
    bool bold = false;
    bool blue = false;
    QString mountPoint; // a USB-memory drive node: where the drive is mounted
    CTreeNode* parent = nullptr;
    std::vector<std::unique_ptr<CTreeNode>> children;

    bool HasChildren() const { return !children.empty(); }
    int Row() const;
    CTreeNode* NextSibling() const;
};

// What a view of a tree hears about its changes.
class ITreeObserver {
  public:
    virtual ~ITreeObserver() = default;
    virtual void BeginReset() {}
    virtual void EndReset() {}
    virtual void BeginInsert(CTreeNode* parent, int row) {
        (void)parent;
        (void)row;
    }
    virtual void EndInsert() {}
    virtual void BeginRemove(CTreeNode* node) { (void)node; }
    virtual void EndRemove() {}
    virtual void NodeChanged(CTreeNode* node) { (void)node; }
    virtual void SelectionChanged(CTreeNode* node) { (void)node; }
};

// One tree: the root, its nodes, the selected node, and the lookups by handle and by the text of a
// child of the root.
class CNodeTree {
  public:
    CNodeTree();
    CNodeTree(const CNodeTree&) = delete;
    CNodeTree& operator=(const CNodeTree&) = delete;

    void SetObserver(ITreeObserver* observer) { m_observer = observer; }
    // Between these the observer hears nothing node by node, and one reset at the end.
    void BeginUpdate();
    void EndUpdate();

    // Deletes every node and inserts a new root (handle 0, no selection). The nodes inserted afterwards
    // get handles none of the deleted ones had, so that a handle kept from before names nothing.
    CTreeNode* Reset(const QString& rootText, bool bold);
    CTreeNode* Root() const { return m_root.get(); }

    // Appends a node at the end of the parent's children (the root when null).
    CTreeNode* Insert(CTreeNode* parent, const QString& text, int image, uint32_t data, bool bold = false,
                      bool blue = false);
    // Deletes the node and its subtree (never the root). The selection moves to nothing when it was
    // inside.
    void Remove(CTreeNode* node);
    void SetImage(CTreeNode* node, int image);

    CTreeNode* Selected() const { return m_selected; }
    // Sets the selected node; true when it changed.
    bool SetSelected(CTreeNode* node);

    // The node of a handle, or null.
    CTreeNode* FromHandle(int handle) const;
    // The first child of the root whose text equals the text exactly, or null.
    CTreeNode* FindRootChild(const QString& text) const;
    // Every node of the tree, in tree order (root first).
    std::vector<CTreeNode*> AllNodes() const;
    int NodeCount() const { return static_cast<int>(m_byHandle.size()); }

    // Expands the root, its children and their children (views read it).
    void ExpandTopLevels() { m_expandedDepth = 2; }
    int ExpandedDepth() const { return m_expandedDepth; }

  private:
    void Forget(CTreeNode* node);
    std::unique_ptr<CTreeNode> m_root;
    CTreeNode* m_selected = nullptr;
    ITreeObserver* Observer() const { return m_batchDepth > 0 ? nullptr : m_observer; }
    ITreeObserver* m_observer = nullptr;
    int m_batchDepth = 0;
    int m_nextHandle = 1; // goes on over a Reset
    int m_expandedDepth = 0;
    std::unordered_map<int, CTreeNode*> m_byHandle;
    QHash<QString, CTreeNode*> m_rootChildByText; // first child of the root with the text
};

// The pane's globals that the device views and dialogs read.
extern int g_DeviceWalkActive;  // 1 while the pane walks several nodes in one operation
extern int g_SelectedNodeKind;  // kind of the last selected device-tree node
extern int g_UsbDriveNodeCount; // drive nodes inserted by the last filling of the device tree
