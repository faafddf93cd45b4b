// The command-card form of a Quillet Plus reader (type 16 only): up to 16 cards at +7936 of the
// reader's block that start an administrative command when presented. The form keeps its own copy
// of the whole block, reads it on every refresh and before every change, and writes each change at
// once (read, change, write 12288 bytes, read again); the reader's cache is never used for it.
#pragma once

#include "devconfig/QL2Info.h"

#include <QAbstractTableModel>

#include <functional>

constexpr int kQL2CommandCardMax = 16;
constexpr int kQL2CommandCardSize = 12;

struct QL2CommandCard {
    uint32_t cardId = 0;
    uint8_t prefix = 0;  // the second word of a card read, shown before the dash
    uint8_t command = 0; // 1 enrol, 2 delete, 3 delete all
    uint8_t admin = 0;   // administrator authentication required
};

// The values of the edits: card ID (1610), prefix (1611), command row (1022), check 1016.
struct QL2CommandCardEdits {
    uint32_t cardId = 0;
    qint64 prefix = 0;
    int commandRow = 0;
    bool admin = false;
};

class CQL2CommandCardForm;

// The cards of the form's copy as rows: "카드ID" ("%03d-%d" of prefix and card ID) and "커맨드".
class CQL2CommandCardModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit CQL2CommandCardModel(CQL2CommandCardForm* form, QObject* parent = nullptr)
        : QAbstractTableModel(parent), m_form(form) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void Reset() {
        beginResetModel();
        endResetModel();
    }

  private:
    CQL2CommandCardForm* m_form;
};

class CQL2CommandCardForm : public IConfigFormHost {
  public:
    CQL2CommandCardForm();
    CConfigForm& Form() { return m_form; }
    CQL2CommandCardModel& Model() { return m_model; }

    // The gate of the form (reader node, connection, cache element, type 16), then the read.
    int Refresh();
    // "다시 가져오기": the refresh's read of the block into the form's copy: 1, or 0 with an empty list
    // and 4511 in the status line.
    int ReadConfig();
    // Cards of the copy as read (a count above 16 is read as 16; 0 after a failed read).
    int Count() const;
    QL2CommandCard Entry(int index) const;
    static QString CommandText(int command);
    static QString RowText(const QL2CommandCard& card);

    QL2CommandCardEdits edits;
    int SelectedRow() const { return m_selected; }
    // The entry of a row into the edits (-1: zeros) and the row remembered as selected.
    void ShowEntry(int row);
    void OnListClick(int row) { ShowEntry(row); }
    // "모두 삭제 카드" ticks "관리자 인증 필요".
    void OnCommandChange(int row);

    // The card presented at the reader into the edits: 1, or 0 after box 4511.
    int OnReadCard();
    int OnAdd();
    int OnDelete();
    int OnDeleteAll();
    // Refused (box 4511) while the list is unread.
    int OnApplyToOthers();

    void EnableControls(int enable) override {
        if (onEnable) {
            onEnable(enable);
        }
    }
    void ShowConfig() override;

    std::function<void(int)> onEnable;
    std::function<void()> onShow; // the list and the edits changed

  private:
    // Reads the device's block into the form's copy (box 4511 on failure): 0 or the SDK code.
    int ReadForChange();
    // The reader the page shows (the current device when it shows none).
    uint32_t PageDeviceId() const;
    // Writes the form's copy (box 4512 on failure), then reads again: 1 when written.
    int WriteChange();
    void SetCount(int count);
    void ClearEdits();

    CConfigForm m_form;
    CQL2CommandCardModel m_model;
    bool m_valid = false;
    int m_selected = -1;
};
