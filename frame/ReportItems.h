// The cells of the program's list grids: small value types for the kinds of cell a row can hold,
// each with its display text, icon, check box, group caption and sort order.
//
// Icon numbers index the grid's image list; -1 is no icon. Group captions of the date and time
// cells are numbered string ids (2000 to 2003), or none for a date still to come.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <variant>

// Reads or writes named values of a row's cells; the grid's record sets are stored through it.
class CPropExchange {
  public:
    explicit CPropExchange(bool loading, QVariantMap* values = nullptr)
        : m_loading(loading), m_values(values) {}
    bool IsLoading() const { return m_loading; }
    // The names below are read and written under this prefix.
    void SetPrefix(const QString& prefix) { m_prefix = prefix; }

    void ExchangeInt(const QString& name, int& value, int defaultValue);
    void ExchangeDouble(const QString& name, double& value, double defaultValue);
    void ExchangeString(const QString& name, QString& value, const QString& defaultValue);
    void ExchangeDateTime(const QString& name, QDateTime& value);

  private:
    bool m_loading;
    QVariantMap* m_values;
    QString m_prefix;
};

// A plain text cell.
struct CReportItemText {
    QString value;

    QString GetCaption() const { return value; }
    QString GetGroupCaption() const { return value; }
    int GetIconIndex() const { return -1; }
    int Compare(const CReportItemText& other) const;
    void DoPropExchange(CPropExchange& px);
};

// A number cell.
struct CReportItemNumber {
    double value = 0;

    QString GetCaption() const;
    QString GetGroupCaption() const { return GetCaption(); }
    int GetIconIndex() const { return -1; }
    int Compare(const CReportItemNumber& other) const;
    void DoPropExchange(CPropExchange& px);
};

// A price: a number cell shown as "$ %.2f", grouped in three price bands.
struct CMessageRecordItemPrice {
    double value = 0;

    QString GetCaption() const;
    QString GetGroupCaption() const;
    int GetIconIndex() const { return -1; }
    int Compare(const CMessageRecordItemPrice& other) const;
    // Groups sort by their captions as text.
    int CompareGroupCaption(const CMessageRecordItemPrice& other) const;
    void DoPropExchange(CPropExchange& px);
};

// A check box.
struct CMessageRecordItemCheck {
    bool checked = false;

    QString GetCaption() const { return QString(); }
    QString GetGroupCaption() const;
    int GetIconIndex() const { return -1; }
    int Compare(const CMessageRecordItemCheck& other) const { return int(checked) - int(other.checked); }
    void DoPropExchange(CPropExchange& px);
};

// Importance 1 (high, icon 6), 2 (low, icon 9) or anything else (normal, no icon).
struct CMessageRecordItemImportance {
    int importance = 0;

    QString GetCaption() const;
    QString GetGroupCaption() const { return GetCaption(); }
    int GetIconIndex() const;
    int Compare(const CMessageRecordItemImportance& other) const;
    void DoPropExchange(CPropExchange& px); // "Importance"
};

// Whether a message has attachments (icon 8).
struct CMessageRecordItemAttachment {
    bool hasAttachment = false;

    QString GetCaption() const { return QString(); }
    QString GetGroupCaption() const;
    int GetIconIndex() const { return hasAttachment ? 8 : -1; }
    int Compare(const CMessageRecordItemAttachment& other) const;
    void DoPropExchange(CPropExchange& px); // "HasAttachment"
};

// The read state of a row: icon 4 when read, 3 when not.
struct CMessageRecordItemIcon {
    bool read = false;

    QString GetCaption() const { return QString(); }
    QString GetGroupCaption() const;
    int GetIconIndex() const { return read ? 4 : 3; }
    int Compare(const CMessageRecordItemIcon& other) const { return int(read) - int(other.read); }
    int CompareGroupCaption(const CMessageRecordItemIcon& other) const;
    void DoPropExchange(CPropExchange& px); // "Read"
};

// The group caption id of a date by its age against now: 2000 an earlier year, 2001 an earlier
// month of this year, 2002 an earlier day of this month, 2003 today; -1 for a later day.
int DateGroupCaptionId(const QDateTime& value, const QDateTime& now);

// A date and time shown in full.
struct CMessageRecordItemDate {
    QDateTime value = QDateTime();

    QString GetCaption() const;
    // The id of DateGroupCaptionId against the program's clock.
    int GetGroupCaptionId() const;
    QString GetGroupCaption() const;
    int GetIconIndex() const { return -1; }
    int Compare(const CMessageRecordItemDate& other) const;
    void DoPropExchange(CPropExchange& px);
};

// A time of day ("%H:%M"), grouped as the date.
struct CMessageRecordItemTime {
    QDateTime value = QDateTime();

    QString GetCaption() const;
    int GetGroupCaptionId() const;
    QString GetGroupCaption() const;
    int GetIconIndex() const { return -1; }
    int Compare(const CMessageRecordItemTime& other) const;
    void DoPropExchange(CPropExchange& px);
};

using CReportItem =
    std::variant<CReportItemText, CReportItemNumber, CMessageRecordItemPrice, CMessageRecordItemCheck,
                 CMessageRecordItemImportance, CMessageRecordItemAttachment, CMessageRecordItemIcon,
                 CMessageRecordItemDate, CMessageRecordItemTime>;

// A date or time cell with the program's current time.
CMessageRecordItemDate MakeDateItemNow();
CMessageRecordItemTime MakeTimeItemNow();

QString ItemCaption(const CReportItem& item);
QString ItemGroupCaption(const CReportItem& item);
int ItemIconIndex(const CReportItem& item);
// Whether the cell shows a check box, and its state.
bool ItemHasCheckBox(const CReportItem& item);
bool ItemChecked(const CReportItem& item);
// Whether the cell is a number cell (a price is one).
bool IsNumberItem(const CReportItem& item);
// Sort order of two cells: below 0, 0 or above 0. Cells of different kinds compare by caption.
int CompareItems(const CReportItem& left, const CReportItem& right);
// Order of the groups of two cells; prices and read states by their captions as text.
int CompareGroupCaptions(const CReportItem& left, const CReportItem& right);

// The runtime class name of a cell kind ("CMessageRecordItemPrice", ...), and a new cell of a
// name (a text cell for a name it does not know).
QString ItemRuntimeClass(const CReportItem& item);
CReportItem ItemFromRuntimeClass(const QString& name);
void ExchangeItem(CReportItem& item, CPropExchange& px);
