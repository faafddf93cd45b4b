// The event lists of a reader output, shared by the inputs/outputs tab (outputs 0 and 1, 20 events)
// and the LED/buzzer tab (outputs 3 to 5, 30 events): which events of the table drive the output,
// the event being edited, assigning and unassigning, the timing edits, and the reads and writes of
// an output's events. CMQEventListModel shows one of the two lists of an output.
#pragma once

#include "core/ConfigCaches.h"
#include "devconfig/MQTabRules.h"

#include <QAbstractListModel>
#include <QString>

#include <span>
#include <vector>

struct MQEventRow {
    int nameId; // string id of the name the lists show
    int code;   // event code on the reader
};

// The event tables: the LED/buzzer tab's 30 rows and the inputs/outputs tab's 20 rows.
std::span<const MQEventRow> MQLedEventTable();
std::span<const MQEventRow> MQIoEventTable();

// The timing edits of an output's current event.
struct MQEventEdits {
    int delay = 0;
    int on = 0;
    int off = 0;
    int repeat = 0;
    bool operator==(const MQEventEdits&) const = default;
};
// Delays and on/off times 0..65535, repeat counts 0..255.
bool MQEventEditsInRange(const MQEventEdits& edits);

// An event the tab holds, laid over the reader's event as it is now: each value the user left as it
// was read (read) takes the reader's current one (now), so an edited value keeps the others.
void KeepUneditedEventValues(OutputEventEntry& entry, const OutputEventEntry& read,
                             const OutputEventEntry& now);

// What an assign gives a new event: on 1000 ms, repeat 1.
constexpr OutputEventEntry kMQAssignedEntry{1, 0, 1000, 0, 1};

class CMQOutputList {
  public:
    CMQOutputList() = default;
    CMQOutputList(OutputEventEntry* entries, std::span<const MQEventRow> table)
        : m_entries(entries), m_table(table) {}

    std::span<const MQEventRow> Table() const { return m_table; }
    int Rows() const { return static_cast<int>(m_table.size()); }
    const OutputEventEntry& Entry(int row) const { return m_entries[row]; }
    // The table rows of the assigned or of the unassigned list, in table order.
    std::vector<int> ListRows(bool assigned) const;

    // The table row of the event last selected (-1 none).
    int Current() const { return m_current; }
    void SetCurrent(int row) { m_current = row >= 0 && row < Rows() ? row : -1; }
    // The selection after the lists were filled: the given row, else the first assigned event, else
    // the first unassigned one (-1 for an empty table).
    int SelectionAfterFill(int given) const;

    // The row becomes assigned {on 1000, repeat 1} or cleared to zeros; it becomes current.
    void Assign(int row);
    void Unassign(int row);
    // Sets every entry unassigned.
    void Clear();

    // The edits show the current event's timing when it is assigned, else zeros and disabled.
    bool EditsEnabled() const;
    MQEventEdits Edits() const;
    // The edits go into the current entry when it is assigned (an unassigned one is set to zeros).
    void Commit(const MQEventEdits& edits);

    // The output's events from the reader (every entry cleared first; codes not in the table are
    // ignored): 0 or the first failure; entries hold the values only on success.
    int Read(int output);
    // What the reader holds of the output's events, read into a copy of its own: the list's entries
    // stay as they are. 0 or the first failure.
    int ReadHeld(int output) const;
    // One MQ_SetOutputEvent per row in table order (zeros clear an unassigned row): 0 or the first
    // failure.
    int Write(int output) const;

  private:
    OutputEventEntry* m_entries = nullptr;
    std::span<const MQEventRow> m_table;
    int m_current = -1;
};

// One of the two lists of an output: the names of its assigned or unassigned events.
class CMQEventListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    CMQEventListModel(CMQOutputList* list, bool assigned, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The table row shown at a list row (-1 outside) and the list row of a table row (-1 not here).
    int TableRow(int listRow) const;
    int ListRow(int tableRow) const;
    // The output's entries changed: the list is built again.
    void Reload();

  private:
    CMQOutputList* m_list;
    bool m_assigned;
    std::vector<int> m_rows;
};

// A tab whose outputs are event lists (the inputs/outputs and LED/buzzer tabs): ">>" / "<<" on an
// output's list assign or clear the selected event (table row), a selection makes it the output's
// current event; each change goes into the cache at once.
class CMQEventTab : public CMQTab {
  public:
    using CMQTab::CMQTab;
    void Assign(int output, int row);
    void Unassign(int output, int row);
    void Select(int output, int row);

  protected:
    virtual CMQOutputList& ListOf(int output) = 0;
    // The target's events of the outputs (ReadTarget): every event the write sends, as the target
    // holds it; events the tables do not list are not written and stay the target's.
    int ReadTargetOutputs(const std::vector<std::pair<int, const CMQOutputList*>>& outputs);
};
