/*
 * Holds three card-layout dialogs and installs the functions that open them. CCardLayoutDlg edits
 * a reader layout on a block grid, CMifareLayoutSetupDlg edits a terminal layout through lists and
 * start-block fields, and CMifareLayoutDlg only displays one. The two editors keep their values in
 * m_logic, which decides whether OK may close them and reaches the screen through the hooks set by
 * CardLayoutHooks. InstallCardLayoutDialogs passes an edited layout to the caller only after the
 * dialog was accepted.
 */
#include "cards/ui/CardLayoutDlg.h"

#include "cards/SmartCardViewLogic.h"
#include "core/StringTable.h"
#include "devconfig/ui/MQLayoutGridWidget.h"
#include "devconfig/ui/ParamView.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/TransferResultDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// What the device runs of the layout dialogs need of the screen.
void CardLayoutHooks(CardLayoutLoopHooks& hooks) {
    // The main window is looked up when a hook runs, not when it is set. The result is 1 for a
    // confirmed selection and 0 for a cancelled one.
    hooks.selectDevices = [] {
        CDeviceSelectDlg dialog(0, GetMainFrameWindow());
        return dialog.exec() == QDialog::Accepted ? 1 : 0;
    };
    hooks.waitCursor = [](bool on) {
        if (on) {
            // Override cursors are stacked, so each call with true needs a matching call with
            // false.
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    };
    hooks.showResults = [](const QString& text) {
        CTransferResultDlg dialog(GetMainFrameWindow());
        // The text is set before exec, which returns only when the dialog has been closed.
        dialog.m_strResult = text;
        dialog.exec();
    };
}

QPushButton* CardLayoutButton(QWidget* parent, int textId, const char* name) {
    auto* button = new QPushButton(LoadString(textId), parent);
    button->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default, so Enter would press whichever has the focus;
    // with this off, Enter goes to the button marked as default.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// ----- 214 -----

CCardLayoutDlg::CCardLayoutDlg(const ReaderLayoutBytes& layout, QWidget* parent) : CThemedDialog(parent) {
    setWindowTitle(LoadString(49500));
    // The layout goes into the logic before the editor is made, because the editor gets a pointer
    // to the logic's grid and works on that same object.
    m_logic.SetLayout(layout);
    CardLayoutHooks(m_logic.hooks);

    auto* box = new QVBoxLayout(this);
    MQLayoutLegendTexts legend{
        {LoadString(49501), LoadString(49502), LoadString(49503), LoadString(49504), LoadString(49505)}};
    // The size list is only the size of blocks still to be placed; placing one makes it the layout's.
    m_editor = new CMQLayoutEditor(this, &m_logic.Grid(), legend, false);
    box->addWidget(m_editor, 1);

    auto* buttons = new QHBoxLayout();
    m_apply = CardLayoutButton(this, 49506, "ctl1051");
    buttons->addWidget(m_apply);
    buttons->addStretch(1);
    m_ok = CardLayoutButton(this, 49507, "ctl1");
    m_ok->setDefault(true);
    m_cancel = CardLayoutButton(this, 49508, "ctl2");
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    box->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &CCardLayoutDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CCardLayoutDlg::reject);
    connect(m_apply, &QPushButton::clicked, this, &CCardLayoutDlg::OnApplyToOthers);
    // Placing blocks and changing what is being chosen can both alter which controls are allowed,
    // so both signals lead to ApplyControls.
    connect(m_editor, &CMQLayoutEditor::layoutChanged, this, &CCardLayoutDlg::ApplyControls);
    connect(m_editor, &CMQLayoutEditor::choosingChanged, this, &CCardLayoutDlg::ApplyControls);

    // Open prepares the logic first; the editor is then enabled and renewed from the grid.
    // ApplyControls comes last, so that the logic's rules have the final word over the general
    // enabling.
    m_logic.Open();
    m_editor->SetEditingEnabled(true);
    m_editor->Renew();
    ApplyControls();
    resize(720, 300);
}

// Copies the logic's enable flags to the editor's controls and the three buttons. It takes a fresh
// set at each call, so it must run again after whatever changes the logic's state.
void CCardLayoutDlg::ApplyControls() {
    const CardLayoutControls controls = m_logic.Controls();
    m_editor->HeaderCheck()->setEnabled(controls.header);
    m_editor->AreaCheck()->setEnabled(controls.area);
    m_editor->SizeList()->setEnabled(controls.sizeList);
    m_editor->ResetButton()->setEnabled(controls.reset);
    m_ok->setEnabled(controls.ok);
    m_apply->setEnabled(controls.apply);
    m_cancel->setEnabled(controls.cancel);
}

void CCardLayoutDlg::accept() {
    // When OnOK returns false the dialog stays open with its edits; Accepted then never reaches
    // the opener, and its layout stays as it was.
    if (m_logic.OnOK()) {
        CThemedDialog::accept();
    }
}

void CCardLayoutDlg::OnApplyToOthers() {
    m_logic.OnApplyToOthers();
}

// ----- 426 -----

CMifareLayoutSetupDlg::CMifareLayoutSetupDlg(const MifareConfigBytes& config, QWidget* parent)
    : CThemedDialog(parent), m_logic(config) {
    setWindowTitle(LoadString(49510));
    CardLayoutHooks(m_logic.hooks);

    auto* box = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    // Builds a list from the logic's permitted values. Entries keep the order of the vector, so a
    // row number can be passed to the logic as an index, as the Choose calls below do.
    const auto list = [this](const char* name, const std::vector<uint32_t>& values) {
        auto* combo = new QComboBox(this);
        combo->setObjectName(QString::fromLatin1(name));
        for (uint32_t value : values) {
            combo->addItem(QString::number(value), QVariant::fromValue(value));
        }
        return combo;
    };
    m_header = list("ctl1022", CMifareLayoutSetupLogic::HeaderBlocks());
    m_count = list("ctl1246", CMifareLayoutSetupLogic::TemplateCounts());
    m_size = list("ctl1082", CMifareLayoutSetupLogic::TemplateSizes());
    form->addRow(LoadString(49511), m_header);
    form->addRow(LoadString(49512), m_count);
    form->addRow(LoadString(49513), m_size);
    // The ids are not in rising order. The position i, not the id, ties a field to its caption
    // 49514 + i and to the start block the logic knows as i.
    const std::array<int, 4> startIds{1026, 1028, 1027, 1029};
    const auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), this);
    for (int i = 0; i < 4; ++i) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("ctl%1").arg(startIds[static_cast<size_t>(i)]));
        field->setValidator(digits);
        m_starts[static_cast<size_t>(i)] = field;
        form->addRow(LoadString(49514 + i), field);
        // textChanged also fires when ShowValues sets a new text, so that text goes back to the
        // logic under the same index.
        connect(field, &QLineEdit::textChanged, this,
                [this, i](const QString& text) { m_logic.SetStartBlockText(i, text); });
    }
    box->addLayout(form);

    auto* buttons = new QHBoxLayout();
    m_defaults = CardLayoutButton(this, 49518, "ctl1052");
    m_apply = CardLayoutButton(this, 49506, "ctl1051");
    m_ok = CardLayoutButton(this, 49507, "ctl1");
    m_ok->setDefault(true);
    auto* cancel = CardLayoutButton(this, 49508, "ctl2");
    buttons->addWidget(m_defaults);
    buttons->addWidget(m_apply);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    box->addLayout(buttons);

    // activated is emitted only for a choice by the user, so setCurrentIndex in ShowValues does
    // not call back into the logic.
    connect(m_header, &QComboBox::activated, this, [this](int i) { m_logic.ChooseHeader(i); });
    connect(m_count, &QComboBox::activated, this, [this](int i) { m_logic.ChooseCount(i); });
    connect(m_size, &QComboBox::activated, this, [this](int i) { m_logic.ChooseSize(i); });
    connect(m_defaults, &QPushButton::clicked, this, [this] {
        // SetDefaults changes the logic only; ShowValues then brings the lists and fields into
        // line.
        m_logic.SetDefaults();
        ShowValues();
    });
    connect(m_apply, &QPushButton::clicked, this, [this] { m_logic.OnApplyToOthers(); });
    connect(m_ok, &QPushButton::clicked, this, &CMifareLayoutSetupDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CMifareLayoutSetupDlg::reject);

    // Sending and taking a layout need the smart-card manage right.
    const bool manage = CMifareLayoutSetupLogic::CanManage();
    // Without the right, the lists, fields and defaults button still work, but OK and the apply
    // button stay disabled.
    m_ok->setEnabled(manage);
    m_apply->setEnabled(manage);
    ShowValues();
    setMinimumWidth(460);
}

// Copies the logic's values to the widgets. It is needed at opening and whenever the logic changes
// by other means than these widgets.
void CMifareLayoutSetupDlg::ShowValues() {
    m_header->setCurrentIndex(m_logic.HeaderIndex());
    m_count->setCurrentIndex(m_logic.CountIndex());
    m_size->setCurrentIndex(m_logic.SizeIndex());
    for (int i = 0; i < 4; ++i) {
        m_starts[static_cast<size_t>(i)]->setText(m_logic.StartBlockText(i));
    }
}

void CMifareLayoutSetupDlg::accept() {
    // A refusal by OnOK keeps the dialog open with the values entered.
    if (m_logic.OnOK()) {
        CThemedDialog::accept();
    }
}

// ----- 427 -----

CMifareLayoutDlg::CMifareLayoutDlg(QWidget* parent) : CThemedDialog(parent) {
    setWindowTitle(LoadString(49520));
    auto* box = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    // ids, labels and the texts of MifareLayoutViewTexts are matched by position, so the three
    // must keep the same order; for example, index 2 pairs id 1082 with caption 49513.
    const std::array<int, 7> ids{1084, 1246, 1082, 1026, 1028, 1027, 1029};
    const std::array<int, 7> labels{49511, 49512, 49513, 49514, 49515, 49516, 49517};
    for (size_t i = 0; i < ids.size(); ++i) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("ctl%1").arg(ids[i]));
        field->setReadOnly(true);
        m_fields[i] = field;
        form->addRow(LoadString(labels[i]), field);
    }
    box->addLayout(form);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_close = CardLayoutButton(this, 49521, "ctl2");
    m_close->setDefault(true);
    buttons->addWidget(m_close);
    box->addLayout(buttons);
    connect(m_close, &QPushButton::clicked, this, &CMifareLayoutDlg::reject);
    setMinimumWidth(320);

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Fetched in the constructor, so the dialog appears with its fields already filled; the wait
    // cursor covers the time this takes.
    const std::array<QString, 7> texts = MifareLayoutViewTexts();
    QApplication::restoreOverrideCursor();
    for (size_t i = 0; i < texts.size(); ++i) {
        m_fields[i]->setText(texts[i]);
    }
}

// ----- installation -----

void InstallCardLayoutDialogs(CardViewDialogs& dialogs) {
    dialogs.readerLayout = [](ReaderLayoutBytes& layout) {
        // The dialog receives a copy to work on through its logic; the caller's layout is written
        // only after Accepted.
        CCardLayoutDlg dialog(layout, GetMainFrameWindow());
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        layout = dialog.Layout();
        return true;
    };
    // Here the starting values come from config, while layout is output only: it is left untouched
    // when the function returns false.
    dialogs.terminalLayout = [](const MifareConfigBytes& config, TerminalLayout& layout) {
        CMifareLayoutSetupDlg dialog(config, GetMainFrameWindow());
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        layout = dialog.Layout();
        return true;
    };
    // The parameter views run it without a parent; it reads the current device itself.
    MifareLayoutOpener() = [] {
        CMifareLayoutDlg dialog(nullptr);
        dialog.exec();
    };
}
