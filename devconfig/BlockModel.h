// A configuration block seen as a one-row table: one column per field the form edits. Widgets bind to
// the columns through QDataWidgetMapper; a column with a value list exposes the list position (what a
// combo box shows), any other column the number itself (scaled, e.g. seconds shown as minutes).
// Fields the form does not name are never touched, so they go back to the device as read.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <vector>

// One entry of a value list: the value stored in the block and the string id of its text.
struct ConfigValue {
    int value;
    int textId;
};

struct ConfigField {
    int offset = 0;
    int width = 4;                   // bytes: 1, 2 or 4, little-endian
    bool isSigned = false;           // how a 4-byte field is read back
    std::vector<ConfigValue> values; // empty: a number
    int defaultValue = 0;            // the stored value that "default" means
    int scale = 1;                   // shown value = stored value / scale
    bool nonZeroIsOne = false;       // a flag byte: any non-zero value matches the list entry 1
};

// Little-endian access to a block.
int64_t ReadBlockField(const uint8_t* block, int offset, int width, bool isSigned);
void WriteBlockField(uint8_t* block, int offset, int width, int64_t value);
// Whether a value fits the field's width (signed or unsigned).
bool FieldHolds(const ConfigField& field, int64_t value);

class CBlockModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    CBlockModel(std::vector<ConfigField> fields, QObject* parent = nullptr);

    // The working block the model edits, and a second copy (the cache element's) that every change
    // also reaches; either may be null.
    void Attach(uint8_t* block, int size);
    void SetMirror(uint8_t* mirror) { m_mirror = mirror; }
    uint8_t* Block() const { return m_block; }

    const ConfigField& Field(int column) const { return m_fields[static_cast<size_t>(column)]; }
    int columnCount(const QModelIndex& = {}) const override { return static_cast<int>(m_fields.size()); }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The stored value of a field, and the list position it shows (the default's when no entry
    // matches, -1 for a number field).
    int64_t Value(int column) const;
    int ListIndex(int column) const;
    // Stores a value: false (nothing changed) when the field cannot hold it.
    bool SetValue(int column, int64_t value);
    // Every listed field to its default; fields the table does not name stay.
    void ApplyDefaults();
    // Tells the bound widgets that the block changed underneath (after a read or a copy).
    void Reload();

    // Set by a change through the model, cleared by Reload (a read) or MarkClean (a write).
    bool IsDirty() const { return m_dirty; }
    void MarkClean() { m_dirty = false; }

  private:
    std::vector<ConfigField> m_fields;
    uint8_t* m_block = nullptr;
    int m_size = 0;
    uint8_t* m_mirror = nullptr;
    bool m_dirty = false;
};
