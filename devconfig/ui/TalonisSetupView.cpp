/*
 * Builds the page for the fingerprint, input/output and relay settings and keeps it in step with
 * the three block models held in m_logic. A choice made by the user is written to a block, the
 * block reports the change, and the mappers then load the combos again from the blocks. The two
 * number fields and the two schedule combos have no mapper, so the page fills them itself when the
 * logic calls onShow. Enabling and the schedule lists are also driven by callbacks from the logic,
 * which are set before the first defaults are loaded.
 */
#include "devconfig/ui/TalonisSetupView.h"

#include "access/ui/TimeZoneDlg.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "core/ui/InputFields.h"

#include <QComboBox>
#include <QDataWidgetMapper>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>

CTalonisSetupView::CTalonisSetupView(QWidget* parent) : CConfigFormView(parent) {
    setObjectName(QStringLiteral("CTalonisSetupView"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    auto* fpBox = new QGroupBox(LoadString(47277), this);
    auto* ioBox = new QGroupBox(LoadString(47278), this);
    auto* relayBox = new QGroupBox(LoadString(47279), this);
    grid->addWidget(fpBox, 0, 0, 2, 1);
    grid->addWidget(ioBox, 0, 1);
    grid->addWidget(relayBox, 1, 1);
    auto* fp = new QFormLayout(fpBox);
    auto* io = new QFormLayout(ioBox);
    auto* relay = new QFormLayout(relayBox);

    // The mappers and connections keep pointers to the blocks, so m_logic must not be swapped for
    // another object while the page lives.
    CBlockModel* f = &m_logic.Fingerprint();
    AddCombo(1022, 47209, f, kFpSecurity, fp);
    AddCombo(1023, 47210, f, kFpSpeed, fp);
    AddCombo(1025, 47211, f, kFpSensitivity, fp);
    AddCombo(1024, 47212, f, kFpInputTime, fp);
    AddCombo(1485, 47213, f, kFpQuality, fp);
    AddCombo(1486, 47214, f, kFpShowImage, fp);
    AddCombo(1036, 47215, f, kFpDelay, fp);
    AddCombo(1487, 47216, f, kFpDuplicate, fp);
    AddCombo(1037, 47217, f, kFpAuthTimeout, fp);
    AddCombo(1488, 47218, f, kFpFakeFinger, fp);

    CBlockModel* o = &m_logic.Io();
    AddCombo(1027, 47219, o, kIoInput0, io);
    AddCombo(1028, 47224, o, kIoInput1, io);
    AddCombo(1029, 47225, o, kIoOutput0, io);
    AddCombo(1030, 47226, o, kIoOutput1, io);
    AddCombo(1031, 47227, o, kIoCaseOpen, io);
    m_pulse = new QLineEdit(this);
    m_pulse->setObjectName(QStringLiteral("ctl1012"));
    SetDigitsField(m_pulse, 10); // a refused character shows its sign
    io->addRow(LoadString(47228), m_pulse);

    CBlockModel* r = &m_logic.Relay();
    AddCombo(1032, 47229, r, kRelayEvents, relay);
    m_openTime = new QLineEdit(this);
    m_openTime->setObjectName(QStringLiteral("ctl1013"));
    SetDigitsField(m_openTime, 5);
    relay->addRow(LoadString(47270), m_openTime);
    // Schedule rows bypass AddCombo because their entries come from ProgramSchedules and not from
    // a field's value list. The combo still goes into m_combos, where FillSchedules and
    // ShowSchedules look for it, and the button is handed back through the reference into the
    // member.
    const auto scheduleRow = [&](int comboId, int buttonId, int labelId, QPushButton*& button) {
        auto* row = new QHBoxLayout;
        auto* combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("ctl%1").arg(comboId));
        m_combos[comboId] = combo;
        button = new QPushButton(LoadString(47274), this);
        button->setObjectName(QStringLiteral("ctl%1").arg(buttonId));
        row->addWidget(combo, 1);
        row->addWidget(button);
        relay->addRow(LoadString(labelId), row);
    };
    scheduleRow(1034, 1015, 47271, m_viewLock);
    scheduleRow(1033, 1014, 47272, m_viewOpen);
    AddCombo(1026, 47273, r, kRelayIntercom, relay);
    auto* relayRow = new QHBoxLayout;
    m_relayOn = new QPushButton(LoadString(47275), this);
    m_relayOn->setObjectName(QStringLiteral("ctl1021"));
    m_relayOff = new QPushButton(LoadString(47276), this);
    m_relayOff->setObjectName(QStringLiteral("ctl1035"));
    relayRow->addWidget(m_relayOn);
    relayRow->addWidget(m_relayOff);
    relay->addRow(relayRow);
    // EnableFormControls turns these off after its general pass when CanManage() is false, so
    // EnableAll(1) alone does not open the relay test.
    m_rightButtons = {m_relayOn, m_relayOff};

    top->addStretch(1);
    // Has to come before the EnableAll call at the end, which uses the form pointer and status
    // line set here.
    top->addWidget(MakeButtonRow(&m_logic.Form()));

    // Changes go into the working blocks and the element at once.
    for (int id : {1027, 1028, 1029, 1030}) {
        // AddCombo leaves these four without a write connection, and a plain setData here would
        // bypass the pairing rule. 1030 is the fall-through case, so an ID added to the loop needs
        // a branch of its own.
        const int column = id == 1027   ? kIoInput0
                           : id == 1028 ? kIoInput1
                           : id == 1029 ? kIoOutput0
                                        : kIoOutput1;
        // The row position indexes the field's value list: position 2 passes on the value of the
        // third entry, which need not be 2. A position outside the list changes nothing.
        connect(m_combos[id], &QComboBox::activated, this, [this, column](int position) {
            const ConfigField& field = m_logic.Io().Field(column);
            if (position >= 0 && position < static_cast<int>(field.values.size())) {
                m_logic.SetInputOutput(column, field.values[static_cast<size_t>(position)].value);
            }
        });
    }
    for (auto [id, column] :
         {std::pair{1034, int(kRelayLockSchedule)}, std::pair{1033, int(kRelayOpenSchedule)}}) {
        connect(m_combos[id], &QComboBox::activated, this, [this, id, column](int) {
            // The item data is stored, not the row, because the rows follow the program's schedule
            // list. Value 5 on row 3 turns the view button on; a value of 253 or more, or row 0,
            // turns it off.
            const int value = m_combos[id]->currentData().toInt();
            m_logic.Relay().SetValue(column, value);
            (column == kRelayLockSchedule ? m_viewLock : m_viewOpen)
                ->setEnabled(value < 253 && m_combos[id]->currentIndex() > 0);
        });
    }
    // A number out of range was refused with a message naming the field: the field shows again the
    // value that is kept.
    connect(m_pulse, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited comes only from the user's editing, so the setText that restores the kept
        // value does not start this handler again. With 300 kept and an edit refused, the field
        // goes straight back to 300.
        if (!m_logic.SetPulseText(text)) {
            m_pulse->setText(QString::number(m_logic.Io().Value(kIoPulseMs)));
        }
    });
    connect(m_openTime, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_logic.SetOpenTimeText(text)) {
            m_openTime->setText(QString::number(m_logic.Relay().Value(kRelayOpenTime)));
        }
    });
    connect(m_viewLock, &QPushButton::clicked, this, [this] { ShowSchedule(kRelayLockSchedule); });
    connect(m_viewOpen, &QPushButton::clicked, this, [this] { ShowSchedule(kRelayOpenSchedule); });
    connect(m_relayOn, &QPushButton::clicked, this, [this] { RelayTest(1); });
    connect(m_relayOff, &QPushButton::clicked, this, [this] { RelayTest(0); });

    m_logic.onEnable = [this](int enable) { EnableAll(enable); };
    m_logic.onLoadSchedules = [this] { FillSchedules(); };
    m_logic.onShow = [this] {
        for (QDataWidgetMapper* mapper : m_mappers) {
            mapper->revert();
        }
        m_pulse->setText(QString::number(m_logic.Io().Value(kIoPulseMs)));
        m_openTime->setText(QString::number(m_logic.Relay().Value(kRelayOpenTime)));
        ShowSchedules();
    };
    // The block models tell the combos of every change (the pairing rule changes two at once).
    for (CBlockModel* model : {f, o, r}) {
        // Every mapper is reverted, not just the one for the changed column, since one choice can
        // alter a second field. This cannot loop: setting currentIndex from code does not emit
        // activated, the signal that writes to the blocks.
        connect(model, &QAbstractItemModel::dataChanged, this, [this] {
            for (QDataWidgetMapper* mapper : m_mappers) {
                mapper->revert();
            }
        });
    }
    // The schedule rows go in before the defaults, because ShowSchedules can only select a value
    // that is already in the list.
    FillSchedules();
    m_logic.SetDefaults();
    // The starting defaults are not the user's edits, so each block is marked clean after they are
    // loaded.
    m_logic.Fingerprint().MarkClean();
    m_logic.Io().MarkClean();
    m_logic.Relay().MarkClean();
    // Runs last because it reaches only children that already exist. The page then stays disabled
    // until the logic calls onEnable.
    EnableAll(0);
}

// Makes a labelled combo and ties it to a block column by two separate paths: the mapper carries
// the model's data to currentIndex, and activated carries the user's position to setData. The
// submit policy is manual and nothing here submits, so the mapper only reads.
QComboBox* CTalonisSetupView::AddCombo(int id, int labelId, CBlockModel* model, int column,
                                       QFormLayout* layout) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(QStringLiteral("ctl%1").arg(id));
    for (const ConfigValue& v : model->Field(column).values) {
        // An entry whose text cannot be loaded is left out: the list then no longer lines up with the
        // field's values, so every entry carries its value as item data.
        combo->addItem(LoadString(v.textId), v.value);
    }
    layout->addRow(LoadString(labelId), combo);
    m_combos[id] = combo;
    auto* mapper = new QDataWidgetMapper(this);
    mapper->setModel(model);
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    mapper->addMapping(combo, column, "currentIndex");
    // A new mapper has no current row; without this step it would not fill the combo. Row 0 is
    // also the row that setData writes to.
    mapper->toFirst();
    m_mappers.push_back(mapper);
    // Input/output columns up to kIoOutput1 get no direct write here; the constructor sends them
    // through SetInputOutput.
    const bool pairedRule = model == &m_logic.Io() && column <= kIoOutput1;
    if (!pairedRule) {
        connect(combo, &QComboBox::activated, this,
                [model, column](int position) { model->setData(model->index(0, column), position); });
    }
    return combo;
}

// Gives null for an ID other than the two number fields.
QLineEdit* CTalonisSetupView::Edit(int id) const {
    return id == 1012 ? m_pulse : id == 1013 ? m_openTime : nullptr;
}

QPushButton* CTalonisSetupView::Button(int id) const {
    switch (id) {
    case 1014:
        return m_viewOpen;
    case 1015:
        return m_viewLock;
    case 1021:
        return m_relayOn;
    case 1035:
        return m_relayOff;
    default:
        // Finds the shared buttons, such as 1050, by object name inside the nested button row;
        // null when no push button has that name.
        return findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
    }
}

// Refilling loses the selection, since the first item added after clear becomes current.
// ShowSchedules has to run afterwards to select the stored values again.
void CTalonisSetupView::FillSchedules() {
    for (int id : {1034, 1033}) {
        QComboBox* combo = m_combos[id];
        combo->clear();
        for (const auto& [value, name] : ProgramSchedules()) {
            combo->addItem(name, value);
        }
    }
}

void CTalonisSetupView::ShowSchedules() {
    for (auto [id, column] :
         {std::pair{1034, int(kRelayLockSchedule)}, std::pair{1033, int(kRelayOpenSchedule)}}) {
        QComboBox* combo = m_combos[id];
        // A value missing from the list gives -1 and shows row 0, while the block keeps its value.
        // With item data 0, 4 and 9, a stored 9 selects row 2 and a stored 7 selects row 0.
        const int position = combo->findData(static_cast<int>(m_logic.Relay().Value(column)));
        combo->setCurrentIndex(position < 0 ? 0 : position);
    }
    EnableViewButtons();
}

void CTalonisSetupView::EnableViewButtons() {
    // Combo 1034 stands for both schedule rows, because EnableAll switches them together.
    const bool enabled = m_combos[1034]->isEnabled();
    m_viewLock->setEnabled(enabled && m_combos[1034]->currentIndex() > 0);
    m_viewOpen->setEnabled(enabled && m_combos[1033]->currentIndex() > 0);
}

void CTalonisSetupView::ShowSchedule(int column) {
    // The ID is read from the relay block at the click, so the dialog follows the latest choice.
    // An ID that is not in the map in use opens nothing.
    const int id = static_cast<int>(m_logic.Relay().Value(column));
    if (theApp.UseAccessGroupEx != 0) {
        if (const CTimeZoneDataEx* zone = g_TimeZoneMapEx.Lookup(id)) {
            CTimeZoneDlgEx dialog(this);
            dialog.m_bViewOnly = 1;
            dialog.m_Record = *zone;
            dialog.exec();
        }
    } else if (const CTimeZoneData* zone = g_TimeZoneMap.Lookup(id)) {
        CTimeZoneDlg dialog(this);
        dialog.m_bViewOnly = 1;
        dialog.m_Record = *zone;
        dialog.exec();
    }
}

// Hands the logic's result to direct callers; the two button handlers drop it.
int CTalonisSetupView::RelayTest(int on) {
    return m_logic.RelayTest(on);
}

// Has to run before the page is requested through TalonisTabAt(3). The created page belongs to the
// parent passed in.
void InstallTalonisSetupView() {
    RegisterTalonisTab(3, [](QWidget* parent) { return new CTalonisSetupView(parent); });
}
