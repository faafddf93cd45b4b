/*
 * Runs two dialogs: one edits a holiday group's name, time code and members, the other edits the
 * list of holidays and is opened from the first. Both keep their data in a model object and treat
 * the controls as a copy of it: ReadControls() carries input to the model, and Show() or
 * FillList() and ShowFields() carry the model back. Input therefore has to be read before a
 * refill, or it is lost. The group dialog is filled by Open(), at the latest in exec(), while the
 * holiday dialog fills itself in its constructor.
 */
#include "access/ui/HolidaysDialogs.h"

#include "access/ui/RuleDialogParts.h"
#include "core/StringTable.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int kIdsOk = 64022;
constexpr int kIdsCancel = 64023;
// Dialog 185
constexpr int kIdsGroupCaption = 61850;
constexpr int kIdsSetBox = 61851;
constexpr int kIdsGroupLabel = 61852;
constexpr int kIdsTimeCodeLabel = 61853;
constexpr int kIdsClearBox = 61854;
constexpr int kIdsHolidaysButton = 61855;
constexpr int kIdsAddArrows = 61856;
constexpr int kIdsRemoveArrows = 61857;
// Dialog 229
constexpr int kIdsHolidayCaption = 62290;
constexpr int kIdsEditBox = 62291;
constexpr int kIdsName = 62292;
constexpr int kIdsDate = 62293;
constexpr int kIdsSlash = 62294;
constexpr int kIdsAdd = 62295;
constexpr int kIdsModify = 62296;
constexpr int kIdsDelete = 62297;

QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(LoadString(kIdsOk), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    QPushButton* cancel = buttons->addButton(LoadString(kIdsCancel), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// A number field as the dialog reads it: text that is not a number reads as 0.
int FieldNumber(const QLineEdit* edit) {
    // "07" gives 7, and an empty field gives 0, which the caller can't tell from a typed 0.
    // CHolidayDlg::accept() therefore looks at the text itself.
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    return ok ? value : 0;
}

} // namespace

CHolidayGroupDlg::CHolidayGroupDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("185"));
    setWindowTitle(LoadString(kIdsGroupCaption));
    m_name = new QComboBox(this);
    m_name->setObjectName(QStringLiteral("1185"));
    m_name->setEditable(true);
    m_name->lineEdit()->setMaxLength(255);
    m_timeCode = new QComboBox(this);
    m_timeCode->setObjectName(QStringLiteral("1186"));
    m_group = new CCheckListView(1192, true, this);
    m_other = new CCheckListView(1182, true, this);
    m_add = MakeRuleButton(kIdsAddArrows, 1197, this);
    m_remove = MakeRuleButton(kIdsRemoveArrows, 1198, this);
    QPushButton* holidays = MakeRuleButton(kIdsHolidaysButton, 1199, this);

    auto* setBox = new QGroupBox(LoadString(kIdsSetBox), this);
    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(LoadString(kIdsGroupLabel), setBox), 0, 0);
    fields->addWidget(m_name, 0, 1);
    fields->addWidget(new QLabel(LoadString(kIdsTimeCodeLabel), setBox), 1, 0);
    fields->addWidget(m_timeCode, 1, 1);
    auto* setLayout = new QVBoxLayout(setBox);
    setLayout->addLayout(fields);
    setLayout->addWidget(m_group, 1);

    auto* arrows = new QVBoxLayout;
    arrows->addStretch(1);
    arrows->addWidget(m_add);
    arrows->addWidget(m_remove);
    arrows->addStretch(1);

    auto* clearBox = new QGroupBox(LoadString(kIdsClearBox), this);
    auto* clearLayout = new QVBoxLayout(clearBox);
    auto* holidayRow = new QHBoxLayout;
    holidayRow->addStretch(1);
    holidayRow->addWidget(holidays);
    clearLayout->addLayout(holidayRow);
    clearLayout->addWidget(m_other, 1);

    auto* columns = new QHBoxLayout;
    columns->addWidget(setBox, 1);
    columns->addLayout(arrows);
    columns->addWidget(clearBox, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addWidget(OkCancel(this));
    resize(620, 330);

    connect(m_name, &QComboBox::activated, this, [this](int index) {
        ReadControls();
        m_model.SelectGroup(m_name->itemData(index).toInt());
        Show();
    });
    connect(m_name, &QComboBox::editTextChanged, this,
            [this](const QString& text) { m_model.m_strName = text; });
    // Depends on FillRuleCombo blocking the box's signals. Without that, the clearing and
    // refilling in Show() would fire this handler and store -1 or the first line's ID as the time
    // code.
    connect(m_timeCode, &QComboBox::currentIndexChanged, this,
            [this] { m_model.m_nTimeCode = ComboSelectedId(m_timeCode); });
    connect(m_add, &QPushButton::clicked, this, [this] {
        m_model.AddChecked(m_other->Lines()->CheckedIds());
        Show();
    });
    connect(m_other, &CCheckListView::lineDoubleClicked, this, [this](int id) {
        m_model.AddChecked({id});
        Show();
    });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        m_model.RemoveChecked(m_group->Lines()->CheckedIds());
        Show();
    });
    connect(m_group, &CCheckListView::lineDoubleClicked, this, [this](int id) {
        m_model.RemoveChecked({id});
        Show();
    });
    connect(holidays, &QPushButton::clicked, this, &CHolidayGroupDlg::OnHolidays);
}

int CHolidayGroupDlg::exec() {
    if (!m_opened) {
        Open();
    }
    return QDialog::exec();
}

void CHolidayGroupDlg::Open() {
    m_opened = true;
    m_model.Open();
    Show();
}

// With nothing selected in the time code box, m_nTimeCode becomes -1.
void CHolidayGroupDlg::ReadControls() {
    m_model.m_strName = m_name->currentText();
    m_model.m_nTimeCode = ComboSelectedId(m_timeCode);
}

void CHolidayGroupDlg::Show() {
    FillRuleCombo(m_name, m_model.m_NameEntries,
                  m_model.m_nSelectedName >= 0 ? m_model.m_NameEntries[size_t(m_model.m_nSelectedName)].id
                                               : -1);
    m_name->setEditText(m_model.m_strName);
    FillRuleCombo(m_timeCode, m_model.m_TimeCodes, m_model.m_nTimeCode);
    // Replacing the lines clears the checks in both lists, so a handler has to fetch CheckedIds()
    // before it calls Show().
    m_group->Lines()->SetLines(m_model.m_GroupLines);
    m_other->Lines()->SetLines(m_model.m_OtherLines);
    m_add->setEnabled(m_model.CanAdd());
    m_remove->setEnabled(m_model.CanRemove());
}

void CHolidayGroupDlg::OnHolidays() {
    // The controls are read first because AfterHolidays() may call Show(), which overwrites them
    // from the model.
    ReadControls();
    CHolidayDlg dialog(this);
    AfterHolidays(dialog.exec() == QDialog::Accepted);
}

void CHolidayGroupDlg::AfterHolidays(bool accepted) {
    // The model is told of a cancel as well, and its result decides whether the controls are
    // refilled.
    if (m_model.AfterHolidayDialog(accepted)) {
        Show();
    }
}

// Closes the dialog in every case, unlike CHolidayDlg::accept(), which can refuse.
void CHolidayGroupDlg::accept() {
    ReadControls();
    m_model.Accept();
    QDialog::accept();
}

CHolidayDlg::CHolidayDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("229"));
    setWindowTitle(LoadString(kIdsHolidayCaption));
    m_list = new CCheckListView(1182, true, this);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("1126"));
    m_name->setMaxLength(CHolidayDlgModel::kMaxNameLength);
    m_month = new QLineEdit(QStringLiteral("0"), this);
    m_month->setObjectName(QStringLiteral("1364"));
    // Limits the typing to two digits and no more: a month of 13 still gets in here, so a check of
    // the date itself has to come from Validate() in accept().
    m_month->setValidator(new QIntValidator(0, 99, m_month));
    m_month->setMaxLength(2);
    m_day = new QLineEdit(QStringLiteral("0"), this);
    m_day->setObjectName(QStringLiteral("1365"));
    m_day->setValidator(new QIntValidator(0, 99, m_day));
    m_day->setMaxLength(2);
    QPushButton* add = MakeRuleButton(kIdsAdd, 1189, this);
    m_modify = MakeRuleButton(kIdsModify, 1191, this);
    QPushButton* remove = MakeRuleButton(kIdsDelete, 1190, this);

    auto* editBox = new QGroupBox(LoadString(kIdsEditBox), this);
    auto* grid = new QGridLayout(editBox);
    grid->addWidget(new QLabel(LoadString(kIdsName), editBox), 0, 0);
    grid->addWidget(m_name, 0, 1, 1, 3);
    grid->addWidget(new QLabel(LoadString(kIdsDate), editBox), 1, 0);
    grid->addWidget(m_month, 1, 1);
    grid->addWidget(new QLabel(LoadString(kIdsSlash), editBox), 1, 2);
    grid->addWidget(m_day, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(m_modify);
    buttons->addWidget(remove);
    grid->addLayout(buttons, 2, 0, 1, 4);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(editBox);
    layout->addWidget(OkCancel(this));
    resize(300, 380);

    FillList();
    m_modify->setEnabled(false);
    ShowFields();

    // Bound to the selection model the view has now; a later setModel() on the list would replace
    // that object and end this link.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CHolidayDlg::OnSelect);
    connect(add, &QPushButton::clicked, this, [this] {
        ReadControls();
        // After a failure the fields keep what was typed, and the focus goes to the name for
        // another try.
        if (m_model.Add()) {
            FillList();
            ShowFields();
        } else {
            m_name->setFocus();
        }
    });
    connect(m_modify, &QPushButton::clicked, this, [this] {
        ReadControls();
        // SelectedId() is -1 when no line is selected, so the model is told whether there is a
        // line to modify.
        if (m_model.Modify(m_list->SelectedId() >= 0)) {
            FillList();
            ShowFields();
        } else {
            m_name->setFocus();
        }
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        // Works on the checked lines, not on the selected one, and leaves the edit fields as they
        // are.
        if (m_list->Lines()->rowCount() > 0) {
            m_model.DeleteChecked(m_list->Lines()->CheckedIds());
            FillList();
        }
    });
}

void CHolidayDlg::FillList() {
    // Carries the scroll position over the refill: read before the reset and put back after it.
    // The scroll bar clamps the value if fewer lines remain.
    const int top = m_list->verticalScrollBar()->value();
    m_list->Lines()->SetLines(m_model.Lines());
    m_list->verticalScrollBar()->setValue(top);
    // A model reset drops the selection without emitting selectionChanged, so OnSelect() does not
    // run and the button has to be turned off here.
    m_modify->setEnabled(false);
}

void CHolidayDlg::ReadControls() {
    m_model.m_strName = m_name->text();
    m_model.m_nMonth = FieldNumber(m_month);
    m_model.m_nDay = FieldNumber(m_day);
}

void CHolidayDlg::ShowFields() {
    m_name->setText(m_model.m_strName);
    m_month->setText(QString::number(m_model.m_nMonth));
    m_day->setText(QString::number(m_model.m_nDay));
}

void CHolidayDlg::OnSelect() {
    // Reading first keeps typed values that Select() leaves alone, since ShowFields() rewrites all
    // three fields. Such numbers come back in plain form: "07" turns into "7" and an empty field
    // into "0".
    ReadControls();
    const bool selected = m_model.Select(m_list->SelectedId());
    m_modify->setEnabled(selected);
    ShowFields();
}

void CHolidayDlg::accept() {
    ReadControls();
    bool monthOk = false;
    bool dayOk = false;
    // Parsed again just for the flags: ReadControls() has already turned a blank into 0, so
    // Validate() could not tell the two apart. A blank gets this far because the validator counts
    // it as unfinished input, not as wrong input.
    m_month->text().trimmed().toInt(&monthOk);
    m_day->text().trimmed().toInt(&dayOk);
    // If both fields are blank, the month gets the focus and the day has to wait for the next try.
    if (!monthOk || !dayOk) {
        AfxMessageBox(NumberMessage(), MB_OK | MB_ICONWARNING);
        (monthOk ? m_day : m_month)->setFocus();
        return;
    }
    // The result is 0 for success or the control id of the field to correct: 1364 is the month and
    // 1365 the day, while other values lead to the name. Each branch but the first keeps the
    // dialog open.
    switch (m_model.Validate()) {
    case 0:
        QDialog::accept();
        return;
    case 1364:
        m_month->setFocus();
        m_month->selectAll();
        return;
    case 1365:
        m_day->setFocus();
        m_day->selectAll();
        return;
    default:
        m_name->setFocus();
        return;
    }
}
