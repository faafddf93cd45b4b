/*
 * Gives the reader pages their shared button row, labelled combo boxes and basic enabling.
 * MakeButtonRow ties the page to its logic object, and EnableControls relies on that link for the
 * failed-read block and the status text, so the row is made before the controls are first set.
 * Pages refine the enabling after the base has run.
 */
#include "devconfig/ui/MQTabView.h"

#include "core/StringTable.h"
#include "devconfig/ui/FormControls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

CMQTabView::CMQTabView(QWidget* parent) : CTalonisTabView(parent) {
    OnFormCtlColor(this);
}

void CMQTabView::EnableControls(int enable) {
    EnableFormControls(this, enable, m_rightButtons);
    // Must follow the general enabling, which could turn the two write buttons back on. The
    // read-again button is left alone, as a new read is the way out of this state.
    if (m_tab != nullptr && m_tab->Form().ReadFailed()) {
        // What the tab shows was not read from this reader: it takes no write until a read succeeds.
        for (QPushButton* button : {m_apply, m_others}) {
            // m_apply is null on a page built without apply and defaults.
            if (button != nullptr) {
                button->setEnabled(false);
            }
        }
    }
    ShowFormStatusLine(m_statusLine, m_tab != nullptr ? m_tab->StatusLine() : QString());
}

QWidget* CMQTabView::MakeButtonRow(CMQTab* tab, int readAgainId, bool applyAndDefaults) {
    m_tab = tab;
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_statusLine = MakeFormStatusLine(row);
    layout->addWidget(m_statusLine, 1);
    layout->addStretch(1);
    const auto add = [&](int id, int textId) {
        QPushButton* button = MakeIdButton(row, id, textId);
        layout->addWidget(button);
        return button;
    };
    m_readAgain = add(readAgainId, 47205);
    // The handlers keep the bare tab pointer, so the logic must live as long as the buttons can be
    // clicked.
    connect(m_readAgain, &QPushButton::clicked, this, [tab] { tab->OnReadAgain(); });
    if (applyAndDefaults) {
        m_apply = add(1050, 47206);
        connect(m_apply, &QPushButton::clicked, this, [tab] { tab->OnApply(); });
    }
    m_others = add(1051, 47207);
    connect(m_others, &QPushButton::clicked, this, [tab] { tab->OnApplyToOthers(); });
    if (applyAndDefaults) {
        m_defaults = add(1052, 47208);
        connect(m_defaults, &QPushButton::clicked, this, [tab] { tab->OnDefaults(); });
    }
    return row;
}

QComboBox* CMQTabView::AddCombo(QGridLayout* grid, int row, int column, const QString& label, int id,
                                const QStringList& items) {
    auto* text = new QLabel(label, this);
    auto* combo = new QComboBox(this);
    combo->setObjectName(QStringLiteral("ctl%1").arg(id));
    combo->addItems(items);
    text->setBuddy(combo);
    // Each call fills two neighbouring columns: column 2 puts the label in 2 and the box in 3.
    grid->addWidget(text, row, column);
    grid->addWidget(combo, row, column + 1);
    return combo;
}
