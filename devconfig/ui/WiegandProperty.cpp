/*
 * Runs the wizard that edits one Wiegand record, page by page. The sheet keeps a pointer to the
 * record's bytes and one grid object, and its pages work on both through Record() and Grid().
 * SetFormatBytes() must come before DoModal(), because the type and option pages fill their
 * controls from words they copy at that call. On a page change the sheet lets the old page store
 * its state and then activates the new one. QWizard calls validatePage() on Next and Finish but
 * not on Back, so what a page checks or writes there is skipped when the user goes back.
 */
#include "devconfig/ui/WiegandProperty.h"

#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "core/ui/InputFields.h"
#include "platform/Prompter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kWiegandCaptionId = 102;
constexpr int kWiegandFcCodeId = 48673;      // "FC Code"
constexpr int kWiegandDigitsLabelId = 48664; // "ABA Track II digit number : "
constexpr int kWiegandWidthId = 48679;       // "펄스 폭(us)"
constexpr int kWiegandIntervalId = 48680;    // "펄스 간격(us)"
constexpr int kWiegandFailIdId = 48682;      // "실패 ID"
constexpr int kWiegandTooManyRunsId = 48627;
// Microseconds, as the labels of the two boxes say; Rules() on the option page puts them in.
constexpr int kWiegandDefaultWidth = 50;
constexpr int kWiegandDefaultInterval = 2000;

// The validator lets digits and an empty text through. Ten characters are enough for 4294967295
// but also for 9999999999, so the length does not replace a range check.
QLineEdit* WiegandDigitsEdit(QWidget* parent, int id, int maxLength = 10) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("ctl%1").arg(id));
    edit->setMaxLength(maxLength);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

template <class W> W* WiegandNamed(W* widget, int id) {
    widget->setObjectName(QStringLiteral("ctl%1").arg(id));
    return widget;
}

} // namespace

// ----- page -----

CWiegandPage::CWiegandPage(CWiegandSheet* sheet) : m_sheet(sheet) {
    setAutoFillBackground(true);
}

// OnCreate() runs at the first activation only, so what the user typed survives going back and
// forth; OnSetActive() runs at each one to pick up what other pages changed.
void CWiegandPage::Activate() {
    if (!m_created) {
        m_created = true;
        OnCreate();
    }
    OnSetActive();
}

CWiegandRecord CWiegandPage::Record() const {
    return m_sheet->Record();
}

CWiegandGrid& CWiegandPage::Grid() const {
    return m_sheet->Grid();
}

// Both bounds are inclusive. An empty text does not parse and is refused, so callers that accept a
// blank pass "0" in its place. The value is written only on success and may be null when just the
// check is wanted; qint64 leaves room for the full unsigned 32-bit range.
bool CWiegandPage::CheckRange(const QString& text, qint64 min, qint64 max, qint64* value,
                              const QString& fieldName) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < min || v > max) {
        AfxMessageBox(SignedNumberRangeMessage(fieldName, text, min, max), MB_OK | MB_ICONWARNING);
        return false;
    }
    if (value != nullptr) {
        *value = v;
    }
    return true;
}

// ----- type page -----

CWiegandType::CWiegandType(CWiegandSheet* sheet, bool withAba) : CWiegandPage(sheet), m_withAba(withAba) {
    auto* top = new QVBoxLayout(this);
    auto* group = new QGroupBox(LoadString(48641), this);
    auto* radios = new QVBoxLayout(group);
    m_kindGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        m_kinds[static_cast<size_t>(i)] =
            WiegandNamed(new QRadioButton(LoadString(48660 + i), group), 411 + i);
        // The button's ID is the kind counted from 0, which checkedId() gives back in
        // validatePage(); the record stores it plus one.
        m_kindGroup->addButton(m_kinds[static_cast<size_t>(i)], i);
        radios->addWidget(m_kinds[static_cast<size_t>(i)]);
    }
    top->addWidget(group);
    // The ABA controls are created only with m_withAba, so every use of them has to test that flag
    // first.
    if (m_withAba) {
        m_abaCheck = WiegandNamed(new QCheckBox(LoadString(48663), this), 438);
        auto* row = new QHBoxLayout;
        m_digitLabel = WiegandNamed(new QLabel(LoadString(48664), this), 437);
        m_digits = WiegandDigitsEdit(this, 372, 2);
        row->addWidget(m_digitLabel);
        row->addWidget(m_digits);
        row->addStretch(1);
        top->addWidget(m_abaCheck);
        top->addLayout(row);
        connect(m_abaCheck, &QCheckBox::clicked, this, [this] { EnableAba(); });
    }
    top->addStretch(1);
}

// Takes the ABA switch (word 87) and the digit number (word 88) from the record; OnCreate() puts
// them into the controls later.
void CWiegandType::SetFormat() {
    m_word87 = Record().Word(87);
    m_word88 = Record().Word(88);
}

// Turns the record's kind 1 to 3 into radio 0 to 2. A null record or another kind gives -1, which
// leaves no radio chosen.
void CWiegandType::OnCreate() {
    const int kind = Record().IsNull() ? -1 : Record().Kind() - 1;
    m_kind = kind >= 0 && kind <= 2 ? kind : -1;
    m_lastKind = m_kind;
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // while a choice from an earlier run is cleared.
    m_kindGroup->setExclusive(false);
    for (QRadioButton* radio : m_kinds) {
        radio->setChecked(false);
    }
    m_kindGroup->setExclusive(true);
    if (m_kind >= 0) {
        m_kinds[static_cast<size_t>(m_kind)]->setChecked(true);
    }
    if (m_withAba) {
        // A stored number outside 2 to 31 is shown as 10: 26 stays 26, while 0 or 40 becomes 10.
        const int digits = m_word88 >= 2 && m_word88 <= 31 ? m_word88 : 10;
        m_digits->setText(QString::number(digits));
        m_abaCheck->setChecked(m_word87 != 0);
        // The check box is connected through clicked, which setChecked() does not emit, so the
        // enabling is done by hand.
        EnableAba();
    }
}

void CWiegandType::EnableAba() {
    const bool on = m_abaCheck->isChecked();
    m_digitLabel->setEnabled(on);
    m_digits->setEnabled(on);
}

// Checks the digit number before anything is written, so a refusal leaves the record as it was.
// Then it writes the ABA words and the kind, clears what belonged to a different kind, and has the
// grid and the pages read the record again.
bool CWiegandType::validatePage() {
    CWiegandRecord record = Record();
    qint64 digits = 10;
    if (m_withAba && !CheckRange(m_digits->text(), 2, 31, &digits, LoadString(kWiegandDigitsLabelId))) {
        return false;
    }
    // Without a chosen radio checkedId() is -1, and the kind is written as 0.
    m_kind = m_kindGroup->checkedId();
    if (m_withAba) {
        record.SetWord(87, m_abaCheck->isChecked() ? 1 : 0);
        record.SetWord(88, static_cast<int32_t>(digits));
    }
    record.SetWord(0, m_kind + 1);
    if (m_kind != m_lastKind) {
        // Everything that depends on the kind: the format data, the fixed values and (readers) the
        // failure options. Total bits, pulse timing and ABA Track II stay.
        if (record.Layout().fixedFlags) {
            // The two loops leave out words 85 to 90, and with them the ABA words written above
            // (87, 88) and the pulse width and interval (89, 90).
            for (int w = 2; w <= 84; ++w) {
                record.SetWord(w, 0);
            }
            for (int w = 91; w <= 93; ++w) {
                record.SetWord(w, 0);
            }
        } else {
            // The bytes from base to the end, divided by four, give the number of 32-bit words: 40
            // bytes would be 10 words, and words 2 to 9 would be cleared.
            for (int w = 2; w < (record.Layout().size - record.Layout().base) / 4; ++w) {
                record.SetWord(w, 0);
            }
        }
    }
    // The pointer is handed over again so that the grid and the pages' copies follow the new
    // contents. Updating m_lastKind afterwards keeps a second Next with the same kind from
    // clearing a format the user has drawn since.
    m_sheet->SetFormatBytes(record.Bytes());
    m_lastKind = m_kind;
    return true;
}

// ----- format page -----

CWiegandFormat::CWiegandFormat(CWiegandSheet* sheet) : CWiegandPage(sheet) {
    auto* top = new QVBoxLayout(this);
    auto* counts = new QHBoxLayout;
    counts->addWidget(new QLabel(LoadString(48646), this));
    m_total = WiegandDigitsEdit(this, 1309, 2);
    m_total->setMaximumWidth(50);
    counts->addWidget(m_total);
    m_apply = WiegandNamed(new QPushButton(LoadString(48665), this), 1002);
    counts->addWidget(m_apply);
    counts->addSpacing(20);
    counts->addWidget(new QLabel(LoadString(48647), this));
    m_idCount = WiegandDigitsEdit(this, 1310, 2);
    m_idCount->setReadOnly(true);
    m_idCount->setMaximumWidth(50);
    counts->addWidget(m_idCount);
    counts->addStretch(1);
    top->addLayout(counts);

    auto* roles = new QHBoxLayout;
    auto* roleGroup = new QButtonGroup(this);
    // The position in this array is also the button's group ID, which goes to the grid as the
    // chosen role and comes back as an index in Display(). The order must therefore match the role
    // numbers.
    const std::array<const char*, 4> texts{"I", "E", "O", ""};
    const std::array<int, 4> ids{1321, 1322, 1324, 1325};
    for (int r = 0; r < 4; ++r) {
        auto* radio = WiegandNamed(new QRadioButton(QString::fromLatin1(texts[static_cast<size_t>(r)]), this),
                                   ids[static_cast<size_t>(r)]);
        radio->setToolTip(LoadString(48666 + r));
        radio->setText(QStringLiteral("%1 (%2)").arg(QString::fromLatin1(texts[static_cast<size_t>(r)]),
                                                     LoadString(48666 + r)));
        roleGroup->addButton(radio, r);
        roles->addWidget(radio);
        m_roles[static_cast<size_t>(r)] = radio;
    }
    roles->addStretch(1);
    top->addLayout(roles);

    auto* group = new QGroupBox(LoadString(48642), this);
    auto* grid = new QGridLayout(group);
    m_cells = MakeWiegandGrid<CWiegandBitButton>(group, grid, 1401);
    top->addWidget(group);
    top->addStretch(1);

    // The grid decides what a click does; Display() then reads all cells and the ID count back, so
    // the buttons hold no state of their own.
    for (int i = 0; i < kWiegandCells; ++i) {
        connect(m_cells[static_cast<size_t>(i)], &QPushButton::clicked, this, [this, i] {
            Grid().ClickCell(i);
            Display();
        });
    }
    connect(roleGroup, &QButtonGroup::idClicked, this, [this](int role) { Grid().SetChosenRole(role); });
    // A typed total takes effect only with this button. An empty box counts as 0, and for the
    // known kinds Display() then replaces the text with the total the grid holds.
    connect(m_apply, &QPushButton::clicked, this, [this] {
        Grid().SetTotalBits(m_total->text().toInt());
        Display();
    });
}

void CWiegandFormat::OnSetActive() {
    Grid().ShowFormat();
    Display();
}

void CWiegandFormat::EnableBitButtons(int n) {
    Grid().EnableCells(n);
    Display();
}

// Copies the grid's state into the controls. The cells and the ID count are refreshed for every
// kind; the total, its button and the role radios only for the kinds from standard to custom, and
// otherwise they keep their last state.
void CWiegandFormat::Display() {
    const CWiegandGrid& grid = Grid();
    for (int i = 0; i < kWiegandCells; ++i) {
        m_cells[static_cast<size_t>(i)]->SetRole(grid.Role(i));
        m_cells[static_cast<size_t>(i)]->setEnabled(grid.CellEnabled(i));
    }
    m_idCount->setText(QString::number(grid.IdBits()));
    const int kind = grid.Kind();
    if (kind >= kWiegandStandard && kind <= kWiegandCustom) {
        m_total->setText(QString::number(grid.TotalBits()));
        m_total->setEnabled(grid.TotalEditEnabled());
        m_apply->setEnabled(grid.TotalEditEnabled());
        for (int r = 0; r < 4; ++r) {
            m_roles[static_cast<size_t>(r)]->setEnabled(grid.RoleButtonEnabled(r));
        }
        // The clamp keeps the index within the four radios whatever role the grid reports.
        m_roles[static_cast<size_t>(std::clamp(grid.ChosenRole(), 0, 3))]->setChecked(true);
    }
}

// Next is held back, with a message, while the grid's format does not fit the record.
bool CWiegandFormat::validatePage() {
    if (!Grid().FitsRecord()) {
        AfxMessageBox(kWiegandTooManyRunsId, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

// ----- parity page -----

CWiegandParity::CWiegandParity(CWiegandSheet* sheet) : CWiegandPage(sheet) {
    auto* top = new QVBoxLayout(this);
    m_text = WiegandNamed(new QLabel(this), 1005);
    QFont font(QStringLiteral("Noto Sans CJK KR"));
    font.setPixelSize(22);
    font.setBold(true);
    m_text->setFont(font);
    m_text->setWordWrap(true);
    m_text->setMinimumHeight(60);
    top->addWidget(m_text);
    auto* buttons = new QHBoxLayout;
    m_previous = WiegandNamed(new QPushButton(QStringLiteral("<<"), this), 1007);
    m_next = WiegandNamed(new QPushButton(QStringLiteral(">>"), this), 1006);
    m_reset = WiegandNamed(new QPushButton(LoadString(48671), this), 1008);
    buttons->addWidget(m_previous);
    buttons->addWidget(m_next);
    buttons->addStretch(1);
    buttons->addWidget(m_reset);
    top->addLayout(buttons);
    auto* group = new QGroupBox(LoadString(48670), this);
    auto* grid = new QGridLayout(group);
    m_cells = MakeWiegandGrid<CWiegandParityBitButton>(group, grid, 1601);
    top->addWidget(group);
    top->addStretch(1);

    for (int i = 0; i < kWiegandCells; ++i) {
        connect(m_cells[static_cast<size_t>(i)], &QPushButton::clicked, this, [this, i] {
            Grid().ClickParityCell(i);
            // The cell shows what the grid kept after the click, not the click itself. One cell is
            // enough here, whereas moving to another parity or resetting redraws them all.
            m_cells[static_cast<size_t>(i)]->SetSelected(Grid().Selected(i));
        });
    }
    connect(m_next, &QPushButton::clicked, this, [this] {
        Grid().NextParity();
        Display();
    });
    connect(m_previous, &QPushButton::clicked, this, [this] {
        Grid().PreviousParity();
        Display();
    });
    connect(m_reset, &QPushButton::clicked, this, [this] {
        Grid().ResetParitySelection();
        Display();
    });
}

// Finds a button by its control number; any number other than these three gives null.
QPushButton* CWiegandParity::Button(int id) const {
    return id == 1006 ? m_next : id == 1007 ? m_previous : id == 1008 ? m_reset : nullptr;
}

void CWiegandParity::OnSetActive() {
    Grid().ShowParityPage();
    Display();
}

// Called by the sheet when another page becomes current, in either direction, so the selection is
// stored on Back as well as on Next.
void CWiegandParity::OnKillActive() {
    StoreParityMask();
}

void CWiegandParity::StoreParityMask() {
    Grid().StoreParityMask();
}

// Redraws the cells, the text and the buttons from the grid. SetSelected() overwrites the
// selection of each cell, so nothing is left over from the parity shown before.
void CWiegandParity::Display() {
    const CWiegandGrid& grid = Grid();
    for (int i = 0; i < kWiegandCells; ++i) {
        CWiegandParityBitButton* cell = m_cells[static_cast<size_t>(i)];
        cell->SetRole(grid.ParityRole(i));
        cell->SetSelected(grid.Selected(i));
        cell->setEnabled(grid.ParityCellEnabled(i));
    }
    m_text->setText(grid.ParityText());
    m_next->setEnabled(grid.ParityMoveEnabled());
    m_previous->setEnabled(grid.ParityMoveEnabled());
    m_reset->setEnabled(grid.ParityResetEnabled());
}

// ----- fixed-value page -----

CWiegandAltValue::CWiegandAltValue(CWiegandSheet* sheet, bool last) : CWiegandPage(sheet), m_last(last) {
    auto* top = new QVBoxLayout(this);
    auto* standard = new QGroupBox(LoadString(48672), this);
    auto* fc = new QHBoxLayout(standard);
    m_fcCheck = WiegandNamed(new QCheckBox(LoadString(48673), standard), 1737);
    m_fcValue = WiegandDigitsEdit(standard, 1739);
    fc->addWidget(m_fcCheck);
    fc->addWidget(m_fcValue, 1);
    top->addWidget(standard);

    auto* custom = new QGroupBox(LoadString(48674), this);
    auto* form = new QGridLayout(custom);
    form->addWidget(new QLabel(LoadString(48675), custom), 0, 0);
    m_field = WiegandNamed(new QSpinBox(custom), 1711);
    m_field->setRange(0, kWiegandMaxFields - 1);
    // The field number moves only with the arrows.
    if (auto* fieldEdit = m_field->findChild<QLineEdit*>()) {
        fieldEdit->setReadOnly(true);
        fieldEdit->setObjectName(QStringLiteral("ctl1005"));
    }
    form->addWidget(m_field, 0, 1);
    m_range = WiegandNamed(new QLineEdit(custom), 1015);
    m_range->setReadOnly(true);
    form->addWidget(m_range, 0, 2);
    m_altCheck = WiegandNamed(new QCheckBox(LoadString(48676), custom), 1738);
    m_altValue = WiegandDigitsEdit(custom, 1098);
    form->addWidget(m_altCheck, 1, 0);
    form->addWidget(m_altValue, 1, 1, 1, 2);
    top->addWidget(custom);
    top->addStretch(1);
    m_fcValue->setText(QStringLiteral("0"));
    m_altValue->setText(QStringLiteral("0"));

    // Changing the field number shows that field's values. OnSetActive() blocks this signal while
    // it sets the box up.
    connect(m_field, &QSpinBox::valueChanged, this, [this](int j) { ShowField(j); });
    // A value over 32 bits is refused with a message naming the field; the field shows again the value
    // the record keeps.
    connect(m_fcValue, &QLineEdit::textEdited, this, [this] {
        // textEdited comes from typing only, so putting the kept value back with setText() does
        // not call this handler again.
        if (!StoreTypedFixedValue(Record(), 0, m_fcValue->text(), LoadString(kWiegandFcCodeId))) {
            m_fcValue->setText(QString::number(Record().FixedValue(0)));
        }
    });
    connect(m_fcCheck, &QCheckBox::clicked, this, [this] { OnFcCheck(); });
    connect(m_altValue, &QLineEdit::textEdited, this, [this] {
        // m_visible is false while OnSetActive() fills the page, and nothing is stored during that
        // time. The value goes to m_fieldIndex, the field ShowField() showed last.
        if (m_visible && !StoreTypedFixedValue(Record(), m_fieldIndex, m_altValue->text(),
                                               FixedValueFieldName(m_fieldIndex))) {
            m_altValue->setText(QString::number(Record().FixedValue(m_fieldIndex)));
        }
    });
    connect(m_altCheck, &QCheckBox::clicked, this, [this] { OnAltCheck(); });
}

// Sets the page up for the record's kind: the standard kind uses only the FC code, which is fixed
// value 0, the custom kind only the field controls, and for other kinds everything is disabled.
void CWiegandAltValue::OnSetActive() {
    m_visible = false;
    CWiegandGrid& grid = Grid();
    // The grid collects its format before the record is read, because the fields shown below
    // depend on it.
    grid.CollectFormat();
    const CWiegandRecord record = Record();
    const int kind = record.Kind();
    const auto fieldControls = [this](bool on) {
        m_field->setEnabled(on);
        m_altCheck->setEnabled(on);
        m_altValue->setEnabled(on);
        m_range->setEnabled(on);
    };
    if (kind == kWiegandStandard) {
        fieldControls(false);
        const bool has = record.HasFixedValue(0);
        m_fcCheck->setEnabled(true);
        m_fcCheck->setChecked(has);
        m_fcValue->setText(QString::number(has ? record.FixedValue(0) : 0));
        m_fcValue->setEnabled(has);
    } else if (kind == kWiegandCustom) {
        fieldControls(true);
        m_fcCheck->setEnabled(false);
        m_fcValue->setEnabled(false);
        // Changing the range or the value could call ShowField() halfway through. With signals
        // blocked it is called once by hand, which is needed anyway, as setting 0 over 0 emits
        // nothing.
        m_field->blockSignals(true);
        // Three fields give the range 0 to 2. With no fields it is 0 to 0, and ShowField() then
        // returns without showing anything.
        m_field->setRange(0, std::max(0, record.FieldCount() - 1));
        m_field->setValue(0);
        m_field->blockSignals(false);
        ShowField(0);
    } else {
        fieldControls(false);
        m_fcCheck->setEnabled(false);
        m_fcValue->setEnabled(false);
    }
    m_visible = true;
}

// Shows field j and makes it the target of later edits. A number outside the record's fields, or a
// kind other than custom, changes nothing, m_fieldIndex included.
void CWiegandAltValue::ShowField(int j) {
    const CWiegandRecord record = Record();
    if (record.Kind() != kWiegandCustom || j < 0 || j >= record.FieldCount()) {
        return;
    }
    m_fieldIndex = j;
    m_range->setText(Grid().FieldRangeText(j));
    // An ID field takes no fixed value here, so its check box and value are cleared and locked.
    if (record.IsIdField(j)) {
        m_altCheck->setChecked(false);
        m_altCheck->setEnabled(false);
        m_altValue->setText(QStringLiteral("0"));
        m_altValue->setEnabled(false);
        return;
    }
    const bool has = record.HasFixedValue(j);
    m_altCheck->setEnabled(true);
    m_altCheck->setChecked(has);
    m_altValue->setText(QString::number(has ? record.FixedValue(j) : 0));
    m_altValue->setEnabled(has);
}

// Sets or clears the flag of fixed value 0 at once, without waiting for Next. Ticking shows the
// value the record holds. Unticking shows 0 only for a layout without fixedFlags; with them the
// text stays, merely disabled.
void CWiegandAltValue::OnFcCheck() {
    const bool on = m_fcCheck->isChecked();
    CWiegandRecord record = Record();
    record.SetFixedFlag(0, on);
    if (on) {
        m_fcValue->setText(QString::number(record.FixedValue(0)));
    } else if (!record.Layout().fixedFlags) {
        m_fcValue->setText(QStringLiteral("0"));
    }
    m_fcValue->setEnabled(on);
}

void CWiegandAltValue::OnAltCheck() {
    const bool on = m_altCheck->isChecked();
    CWiegandRecord record = Record();
    // Works as OnFcCheck() does, but on the field the spin box has selected.
    record.SetFixedFlag(m_fieldIndex, on);
    if (on) {
        m_altValue->setText(QString::number(record.FixedValue(m_fieldIndex)));
    } else if (!record.Layout().fixedFlags) {
        m_altValue->setText(QStringLiteral("0"));
    }
    m_altValue->setEnabled(on);
}

// The values were already stored as they were typed, so this only checks the boxes that are
// enabled. A blank counts as 0; 4294967295 passes and 4294967296 is refused.
bool CWiegandAltValue::validatePage() {
    for (auto [edit, name] : {std::pair{m_fcValue, LoadString(kWiegandFcCodeId)},
                              std::pair{m_altValue, FixedValueFieldName(m_fieldIndex)}}) {
        if (edit->isEnabled() && !CheckRange(edit->text().isEmpty() ? QStringLiteral("0") : edit->text(), 0,
                                             0xFFFFFFFFll, nullptr, name)) {
            return false;
        }
    }
    // On the last page of a wizard no later page hands the record over, so it is done here.
    if (m_last) {
        m_sheet->SetFormatBytes(Record().Bytes());
    }
    return true;
}

// ----- option page -----

CWiegandOption::CWiegandOption(CWiegandSheet* sheet) : CWiegandPage(sheet) {
    auto* top = new QVBoxLayout(this);
    auto* signal = new QGroupBox(LoadString(48677), this);
    auto* signalForm = new QFormLayout(signal);
    m_default = WiegandNamed(new QCheckBox(LoadString(48678), signal), 1198);
    m_width = WiegandDigitsEdit(signal, 1026, 5);
    m_interval = WiegandDigitsEdit(signal, 1044, 5);
    signalForm->addRow(m_default);
    signalForm->addRow(LoadString(48679), m_width);
    signalForm->addRow(LoadString(48680), m_interval);
    top->addWidget(signal);
    auto* options = new QGroupBox(LoadString(48681), this);
    auto* optionForm = new QFormLayout(options);
    m_failCheck = WiegandNamed(new QCheckBox(LoadString(48682), options), 1188);
    m_failId = WiegandDigitsEdit(options, 1021);
    optionForm->addRow(m_failCheck, m_failId);
    m_invert = WiegandNamed(new QCheckBox(LoadString(48683), options), 1194);
    optionForm->addRow(m_invert);
    top->addWidget(options);
    top->addStretch(1);
    connect(m_default, &QCheckBox::clicked, this, [this] { Rules(); });
    connect(m_failCheck, &QCheckBox::clicked, this, [this] { Rules(); });
}

// Copies words 89 to 93: pulse width, pulse interval, failure switch, failure ID and inversion.
// OnCreate() reads them by these positions.
void CWiegandOption::SetFormat() {
    for (int i = 0; i < 5; ++i) {
        m_copies[static_cast<size_t>(i)] = Record().Word(89 + i);
    }
}

void CWiegandOption::OnCreate() {
    m_width->setText(QString::number(m_copies[0]));
    m_interval->setText(QString::number(m_copies[1]));
    m_failCheck->setChecked(m_copies[2] != 0);
    // The word is signed but the ID is not: a stored -1 has to appear as 4294967295.
    m_failId->setText(QString::number(static_cast<uint32_t>(m_copies[3])));
    m_invert->setChecked(m_copies[4] != 0);
}

void CWiegandOption::OnSetActive() {
    Rules();
}

// Ticking the default box overwrites both pulse values with 50 and 2000 and locks them. Unticking
// unlocks the boxes but does not bring back the earlier numbers.
void CWiegandOption::Rules() {
    m_failId->setEnabled(m_failCheck->isChecked());
    const bool defaults = m_default->isChecked();
    if (defaults) {
        m_width->setText(QString::number(kWiegandDefaultWidth));
        m_interval->setText(QString::number(kWiegandDefaultInterval));
    }
    m_width->setEnabled(!defaults);
    m_interval->setEnabled(!defaults);
}

// All three numbers are checked before the first word is written, so a refusal leaves the record
// unchanged. The failure ID is checked even while its box is off, and a blank one counts as 0.
bool CWiegandOption::validatePage() {
    qint64 width = 0;
    qint64 interval = 0;
    qint64 failId = 0;
    if (!CheckRange(m_width->text(), 0, 65535, &width, LoadString(kWiegandWidthId)) ||
        !CheckRange(m_interval->text(), 0, 65535, &interval, LoadString(kWiegandIntervalId)) ||
        !CheckRange(m_failId->text().isEmpty() ? QStringLiteral("0") : m_failId->text(), 0, 0xFFFFFFFFll,
                    &failId, LoadString(kWiegandFailIdId))) {
        return false;
    }
    CWiegandRecord record = Record();
    const bool fail = m_failCheck->isChecked();
    record.SetWord(91, fail ? 1 : 0);
    // The ID keeps its 32 bits in a signed word, so 4294967295 is stored as -1. With the option
    // off, both the switch and the ID become 0.
    record.SetWord(92, fail ? static_cast<int32_t>(static_cast<uint32_t>(failId)) : 0);
    record.SetWord(93, m_invert->isChecked() ? 1 : 0);
    record.SetWord(89, static_cast<int32_t>(width));
    record.SetWord(90, static_cast<int32_t>(interval));
    m_sheet->SetFormatBytes(record.Bytes());
    return true;
}

// ----- sheets -----

CWiegandSheet::CWiegandSheet(WiegandLayout layout, QWidget* parent) : QWizard(parent), m_layout(layout) {
    setWindowTitle(LoadString(kWiegandCaptionId));
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage, true);
    setButtonText(QWizard::BackButton, LoadString(48685));
    setButtonText(QWizard::NextButton, LoadString(48686));
    setButtonText(QWizard::FinishButton, LoadString(48687));
    setButtonText(QWizard::CancelButton, LoadString(48688));
    connect(this, &QWizard::currentIdChanged, this, [this](int id) { OnCurrentChanged(id); });
}

// QWizard numbers added pages from 0 upwards, so a page's ID equals its index in m_pages.
// OnCurrentChanged() relies on this, and a page added by addPage() alone would break it.
void CWiegandSheet::AddWiegandPage(CWiegandPage* page) {
    m_pages.push_back(page);
    addPage(page);
}

// Keeps the pointer and makes no copy, so the bytes must outlive the wizard's use of them. The
// pointer is set first because Record() is needed for the grid and by the pages.
void CWiegandSheet::SetFormatBytes(uint8_t* record) {
    m_record = record;
    m_grid.SetRecord(Record());
    for (CWiegandPage* page : m_pages) {
        page->SetFormat();
    }
}

// The old page stores its state before the new one is activated, so the new page sees it. An ID of
// -1, before the first page or during a restart, matches no page and is skipped.
void CWiegandSheet::OnCurrentChanged(int id) {
    if (m_lastId >= 0 && m_lastId < static_cast<int>(m_pages.size())) {
        m_pages[static_cast<size_t>(m_lastId)]->OnKillActive();
    }
    m_lastId = id;
    if (id >= 0 && id < static_cast<int>(m_pages.size())) {
        m_pages[static_cast<size_t>(id)]->Activate();
    }
}

void CWiegandSheet::StartRun() {
    for (CWiegandPage* page : m_pages) {
        page->NewRun();
    }
    // Forgetting the last page keeps the restart from calling OnKillActive() on the page where the
    // previous run ended, which could store an old parity selection.
    m_lastId = -1;
    restart();
    // If restart() already reported the start page, it has been activated and m_lastId equals the
    // current ID; otherwise it is activated here.
    if (m_lastId != currentId()) {
        OnCurrentChanged(currentId());
    }
}

// Runs the wizard modally from its first page. The result is the finish code or IDCANCEL; the
// record's bytes are neither copied nor restored here in either case.
int CWiegandSheet::DoModal() {
    StartRun();
    const int result = exec();
    m_lastId = -1;
    return result == QDialog::Accepted ? kWiegandWizardFinish : IDCANCEL;
}

// The order of these calls is the order of the pages. The pages are members and are destroyed
// before the QWizard base, which takes them off its child list, so it does not delete them a
// second time.
CWiegandProperty::CWiegandProperty(QWidget* parent) : CWiegandSheet(WiegandLayout::Settings(), parent) {
    AddWiegandPage(&m_type);
    AddWiegandPage(&m_format);
    AddWiegandPage(&m_parity);
    AddWiegandPage(&m_altValue);
    AddWiegandPage(&m_option);
}

// Has no option page, so the run ends with the fixed-value page.
CTQWiegandProperty::CTQWiegandProperty(QWidget* parent) : CWiegandSheet(WiegandLayout::Terminal(), parent) {
    Grid().SetNoParityTextId(2223);
    AddWiegandPage(&m_type);
    AddWiegandPage(&m_format);
    AddWiegandPage(&m_parity);
    AddWiegandPage(&m_altValue);
}
