/*
 * Shows the users found on a device: picking an entry in the tree makes the logic object fill the
 * list, and the buttons check, import or delete rows. The logic holds the state and is the source
 * model of the list; its callbacks bring icon changes, filled rows, busy text and the overwrite
 * question back to the window. After a command, a selection or a finished fill, Refresh() takes
 * enabled states and counts from the logic again. InstallDeviceUserDialog() puts the dialog and
 * the device steps around it into the frame's hooks.
 */
#include "users/ui/DeviceUserDlg.h"

#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameHooks.h"
#include "frame/ui/DeviceNodeIcons.h"
#include "frame/ui/SharedDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int kIdsDeviceUserCaption = 64530;
// Each tree item carries its device ID and icon number under these roles, so a selection can be
// passed to the logic without a separate lookup.
constexpr int kDeviceIdRole = Qt::UserRole + 1;
constexpr int kIconRole = Qt::UserRole + 2;

// Buttons: control id and text id.
struct DeviceUserButton {
    int id;
    int text;
};
// The order is the order on screen. The id is also the key by which the constructor connects an
// operation and Refresh() chooses when the button is enabled, so a changed id must be changed
// there too.
constexpr DeviceUserButton kCheckButtons[] = {
    {1247, 64531}, {1040, 64532}, {1041, 64533}, {1044, 64534}, {1043, 64535}, {1042, 64536},
};
constexpr DeviceUserButton kCommandButtons[] = {{1489, 64539}, {1014, 64540}, {1015, 64541}, {2, 64542}};

// The list's colours from the logic's colour roles.
class DeviceUserColours : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        // The logic gives colours as plain numbers under its own roles. QColor ignores the alpha
        // part of a QRgb, so 0x0000FF gives an opaque blue; a missing value reads as 0 and gives
        // black.
        if (role == Qt::ForegroundRole) {
            return QColor(QRgb(QIdentityProxyModel::data(index, CDeviceUserLogic::kTextColourRole).toUInt()));
        }
        if (role == Qt::BackgroundRole) {
            return QColor(
                QRgb(QIdentityProxyModel::data(index, CDeviceUserLogic::kBackgroundColourRole).toUInt()));
        }
        return QIdentityProxyModel::data(index, role);
    }
};

QStandardItem* MakeTreeItem(const DeviceUserTreeNode& node) {
    auto* item = new QStandardItem(DeviceNodeIcon(node.icon), node.title);
    item->setEditable(false);
    item->setData(node.deviceId, kDeviceIdRole);
    item->setData(node.icon, kIconRole);
    if (node.group) {
        item->setForeground(QColor(0, 0, 255));
    }
    // Builds the branch depth first; appendRow() hands each child to its parent item, which then
    // owns it.
    for (const DeviceUserTreeNode& child : node.children) {
        item->appendRow(MakeTreeItem(child));
    }
    return item;
}

} // namespace

CDeviceUserDlg::CDeviceUserDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadString(kIdsDeviceUserCaption));
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("173"));
    m_tree->setHeaderHidden(true);
    m_treeModel = new QStandardItemModel(this);
    m_tree->setModel(m_treeModel);

    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("1027"));
    auto* colours = new DeviceUserColours(this);
    // An identity proxy keeps row and column numbers, so the logic's column constants also fit the
    // view.
    colours->setSourceModel(&m_logic);
    m_list->setModel(colours);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setShowGrid(true);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setDefaultSectionSize(20);
    // The widths are set after the model, since a header ignores sizes for columns it does not
    // have.
    m_list->setColumnWidth(CDeviceUserLogic::ColUserId, 120);
    m_list->setColumnWidth(CDeviceUserLogic::ColFingers, 100);
    m_list->setColumnWidth(CDeviceUserLogic::ColGroups, 100);
    m_list->setColumnWidth(CDeviceUserLogic::ColLevel, 120);
    m_list->horizontalHeader()->setStretchLastSection(true);

    m_userCount = new QLineEdit(this);
    m_userCount->setObjectName(QStringLiteral("1245"));
    m_userCount->setReadOnly(true);
    m_fingerCount = new QLineEdit(this);
    m_fingerCount->setObjectName(QStringLiteral("1246"));
    m_fingerCount->setReadOnly(true);
    m_importGroups = new QCheckBox(LoadString(64537), this);
    m_importGroups->setObjectName(QStringLiteral("1248"));
    m_hideSame = new QCheckBox(LoadString(64538), this);
    m_hideSame->setObjectName(QStringLiteral("1367"));

    auto makeButton = [this](const DeviceUserButton& b) {
        auto* button = new QPushButton(LoadString(b.text), this);
        button->setObjectName(QString::number(b.id));
        // Enter must not press a button here, as some of them delete users.
        button->setAutoDefault(false);
        // Button() and Refresh() find the buttons through this list, so they have to be made
        // before the connections below.
        m_buttons.emplace_back(b.id, button);
        return button;
    };

    auto* counters = new QHBoxLayout;
    counters->addWidget(new QLabel(LoadString(64543), this));
    counters->addWidget(m_userCount);
    counters->addWidget(new QLabel(LoadString(64544), this));
    counters->addWidget(m_fingerCount);
    counters->addStretch(1);
    counters->addWidget(m_hideSame);
    counters->addWidget(m_importGroups);

    auto* checks = new QHBoxLayout;
    for (const DeviceUserButton& b : kCheckButtons) {
        checks->addWidget(makeButton(b));
    }
    checks->addStretch(1);
    m_busyLine = new QLabel(this);
    m_busyLine->setObjectName(QStringLiteral("busyLine"));
    // The line takes the room the buttons leave; a long text never narrows them.
    m_busyLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* commands = new QHBoxLayout;
    commands->addWidget(m_busyLine, 1);
    for (const DeviceUserButton& b : kCommandButtons) {
        commands->addWidget(makeButton(b));
    }

    auto* right = new QVBoxLayout;
    right->addLayout(counters);
    right->addWidget(m_list, 1);
    right->addLayout(checks);
    auto* body = new QHBoxLayout;
    body->addWidget(m_tree, 0);
    body->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(commands);
    m_tree->setMinimumWidth(220);
    resize(960, 560);

    auto on = [this](int id, void (CDeviceUserLogic::*op)()) {
        connect(Button(id), &QPushButton::clicked, this, [this, op] {
            // The tick is copied to the logic before the operation. Refresh() sets the box from
            // the logic, so without this the user's choice would be missing from the operation and
            // then be undone on screen.
            m_logic.m_bImportAccessGroups = m_importGroups->isChecked() ? 1 : 0;
            (m_logic.*op)();
            Refresh();
        });
    };
    on(1247, &CDeviceUserLogic::CheckAll);
    on(1040, &CDeviceUserLogic::UncheckAll);
    on(1041, &CDeviceUserLogic::InvertChecks);
    on(1044, &CDeviceUserLogic::CheckSame);
    on(1043, &CDeviceUserLogic::CheckDifferent);
    on(1042, &CDeviceUserLogic::CheckNew);
    on(1489, &CDeviceUserLogic::OnImport);
    on(1014, &CDeviceUserLogic::OnDeleteChecked);
    on(1015, &CDeviceUserLogic::OnDeleteAll);
    connect(Button(2), &QPushButton::clicked, this, &QDialog::reject);
    connect(m_hideSame, &QCheckBox::clicked, this, &CDeviceUserDlg::OnHideSame);

    m_logic.onStateChanged = [this](uint32_t deviceId, int icon) {
        // Walks the whole tree and does not stop at a match, so a device that appears in several
        // places gets the new icon in each. ID 0 matches nothing.
        for (int r = 0; r < m_treeModel->rowCount(); ++r) {
            std::function<void(QStandardItem*)> visit = [&](QStandardItem* item) {
                if (item->data(kDeviceIdRole).toUInt() == deviceId && deviceId != 0) {
                    item->setIcon(DeviceNodeIcon(icon));
                    // The number is stored along with the picture, because OnSelectionChanged()
                    // passes it to the logic.
                    item->setData(icon, kIconRole);
                }
                for (int c = 0; c < item->rowCount(); ++c) {
                    visit(item->child(c));
                }
            };
            visit(m_treeModel->item(r));
        }
    };

    // A large listing's rows come in slices; the commands wait for the last of them.
    m_logic.SetFillInSlices(true);
    m_logic.onRowsFilled = [this] { Refresh(); };

    // While the device is asked the window goes on painting: the line says what it waits for.
    m_logic.onBusy = [this](const QString& text) { m_busyLine->setText(text); };

    // The logic asks through this callback and gets the dialog's result code back unchanged.
    m_logic.runOverwriteDialog = [this](const QString& text) {
        CTemplateOverwriteDlg question(this);
        question.m_strMessage = text;
        return question.exec();
    };
    m_hideSame->setChecked(m_logic.m_bHideSameUsers != 0);
    // Each new window starts with access groups included; the Refresh() below ticks the box from
    // this flag.
    m_logic.m_bImportAccessGroups = 1;
    BuildTree();
    // Connected after the tree is built, so building it cannot start a device query.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CDeviceUserDlg::OnSelectionChanged);
    Refresh();
}

QPushButton* CDeviceUserDlg::Button(int id) const {
    // Null for an id that is not in the list. The constructor connects the result directly, so its
    // ids must appear in the button tables.
    for (const auto& [buttonId, button] : m_buttons) {
        if (buttonId == id) {
            return button;
        }
    }
    return nullptr;
}

void CDeviceUserDlg::BuildTree() {
    // Deletes the old items, so no item pointer may be kept across a rebuild.
    m_treeModel->clear();
    for (const DeviceUserTreeNode& node : BuildDeviceUserTree()) {
        m_treeModel->appendRow(MakeTreeItem(node));
    }
    // The root, its children and their children are open.
    for (int r = 0; r < m_treeModel->rowCount(); ++r) {
        QStandardItem* top = m_treeModel->item(r);
        m_tree->expand(top->index());
        for (int c = 0; c < top->rowCount(); ++c) {
            m_tree->expand(top->child(c)->index());
            for (int g = 0; g < top->child(c)->rowCount(); ++g) {
                m_tree->expand(top->child(c)->child(g)->index());
            }
        }
    }
}

// Searches depth first: an item, then its whole branch, then the next sibling. If a device appears
// twice, the one higher in the tree is found.
QStandardItem* CDeviceUserDlg::FindItem(QStandardItem* parent, uint32_t deviceId) const {
    for (int r = 0; r < parent->rowCount(); ++r) {
        QStandardItem* child = parent->child(r);
        if (child->data(kDeviceIdRole).toUInt() == deviceId) {
            return child;
        }
        if (QStandardItem* found = FindItem(child, deviceId)) {
            return found;
        }
    }
    return nullptr;
}

bool CDeviceUserDlg::SelectDevice(uint32_t deviceId) {
    QStandardItem* found = FindItem(m_treeModel->invisibleRootItem(), deviceId);
    if (found == nullptr) {
        return false;
    }
    // Changing the current item emits currentChanged, which runs OnSelectionChanged() and so loads
    // the list. True means that the device is in the tree, not that its users could be read.
    m_tree->setCurrentIndex(found->index());
    return true;
}

void CDeviceUserDlg::OnSelectionChanged() {
    const QModelIndex current = m_tree->currentIndex();
    // There may be no current item, for instance after the tree was emptied; the list then stays
    // as it is.
    if (!current.isValid()) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_logic.SelectItem(current.data(kIconRole).toInt(), current.data(kDeviceIdRole).toUInt());
    QApplication::restoreOverrideCursor();
    // The rows may still be arriving at this point. Refresh() then greys the controls, and the
    // onRowsFilled callback runs it again at the end.
    Refresh();
}

void CDeviceUserDlg::OnHideSame() {
    // Copied first for the same reason as in the button handlers: Refresh() overwrites the box.
    m_logic.m_bImportAccessGroups = m_importGroups->isChecked() ? 1 : 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_logic.SetHideSameUsers(m_hideSame->isChecked());
    QApplication::restoreOverrideCursor();
    Refresh();
}

void CDeviceUserDlg::Refresh() {
    // While rows are still coming in, the list and the commands are off, so nothing works on half
    // a listing.
    const bool enabled = m_logic.m_bControlsEnabled && !m_logic.Filling();
    m_list->setEnabled(enabled);
    for (const auto& [id, button] : m_buttons) {
        // The plain check buttons follow the general state, 1044 also needs CanCheckSame(), and
        // import and the two deletes need CanManage(). During a fill 1489 is therefore grey, while
        // 2 stays enabled so the window can be closed.
        bool on = enabled;
        if (id == 1044) {
            on = enabled && m_logic.CanCheckSame();
        } else if (id == 1489 || id == 1014 || id == 1015) {
            on = enabled && m_logic.CanManage();
        } else if (id == 2) {
            on = true;
        }
        button->setEnabled(on);
    }
    m_hideSame->setEnabled(enabled);
    m_importGroups->setChecked(m_logic.m_bImportAccessGroups != 0);
    // Follows its own flag from the logic and not the general state above.
    m_importGroups->setEnabled(m_logic.m_bImportGroupsEditable);
    m_userCount->setText(m_logic.UserCountText());
    m_fingerCount->setText(m_logic.FingerprintCountText());
}

void InstallDeviceUserDialog() {
    // The window is bracketed by keeping the current device and connecting it again afterwards; the
    // connect runs in a device step, so that a device that fell silent meanwhile holds no window.
    FrameHooks().saveCurrentDevice = SaveDeviceInStep;
    // Goes together with the hook above: the one keeps the device that this one connects again.
    FrameHooks().restoreSavedDevice = RestoreDeviceInStep;
    FrameHooks().usersByDeviceDialog = [] {
        // The dialog and its logic end together when the hook returns, so the callbacks that
        // capture the dialog do not outlive it. The result is 1 however the window was closed.
        CDeviceUserDlg dialog(QApplication::activeWindow());
        dialog.exec();
        return 1;
    };
}
