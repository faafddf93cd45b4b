/*
 * Implements the pane that limits the log view by period, device, user and event. The constructor
 * builds the controls and starts them from the period kept in theApp, and the check boxes switch
 * their editors through UpdateEnables. The refresh button and the Enter key both lead to
 * OnRefresh, which packs the controls into a LogFilter and passes it to the log view's logic.
 * m_lastStart and m_lastEnd hold the last accepted period, which is put back when the logic
 * restores the dates. The event pane has no user controls, so m_userCheck and m_userEdit stay null
 * there.
 */
#include "logs/ui/LogFilterDlg.h"

#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "frame/EventNames.h"
#include "frame/FrameIds.h"
#include "frame/PaneActions.h"
#include "logs/ui/LogListView.h"
#include "platform/Clock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace {

QDateEdit* DatePicker(QWidget* parent) {
    auto* edit = new QDateEdit(parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}

// Ten digits are enough for the largest 32-bit number, 4294967295. OnRefresh reads the text with
// toUInt, which gives 0 for an empty text or a larger number.
QLineEdit* IdEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), edit));
    return edit;
}

} // namespace

CLogFilterPaneBase::CLogFilterPaneBase(bool eventPane, QWidget* parent)
    : CThemedDialog(parent), m_eventPane(eventPane) {
    setObjectName(eventPane ? QStringLiteral("CEventFilterDlg") : QStringLiteral("CLogFilterDlg"));
    // A dialog is a window of its own by default; this flag makes it an ordinary child that can
    // sit inside its parent.
    setWindowFlags(Qt::Widget);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setColumnStretch(1, 1);
    int row = 0;
    m_start = DatePicker(this);
    m_end = DatePicker(this);
    grid->addWidget(new QLabel(LoadString(62156), this), row, 0);
    grid->addWidget(m_start, row++, 1);
    grid->addWidget(new QLabel(LoadString(62157), this), row, 0, Qt::AlignRight);
    grid->addWidget(m_end, row++, 1);

    m_deviceCheck = new QCheckBox(LoadString(62150), this);
    m_deviceEdit = IdEdit(this);
    grid->addWidget(m_deviceCheck, row, 0);
    grid->addWidget(m_deviceEdit, row++, 1);
    if (!eventPane) {
        m_userCheck = new QCheckBox(LoadString(62151), this);
        m_userEdit = IdEdit(this);
        grid->addWidget(m_userCheck, row, 0);
        grid->addWidget(m_userEdit, row++, 1);
        // The name filter (1112, 1114) is there but cannot be used.
        auto* nameCheck = new QCheckBox(LoadString(62154), this);
        auto* nameEdit = new QLineEdit(this);
        nameCheck->setEnabled(false);
        nameEdit->setEnabled(false);
        nameCheck->hide();
        nameEdit->hide();
    }
    m_eventCheck = new QCheckBox(LoadString(62152), this);
    m_eventCombo = new QComboBox(this);
    grid->addWidget(m_eventCheck, row, 0);
    grid->addWidget(m_eventCombo, row++, 1);
    // The source filter (1108, 1022) and the date check box (1107) are hidden and take no part.
    for (QWidget* hidden : {static_cast<QWidget*>(new QCheckBox(LoadString(62155), this)),
                            static_cast<QWidget*>(new QComboBox(this)),
                            static_cast<QWidget*>(new QCheckBox(LoadString(62156), this))}) {
        hidden->hide();
    }
    m_refresh = new QPushButton(LoadString(62153), this);
    m_refresh->setDefault(true);
    grid->addWidget(m_refresh, row++, 1);
    // row now points past the last control, so this empty row takes the spare height and the
    // controls stay at the top.
    grid->setRowStretch(row, 1);

    // Events: strings 6000-6041 for the first 42 codes, then the names of the others.
    for (size_t i = 0; i < g_EventCodes.size(); ++i) {
        const QString text =
            i < kNamedEventCount ? LoadString(kEventNameFirstString + int(i)) : GetEventName(g_EventCodes[i]);
        // Entries are added in the order of g_EventCodes, so the position in the combo is also the
        // position in that table. OnRefresh passes on the position, not the code kept as item
        // data.
        m_eventCombo->addItem(text, int(g_EventCodes[i]));
    }
    m_eventCombo->setCurrentIndex(0);

    theApp.LoadLogPeriod();
    const QDate today = CurrentDateTime().date();
    // Each end falls back to today by itself: a valid start without a valid end gives a period up
    // to today.
    m_lastStart = theApp.LogStart.isValid() ? theApp.LogStart.date() : today;
    m_lastEnd = theApp.LogEnd.isValid() ? theApp.LogEnd.date() : today;
    m_start->setDate(m_lastStart);
    m_end->setDate(m_lastEnd);

    for (QCheckBox* box : {m_deviceCheck, m_userCheck, m_eventCheck}) {
        if (box) {
            connect(box, &QCheckBox::toggled, this, [this] { UpdateEnables(); });
        }
    }
    connect(m_refresh, &QPushButton::clicked, this, [this] { OnRefresh(); });
    // toggled is emitted only on a change, so the initial state has to be set by hand.
    UpdateEnables();
}

void CLogFilterPaneBase::UpdateEnables() {
    m_deviceEdit->setEnabled(m_deviceCheck->isChecked());
    if (m_userCheck) {
        m_userEdit->setEnabled(m_userCheck->isChecked());
    }
    m_eventCombo->setEnabled(m_eventCheck->isChecked());
}

void CLogFilterPaneBase::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnRefresh();
        return;
    }
    // QDialog would answer Escape with reject, which hides the pane.
    if (event->key() == Qt::Key_Escape) {
        return; // an embedded pane does not close
    }
    CThemedDialog::keyPressEvent(event);
}

// Looks the log view up on each call and does nothing if there is none or a download is running;
// in the second case RefuseWhileDownloading has shown a message.
void CLogFilterPaneBase::OnRefresh() {
    auto* view = dynamic_cast<CLogListView*>(FrameViewByIndex(kLogListView));
    if (!view || view->RefuseWhileDownloading()) {
        return;
    }
    LogFilter filter;
    filter.bDevice = m_deviceCheck->isChecked() ? 1 : 0;
    // The number is copied even when its box is clear; bDevice carries the state of the box.
    filter.nDeviceID = m_deviceEdit->text().toUInt();
    if (m_userCheck) {
        filter.bUser = m_userCheck->isChecked() ? 1 : 0;
        filter.nUserID = m_userEdit->text().toUInt();
    }
    filter.bEvent = m_eventCheck->isChecked() ? 1 : 0;
    // currentIndex is -1 for an empty combo, which becomes 0 here.
    filter.nEventIndex = std::max(0, m_eventCombo->currentIndex());
    const auto result = view->Logic().ApplyFilter(m_start->date(), m_end->date(), filter, m_eventPane);
    // The dates go back to the last accepted pair, and the early return keeps that pair from being
    // overwritten.
    if (result == CLogListLogic::FilterResult::DatesRestored) {
        m_start->setDate(m_lastStart);
        m_end->setDate(m_lastEnd);
        return;
    }
    m_lastStart = m_start->date();
    m_lastEnd = m_end->date();
}
