/*
 * Puts two access-group dialogs on top of models that hold the working data. Opening loads the
 * model and fills the controls from it; a click or an edit then calls a model method, and the
 * controls are refilled from the result, so the widgets themselves hold little beyond ticks,
 * selections and the active flag. The classic dialog moves time zones and door zones between
 * paired lists, while the extended one keeps a single list of device and time-zone pairs. OK
 * copies the name into the model and calls its Accept(); Cancel leaves that call out.
 */
#include "access/ui/AccessGroupsDialogs.h"

#include "access/ui/RuleDialogParts.h"
#include "core/StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIdsOk = 64022;
constexpr int kIdsCancel = 64023;
constexpr int kIdsAddArrows = 61856;
constexpr int kIdsRemoveArrows = 61857;
// Dialog 184
constexpr int kIdsCaption = 61840;
constexpr int kIdsGroupLabel = 61841;
constexpr int kIdsActive = 61842;
constexpr int kIdsTimeZoneBox = 61843;
constexpr int kIdsDoorZoneBox = 61844;
constexpr int kIdsSet = 61845;
constexpr int kIdsClear = 61846;
// Dialog 409
constexpr int kIdsCaptionEx = 64090;
constexpr int kIdsGroupNameEx = 64091;
constexpr int kIdsDeviceEx = 64092;
constexpr int kIdsTimeZoneEx = 64093;
constexpr int kIdsAddEx = 64094;
constexpr int kIdsDeleteEx = 64095;
constexpr int kIdsDeleteAllEx = 64096;

// QDialog::accept is virtual, so the connection below reaches the accept() override of the dialog
// passed in, and the model gets its Accept() call before the dialog closes. Cancel goes to
// reject(), which neither dialog overrides.
QDialogButtonBox* OkCancelButtons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(LoadString(kIdsOk), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("1"));
    buttons->addButton(LoadString(kIdsCancel), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("2"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// A group box with the "설정" list on the left, the two arrows and the "해제" list on the right.
QGroupBox* MovePair(const QString& title, CCheckListView* in, CCheckListView* out, QPushButton* add,
                    QPushButton* remove, QWidget* parent) {
    // The lists and buttons arrive as children of the dialog. Adding them to this box's layout
    // makes the box their parent, so they live as long as it does and the dialog's pointers to
    // them stay valid.
    auto* box = new QGroupBox(title, parent);
    auto* grid = new QGridLayout(box);
    grid->addWidget(new QLabel(LoadString(kIdsSet), box), 0, 0);
    grid->addWidget(new QLabel(LoadString(kIdsClear), box), 0, 2);
    grid->addWidget(in, 1, 0);
    // The stretches above and below keep the two arrows at mid-height between the lists.
    auto* arrows = new QVBoxLayout;
    arrows->addStretch(1);
    arrows->addWidget(add);
    arrows->addWidget(remove);
    arrows->addStretch(1);
    grid->addLayout(arrows, 1, 1);
    grid->addWidget(out, 1, 2);
    return box;
}

} // namespace

CAccessGroupDlg::CAccessGroupDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("184"));
    setWindowTitle(LoadString(kIdsCaption));
    m_name = new QComboBox(this);
    m_name->setObjectName(QStringLiteral("1222"));
    m_name->setEditable(true);
    // lineEdit() returns null until the combo box is editable, so setEditable(true) has to come
    // first.
    m_name->lineEdit()->setMaxLength(255);
    m_active = new QCheckBox(LoadString(kIdsActive), this);
    m_active->setObjectName(QStringLiteral("1208"));
    // Hidden, yet still part of the round trip: Open() sets it from m_bActive and accept() writes
    // it back as 0 or 1, so a value of 2 comes back as 1.
    m_active->hide();
    m_timeZonesIn = new CCheckListView(1218, true, this);
    m_timeZonesOut = new CCheckListView(1219, true, this);
    m_doorZonesIn = new CCheckListView(1028, true, this);
    m_doorZonesOut = new CCheckListView(1217, true, this);
    m_addTimeZone = MakeRuleButton(kIdsAddArrows, 1220, this);
    m_removeTimeZone = MakeRuleButton(kIdsRemoveArrows, 1221, this);
    m_addDoorZone = MakeRuleButton(kIdsAddArrows, 1215, this);
    m_removeDoorZone = MakeRuleButton(kIdsRemoveArrows, 1216, this);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(LoadString(kIdsGroupLabel), this));
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(m_active);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addWidget(MovePair(LoadString(kIdsTimeZoneBox), m_timeZonesIn, m_timeZonesOut, m_addTimeZone,
                               m_removeTimeZone, this),
                      1);
    layout->addWidget(MovePair(LoadString(kIdsDoorZoneBox), m_doorZonesIn, m_doorZonesOut, m_addDoorZone,
                               m_removeDoorZone, this),
                      1);
    layout->addWidget(OkCancelButtons(this));
    resize(520, 520);

    // activated fires when the user picks an entry, not when code changes the selection, so the
    // refill in Show() does not run this again. The item data carries the group ID, which is what
    // the model selects by, not the row index.
    connect(m_name, &QComboBox::activated, this, [this](int index) {
        m_model.m_strName = m_name->currentText();
        m_model.SelectGroup(m_name->itemData(index).toInt());
        Show();
    });
    connect(m_name, &QComboBox::editTextChanged, this,
            [this](const QString& text) { m_model.m_strName = text; });
    // A move changes both lists of a pair and may change which arrows are usable, so the whole
    // dialog is refreshed rather than one list.
    const auto refresh = [this] { Show(); };
    connect(m_addTimeZone, &QPushButton::clicked, this, [this, refresh] {
        m_model.AddCheckedTimeZones(m_timeZonesOut->Lines()->CheckedIds());
        refresh();
    });
    // A double click moves just the clicked line, as a one-element list through the same model
    // method as the arrow. The ticks on other lines play no part: with 3 and 5 ticked, a double
    // click on 7 passes only 7.
    connect(m_timeZonesOut, &CCheckListView::lineDoubleClicked, this, [this, refresh](int id) {
        m_model.AddCheckedTimeZones({id});
        refresh();
    });
    connect(m_removeTimeZone, &QPushButton::clicked, this, [this, refresh] {
        m_model.RemoveCheckedTimeZones(m_timeZonesIn->Lines()->CheckedIds());
        refresh();
    });
    connect(m_timeZonesIn, &CCheckListView::lineDoubleClicked, this, [this, refresh](int id) {
        m_model.RemoveCheckedTimeZones({id});
        refresh();
    });
    // The IDs to add come from the right-hand list, those to remove from the left-hand one;
    // swapping the two would hand the model IDs that are not on the side it moves from.
    connect(m_addDoorZone, &QPushButton::clicked, this, [this, refresh] {
        m_model.AddCheckedDoorZones(m_doorZonesOut->Lines()->CheckedIds());
        refresh();
    });
    connect(m_doorZonesOut, &CCheckListView::lineDoubleClicked, this, [this, refresh](int id) {
        m_model.AddCheckedDoorZones({id});
        refresh();
    });
    connect(m_removeDoorZone, &QPushButton::clicked, this, [this, refresh] {
        m_model.RemoveCheckedDoorZones(m_doorZonesIn->Lines()->CheckedIds());
        refresh();
    });
    connect(m_doorZonesIn, &CCheckListView::lineDoubleClicked, this, [this, refresh](int id) {
        m_model.RemoveCheckedDoorZones({id});
        refresh();
    });
}

// Loads the model once per dialog object. If Open() was called beforehand, its state is kept, and
// a second exec() carries on with the current model instead of loading it again.
int CAccessGroupDlg::exec() {
    if (!m_opened) {
        Open();
    }
    return QDialog::exec();
}

void CAccessGroupDlg::Open() {
    m_opened = true;
    m_model.Open();
    m_active->setChecked(m_model.m_bActive != 0);
    Show();
}

void CAccessGroupDlg::Show() {
    // m_nSelectedName is an index into m_NameEntries, but the combo box is told an ID: index 2
    // passes the ID of the third entry, and a negative index passes -1 without touching the
    // vector.
    FillRuleCombo(m_name, m_model.m_NameEntries,
                  m_model.m_nSelectedName >= 0 ? m_model.m_NameEntries[size_t(m_model.m_nSelectedName)].id
                                               : -1);
    // Set after the fill, because the name in the model may be typed text that matches no entry.
    m_name->setEditText(m_model.m_strName);
    m_timeZonesIn->Lines()->SetLines(m_model.m_TimeZonesIn);
    m_timeZonesOut->Lines()->SetLines(m_model.m_TimeZonesOut);
    m_doorZonesIn->Lines()->SetLines(m_model.m_DoorZonesIn);
    m_doorZonesOut->Lines()->SetLines(m_model.m_DoorZonesOut);
    m_addTimeZone->setEnabled(m_model.CanAddTimeZone());
    m_removeTimeZone->setEnabled(m_model.CanRemoveTimeZone());
    m_addDoorZone->setEnabled(m_model.CanAddDoorZone());
    m_removeDoorZone->setEnabled(m_model.CanRemoveDoorZone());
}

void CAccessGroupDlg::accept() {
    m_model.m_strName = m_name->currentText();
    m_model.m_bActive = m_active->isChecked() ? 1 : 0;
    // When the model refuses, the base accept() is skipped, so the dialog stays open with the
    // user's input intact.
    if (m_model.Accept()) {
        QDialog::accept();
    }
}

CAccessGroupDlgEx::CAccessGroupDlgEx(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("409"));
    setWindowTitle(LoadString(kIdsCaptionEx));
    m_name = new QComboBox(this);
    m_name->setObjectName(QStringLiteral("1222"));
    m_name->setEditable(true);
    m_name->lineEdit()->setMaxLength(255);
    m_device = new QComboBox(this);
    m_device->setObjectName(QStringLiteral("1028"));
    m_timeZone = new QComboBox(this);
    m_timeZone->setObjectName(QStringLiteral("1556"));
    m_pairs = new CCheckListView(1182, true, this);
    // The three buttons stay local because their state is not changed after construction; the
    // dialog owns them as their parent.
    QPushButton* add = MakeRuleButton(kIdsAddEx, 1189, this);
    QPushButton* remove = MakeRuleButton(kIdsDeleteEx, 1190, this);
    QPushButton* removeAll = MakeRuleButton(kIdsDeleteAllEx, 1192, this);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(LoadString(kIdsGroupNameEx), this), 0, 0);
    fields->addWidget(m_name, 0, 1, 1, 2);
    fields->addWidget(new QLabel(LoadString(kIdsDeviceEx), this), 1, 0);
    fields->addWidget(m_device, 1, 1, 1, 2);
    fields->addWidget(new QLabel(LoadString(kIdsTimeZoneEx), this), 2, 0);
    fields->addWidget(m_timeZone, 2, 1);
    fields->addWidget(add, 2, 2);
    fields->setColumnStretch(1, 1);
    auto* listButtons = new QHBoxLayout;
    listButtons->addStretch(1);
    listButtons->addWidget(remove);
    listButtons->addWidget(removeAll);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(m_pairs, 1);
    layout->addLayout(listButtons);
    layout->addWidget(OkCancelButtons(this));
    resize(380, 440);

    // The name entries stay as Open() filled them; a new selection changes only the text and the
    // pair list.
    connect(m_name, &QComboBox::activated, this, [this](int index) {
        m_model.SelectGroup(m_name->itemData(index).toInt());
        m_name->setEditText(m_model.m_strName);
        FillPairs();
    });
    connect(m_name, &QComboBox::editTextChanged, this, [this](const QString& text) {
        // Filling the combo box emits editTextChanged as well. m_opened stays false until the end
        // of Open(), so those changes are not reported to the model as edits.
        if (m_opened) {
            m_model.NameEdited(text);
        }
    });
    connect(add, &QPushButton::clicked, this, [this] {
        // The time zone is the first argument and the device the second. The list is rebuilt only
        // if the model reports that the pair was added.
        if (m_model.AddPair(ComboSelectedId(m_timeZone), ComboSelectedId(m_device))) {
            FillPairs();
        }
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        const std::vector<int> checked = m_pairs->Lines()->CheckedIds();
        // The ticked IDs go over in one call, before the list is rebuilt, so they still belong to
        // the lines on screen.
        m_model.RemoveChecked(std::set<int>(checked.begin(), checked.end()));
        FillPairs();
    });
    connect(removeAll, &QPushButton::clicked, this, [this] {
        m_model.RemoveAll();
        FillPairs();
    });
}

int CAccessGroupDlgEx::exec() {
    if (!m_opened) {
        Open();
    }
    return QDialog::exec();
}

void CAccessGroupDlgEx::Open() {
    m_model.Open();
    // The first device and time zone are preselected. The empty() test must come before front(),
    // which is undefined on an empty vector; -1 is passed instead.
    FillRuleCombo(m_device, m_model.m_Devices, m_model.m_Devices.empty() ? -1 : m_model.m_Devices.front().id);
    FillRuleCombo(m_timeZone, m_model.m_TimeZones,
                  m_model.m_TimeZones.empty() ? -1 : m_model.m_TimeZones.front().id);
    FillRuleCombo(m_name, m_model.m_NameEntries,
                  m_model.m_nSelectedName >= 0 ? m_model.m_NameEntries[size_t(m_model.m_nSelectedName)].id
                                               : -1);
    m_name->setEditText(m_model.m_strName);
    FillPairs();
    // Set last, unlike in the classic dialog, because the edit handler uses it to tell the initial
    // fill from typing.
    m_opened = true;
}

void CAccessGroupDlgEx::FillPairs() {
    m_pairs->Lines()->SetLines(m_model.PairLines());
}

void CAccessGroupDlgEx::accept() {
    m_model.m_strName = m_name->currentText();
    // Nothing here depends on a result of this call, so OK closes the dialog in every case.
    m_model.Accept();
    QDialog::accept();
}
