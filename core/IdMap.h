// Owning maps of records: CIdMap keyed by an integer ID, CRecordMap keyed by a text.
#pragma once

#include "core/CodeTable.h"

#include <QString>

#include <concepts>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// What a record kind offers to CIdMap: the ID it is stored under, the ID that FindById compares (the
// device ID; the group ID for zones), its name, and a copy operation.
template <typename T>
concept IdMapRecord = requires(const T& r, T& w) {
    { r.MapKeyId() } -> std::convertible_to<int>;
    { r.MatchId() } -> std::convertible_to<int>;
    { r.MapName() } -> std::convertible_to<QString>;
    w.CopyFrom(r);
};

// An owning map from an integer ID to a record. Records are visited in ascending ID order, by
// iteration and by position alike. Removing an entry or destroying the map deletes the record. The map
// takes no lock for its changes; concurrent readers are safe.
template <IdMapRecord T> class CIdMap {
  public:
    // The ID that Remove takes to mean "every record"; it is never a record key.
    static constexpr int kAll = -1;

    CIdMap() = default;
    CIdMap(const CIdMap&) = delete;
    CIdMap& operator=(const CIdMap&) = delete;
    virtual ~CIdMap() { RemoveAll(); }

    // The key text of an ID ("%d").
    static QString MakeKey(int id) { return QString::number(id); }

    // The record stored under the ID, or null.
    T* Lookup(int id) const {
        auto it = m_records.find(id);
        return it == m_records.end() ? nullptr : it->second.get();
    }

    // The record at a zero-based position of the ID order, or null when the position is negative or not
    // below the count. Constant time while the map is unchanged, so a walk by position is linear.
    T* GetAt(int position) const {
        if (position < 0 || position >= GetCount()) {
            return nullptr;
        }
        std::lock_guard<std::mutex> guard(m_positionLock);
        if (!m_positionsValid) {
            m_positions.clear();
            m_positions.reserve(m_records.size());
            for (const auto& entry : m_records) {
                m_positions.push_back(entry.second.get());
            }
            m_positionsValid = true;
        }
        return m_positions[static_cast<size_t>(position)];
    }

    // The first record, in ID order, whose device ID (group ID for zones) equals the ID; null for 0.
    T* FindById(int id) const {
        if (id == 0) {
            return nullptr;
        }
        for (const auto& entry : m_records) {
            if (entry.second->MatchId() == id) {
                return entry.second.get();
            }
        }
        return nullptr;
    }

    // A copy of the name of the record stored under the ID, or an empty text.
    QString LookupName(int id) const {
        const T* record = Lookup(id);
        return record == nullptr ? QString() : QString(record->MapName());
    }

    // The ID of the first record, in ID order, whose name equals the text ignoring letter case; -1 when
    // the text is empty or no record matches.
    int FindIdByName(const QString& name) const {
        if (name.isEmpty()) {
            return -1;
        }
        for (const auto& entry : m_records) {
            if (QString::compare(entry.second->MapName(), name, Qt::CaseInsensitive) == 0) {
                return entry.first;
            }
        }
        return -1;
    }

    // Stores a copy of the record under its ID and returns 1; 0 when memory runs out or the record's ID
    // is -1. A record already stored under that ID is deleted and replaced.
    int AddCopy(const T& record) {
        try {
            auto copy = std::make_unique<T>();
            copy->CopyFrom(record);
            return SetAt(record.MapKeyId(), std::move(copy)) ? 1 : 0;
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }

    // Code maps: adds a name to a code table (tb_companycode, tb_departmentcode or tb_titlecode; the
    // table's counter chooses the index) and stores every row that then carries the name. Returns the new
    // code's index, or -1 when the insert or the read-back failed.
    int AddCode(const QString& tableName,
                const QString& name) requires std::constructible_from<T, int, const QString&> {
        return InsertCodeRow(tableName, name, [this](int index, const QString& stored) {
            SetAt(index, std::make_unique<T>(index, stored));
        });
    }

    // Takes ownership of a record and stores it under the ID, deleting a record stored there before.
    // Returns false (and deletes the record) for the ID -1 or a null record.
    bool SetAt(int id, std::unique_ptr<T> record) {
        if (id == kAll || !record) {
            return false;
        }
        m_records[id] = std::move(record);
        Invalidate();
        return true;
    }

    // With -1 deletes every record; otherwise deletes the record stored under the ID, if any.
    void Remove(int id) {
        if (id == kAll) {
            RemoveAll();
            return;
        }
        if (m_records.erase(id) > 0) {
            Invalidate();
        }
    }

    // Deletes every record and empties the map.
    void RemoveAll() {
        m_records.clear();
        Invalidate();
    }

    int GetCount() const { return static_cast<int>(m_records.size()); }

    // Calls f(id, record) for every entry in ID order. The map must not change during the walk.
    template <typename F> void ForEach(F&& f) const {
        for (const auto& entry : m_records) {
            f(entry.first, *entry.second);
        }
    }

  private:
    void Invalidate() {
        std::lock_guard<std::mutex> guard(m_positionLock);
        m_positionsValid = false;
        m_positions.clear();
    }

    std::map<int, std::unique_ptr<T>> m_records;
    mutable std::mutex m_positionLock;
    mutable std::vector<T*> m_positions;
    mutable bool m_positionsValid = false;
};

// An owning map from a text key to a record; the same ownership rules as CIdMap. Entries are visited
// in key order.
template <typename T> class CRecordMap {
  public:
    CRecordMap() = default;
    CRecordMap(const CRecordMap&) = delete;
    CRecordMap& operator=(const CRecordMap&) = delete;
    virtual ~CRecordMap() { RemoveAll(); }

    // Takes ownership of a record and stores it under the key, deleting a record stored there before.
    // Returns false (and deletes the record) for an empty key or a null record.
    bool SetAt(const QString& key, std::unique_ptr<T> record) {
        if (key.isEmpty() || !record) {
            return false;
        }
        m_records[key] = std::move(record);
        return true;
    }

    T* Lookup(const QString& key) const {
        auto it = m_records.find(key);
        return it == m_records.end() ? nullptr : it->second.get();
    }

    // The record stored under a key that is not empty; when there is none, the record that make() returns
    // is stored there first. A key equal to the one this last found or added, or lying between it and the
    // entry after it (keys that come in ascending order), is found or placed without a search of the map;
    // any other key takes one search.
    template <typename F> T* FindOrAdd(const QString& key, F&& make) {
        const auto less = m_records.key_comp();
        auto it = m_records.end();
        bool placed = false; // `it` is the first entry not less than the key
        if (m_last != m_records.end() && !less(key, m_last->first)) {
            if (!less(m_last->first, key)) {
                return m_last->second.get();
            }
            it = std::next(m_last);
            placed = it == m_records.end() || !less(it->first, key);
        }
        if (!placed) {
            it = m_records.lower_bound(key);
        }
        if (it == m_records.end() || less(key, it->first)) {
            it = m_records.emplace_hint(it, key, make());
        }
        m_last = it;
        return it->second.get();
    }

    // With a key deletes the record stored under it; with an empty key deletes every record.
    void Remove(const QString& key) {
        if (key.isEmpty()) {
            RemoveAll();
        } else {
            m_last = m_records.end();
            m_records.erase(key);
        }
    }

    void RemoveAll() {
        m_last = m_records.end();
        m_records.clear();
    }

    int GetCount() const { return static_cast<int>(m_records.size()); }

    // Calls f(key, record) for every entry in key order. The map must not change during the walk.
    template <typename F> void ForEach(F&& f) const {
        for (const auto& entry : m_records) {
            f(entry.first, *entry.second);
        }
    }

  private:
    using Records = std::map<QString, std::unique_ptr<T>>;
    Records m_records;
    typename Records::iterator m_last = m_records.end(); // the entry FindOrAdd last gave, or end()
};
