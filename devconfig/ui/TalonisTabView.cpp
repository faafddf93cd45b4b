/*
 * Keeps the table of page creators and gives the configuration pages their shared look, button row
 * and enabling rules. An install function registers a creator under a tab index, and the view
 * later fetches it by the same index to build the page. A form page calls MakeButtonRow once while
 * it is being built; from then on EnableAll combines the requested state, the user's rights and
 * the form's last read result.
 */
#include "devconfig/ui/TalonisTabView.h"

#include "access/ui/TimeZoneDlg.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <array>

namespace {

std::array<TalonisTabCreator, 11>& Tabs() {
    // A local static is built on first use, so registration works however early it is called.
    static std::array<TalonisTabCreator, 11> tabs;
    return tabs;
}

} // namespace

void SetComboRows(QComboBox* combo, const std::vector<ListRow>& rows) {
    // Count, item data and text must all match, in the same order, for the combo to be left alone;
    // its selection then survives.
    bool same = combo->count() == static_cast<int>(rows.size());
    for (int i = 0; same && i < combo->count(); ++i) {
        same = combo->itemData(i).toInt() == rows[static_cast<size_t>(i)].data &&
               combo->itemText(i) == rows[static_cast<size_t>(i)].text;
    }
    if (same) {
        return;
    }
    // A rebuild loses the selection, so the caller has to set the current row again.
    combo->clear();
    for (const ListRow& row : rows) {
        combo->addItem(row.text, row.data);
    }
}

void RedrawAll(QWidget* window) {
    // repaint draws the window at once, while update only queues the children for the next pass of
    // the event loop.
    window->repaint();
    for (QWidget* child : window->findChildren<QWidget*>()) {
        child->update();
    }
}

// The global qualifier is needed: an unqualified call would find this method first and fail to
// match its argument list.
void CTalonisTabView::RedrawAll() {
    ::RedrawAll(this);
}

void RegisterTalonisTab(int index, TalonisTabCreator creator) {
    // An index outside 0 to 10 is ignored, and a second registration for an index replaces the
    // first.
    if (index >= 0 && index < static_cast<int>(Tabs().size())) {
        Tabs()[static_cast<size_t>(index)] = std::move(creator);
    }
}

TalonisTabCreator TalonisTabAt(int index) {
    // An unknown or empty slot gives an empty function. Test it before calling, because calling an
    // empty std::function throws.
    return index >= 0 && index < static_cast<int>(Tabs().size()) ? Tabs()[static_cast<size_t>(index)]
                                                                 : TalonisTabCreator();
}

void ShowTimeZoneViewOnly(QWidget* parent, int id) {
    if (theApp.UseAccessGroupEx != 0) {
        if (const CTimeZoneDataEx* zone = g_TimeZoneMapEx.Lookup(id)) {
            CTimeZoneDlgEx dialog(parent);
            dialog.m_bViewOnly = 1;
            dialog.m_Record = *zone;
            dialog.exec();
        }
    } else if (const CTimeZoneData* zone = g_TimeZoneMap.Lookup(id)) {
        CTimeZoneDlg dialog(parent);
        dialog.m_bViewOnly = 1;
        dialog.m_Record = *zone;
        dialog.exec();
    }
}

void OnFormCtlColor(QWidget* form) {
    QPalette palette = form->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Button, Qt::white);
    form->setPalette(palette);
    // Without this a child widget does not paint its own Window colour and the white would not
    // show.
    form->setAutoFillBackground(true);
}

QLabel* MakeFormStatusLine(QWidget* parent) {
    auto* line = new QLabel(parent);
    line->setObjectName(QStringLiteral("formStatusLine"));
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("color: #a03000;"));
    line->setVisible(false);
    return line;
}

// A null line is accepted, so EnableAll also works on a page that has no button row yet.
void ShowFormStatusLine(QLabel* line, const QString& text) {
    if (line == nullptr) {
        return;
    }
    line->setText(text);
    line->setEnabled(true);
    line->setVisible(!text.isEmpty());
}

// Rights are applied after the general pass, which would otherwise switch the restricted buttons
// back on. Button 1358 is not among them, so reading again needs no right. Names a form does not
// have are skipped.
void EnableFormControls(QWidget* form, int enable, const std::vector<QPushButton*>& rightButtons) {
    for (QWidget* child : form->findChildren<QWidget*>()) {
        child->setEnabled(enable != 0);
    }
    if (!CConfigForm::CanManage()) {
        for (const char* name : {"ctl1050", "ctl1051", "ctl1052"}) {
            if (QWidget* button = form->findChild<QWidget*>(QString::fromLatin1(name))) {
                button->setEnabled(false);
            }
        }
        for (QPushButton* button : rightButtons) {
            button->setEnabled(false);
        }
    }
}

CConfigFormView::CConfigFormView(QWidget* parent) : CTalonisTabView(parent) {
    OnFormCtlColor(this);
}

// The handlers keep the raw form pointer, so the form must live as long as the buttons can be
// clicked.
QWidget* CConfigFormView::MakeButtonRow(CConfigForm* form) {
    m_form = form;
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_statusLine = MakeFormStatusLine(row);
    layout->addWidget(m_statusLine, 1);
    layout->addStretch(1);
    const auto add = [&](int id, int textId) {
        auto* button = new QPushButton(LoadString(textId), row);
        button->setObjectName(QStringLiteral("ctl%1").arg(id));
        layout->addWidget(button);
        return button;
    };
    m_readAgain = add(1358, 47205);
    m_apply = add(1050, 47206);
    m_others = add(1051, 47207);
    m_defaults = add(1052, 47208);
    connect(m_readAgain, &QPushButton::clicked, this, [form] { form->OnReadAgain(); });
    connect(m_apply, &QPushButton::clicked, this, [form] { form->OnApply(); });
    connect(m_others, &QPushButton::clicked, this, [form] { form->OnApplyToOthers(); });
    connect(m_defaults, &QPushButton::clicked, this, [form] { form->OnDefaults(); });
    return row;
}

void CConfigFormView::EnableAll(int enable) {
    EnableFormControls(this, enable, m_rightButtons);
    if (m_form != nullptr && m_form->ReadFailed() && m_readAgain != nullptr) {
        // The page can try the failed read again (its row's other buttons stay off).
        m_readAgain->parentWidget()->setEnabled(true);
        // The row comes first because Qt keeps a child disabled while its parent is. After
        // EnableAll(0) with a failed read only 1358 comes on, since its neighbours were each
        // disabled explicitly; after EnableAll(1) the two apply buttons go off and 1052 keeps its
        // state.
        m_readAgain->setEnabled(true);
        // What the page shows was not read from this device: it takes no write until a read succeeds.
        for (QPushButton* button : {m_apply, m_others}) {
            if (button != nullptr) {
                button->setEnabled(false);
            }
        }
    }
    ShowFormStatusLine(m_statusLine, m_form != nullptr ? m_form->StatusLine() : QString());
}
