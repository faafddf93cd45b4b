// The devices that the add-device dialog's searches added to the registry (bNew set), each with a
// tick: OK keeps the ticked ones and removes the others from the registry.
#pragma once

#include <QAbstractListModel>

#include <cstdint>
#include <vector>

class CFoundDevicesList : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit CFoundDevicesList(QObject* parent = nullptr);

    // Lists every new device of g_DeviceMap in the map's order, unticked: "name (address)".
    void Fill();
    int Count() const { return static_cast<int>(m_rows.size()); }
    uint32_t DeviceId(int row) const;
    bool IsTicked(int row) const;
    void SetTicked(int row, bool ticked);
    void TickAll(bool ticked);

    // Whether the network settings of the device in that row (-1: none selected) can be changed:
    // a Quillet Plus reader, and only while the network dialog is available.
    bool CanEditNetwork(int row) const;
    // Runs the network dialog for that row's reader; its result, 0 when not allowed.
    int EditNetwork(int row);

    // OK: every unticked device leaves the registry (its row, its cache entry and its record), in
    // list order; a device whose row cannot be deleted stays.
    void Accept();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    struct Row {
        uint32_t deviceId = 0;
        QString text;
        bool ticked = false;
    };
    std::vector<Row> m_rows;
};
