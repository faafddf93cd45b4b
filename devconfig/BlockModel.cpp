/*
 * Packs and unpacks little-endian integers in a raw byte block and presents them as the single row
 * of an editable Qt table. Reads run from data through ListIndex or Value to ReadBlockField; edits
 * run from setData through SetValue, which range-checks, writes, marks the model dirty and
 * notifies the views. Until Attach supplies a block, Value answers with defaults and SetValue
 * refuses. The model holds plain pointers and frees nothing, so the buffers must outlive their use
 * here.
 */
#include "devconfig/BlockModel.h"

int64_t ReadBlockField(const uint8_t* block, int offset, int width, bool isSigned) {
    uint64_t v = 0;
    // Starts at the last byte because it is the most significant: bytes 34 12 (hex) give 0x1234.
    for (int i = width - 1; i >= 0; --i) {
        v = (v << 8) | block[offset + i];
    }
    if (isSigned) {
        const int bits = width * 8;
        const uint64_t sign = uint64_t(1) << (bits - 1);
        if (v & sign) {
            // Undoes two's complement: a one-byte 0xFE reads as 254, and 254 - 256 = -2.
            return static_cast<int64_t>(v) - (int64_t(1) << bits);
        }
    }
    return static_cast<int64_t>(v);
}

void WriteBlockField(uint8_t* block, int offset, int width, int64_t value) {
    auto v = static_cast<uint64_t>(value);
    for (int i = 0; i < width; ++i) {
        block[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

bool FieldHolds(const ConfigField& field, int64_t value) {
    const int bits = field.width * 8;
    if (field.isSigned) {
        // One byte gives half = 128, so -128 to 127 fit; unsigned, 0 to 255 do.
        const int64_t half = int64_t(1) << (bits - 1);
        return value >= -half && value < half;
    }
    return value >= 0 && value < (int64_t(1) << bits);
}

CBlockModel::CBlockModel(std::vector<ConfigField> fields, QObject* parent)
    : QAbstractTableModel(parent), m_fields(std::move(fields)) {}

void CBlockModel::Attach(uint8_t* block, int size) {
    m_block = block;
    m_size = size;
    Reload();
}

int64_t CBlockModel::Value(int column) const {
    const ConfigField& f = Field(column);
    // A field reaching past the attached size counts as absent, which keeps the read inside the
    // block.
    if (m_block == nullptr || f.offset + f.width > m_size) {
        return f.defaultValue;
    }
    return ReadBlockField(m_block, f.offset, f.width, f.isSigned);
}

int CBlockModel::ListIndex(int column) const {
    const ConfigField& f = Field(column);
    if (f.values.empty()) {
        return -1;
    }
    int64_t v = Value(column);
    if (f.nonZeroIsOne && v != 0) {
        v = 1;
    }
    int fallback = 0;
    for (size_t i = 0; i < f.values.size(); ++i) {
        if (f.values[i].value == v) {
            return static_cast<int>(i);
        }
        // Remembers the default's position in case nothing matches; if the default is not listed
        // either, position 0 is returned.
        if (f.values[i].value == f.defaultValue) {
            fallback = static_cast<int>(i);
        }
    }
    return fallback;
}

QVariant CBlockModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() != 0 || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return {};
    }
    const ConfigField& f = Field(index.column());
    if (!f.values.empty()) {
        return ListIndex(index.column());
    }
    // Integer division drops the remainder: 150 stored at scale 60 shows 2.
    return QVariant::fromValue<qlonglong>(Value(index.column()) / f.scale);
}

bool CBlockModel::SetValue(int column, int64_t value) {
    const ConfigField& f = Field(column);
    if (m_block == nullptr || f.offset + f.width > m_size || !FieldHolds(f, value)) {
        return false;
    }
    WriteBlockField(m_block, f.offset, f.width, value);
    // The mirror is written at the same offset without a size of its own, so it must be at least
    // as long as the reach of the fields.
    if (m_mirror != nullptr) {
        WriteBlockField(m_mirror, f.offset, f.width, value);
    }
    m_dirty = true;
    const QModelIndex at = index(0, column);
    emit dataChanged(at, at);
    return true;
}

bool CBlockModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() != 0 || role != Qt::EditRole) {
        return false;
    }
    const ConfigField& f = Field(index.column());
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok) {
        return false;
    }
    if (!f.values.empty()) {
        // For a list column the editor hands over a position, not a stored value, so it is bounded
        // before indexing.
        if (number < 0 || number >= static_cast<qlonglong>(f.values.size())) {
            return false;
        }
        return SetValue(index.column(), f.values[static_cast<size_t>(number)].value);
    }
    return SetValue(index.column(), static_cast<int64_t>(number) * f.scale);
}

Qt::ItemFlags CBlockModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void CBlockModel::ApplyDefaults() {
    for (int c = 0; c < columnCount(); ++c) {
        // A default that SetValue refuses leaves that field as it was, and the loop goes on.
        SetValue(c, Field(c).defaultValue);
    }
}

void CBlockModel::Reload() {
    m_dirty = false;
    // Without columns there is no last cell to name in the signal.
    if (columnCount() > 0) {
        emit dataChanged(index(0, 0), index(0, columnCount() - 1));
    }
}
