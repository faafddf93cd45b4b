// The list layer of the access-rule lists (time codes, time zones, holiday groups, door zones and
// access groups of both models). One class drives every list; a rule kind supplies only what is its
// own. The grid shows the registry through one template row: row r is the record whose index stands
// at r in m_RowIds (sorted from the highest index down), so the grid holds no cells of its own.
//
// How a rule kind plugs in:
//  1. Derive the list from CAccessList<Record> (Record: the kind's record in core/AccessRecords.h) and
//     hand its constructor the kind's AccessListTraits (table, columns, profile key, texts, limits,
//     fixed entries, container) and its registry (core/GlobalMaps.h).
//  2. Override LoadRows (the query into Registry() and m_RowIds), RecordCellText, InsertRecord,
//     UpdateRecord and DeleteRecord. Where the kind departs from the common rules, override
//     NewRecord, NewIndex/OnNoFreeIndex, DeleteRows (batched deletes: CDeleteBatcher),
//     ReloadAfterChange (extra loads, kept scroll position), ReloadForContainer and GetTip.
//  3. Derive the template row from CAccessListRow under the kind's name (CTimeCodeRecord ...) and
//     return it from MakeTemplateRow when the kind's items differ from "a number, then texts".
//  4. The edit dialog: the ui library installs AccessEditDialog<Record>() (true on OK); tests install
//     a scripted runner.
//  5. The page: CAccessListView (access/ui) shows any list; RegisterAccessPage (access/ui/AccessPages.h)
//     puts a factory for the kind's tab into the access views.
#pragma once

#include "core/IdMap.h"
#include "core/StringTable.h"
#include "core/db/DbTypes.h"
#include "core/db/DbFailureText.h"
#include "frame/MessageRecord.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Set while stored rule changes have not been sent to the devices; the application object's
// bAccessDataUnsent under the name the access rules use (one flag).
extern int& g_AccessRulesUnsent;

// Indexes above this one are the fixed entries (254, 253) that no table stores.
constexpr int kHighestEditableIndex = 252;
constexpr int kFixedAll = 254;
constexpr int kFixedNone = 253;

struct AccessColumn {
    int captionId; // header text
    int width;     // pixels
};

// What a rule kind's list is made of.
struct AccessListTraits {
    QString profileKey; // layout value in the profile section "Portavia"
    int tableId = 0;
    std::vector<AccessColumn> columns;
    int defaultNameId = 0;    // the name of a new record
    int deleteQuestionId = 0; // asked before deleting the selected rows
    int countLimit = 0;       // registry size at which AddNew refuses (0: no limit)
    int limitMessageId = 0;   // the refusal, formatted with countLimit
    int firstIndex = 0;       // lowest index of a new record
    int highestIndex = 0;     // a new record above it is not made
    int fixedAllNameId = 0;   // with fixedNoneNameId: the fixed entries 254 and 253 (0: none)
    int fixedNoneNameId = 0;
    int containerView = 4;   // the access view whose item count follows a change (4 or 12)
    bool keepTopRow = false; // edits and new records keep the grid's scroll position
    bool enterEdits = true;  // Enter on the focused row edits it
    bool HasFixedEntries() const { return fixedAllNameId != 0; }
};

// What the list needs of its grid.
class IAccessGridHost {
  public:
    virtual ~IAccessGridHost() = default;
    // The rows were rebuilt: the grid shows RowCount rows through TemplateRow.
    virtual void RowsChanged() = 0;
    // The selected rows, in the order the grid hands them out.
    virtual std::vector<int> SelectedRows() const = 0;
    virtual int TopRow() const = 0;
    virtual void SetTopRow(int row) = 0;
    // Hides the main window's tip before an edit dialog opens.
    virtual void HideTip() = 0;
};

class CAccessListBase;

// The grid's template row: stands for every row and answers the cells from the list.
class CAccessListRow : public CMessageRecord, public IReportRowProvider {
  public:
    CAccessListRow(const CAccessListBase& list, int columns);
    int GetRowCount() const override;
    void GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const override;

  private:
    const CAccessListBase& m_list;
};

class CAccessListBase {
  public:
    explicit CAccessListBase(AccessListTraits traits);
    virtual ~CAccessListBase();
    CAccessListBase(const CAccessListBase&) = delete;
    CAccessListBase& operator=(const CAccessListBase&) = delete;

    const AccessListTraits& Traits() const { return m_traits; }
    void SetHost(IAccessGridHost* host) { m_host = host; }
    IAccessGridHost* Host() const { return m_host; }

    // The record index of each grid row, highest first.
    std::vector<int> m_RowIds;
    int RowCount() const { return static_cast<int>(m_RowIds.size()); }
    // The index shown in a row; -1 outside the rows.
    int RowId(int row) const;
    // The grid's row provider (replaced by every reload).
    const CAccessListRow& TemplateRow() const { return *m_templateRow; }

    // The text of a cell; empty when the row's record is gone.
    virtual QString CellText(int row, int column) const = 0;
    virtual int RegistryCount() const = 0;

    // Reloads the table into the registry and the grid: 1, or 0 when the query failed.
    virtual int Reload(int clearFirst) = 0;
    // The access view's load of this tab (holiday lists load their holidays first).
    virtual int ReloadForContainer(int clearFirst) { return Reload(clearFirst); }
    virtual void AddNew() = 0;
    virtual void EditRow(int row) = 0;
    // Enter on the focused row.
    void OnEnter(int row);
    virtual void DeleteSelected() = 0;
    // The tip of a clicked cell: false when the cell shows none.
    virtual bool GetTip(int row, int column, QString& title, QString& text) const;

    // Asks the access view to show its item count again.
    void RefreshItemCount() const;

  protected:
    virtual std::unique_ptr<CAccessListRow> MakeTemplateRow() const;
    // A new template row and the grid told of the new rows.
    void RebuildGrid();
    void SortRows();

    AccessListTraits m_traits;
    IAccessGridHost* m_host = nullptr;
    std::unique_ptr<CAccessListRow> m_templateRow;
};

// The edit dialog of a record kind: runs on the record, true on OK (the record then holds the result).
template <class Record> std::function<bool(Record&)>& AccessEditDialog() {
    static std::function<bool(Record&)> runner;
    return runner;
}

// Every access-rule list: the common operations over one registry.
template <class Record> class CAccessList : public CAccessListBase {
  public:
    CAccessList(AccessListTraits traits, CIdMap<Record>& registry)
        : CAccessListBase(std::move(traits)), m_registry(registry) {}

    CIdMap<Record>& Registry() const { return m_registry; }
    int RegistryCount() const override { return m_registry.GetCount(); }

    // One statement each on the kind's table: 1 on success, 0 on failure (DeleteRecord: always 1).
    virtual int InsertRecord(Record& record) = 0;
    virtual int UpdateRecord(Record& record) = 0;
    virtual int DeleteRecord(Record& record) = 0;

    QString CellText(int row, int column) const override {
        const Record* record = m_registry.Lookup(RowId(row));
        return record == nullptr ? QString() : RecordCellText(*record, column);
    }

    int Reload(int clearFirst) override {
        if (clearFirst && m_registry.GetCount() > 0) {
            m_registry.RemoveAll();
        }
        m_RowIds.clear();
        const int loaded = LoadRows();
        if (loaded != 1) {
            if (loaded == 0) {
                AfxMessageBox(DbReadFailureText(), MB_OK);
            }
            // The grid never goes on showing the rows of an earlier load.
            m_RowIds.clear();
            RebuildGrid();
            return 0;
        }
        if (m_traits.HasFixedEntries()) {
            AddFixedEntry(kFixedAll, m_traits.fixedAllNameId);
            AddFixedEntry(kFixedNone, m_traits.fixedNoneNameId);
        }
        SortRows();
        RebuildGrid();
        return 1;
    }

    // A name that no record of the registry bears: the name, else "%s(%d)" from 2 up. Names compare
    // without regard to letter case; the fixed entries take part.
    QString MakeUniqueName(const QString& name) const {
        if (name.isEmpty()) {
            return name;
        }
        QSet<QString> taken;
        taken.reserve(m_registry.GetCount());
        m_registry.ForEach([&](int, const Record& r) { taken.insert(r.MapName().toCaseFolded()); });
        QString candidate = name;
        for (int n = 2; taken.contains(candidate.toCaseFolded()); ++n) {
            candidate = QStringLiteral("%1(%2)").arg(name).arg(n);
        }
        return candidate;
    }

    // The lowest free index from the first one up; -1 when it is above the highest.
    virtual int NewIndex() const {
        int candidate = m_traits.firstIndex;
        m_registry.ForEach([&](int id, const Record&) {
            if (id == candidate) {
                ++candidate;
            }
        });
        return candidate > m_traits.highestIndex ? -1 : candidate;
    }

    void AddNew() override {
        if (m_traits.countLimit > 0 && m_registry.GetCount() >= m_traits.countLimit) {
            AfxMessageBox(QString::asprintf(LoadString(m_traits.limitMessageId).toUtf8().constData(),
                                            m_traits.countLimit),
                          MB_OK);
            return;
        }
        const int index = NewIndex();
        if (index < 0) {
            OnNoFreeIndex();
            return;
        }
        Record record = NewRecord();
        record.nIndex = index;
        record.strName = MakeUniqueName(record.strName);
        // Put in at once so that the dialog's name box lists it; the reload removes it unless stored.
        m_registry.AddCopy(record);
        if (RunDialog(record)) {
            if (record.nIndex == index) {
                InsertRecord(record);
            } else {
                UpdateRecord(record);
            }
        }
        ReloadAfterChange(false);
        RefreshItemCount();
    }

    void EditRow(int row) override;

    void DeleteSelected() override {
        const std::vector<int> rows = m_host ? m_host->SelectedRows() : std::vector<int>();
        if (rows.empty()) {
            AfxMessageBox(2013, MB_ICONERROR);
            return;
        }
        if (AfxMessageBox(m_traits.deleteQuestionId, MB_ICONWARNING | MB_YESNO) != IDYES) {
            return;
        }
        DeleteRows(rows);
        // Also after a walk stopped at a fixed row: the registry must not keep deleted rules.
        ReloadAfterChange(true);
        RefreshItemCount();
    }

  protected:
    // Reads the kind's rows into the registry and m_RowIds (unsorted): 1; 0 when the query failed
    // (the layer shows the database's failure); -1 when it failed and the kind reported it itself.
    virtual int LoadRows() = 0;
    virtual QString RecordCellText(const Record& record, int column) const = 0;
    // A fresh record of the kind (its default name included).
    virtual Record NewRecord() const { return Record(); }
    // AddNew found no free index: nothing is said unless the kind says otherwise.
    virtual void OnNoFreeIndex() {}
    virtual bool RunDialog(Record& record) {
        const auto& runner = AccessEditDialog<Record>();
        return runner ? runner(record) : false;
    }
    // Deletes the records of the rows, in the grid's order; stops at a fixed entry (2243).
    virtual void DeleteRows(const std::vector<int>& rows) {
        for (int row : rows) {
            const int id = RowId(row);
            if (m_traits.HasFixedEntries() && id > kHighestEditableIndex) {
                AfxMessageBox(2243);
                return;
            }
            if (Record* record = m_registry.Lookup(id)) {
                DeleteRecord(*record);
            }
        }
    }
    // What follows every change: the reload, with the scroll position kept where the kind says so.
    virtual void ReloadAfterChange(bool afterDelete) {
        (void)afterDelete;
        const int top = m_traits.keepTopRow && m_host ? m_host->TopRow() : -1;
        Reload(1);
        if (top >= 0 && m_host) {
            m_host->SetTopRow(top);
        }
    }

    void AddFixedEntry(int id, int nameId) {
        Record fixed;
        fixed.nIndex = id;
        fixed.strName = LoadString(nameId);
        m_registry.AddCopy(fixed);
        m_RowIds.push_back(id);
    }

    CIdMap<Record>& m_registry;
};

bool HasAccessManageRight();

template <class Record> void CAccessList<Record>::EditRow(int row) {
    if (!HasAccessManageRight()) {
        return;
    }
    const int id = RowId(row);
    if (id < 0) {
        return;
    }
    if (m_traits.HasFixedEntries() && id > kHighestEditableIndex) {
        AfxMessageBox(2243);
        return;
    }
    Record* element = m_registry.Lookup(id);
    if (element == nullptr) {
        return;
    }
    if (m_host) {
        m_host->HideTip();
    }
    Record copy = *element;
    if (RunDialog(copy)) {
        element->CopyFrom(copy);
        UpdateRecord(*element);
    }
    ReloadAfterChange(false);
    RefreshItemCount();
}

// Gathers "nIndex=" conditions of a delete into batches: a batch is run before a condition that
// would be the 20th pending one, or when the pending text, the last statement run and the new
// condition together would pass 16383 characters. The numbers reach SQL as bound values.
class CDeleteBatcher {
  public:
    // run(sql, params) runs one DELETE statement; table is the table name.
    CDeleteBatcher(QString table, std::function<void(const QString&, const DbParams&)> run);
    void Add(int index);
    // Runs what is pending.
    void Finish();
    // Drops the pending conditions (a walk that stopped).
    void Drop();

  private:
    void Flush();

    QString m_table;
    std::function<void(const QString&, const DbParams&)> m_run;
    QString m_pendingText; // the conditions as written out, for the length rule
    DbParams m_pending;
    int m_counter = 0;
    int m_lastLength = 0;
};
