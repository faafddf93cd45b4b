/*
 * Implements the grid cells and the functions that work on any of them. The cell kinds share no
 * base class: the free functions at the end use std::visit to reach members of the same name in
 * whichever kind the CReportItem variant holds. CPropExchange carries cell values to and from a
 * map, with one DoPropExchange per kind serving both directions. To restore a cell,
 * ItemFromRuntimeClass must first create the right kind, and ExchangeItem then fills in its
 * values.
 */
#include "frame/ReportItems.h"

#include "core/StringTable.h"
#include "platform/Clock.h"

namespace {

// The four date ids are also return values of DateGroupCaptionId, so renumbering them changes what
// its callers see.
constexpr int kIdsDateOlder = 2000;
constexpr int kIdsDateThisYear = 2001;
constexpr int kIdsDateThisMonth = 2002;
constexpr int kIdsDateToday = 2003;
constexpr int kIdsChecked = 2004;
constexpr int kIdsUnchecked = 2005;
constexpr int kIdsImportanceHigh = 2006;
constexpr int kIdsImportanceNormal = 2007;
constexpr int kIdsImportanceLow = 2008;
constexpr int kIdsWithAttachments = 2009;
constexpr int kIdsNoAttachments = 2010;
constexpr int kIdsPriceHigh = 64050;
constexpr int kIdsPriceMiddle = 64051;
constexpr int kIdsPriceLow = 64052;
constexpr int kIdsRead = 64053;
constexpr int kIdsUnread = 64054;

// Reduces a difference to -1, 0 or 1 without converting it to int first, which would turn a
// difference of 0.4 between two doubles into 0, a false tie.
template <typename T> int Sign(T difference) {
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

// Compares by character code, not by the rules of a language, so "Z" sorts before "a".
int CompareText(const QString& left, const QString& right) {
    return Sign(QString::compare(left, right, Qt::CaseSensitive));
}

int CompareDateTimes(const QDateTime& left, const QDateTime& right) {
    return left < right ? -1 : (right < left ? 1 : 0);
}

QString DateGroupCaption(const QDateTime& value) {
    // A negative id means the date has no group, so no string is loaded and the caption is empty.
    const int id = DateGroupCaptionId(value, CurrentDateTime());
    return id < 0 ? QString() : LoadString(id);
}

// Has no general definition: a kind added to CReportItem needs its own specialization, or the
// lookups below do not build. The names are what ItemFromRuntimeClass matches, so changing one
// turns cells stored under the old name into text cells. The text and number cells use names that
// differ from their C++ types.
template <typename T> constexpr const char* ClassName();
template <> constexpr const char* ClassName<CReportItemText>() {
    return "CXTPReportRecordItemText";
}
template <> constexpr const char* ClassName<CReportItemNumber>() {
    return "CXTPReportRecordItemNumber";
}
template <> constexpr const char* ClassName<CMessageRecordItemPrice>() {
    return "CMessageRecordItemPrice";
}
template <> constexpr const char* ClassName<CMessageRecordItemCheck>() {
    return "CMessageRecordItemCheck";
}
template <> constexpr const char* ClassName<CMessageRecordItemImportance>() {
    return "CMessageRecordItemImportance";
}
template <> constexpr const char* ClassName<CMessageRecordItemAttachment>() {
    return "CMessageRecordItemAttachment";
}
template <> constexpr const char* ClassName<CMessageRecordItemIcon>() {
    return "CMessageRecordItemIcon";
}
template <> constexpr const char* ClassName<CMessageRecordItemDate>() {
    return "CMessageRecordItemDate";
}
template <> constexpr const char* ClassName<CMessageRecordItemTime>() {
    return "CMessageRecordItemTime";
}

// Walks the variant's kinds at compile time and compares the name with one kind per step. The end
// test must be if constexpr, because std::variant_alternative_t does not compile for an index past
// the last kind.
template <std::size_t I = 0> CReportItem ItemOfClass(const QString& name) {
    if constexpr (I == std::variant_size_v<CReportItem>) {
        return CReportItemText{};
    } else {
        using T = std::variant_alternative_t<I, CReportItem>;
        if (name == QLatin1String(ClassName<T>())) {
            return T{};
        }
        return ItemOfClass<I + 1>(name);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

void CPropExchange::ExchangeInt(const QString& name, int& value, int defaultValue) {
    const QString key = m_prefix + name;
    if (m_loading) {
        // A missing map and a missing key both load the default; storing without a map does
        // nothing. The double and string versions follow the same rule.
        value = m_values != nullptr && m_values->contains(key) ? m_values->value(key).toInt() : defaultValue;
    } else if (m_values != nullptr) {
        m_values->insert(key, value);
    }
}

void CPropExchange::ExchangeDouble(const QString& name, double& value, double defaultValue) {
    const QString key = m_prefix + name;
    if (m_loading) {
        value =
            m_values != nullptr && m_values->contains(key) ? m_values->value(key).toDouble() : defaultValue;
    } else if (m_values != nullptr) {
        m_values->insert(key, value);
    }
}

void CPropExchange::ExchangeString(const QString& name, QString& value, const QString& defaultValue) {
    const QString key = m_prefix + name;
    if (m_loading) {
        value =
            m_values != nullptr && m_values->contains(key) ? m_values->value(key).toString() : defaultValue;
    } else if (m_values != nullptr) {
        m_values->insert(key, value);
    }
}

// Dates travel as ISO text through ExchangeString. A missing or empty entry loads as an invalid
// QDateTime, and an invalid one is stored as empty text, so "no date" survives the round trip.
// Qt::ISODate holds whole seconds, so milliseconds are not kept.
void CPropExchange::ExchangeDateTime(const QString& name, QDateTime& value) {
    QString text = value.toString(Qt::ISODate);
    ExchangeString(name, text, QString());
    if (m_loading) {
        value = QDateTime::fromString(text, Qt::ISODate);
    }
}

// ---------------------------------------------------------------------------------------------

int CReportItemText::Compare(const CReportItemText& other) const {
    return CompareText(value, other.value);
}

void CReportItemText::DoPropExchange(CPropExchange& px) {
    px.ExchangeString(QStringLiteral("Value"), value, QString());
}

QString CReportItemNumber::GetCaption() const {
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3. Very large values
    // switch to exponent form.
    return QString::number(value, 'g', 15);
}

int CReportItemNumber::Compare(const CReportItemNumber& other) const {
    return Sign(value - other.value);
}

void CReportItemNumber::DoPropExchange(CPropExchange& px) {
    px.ExchangeDouble(QStringLiteral("Value"), value, 0);
}

QString CMessageRecordItemPrice::GetCaption() const {
    return QStringLiteral("$ %1").arg(value, 0, 'f', 2);
}

QString CMessageRecordItemPrice::GetGroupCaption() const {
    // Both limits are exclusive: 20.01 is high, 20 is middle and 5 is low.
    if (value > 20) {
        return LoadString(kIdsPriceHigh);
    }
    if (value > 5) {
        return LoadString(kIdsPriceMiddle);
    }
    return LoadString(kIdsPriceLow);
}

int CMessageRecordItemPrice::Compare(const CMessageRecordItemPrice& other) const {
    return Sign(value - other.value);
}

int CMessageRecordItemPrice::CompareGroupCaption(const CMessageRecordItemPrice& other) const {
    // Two prices in one band compare equal here although Compare tells them apart, so 6 and 19
    // fall into the same group.
    return CompareText(GetGroupCaption(), other.GetGroupCaption());
}

void CMessageRecordItemPrice::DoPropExchange(CPropExchange& px) {
    px.ExchangeDouble(QStringLiteral("Value"), value, 0);
}

QString CMessageRecordItemCheck::GetGroupCaption() const {
    return LoadString(checked ? kIdsChecked : kIdsUnchecked);
}

void CMessageRecordItemCheck::DoPropExchange(CPropExchange& px) {
    // The flag passes through an int in both directions. When storing, the last line assigns the
    // same state back; when loading, any nonzero number counts as checked. The attachment and read
    // cells do the same.
    int flag = checked ? 1 : 0;
    px.ExchangeInt(QStringLiteral("Checked"), flag, 0);
    checked = flag != 0;
}

QString CMessageRecordItemImportance::GetCaption() const {
    switch (importance) {
    case 1:
        return LoadString(kIdsImportanceHigh);
    case 2:
        return LoadString(kIdsImportanceLow);
    default:
        return LoadString(kIdsImportanceNormal);
    }
}

int CMessageRecordItemImportance::GetIconIndex() const {
    switch (importance) {
    case 1:
        return 6;
    case 2:
        return 9;
    default:
        return -1;
    }
}

int CMessageRecordItemImportance::Compare(const CMessageRecordItemImportance& other) const {
    // Sorts by the displayed words, not by the numbers 1 and 2, so the order depends on the loaded
    // strings. Unknown values all count as normal and compare equal.
    return CompareText(GetCaption(), other.GetCaption());
}

void CMessageRecordItemImportance::DoPropExchange(CPropExchange& px) {
    px.ExchangeInt(QStringLiteral("Importance"), importance, 0);
}

QString CMessageRecordItemAttachment::GetGroupCaption() const {
    return LoadString(hasAttachment ? kIdsWithAttachments : kIdsNoAttachments);
}

int CMessageRecordItemAttachment::Compare(const CMessageRecordItemAttachment& other) const {
    // Rows without attachments come first in ascending order.
    return int(hasAttachment) - int(other.hasAttachment);
}

void CMessageRecordItemAttachment::DoPropExchange(CPropExchange& px) {
    int flag = hasAttachment ? 1 : 0;
    px.ExchangeInt(QStringLiteral("HasAttachment"), flag, 0);
    hasAttachment = flag != 0;
}

QString CMessageRecordItemIcon::GetGroupCaption() const {
    return LoadString(read ? kIdsRead : kIdsUnread);
}

int CMessageRecordItemIcon::CompareGroupCaption(const CMessageRecordItemIcon& other) const {
    return CompareText(GetGroupCaption(), other.GetGroupCaption());
}

void CMessageRecordItemIcon::DoPropExchange(CPropExchange& px) {
    int flag = read ? 1 : 0;
    px.ExchangeInt(QStringLiteral("Read"), flag, 0);
    read = flag != 0;
}

// Compares calendar days and ignores the time, so a moment later today still counts as today. With
// now on 2024-03-15, 2023-12-31 gives 2000, 2024-02-28 gives 2001, 2024-03-14 gives 2002 and
// 2024-03-16 gives -1.
int DateGroupCaptionId(const QDateTime& value, const QDateTime& now) {
    const QDate day = value.date();
    const QDate today = now.date();
    // Has to come first: with later days gone, an equal year leaves months up to the current one,
    // and an equal month leaves days up to today. An invalid date also ends here.
    if (!day.isValid() || day > today) {
        return -1;
    }
    if (day.year() < today.year()) {
        return kIdsDateOlder;
    }
    if (day.month() < today.month()) {
        return kIdsDateThisYear;
    }
    if (day.day() < today.day()) {
        return kIdsDateThisMonth;
    }
    return kIdsDateToday;
}

QString CMessageRecordItemDate::GetCaption() const {
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

int CMessageRecordItemDate::GetGroupCaptionId() const {
    // Reads the clock at every call, so a cell left in the grid past midnight moves from today's
    // group to an older one.
    return DateGroupCaptionId(value, CurrentDateTime());
}

QString CMessageRecordItemDate::GetGroupCaption() const {
    return DateGroupCaption(value);
}

int CMessageRecordItemDate::Compare(const CMessageRecordItemDate& other) const {
    return CompareDateTimes(value, other.value);
}

void CMessageRecordItemDate::DoPropExchange(CPropExchange& px) {
    px.ExchangeDateTime(QStringLiteral("Value"), value);
}

QString CMessageRecordItemTime::GetCaption() const {
    return value.toString(QStringLiteral("HH:mm"));
}

int CMessageRecordItemTime::GetGroupCaptionId() const {
    return DateGroupCaptionId(value, CurrentDateTime());
}

QString CMessageRecordItemTime::GetGroupCaption() const {
    return DateGroupCaption(value);
}

int CMessageRecordItemTime::Compare(const CMessageRecordItemTime& other) const {
    // Compares the full date and time although the caption shows hours and minutes: yesterday's
    // 23:50 sorts before today's 08:00.
    return CompareDateTimes(value, other.value);
}

void CMessageRecordItemTime::DoPropExchange(CPropExchange& px) {
    px.ExchangeDateTime(QStringLiteral("Value"), value);
}

CMessageRecordItemDate MakeDateItemNow() {
    return CMessageRecordItemDate{CurrentDateTime()};
}

CMessageRecordItemTime MakeTimeItemNow() {
    return CMessageRecordItemTime{CurrentDateTime()};
}

// ---------------------------------------------------------------------------------------------

QString ItemCaption(const CReportItem& item) {
    return std::visit([](const auto& cell) { return cell.GetCaption(); }, item);
}

QString ItemGroupCaption(const CReportItem& item) {
    return std::visit([](const auto& cell) { return cell.GetGroupCaption(); }, item);
}

int ItemIconIndex(const CReportItem& item) {
    return std::visit([](const auto& cell) { return cell.GetIconIndex(); }, item);
}

bool ItemHasCheckBox(const CReportItem& item) {
    return std::holds_alternative<CMessageRecordItemCheck>(item);
}

bool ItemChecked(const CReportItem& item) {
    const auto* check = std::get_if<CMessageRecordItemCheck>(&item);
    // A cell of another kind reads as unchecked.
    return check != nullptr && check->checked;
}

bool IsNumberItem(const CReportItem& item) {
    return std::holds_alternative<CReportItemNumber>(item) ||
           std::holds_alternative<CMessageRecordItemPrice>(item);
}

int CompareItems(const CReportItem& left, const CReportItem& right) {
    // Different kinds have no common value, so their captions are compared as text: the number 10
    // sorts before the text "9". A price and a plain number are different kinds here too, although
    // IsNumberItem accepts both.
    if (left.index() != right.index()) {
        return CompareText(ItemCaption(left), ItemCaption(right));
    }
    return std::visit(
        [&right](const auto& cell) {
            using T = std::decay_t<decltype(cell)>;
            // std::get cannot throw here, since the index test above has established that both
            // cells hold the same kind.
            return Sign(cell.Compare(std::get<T>(right)));
        },
        left);
}

int CompareGroupCaptions(const CReportItem& left, const CReportItem& right) {
    // Works on captions for every kind, so number groups sort as text, with "10" before "9",
    // unlike in CompareItems.
    return CompareText(ItemGroupCaption(left), ItemGroupCaption(right));
}

QString ItemRuntimeClass(const CReportItem& item) {
    return std::visit(
        [](const auto& cell) {
            using T = std::decay_t<decltype(cell)>;
            return QString::fromLatin1(ClassName<T>());
        },
        item);
}

CReportItem ItemFromRuntimeClass(const QString& name) {
    return ItemOfClass(name);
}

void ExchangeItem(CReportItem& item, CPropExchange& px) {
    // Exchanges the cell's values but not its kind, which has to be kept separately through
    // ItemRuntimeClass. Several kinds use the key "Value", so cells sharing one map need different
    // prefixes set on px beforehand, or they overwrite one another.
    std::visit([&px](auto& cell) { cell.DoPropExchange(px); }, item);
}
