/*
 * Builds one page of the user sheet from the custom-field settings, and the dialog that edits
 * those settings. The page turns the settings into slots, makes one input widget per slot filled
 * from the user record, and later finds the widgets again by object name to write their values
 * back. Settings must be in place before the widgets are built, since slots, captions and widget
 * kinds derive from them. The dialog saves its form and reloads the shared settings in
 * g_UserListLogic; the page then copies them from there and rebuilds itself.
 */
#include "users/ui/UserSheetCustomPage.h"

#include "core/StringTable.h"
#include "users/UserListLogic.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kCustomRowHeight = 24;
} // namespace

CUserInfoCustom::CUserInfoCustom(QWidget* parent) : CUserSheetPage(parent) {
    setObjectName(QStringLiteral("157"));
    auto* layout = new QVBoxLayout(this);
    m_grid = new QGridLayout;
    m_grid->setColumnStretch(1, 1);
    m_grid->setColumnStretch(3, 1);
    layout->addLayout(m_grid);
    layout->addStretch();
    auto* settings = new QPushButton(LoadString(27074), this);
    settings->setObjectName(QStringLiteral("1129"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(settings);
    layout->addLayout(row);
    connect(settings, &QPushButton::clicked, this, &CUserInfoCustom::OnSettings);
    // The modulo makes the row number wrap, so the right-hand column reuses the rows of the left
    // one. Rows keep this minimum height even when no field is placed in them.
    for (int k = 0; k < CustomFieldSettings::kFields; ++k) {
        m_grid->setRowMinimumHeight(k % kCustomFieldLeftRows, kCustomRowHeight);
    }
}

// Searches only the widgets built by CreateControls, so the settings button is not found here. The
// result is null for an id without a widget, and a pointer obtained earlier dangles after the next
// rebuild.
QWidget* CUserInfoCustom::Control(int id) const {
    for (QWidget* w : m_created) {
        if (w->objectName() == QString::number(id)) {
            return w;
        }
    }
    return nullptr;
}

// Keeps the pointer for WriteRecord, so the record must outlive its use here. Null is accepted:
// the fields come up blank and WriteRecord does nothing.
void CUserInfoCustom::SetUser(CUserData* user) {
    m_user = user;
    CreateControls();
}

// Only stores the settings; the widgets change at the next CreateControls, which SetUser or
// OnSettings runs.
void CUserInfoCustom::SetSettings(const std::array<CustomFieldEntry, CustomFieldSettings::kFields>& fields) {
    m_settings = fields;
}

void CUserInfoCustom::CreateControls() {
    // Deleting a widget also takes it out of the grid, which frees its cell for the rebuild. The
    // list is cleared straight after, so that Control never reads a deleted widget.
    for (QWidget* w : m_created) {
        delete w;
    }
    m_created.clear();
    m_slots = CustomFieldLayout(m_settings);
    // Without a user, or with user ID 0, the fields are still created but show blank or default
    // values.
    const bool show = m_user && m_user->nUserID != 0;
    for (const CustomFieldSlot& slot : m_slots) {
        // Slots fill the left side first, in grid columns 0 and 1, then the right side in 2 and 3.
        // A slot equal to kCustomFieldLeftRows therefore lands in row 0, column 2.
        const int row = slot.slot < kCustomFieldLeftRows ? slot.slot : slot.slot - kCustomFieldLeftRows;
        const int column = slot.slot < kCustomFieldLeftRows ? 0 : 2;
        const CustomFieldEntry& entry = m_settings[size_t(slot.entry)];
        const CustomFieldKind kind = CustomFieldKindOf(slot.entry);
        QWidget* field = nullptr;
        if (kind == CustomFieldKind::YesNo) {
            // A check box carries its own caption, so no separate label is made and the label cell
            // stays empty.
            auto* box = new QCheckBox(entry.label, this);
            box->setChecked(show && CustomFieldFlag(*m_user, slot.entry));
            field = box;
        } else {
            auto* label = new QLabel(entry.label, this);
            label->setObjectName(QString::number(slot.labelId));
            m_grid->addWidget(label, row, column);
            m_created.push_back(label);
            if (kind == CustomFieldKind::Date) {
                auto* date = new QDateEdit(this);
                date->setCalendarPopup(true);
                date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
                date->setMinimumDate(QDate(1900, 1, 1));
                const QDateTime value = show ? CustomFieldDate(*m_user, slot.entry) : QDateTime();
                // A date edit cannot be empty, so an invalid date is shown as 1970-01-01.
                date->setDate(value.isValid() ? value.date() : QDate(1970, 1, 1));
                field = date;
            } else {
                auto* edit = new QLineEdit(show ? CustomFieldText(*m_user, slot.entry) : QString(), this);
                field = edit;
            }
        }
        field->setObjectName(QString::number(slot.fieldId));
        m_grid->addWidget(field, row, column + 1);
        m_created.push_back(field);
    }
}

void CUserInfoCustom::WriteRecord() {
    if (!m_user) {
        return;
    }
    // The widget's class decides which setter is used. If Control returns null, all three casts
    // give null and the slot is skipped.
    for (const CustomFieldSlot& slot : m_slots) {
        QWidget* field = Control(slot.fieldId);
        if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            SetCustomFieldText(*m_user, slot.entry, edit->text());
        } else if (auto* date = qobject_cast<QDateEdit*>(field)) {
            SetCustomFieldDate(*m_user, slot.entry, QDateTime(date->date(), QTime(0, 0)));
        } else if (auto* box = qobject_cast<QCheckBox*>(field)) {
            SetCustomFieldFlag(*m_user, slot.entry, box->isChecked() ? 1 : 0);
        }
    }
}

void CUserInfoCustom::OnSettings() {
    bool ok = false;
    if (runSettingsDialog) {
        ok = runSettingsDialog();
    } else {
        CCustomFieldDlg dialog(this);
        ok = dialog.exec() == QDialog::Accepted;
    }
    if (ok) {
        // The reload handed the new settings to the sheet and this page.
        SetSettings(g_UserListLogic.m_customFields.fields);
        CreateControls();
    }
}

CCustomFieldDlg::CCustomFieldDlg(QWidget* parent) : QDialog(parent), m_form(g_UserListLogic.m_customFields) {
    setObjectName(QStringLiteral("219"));
    setWindowTitle(LoadString(27075));
    auto* layout = new QGridLayout(this);
    // Each row holds the caption's string id, the first field and the number of fields: {27072,
    // 12, 4} covers fields 12 to 15. Together the groups must cover every index below kFields,
    // because ReadControls dereferences a box and an edit for each.
    const int groups[4][3] = {{27070, 0, 8}, {27071, 8, 4}, {27072, 12, 4}, {27073, 16, 4}};
    for (int g = 0; g < 4; ++g) {
        auto* box = new QGroupBox(LoadString(groups[g][0]), this);
        auto* grid = new QGridLayout(box);
        for (int k = groups[g][1]; k < groups[g][1] + groups[g][2]; ++k) {
            m_boxes[size_t(k)] = new CCustomFieldCheckBox(CustomFieldCaption(k), box);
            // Object names follow the field index: field 12 gets box 1148 and edit 1168. The two
            // ranges stay apart for the 20 fields listed above.
            m_boxes[size_t(k)]->setObjectName(QString::number(1136 + k));
            m_edits[size_t(k)] = new QLineEdit(box);
            m_edits[size_t(k)]->setObjectName(QString::number(1156 + k));
            m_edits[size_t(k)]->setMaxLength(kCustomFieldLabelMax);
            grid->addWidget(m_boxes[size_t(k)], k - groups[g][1], 0);
            grid->addWidget(m_edits[size_t(k)], k - groups[g][1], 1);
            m_boxes[size_t(k)]->setChecked(m_form.useFlags[size_t(k)] != 0);
            m_edits[size_t(k)]->setText(m_form.labels[size_t(k)]);
            m_edits[size_t(k)]->setEnabled(m_form.useFlags[size_t(k)] != 0);
            // The clicked signal comes from user action and not from setChecked. The slot walks
            // all boxes and edits, so it must not run before the constructor has created them.
            connect(m_boxes[size_t(k)], &QCheckBox::clicked, this, &CCustomFieldDlg::EnableLabelEdits);
        }
        // Texts on the left over two rows; numbers above dates in the middle; yes/no on the right.
        const int places[4][3] = {{0, 0, 2}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}};
        layout->addWidget(box, places[g][0], places[g][1], places[g][2], 1, Qt::AlignTop);
    }
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(LoadString(64022), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("1"));
    buttons->addButton(LoadString(64023), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons, 2, 0, 1, 3);
}

void CCustomFieldDlg::ReadControls() {
    for (int k = 0; k < CustomFieldSettings::kFields; ++k) {
        m_form.useFlags[size_t(k)] = m_boxes[size_t(k)]->isChecked() ? 1 : 0;
        m_form.labels[size_t(k)] = m_edits[size_t(k)]->text();
    }
}

// Runs over all fields whichever box was clicked. Clearing a box only disables its edit; the text
// stays there and is still read into the form.
void CCustomFieldDlg::EnableLabelEdits() {
    ReadControls();
    for (int k = 0; k < CustomFieldSettings::kFields; ++k) {
        m_edits[size_t(k)]->setEnabled(m_form.useFlags[size_t(k)] != 0);
    }
}

void CCustomFieldDlg::accept() {
    ReadControls();
    // Stays -1 unless Save reports a field, so a failure without one moves no focus. Either way
    // the early return keeps the dialog open.
    int missing = -1;
    if (!m_form.Save(&missing)) {
        if (missing >= 0) {
            m_edits[size_t(missing)]->setFocus();
        }
        return;
    }
    // Reloads before closing, because OnSettings copies the shared settings as soon as exec
    // returns Accepted.
    g_UserListLogic.LoadCustomFields();
    QDialog::accept();
}
