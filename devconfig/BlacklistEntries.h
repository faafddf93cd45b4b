// A device's authentication-deny list as the program holds it: the entries of the last read plus
// those added since, the device calls that change it, and a list model for the forms that show it.
// The terminal blacklist form and the reader forms each keep one object of their own; the capacity,
// the kinds offered and the device calls are parameters.
#pragma once

#include "portavia_sdk.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <functional>
#include <vector>

constexpr int kBlacklistCapacity = 1000;
constexpr uint8_t kBlacklistUserId = 1;
constexpr uint8_t kBlacklistCard = 2;

// The device calls of a deny list, each giving 0 or an SDK code.
struct BlacklistDevice {
    std::function<int(int* count, TQBlacklistEntry* entries, int capacity)> read;
    std::function<int(int count, const TQBlacklistEntry* entries)> add;
    std::function<int(int count, const TQBlacklistEntry* entries)> remove;
    std::function<int()> removeAll;
};

// The calls on the current device's terminal handle, each in a session that addresses the current
// device again first (CCurrentDeviceSession).
BlacklistDevice CurrentTerminalBlacklist();

TQBlacklistEntry MakeBlacklistEntry(uint8_t kind, uint32_t number);

class CBlacklistEntries {
  public:
    explicit CBlacklistEntries(int capacity = kBlacklistCapacity,
                               BlacklistDevice device = CurrentTerminalBlacklist());

    int Capacity() const { return m_capacity; }
    int Count() const { return static_cast<int>(m_entries.size()); }
    int Remaining() const { return m_capacity - Count(); }
    const TQBlacklistEntry& At(int index) const { return m_entries[static_cast<size_t>(index)]; }
    const std::vector<TQBlacklistEntry>& Entries() const { return m_entries; }
    // The row of an entry of that kind and number, -1 when none.
    int IndexOf(uint8_t kind, uint32_t number) const;

    // Reads the whole list from the device: 0, or the code of a failed read (a list longer than the
    // capacity fails the read and nothing is kept of it); the list then is empty.
    int Read();
    // The read in two halves, for a read that runs in a device step while the window shows the list:
    // Fetch only asks the device (into `read`; the list is left as it is), Take then makes the list
    // what was fetched (on the window's thread; empty after a failed fetch).
    int Fetch(std::vector<TQBlacklistEntry>& read) const;
    void Take(std::vector<TQBlacklistEntry> read);
    // Forgets the list (nothing on the device changes).
    void Clear();

    enum class AddResult { Added, Full, Duplicate, Failed };
    // Adds one entry on the device and, once it took it, to the list.
    AddResult Add(const TQBlacklistEntry& entry, int* code = nullptr);
    // The add in three parts, for an add whose device call runs in a device step while the window
    // shows the list: CanAdd only looks at the list (Added: the entry may be added; Full or
    // Duplicate), AddOnDevice only asks the device (0 or its code; the list is left as it is), and
    // Took then puts the entry the device took into the list (on the window's thread).
    AddResult CanAdd(const TQBlacklistEntry& entry) const;
    int AddOnDevice(const TQBlacklistEntry& entry) const;
    void Took(const TQBlacklistEntry& entry);
    // Removes one entry on the device (it need not be in the list); the list is not changed.
    int Remove(const TQBlacklistEntry& entry);
    int RemoveAll();
    // Replaces the device's list with these entries: empties it, then adds them all. emptied tells
    // whether the device's list was emptied (also when the add then failed).
    int WriteAll(bool* emptied = nullptr);

    // Called after every change of the list (the model resets on it).
    std::function<void()> changed;

  private:
    void Changed();

    int m_capacity;
    BlacklistDevice m_device;
    std::vector<TQBlacklistEntry> m_entries;
};

// The list's rows: "No." (row + 1), the number, and the kind's text (empty for an unknown kind).
class CBlacklistModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit CBlacklistModel(const CBlacklistEntries* entries, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The entries changed underneath.
    void Reload();

  private:
    const CBlacklistEntries* m_entries;
};
