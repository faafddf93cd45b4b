/*
 * Keeps a copy of a device's deny list in step with the device and presents it as a three-column
 * table. Device calls go through the four functions of BlacklistDevice, so the list logic does not
 * depend on which device answers. Read and Add are built from smaller parts that separate the
 * device call from the change to m_entries, which lets a caller run the two at different times.
 * Clear, Take and Took change m_entries and then call the changed hook, while Remove, RemoveAll
 * and WriteAll act on the device alone.
 */
#include "devconfig/BlacklistEntries.h"

#include "core/StringTable.h"
#include "core/app/DeviceSession.h"
#include "core/app/PortaviaApp.h"
#include "terminal/TerminalAccessTables.h"

#include <algorithm>

BlacklistDevice CurrentTerminalBlacklist() {
    BlacklistDevice device;
    device.read = [](int* count, TQBlacklistEntry* entries, int capacity) {
        // The session is made before the SDK call and lives until that call has returned. The
        // handle is read from theApp at each call, not captured when the functions are built.
        const CCurrentDeviceSession session;
        return tq::ReadBlacklist(theApp.m_hSdk, count, entries, capacity);
    };
    device.add = [](int count, const TQBlacklistEntry* entries) {
        const CCurrentDeviceSession session;
        return TQ_AddBlacklist(theApp.m_hSdk, count, entries);
    };
    device.remove = [](int count, const TQBlacklistEntry* entries) {
        const CCurrentDeviceSession session;
        return TQ_DeleteBlacklist(theApp.m_hSdk, count, entries);
    };
    device.removeAll = [] {
        const CCurrentDeviceSession session;
        return TQ_DeleteAllBlacklist(theApp.m_hSdk);
    };
    return device;
}

TQBlacklistEntry MakeBlacklistEntry(uint8_t kind, uint32_t number) {
    TQBlacklistEntry entry{};
    entry.kind = kind;
    entry.value = number;
    return entry;
}

// A negative capacity becomes 0, since the casts to size_t here and in Fetch would turn it into a
// huge size.
CBlacklistEntries::CBlacklistEntries(int capacity, BlacklistDevice device)
    : m_capacity(std::max(0, capacity)), m_device(std::move(device)) {
    m_entries.reserve(static_cast<size_t>(m_capacity));
}

int CBlacklistEntries::IndexOf(uint8_t kind, uint32_t number) const {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        // Both parts must match: user ID 7 and card 7 are different entries.
        if (m_entries[i].kind == kind && m_entries[i].value == number) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void CBlacklistEntries::Changed() {
    if (changed) {
        changed();
    }
}

void CBlacklistEntries::Clear() {
    m_entries.clear();
    Changed();
}

int CBlacklistEntries::Read() {
    std::vector<TQBlacklistEntry> read;
    const int rc = Fetch(read);
    // Runs after a failed fetch too, when read is empty, so the old entries do not outlive the
    // failure.
    Take(std::move(read));
    return rc;
}

int CBlacklistEntries::Fetch(std::vector<TQBlacklistEntry>& read) const {
    std::vector<TQBlacklistEntry> buffer(static_cast<size_t>(m_capacity), TQBlacklistEntry{});
    int count = 0;
    const int rc = m_device.read(&count, buffer.data(), m_capacity);
    read.clear();
    if (rc == 0) {
        // The clamp keeps the size within what the buffer held: with a capacity of 1000, a count
        // of 1200 gives 1000 and -1 gives 0.
        buffer.resize(static_cast<size_t>(std::clamp(count, 0, m_capacity)));
        read = std::move(buffer);
    }
    return rc;
}

void CBlacklistEntries::Take(std::vector<TQBlacklistEntry> read) {
    m_entries = std::move(read);
    Changed();
}

CBlacklistEntries::AddResult CBlacklistEntries::Add(const TQBlacklistEntry& entry, int* code) {
    if (code != nullptr) {
        *code = 0;
    }
    // Full and Duplicate return before the device is asked, with code left at 0; a nonzero code
    // comes with Failed.
    if (const AddResult allowed = CanAdd(entry); allowed != AddResult::Added) {
        return allowed;
    }
    const int rc = AddOnDevice(entry);
    if (rc != 0) {
        if (code != nullptr) {
            *code = rc;
        }
        return AddResult::Failed;
    }
    Took(entry);
    return AddResult::Added;
}

CBlacklistEntries::AddResult CBlacklistEntries::CanAdd(const TQBlacklistEntry& entry) const {
    // The capacity is tested first, so an entry already in a full list is reported as Full, not
    // Duplicate.
    if (Count() >= m_capacity) {
        return AddResult::Full;
    }
    if (IndexOf(entry.kind, entry.value) >= 0) {
        return AddResult::Duplicate;
    }
    return AddResult::Added;
}

int CBlacklistEntries::AddOnDevice(const TQBlacklistEntry& entry) const {
    return m_device.add(1, &entry);
}

// Does not check capacity or duplicates again; the caller has to have had Added from CanAdd for
// this entry.
void CBlacklistEntries::Took(const TQBlacklistEntry& entry) {
    m_entries.push_back(entry);
    Changed();
}

int CBlacklistEntries::Remove(const TQBlacklistEntry& entry) {
    return m_device.remove(1, &entry);
}

int CBlacklistEntries::RemoveAll() {
    return m_device.removeAll();
}

int CBlacklistEntries::WriteAll(bool* emptied) {
    if (emptied != nullptr) {
        *emptied = false;
    }
    // If emptying fails, nothing is added and emptied stays false. If the add fails afterwards,
    // emptied is true and the earlier entries are not put back.
    int rc = m_device.removeAll();
    if (rc != 0) {
        return rc;
    }
    if (emptied != nullptr) {
        *emptied = true;
    }
    // An empty list is written by the emptying alone.
    if (!m_entries.empty()) {
        rc = m_device.add(Count(), m_entries.data());
    }
    return rc;
}

CBlacklistModel::CBlacklistModel(const CBlacklistEntries* entries, QObject* parent)
    : QAbstractTableModel(parent), m_entries(entries) {}

int CBlacklistModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_entries->Count();
}

int CBlacklistModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant CBlacklistModel::data(const QModelIndex& index, int role) const {
    // At does not check its index, so a row past the present end, such as one from before the list
    // shrank, has to stop here.
    if (!index.isValid() || index.row() >= m_entries->Count()) {
        return {};
    }
    if (role == Qt::UserRole) {
        return index.row();
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    const TQBlacklistEntry& entry = m_entries->At(index.row());
    switch (index.column()) {
    case 0:
        return QString::asprintf("%d", index.row() + 1);
    case 1:
        return QString::asprintf("%u", entry.value);
    default:
        return entry.kind == kBlacklistUserId ? LoadString(30436)
               : entry.kind == kBlacklistCard ? LoadString(30437)
                                              : QString();
    }
}

QVariant CBlacklistModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Sections 0 to 2 take the texts 30433 to 30435; other requests get Qt's default header.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 2) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return LoadString(30433 + section);
}

void CBlacklistModel::Reload() {
    // The entries have already changed by now. The reset makes attached views drop their old
    // indexes and selection and ask for the rows again.
    beginResetModel();
    endResetModel();
}
