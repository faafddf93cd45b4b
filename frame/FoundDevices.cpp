/*
 * Backs a tick list of newly found devices and drops the unticked ones from the registry. Fill
 * takes a snapshot of IDs and texts from g_DeviceMap; later calls look the record up again by ID,
 * so no pointer into the map is kept between them. Ticks live only in the rows, changed through
 * setData, SetTicked or TickAll, until Accept acts on them. Another Fill discards them.
 */
#include "frame/FoundDevices.h"

#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceOps.h"
#include "frame/DeviceRegistry.h"

#include <arpa/inet.h>

namespace {
constexpr int kItemText = 67536; // "%s (%s)"

bool IsQuilletPlus(const CDeviceRecord& record) {
    return record.nDeviceType == 16 || record.nDeviceType == 17;
}
} // namespace

CFoundDevicesList::CFoundDevicesList(QObject* parent) : QAbstractListModel(parent) {}

void CFoundDevicesList::Fill() {
    beginResetModel();
    m_rows.clear();
    g_DeviceMap.ForEach([this](int, const CDeviceRecord& record) {
        if (record.bNew == 0) {
            return;
        }
        in_addr address{};
        // The record's address goes in unconverted, so it must be in network byte order.
        address.s_addr = record.nIPAddr;
        Row row;
        row.deviceId = record.nDeviceID;
        // asprintf reads its %s arguments as UTF-8, hence the conversions; it also copies
        // inet_ntoa's static buffer before the next row overwrites it.
        row.text = QString::asprintf(LoadString(kItemText).toUtf8().constData(),
                                     record.strName.toUtf8().constData(), inet_ntoa(address));
        m_rows.push_back(row);
    });
    endResetModel();
}

uint32_t CFoundDevicesList::DeviceId(int row) const {
    // 0 stands for no such row, -1 included.
    return row >= 0 && row < Count() ? m_rows[static_cast<size_t>(row)].deviceId : 0;
}

bool CFoundDevicesList::IsTicked(int row) const {
    return row >= 0 && row < Count() && m_rows[static_cast<size_t>(row)].ticked;
}

void CFoundDevicesList::SetTicked(int row, bool ticked) {
    if (row < 0 || row >= Count()) {
        return;
    }
    m_rows[static_cast<size_t>(row)].ticked = ticked;
    emit dataChanged(index(row), index(row), {Qt::CheckStateRole});
}

void CFoundDevicesList::TickAll(bool ticked) {
    for (Row& row : m_rows) {
        row.ticked = ticked;
    }
    // An empty list has no first or last index to report: Count() - 1 would be -1.
    if (!m_rows.empty()) {
        emit dataChanged(index(0), index(Count() - 1), {Qt::CheckStateRole});
    }
}

bool CFoundDevicesList::CanEditNetwork(int row) const {
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(DeviceId(row)));
    return record != nullptr && IsQuilletPlus(*record) && CanEditReaderNetwork();
}

int CFoundDevicesList::EditNetwork(int row) {
    if (!CanEditNetwork(row)) {
        return 0;
    }
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(DeviceId(row)));
    // The dialog updates the record's address, port and link itself when the reader is saved.
    return DeviceOpsHooks().editReaderNetwork(theApp.m_hInternalUDP, record->nDeviceID, record->nIPAddr);
}

void CFoundDevicesList::Accept() {
    for (const Row& row : m_rows) {
        if (row.ticked) {
            continue;
        }
        // m_rows itself is left alone, so a removed device stays listed until the next Fill.
        UnregisterDeviceRecord(g_DeviceMap.Lookup(static_cast<int>(row.deviceId)));
    }
}

int CFoundDevicesList::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : Count();
}

QVariant CFoundDevicesList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count()) {
        return {};
    }
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        return row.text;
    }
    if (role == Qt::CheckStateRole) {
        return row.ticked ? Qt::Checked : Qt::Unchecked;
    }
    return {};
}

bool CFoundDevicesList::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole) {
        return false;
    }
    // Qt::Checked is 2, so a partial state (1) unticks the row.
    SetTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags CFoundDevicesList::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable
                           : Qt::NoItemFlags;
}
