/*
 * Shows a reader's Wiegand settings in read-only fields and forwards the format, file and
 * field-list actions to CMQWiegandTab. The settings are read in parts, and PartControls maps each
 * part to its controls; both the enabling and the blanking of unread parts go through that map.
 * ShowConfig first renews the enabling, then fills the fields from one set of values taken from
 * the logic, and last clears what belongs to unread parts.
 */
#include "devconfig/ui/MQWiegandView.h"

#include "core/StringTable.h"
#include "devconfig/MQInfo.h"
#include "devconfig/ui/FormControls.h"
#include "devconfig/ui/MQInfoView.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

CDeviceWiegandView::CDeviceWiegandView(QWidget* parent) : CMQTabView(parent) {
    setObjectName(QStringLiteral("CDeviceWiegandView"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    // Format row with the three format buttons.
    grid->addWidget(new QLabel(LoadString(36436), this), 0, 0);
    grid->addWidget(MakeReadOnlyEdit(this, 1401), 0, 1);
    auto* buttons = new QHBoxLayout();
    QPushButton* change = MakeIdButton(this, 343, 48643);
    QPushButton* save = MakeIdButton(this, 380, 48645);
    QPushButton* load = MakeIdButton(this, 381, 48644);
    buttons->addWidget(change);
    buttons->addWidget(save);
    buttons->addWidget(load);
    buttons->addStretch(1);
    grid->addLayout(buttons, 0, 2, 1, 3);

    // The bit pattern in a fixed-pitch font, two rows of 32 bits.
    m_bitMap = MakeBitPatternEdit(this);
    grid->addWidget(m_bitMap, 1, 0, 1, 5);
    grid->addWidget(new QLabel(LoadString(48648), this), 2, 0, 1, 5);

    // Adds a label and a read-only field in the next column. With a unit, the field and the unit
    // text share that one cell through a nested row, so the columns stay aligned: 150 and 151 are
    // built this way, the other calls pass no unit.
    const auto addEdit = [&](int row, int column, int textId, int id, const QString& unit = QString()) {
        grid->addWidget(new QLabel(LoadString(textId), this), row, column);
        if (unit.isEmpty()) {
            grid->addWidget(MakeReadOnlyEdit(this, id), row, column + 1);
            return;
        }
        auto* box = new QHBoxLayout();
        box->addWidget(MakeReadOnlyEdit(this, id), 1);
        box->addWidget(new QLabel(unit, this));
        grid->addLayout(box, row, column + 1);
    };
    addEdit(3, 0, 48646, 154);
    addEdit(3, 3, 48647, 156);
    addEdit(4, 0, 48682, 148);
    addEdit(4, 3, 48649, 149);
    addEdit(5, 0, 36431, 168);
    addEdit(5, 3, 36435, 163);
    addEdit(6, 0, 36432, 150, LoadString(36434));
    addEdit(6, 3, 36433, 151, LoadString(36434));
    grid->addWidget(new QLabel(LoadString(48650), this), 7, 0);
    m_fields = new QComboBox(this);
    m_fields->setObjectName(QStringLiteral("ctl242"));
    auto* fieldRow = new QHBoxLayout();
    fieldRow->addWidget(m_fields, 1);
    fieldRow->addWidget(MakeReadOnlyEdit(this, 243), 1);
    grid->addLayout(fieldRow, 7, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    // Column 2 is the gap between the left pair of columns (0 and 1) and the right pair (3 and 4).
    grid->setColumnMinimumWidth(2, 24);
    grid->setHorizontalSpacing(10);
    top->addLayout(grid);
    top->addStretch(1);
    top->addWidget(MakeButtonRow(&m_logic, 1031));

    connect(change, &QPushButton::clicked, this, [this] { m_logic.OnChangeFormat(); });
    connect(save, &QPushButton::clicked, this, [this] { m_logic.OnSaveFile(); });
    connect(load, &QPushButton::clicked, this, [this] { m_logic.OnLoadFile(); });
    // activated fires on a user's choice and not on changes made by code, so ShowConfig can refill
    // the list without calling OnFieldSelect. That is why no m_showing check is needed here.
    connect(m_fields, &QComboBox::activated, this, [this](int index) { m_logic.OnFieldSelect(index); });
    // The logic starts the wizard through this hook and so needs no knowledge of the sheet. The
    // record must be set before the sheet runs, and the result of DoModal goes back to the logic
    // unchanged.
    m_logic.runWizard = [this](ReaderWiegandSettings* record) {
        m_sheet.SetFormat(record);
        return m_sheet.DoModal();
    };
    m_logic.SetHost(this);
    EnableControls(0);
}

int CDeviceWiegandView::Refresh() {
    return m_logic.Refresh();
}

QLineEdit* CDeviceWiegandView::Edit(int id) const {
    // Finds the field by its object name and gives null for an id that was not built. Callers here
    // use the result unchecked, so the ids they pass must match those created in the constructor.
    return findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(id));
}

QPushButton* CDeviceWiegandView::Button(int id) const {
    return findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
}

// A control added to the page for one of these parts must be listed here too, or it will neither
// be disabled nor blanked when its part is unread. An unknown part number gives an empty list.
std::vector<QWidget*> CDeviceWiegandView::PartControls(int part) const {
    switch (part) {
    case CMQWiegandTab::kPartIo:
        return {Edit(163)};
    case CMQWiegandTab::kPartFormat:
        return {Edit(1401), m_bitMap, Edit(154), Edit(156), Edit(150), Edit(151), m_fields};
    case CMQWiegandTab::kPartFixedValues:
        return {Edit(149), Edit(243)};
    case CMQWiegandTab::kPartFailId:
        return {Edit(148), Edit(168)};
    default:
        return {};
    }
}

void CDeviceWiegandView::EnableParts() {
    const std::vector<int> parts = m_logic.Form().UnreadParts();
    for (int part : {CMQWiegandTab::kPartIo, CMQWiegandTab::kPartFormat, CMQWiegandTab::kPartFixedValues,
                     CMQWiegandTab::kPartFailId}) {
        // Each part is judged by itself: if just the fail-id part is unread, fields 148 and 168 go
        // off while the format fields stay on.
        const bool unread = std::find(parts.begin(), parts.end(), part) != parts.end();
        for (QWidget* control : PartControls(part)) {
            control->setEnabled(m_enabled != 0 && !unread);
        }
    }
    // The wizard and the file buttons only on a format read whole.
    const CMQReaderConfig* element = m_logic.Element();
    // Stricter than for the fields: one unread part of any kind is enough to block the three
    // buttons, and the reader's element must exist and be marked as loaded.
    const bool whole = m_enabled != 0 && parts.empty() && element != nullptr && element->bWiegandLoaded != 0;
    for (int id : {343, 380, 381}) {
        if (QPushButton* button = Button(id); button != nullptr) {
            // The button's present state is part of the condition, so this can turn a button off
            // but not on. It keeps what the base enabling decided, and therefore works only when
            // that has run just before.
            button->setEnabled(whole && button->isEnabled());
        }
    }
}

void CDeviceWiegandView::EnableControls(int enable) {
    m_enabled = enable;
    CMQTabView::EnableControls(enable);
    // Has to come after the base call, which sets every control without regard to unread parts.
    EnableParts();
}

void CDeviceWiegandView::ShowConfig() {
    m_showing = true;
    // The controls follow what the last read took from this reader (a tab that enables them before
    // the lookup has them set before the read).
    EnableControls(m_enabled);
    const MQWiegandControls c = m_logic.Controls();
    Edit(1401)->setText(c.formatName);
    // The pattern comes with Windows line ends, while the text box gets plain newlines. The copy
    // is needed because replace changes the string it is called on and c is const.
    m_bitMap->setPlainText(QString(c.bitMap).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    Edit(154)->setText(QString::number(c.totalBits));
    Edit(156)->setText(QString::number(c.idBits));
    Edit(148)->setText(c.failId);
    Edit(149)->setText(c.facilityCode);
    Edit(168)->setText(c.invertParity);
    Edit(150)->setText(QString::number(c.pulseWidth));
    Edit(151)->setText(QString::number(c.pulseInterval));
    Edit(163)->setText(c.aba);
    // Cleared first, or the fields of the last display would pile up in the list. The index is set
    // after the items, as it can only point at an entry that is there. The bit map stands for the
    // format part in the enabling below, since both belong to that part.
    m_fields->clear();
    m_fields->addItems(c.fields);
    m_fields->setCurrentIndex(c.fieldIndex);
    // Only a custom format lists its fields.
    m_fields->setEnabled(!c.fields.isEmpty() && m_bitMap->isEnabled());
    Edit(243)->setText(c.fieldValue);
    // Nothing shows of a part not read from this reader in this visit.
    for (int part : m_logic.Form().UnreadParts()) {
        // Comes after the filling, which writes to every field whether its part was read or not.
        // The casts pick the right clear call, as PartControls returns plain widgets of three
        // kinds.
        for (QWidget* control : PartControls(part)) {
            if (auto* edit = qobject_cast<QLineEdit*>(control)) {
                edit->clear();
            } else if (auto* text = qobject_cast<QPlainTextEdit*>(control)) {
                text->clear();
            } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
                combo->clear();
            }
        }
    }
    m_showing = false;
}

void InstallDeviceWiegandView() {
    RegisterMQReaderTab(kMQTabWiegand, [](QWidget* parent) { return new CDeviceWiegandView(parent); });
}
