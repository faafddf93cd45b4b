/*
 * Offers the user columns that a file column can still be read into, and turns the answer into a
 * dialog result plus a column index. The constructor filters the names into list rows and wires
 * the buttons; accept() and OnRemove() then store the index and end the dialog. The index stays -1
 * on cancel, so the caller has to look at the result before using Selected().
 */
#include "users/ui/UserImportItemDlg.h"

#include "core/StringTable.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIdsCaption = 63613;
constexpr int kIdsChoose = 63614;
constexpr int kIdsRemove = 63615;
constexpr int kIdsOk = 64022;
constexpr int kIdsCancel = 64023;

} // namespace

CUserImportItemDlg::CUserImportItemDlg(const QStringList& names, const std::vector<int>& flags, int current,
                                       QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("231"));
    setWindowTitle(LoadString(kIdsCaption));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("1027"));
    QListWidgetItem* selected = nullptr;
    for (int column = 0; column < int(names.size()); ++column) {
        // A column past the end of the flags counts as free. Taken columns are left out except the
        // row's own, which can thus be kept: with names A, blank, C, D, flags 1, 0, 1, 0 and
        // current 2, the list shows C and D.
        const bool free = column >= int(flags.size()) || flags[size_t(column)] == 0;
        if (names[column].isEmpty() || (!free && column != current)) {
            continue;
        }
        auto* item = new QListWidgetItem(names[column], m_list);
        // List rows and column numbers drift apart once a column is skipped, so the item carries
        // its column; in the example row 0 holds 2 and row 1 holds 3.
        item->setData(Qt::UserRole, column);
        if (column == current) {
            selected = item;
        }
    }
    if (!selected && m_list->count() > 0) {
        selected = m_list->item(0);
    }
    if (selected) {
        m_list->setCurrentItem(selected);
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(LoadString(kIdsOk), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    QPushButton* remove = buttons->addButton(LoadString(kIdsRemove), QDialogButtonBox::ActionRole);
    remove->setObjectName(QStringLiteral("1233"));
    QPushButton* cancel = buttons->addButton(LoadString(kIdsCancel), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CUserImportItemDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CUserImportItemDlg::reject);
    // An ActionRole button triggers neither accepted nor rejected of the box, so it needs its own
    // connection.
    connect(remove, &QPushButton::clicked, this, &CUserImportItemDlg::OnRemove);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CUserImportItemDlg::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(LoadString(kIdsChoose), this));
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    resize(300, 360);
}

void CUserImportItemDlg::accept() {
    const QListWidgetItem* item = m_list->currentItem();
    m_selected = item ? item->data(Qt::UserRole).toInt() : -1;
    done(QDialog::Accepted);
}

void CUserImportItemDlg::OnRemove() {
    m_selected = -1;
    done(kRemoveItem);
}
