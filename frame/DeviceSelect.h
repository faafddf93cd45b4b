// The device choice of every bulk operation: the known devices as a tree with check boxes, grouped
// by connection, with readers below their access controller. The choice is written into the
// records' bSelected; the caller then walks g_DeviceMap with the same filter it gave.
#pragma once

#include <QAbstractItemModel>
#include <QString>

#include <cstdint>
#include <vector>

class CDeviceRecord;

// Which devices the choice offers.
struct CDeviceSelectFilter {
    // 0 every device, 1 only devices reached through the server program, 2 every device but those.
    int mode = 0;
    // 255 every type; 32 module-protocol readers and access controllers (DeviceType 2, 3, 6); any
    // other value only that DeviceType.
    int typeFilter = 255;

    bool Shows(const CDeviceRecord& record) const;
};

// Most devices (access controllers aside) that one choice may hold.
constexpr int kMaxSelectedDevices = 32;

class CDeviceSelectTree : public QAbstractItemModel {
    Q_OBJECT
  public:
    // The image index of an item (the device tree's pictures).
    static constexpr int ImageRole = Qt::UserRole + 1;
    // The device ID of a device item, 0 for the root and connection items.
    static constexpr int DeviceIdRole = Qt::UserRole + 2;

    explicit CDeviceSelectTree(QObject* parent = nullptr);

    // Rebuilds the tree from g_DeviceMap; every item unchecked.
    void Build(const CDeviceSelectFilter& filter);

    // A click on an item (its check box, picture or text): when the shown devices already hold the
    // limit, the limit message and nothing else; otherwise the item and everything below it take
    // the other state and every item above follows its children. False when the click was refused.
    bool Click(const QModelIndex& index);
    // Writes each shown device's check state into its record's bSelected.
    void StoreSelection() const;
    // Shown devices checked, access controllers not counted.
    int SelectedCount() const;
    // OK: stores the choice; false (status message 2113) when no device is checked.
    bool Accept();

    QModelIndex RootIndex() const;
    QModelIndex FindDevice(uint32_t deviceId) const;
    bool IsChecked(const QModelIndex& index) const;
    // The root's text is bold, connection items are drawn in blue.
    bool IsBold(const QModelIndex& index) const;
    bool IsConnection(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    struct Node {
        QString text;
        int image = 0;
        uint32_t deviceId = 0;
        int protocol = 0;
        bool bold = false;
        bool blue = false;
        bool checked = false;
        int parent = -1;
        std::vector<int> children;
    };

    int Add(int parent, Node node);
    int FindChildByText(int parent, const QString& text) const;
    int ConnectionNode(const CDeviceRecord& record);
    int NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(int node) const;
    void SetSubtree(int node, bool checked);
    bool Recompute(int node);

    std::vector<Node> m_nodes;
};

// The connection item text of a device, empty for a link that the choice does not list; image
// gets the item's picture.
QString DeviceConnectionText(const CDeviceRecord& record, int* image = nullptr);
