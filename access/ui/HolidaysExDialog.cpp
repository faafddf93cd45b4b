/*
 * Edits a holiday group through a name, a sorted check list of entries and a set of fields for
 * date, duration and repetition. Selecting a line loads that entry into the fields, and Add reads
 * the fields back and hands them to the model. The list is refilled from the model after a
 * successful change. Fill() has to run once with m_pRecord set, which exec() takes care of if the
 * caller has not. Reading the controls can fail on the duration, and both Add and accept() stop
 * there.
 */
#include "access/ui/HolidaysExDialog.h"

#include "access/ui/RuleDialogParts.h"
#include "core/StringTable.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr int kIdsOk = 64022;
constexpr int kIdsCancel = 64023;
constexpr int kIdsCaption = 64070;
constexpr int kIdsName = 64071;
constexpr int kIdsDelete = 64072;
constexpr int kIdsDeleteAll = 64073;
constexpr int kIdsAdd = 64074;
constexpr int kIdsRepeat = 64075;
constexpr int kIdsDays = 64076;
constexpr int kIdsAutoSend = 64077;
// Range of the arrow buttons; the field beside them takes typed values up to 99999.
constexpr int kUpDownLow = 1;
constexpr int kUpDownHigh = 100;

} // namespace

CHolidayGroupDlgEx::CHolidayGroupDlgEx(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("407"));
    setWindowTitle(LoadString(kIdsCaption));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("1126"));
    m_name->setMaxLength(CHolidayGroupDlgExModel::kMaxNameLength);
    m_list = new CCheckListView(1182, true, this);
    m_delete = MakeRuleButton(kIdsDelete, 1190, this);
    QPushButton* deleteAll = MakeRuleButton(kIdsDeleteAll, 1192, this);
    m_date = new QDateEdit(this);
    m_date->setObjectName(QStringLiteral("1029"));
    m_date->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    m_date->setCalendarPopup(true);
    QPushButton* add = MakeRuleButton(kIdsAdd, 1189, this);
    m_repeat = new QCheckBox(LoadString(kIdsRepeat), this);
    m_repeat->setObjectName(QStringLiteral("1016"));
    m_duration = new QLineEdit(this);
    m_duration->setObjectName(QStringLiteral("1335"));
    m_duration->setValidator(new QIntValidator(0, 99999, m_duration));
    m_duration->setMaximumWidth(60);
    m_upDown = new QSpinBox(this);
    m_upDown->setObjectName(QStringLiteral("1607"));
    m_upDown->setRange(kUpDownLow, kUpDownHigh);
    m_upDown->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_upDown->setMaximumWidth(18);
    auto* autoSend = new QCheckBox(LoadString(kIdsAutoSend), this);
    autoSend->setObjectName(QStringLiteral("1017"));
    autoSend->hide();

    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(LoadString(kIdsName), this));
    nameRow->addWidget(m_name, 1);
    layout->addLayout(nameRow);
    layout->addWidget(m_list, 1);
    auto* listButtons = new QHBoxLayout;
    listButtons->addStretch(1);
    listButtons->addWidget(m_delete);
    listButtons->addWidget(deleteAll);
    layout->addLayout(listButtons);
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(m_date, 1);
    dateRow->addWidget(add);
    layout->addLayout(dateRow);
    auto* optionRow = new QHBoxLayout;
    optionRow->addWidget(m_repeat);
    optionRow->addStretch(1);
    optionRow->addWidget(m_duration);
    optionRow->addWidget(m_upDown);
    optionRow->addWidget(new QLabel(LoadString(kIdsDays), this));
    layout->addLayout(optionRow);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(LoadString(kIdsOk), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("1"));
    buttons->addButton(LoadString(kIdsCancel), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("2"));
    layout->addWidget(buttons);
    resize(340, 460);

    // The check list is sorted by text; its model keeps the entry order.
    auto* sorted = new QSortFilterProxyModel(this);
    // The proxy changes only what the view shows: checks and lines stay in the source model under
    // source rows. SelectedId() and IdAt() count rows in the source too, so an index from this
    // view must go through mapToSource() instead.
    sorted->setSourceModel(m_list->Lines());
    sorted->sort(0);
    // setModel() gives the view a new selection model, so the currentChanged connection below has
    // to come after it.
    m_list->setModel(sorted);

    connect(buttons, &QDialogButtonBox::accepted, this, &CHolidayGroupDlgEx::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CHolidayGroupDlgEx::reject);
    // The link runs one way: the arrows write into the field, and ReadControls() takes the
    // duration from the field, not from the spin box.
    connect(m_upDown, &QSpinBox::valueChanged, this,
            [this](int value) { m_duration->setText(QString::number(value)); });
    // textEdited fires for the user's typing only, so the setText() in Fill() is not reported to
    // the model as an edit.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.NameEdited(text); });
    connect(add, &QPushButton::clicked, this, [this] {
        // With a duration that does not parse, ReadControls() has already shown its message and
        // Add() is not called.
        if (ReadControls() && m_model.Add()) {
            FillList();
        }
    });
    connect(m_list->Lines(), &CCheckLineModel::checksChanged, this,
            [this] { m_delete->setEnabled(m_list->Lines()->AnyChecked()); });
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, sorted](const QModelIndex& current) {
                if (!current.isValid()) {
                    return;
                }
                m_model.Select(sorted->mapToSource(current).data(Qt::UserRole).toInt());
                const QSignalBlocker blocker(m_upDown);
                m_repeat->setChecked(m_model.m_bRepeat != 0);
                m_duration->setText(QString::number(m_model.m_nDuration));
                m_date->setDate(m_model.m_Date);
            });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        // The IDs come from the source model, so the sorted order on screen makes no difference.
        // They are fetched before FillList(), which clears the checks.
        const std::vector<int> checked = m_list->Lines()->CheckedIds();
        m_model.RemoveChecked(std::set<int>(checked.begin(), checked.end()));
        FillList();
    });
    connect(deleteAll, &QPushButton::clicked, this, [this] {
        if (m_model.RemoveAll()) {
            FillList();
        }
    });
}

int CHolidayGroupDlgEx::exec() {
    // Skips the fill if the caller has already run Fill(), so values changed in the controls since
    // then are kept.
    if (!m_filled) {
        Fill();
    }
    return QDialog::exec();
}

void CHolidayGroupDlgEx::Fill() {
    m_filled = true;
    m_model.Fill();
    m_name->setText(m_model.m_strName);
    m_date->setDate(m_model.m_Date);
    m_duration->setText(QString::number(m_model.m_nDuration));
    m_repeat->setChecked(m_model.m_bRepeat != 0);
    FillList();
}

void CHolidayGroupDlgEx::FillList() {
    m_list->Lines()->SetLines(m_model.Lines());
    // Fresh lines carry no checks, so there is nothing to delete until checksChanged reports one.
    m_delete->setEnabled(false);
}

bool CHolidayGroupDlgEx::ReadControls() {
    // The duration is parsed before anything is stored, so a failure leaves the model as it was.
    // An empty field gets past the validator as unfinished input but fails in toUInt() and brings
    // up the message; "12" is stored as 12, and the other values follow.
    bool ok = false;
    const uint duration = m_duration->text().trimmed().toUInt(&ok);
    if (!ok) {
        AfxMessageBox(NumberMessage(), MB_OK | MB_ICONWARNING);
        m_duration->setFocus();
        return false;
    }
    m_model.m_nDuration = duration;
    m_model.m_bRepeat = m_repeat->isChecked() ? 1 : 0;
    m_model.m_Date = m_date->date();
    m_model.m_strName = m_name->text();
    return true;
}

void CHolidayGroupDlgEx::accept() {
    // Accept() runs only after a successful read, so it sees the current input. If either step
    // fails, the dialog stays open with the focus on the duration.
    if (!ReadControls() || !m_model.Accept()) {
        m_duration->setFocus();
        return;
    }
    QDialog::accept();
}
