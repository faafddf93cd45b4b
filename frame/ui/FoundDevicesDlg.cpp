/*
 * Shows the found devices as a tickable list and leaves the work to the CFoundDevicesList model.
 * The list is filled when the dialog is shown, the buttons tick rows or edit the selected device's
 * network settings, and only OK calls the model's Accept(). The network button follows the
 * selection, through OnSelChange().
 */
#include "frame/ui/FoundDevicesDlg.h"

#include "core/StringTable.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kCaption = 67530;
constexpr int kFirstLine = 67531;
constexpr int kSecondLine = 67532;
constexpr int kNetworkText = 67533;
constexpr int kTickAllText = 67534;
constexpr int kUntickAllText = 67535;
constexpr int kOkText = 64022;
constexpr int kCancelText = 64023;
} // namespace

CFoundDevicesDlg::CFoundDevicesDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadString(kCaption));
    auto* label = new QLabel(LoadString(kFirstLine) + QLatin1Char('\n') + LoadString(kSecondLine), this);
    m_list = new CFoundDevicesList(this);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("1212"));
    m_view->setModel(m_list);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Must follow setModel(), which gives the view a new selection model; a connection made
    // earlier would be to the old one.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { OnSelChange(); });

    m_network = new QPushButton(LoadString(kNetworkText), this);
    m_tickAll = new QPushButton(LoadString(kTickAllText), this);
    m_untickAll = new QPushButton(LoadString(kUntickAllText), this);
    m_ok = new QPushButton(LoadString(kOkText), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(LoadString(kCancelText), this);
    // The side buttons keep half a line of room at each side of their texts; the style's own margin
    // left "네트워크 설정 수정" touching the button's edges.
    for (QPushButton* button : {m_network, m_tickAll, m_untickAll}) {
        const QFontMetrics metrics = button->fontMetrics();
        const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        // The wider of the style's hint and the text plus one line height and both frames. A text
        // of 100 pixels with a line height of 16 and a frame of 1 needs 100 + 16 + 2 = 118.
        button->setMinimumWidth(
            std::max(button->sizeHint().width(),
                     metrics.horizontalAdvance(button->text()) + metrics.height() + 2 * frame));
    }
    connect(m_network, &QPushButton::clicked, this, [this] {
        // With no row selected there is nothing to edit, so the click just brings the button back
        // in step with the selection.
        if (SelectedRow() < 0) {
            m_network->setEnabled(false);
            return;
        }
        m_list->EditNetwork(SelectedRow());
    });
    connect(m_tickAll, &QPushButton::clicked, this, [this] { m_list->TickAll(true); });
    connect(m_untickAll, &QPushButton::clicked, this, [this] { m_list->TickAll(false); });
    connect(m_ok, &QPushButton::clicked, this, &CFoundDevicesDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CFoundDevicesDlg::reject);

    auto* side = new QVBoxLayout;
    side->addWidget(m_network);
    side->addWidget(m_tickAll);
    side->addWidget(m_untickAll);
    side->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_view, 1);
    middle->addLayout(side);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);
    resize(460, 300);
}

// Ids other than these five give null, so callers with an id of their own must check.
QPushButton* CFoundDevicesDlg::Button(int id) const {
    switch (id) {
    case 5:
        return m_network;
    case 1247:
        return m_tickAll;
    case 1040:
        return m_untickAll;
    case 1:
        return m_ok;
    case 2:
        return m_cancel;
    default:
        return nullptr;
    }
}

void CFoundDevicesDlg::showEvent(QShowEvent* event) {
    // Filled at each show and not in the constructor, so the rows reflect the devices at that
    // moment. OnSelChange() follows because the button's state depends on the rows and the
    // selection.
    m_list->Fill();
    OnSelChange();
    QDialog::showEvent(event);
}

// A view can keep a current index that is no longer selected, so both are tested. The result is -1
// when no row is selected.
int CFoundDevicesDlg::SelectedRow() const {
    const QModelIndex current = m_view->selectionModel()->currentIndex();
    return current.isValid() && m_view->selectionModel()->isSelected(current) ? current.row() : -1;
}

void CFoundDevicesDlg::OnSelChange() {
    // Passes -1 on when nothing is selected, so CanEditNetwork() has to cope with that value.
    m_network->setEnabled(m_list->CanEditNetwork(SelectedRow()));
}

void CFoundDevicesDlg::accept() {
    // The ticks take effect here, before the dialog closes. Cancel goes to reject() and never
    // calls this.
    m_list->Accept();
    QDialog::accept();
}
