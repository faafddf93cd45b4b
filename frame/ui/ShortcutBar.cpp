/*
 * Shows one pane at a time above a column of item buttons, and asks the notify callback before
 * switching to another item. The items, kept in the order of the AddItem calls, are the shared
 * state: selection, visibility, the menu and the saved settings all work on them by id. Clicks go
 * through SelectItem just as calls from outside do, while menu choices and loaded settings go
 * through SetItemVisible. Items must be added before LoadState, which touches only those already
 * present.
 */
#include "frame/ui/ShortcutBar.h"

#include "core/StringTable.h"
#include "frame/Themes.h"
#include "platform/SettingsFile.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Pads with zeros to six digits, so 0x80 becomes #000080. Six is a minimum width: a value above
// 0xFFFFFF would give more digits, which a style sheet reads differently, so the top byte must be
// zero.
QString Hex(uint32_t rgb) {
    return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

const char kStateKey[] = "Portavia/ShortcutBar";

} // namespace

CShortcutBar::CShortcutBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ShortcutBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("ShortcutBarHeader"));
    m_header->setContentsMargins(6, 3, 6, 3);
    QFont bold = m_header->font();
    bold.setBold(true);
    bold.setPixelSize(14);
    m_header->setFont(bold);
    layout->addWidget(m_header);
    m_panes = new QStackedWidget(this);
    layout->addWidget(m_panes, 1);
    m_buttons = new QVBoxLayout;
    m_buttons->setContentsMargins(0, 2, 0, 0);
    m_buttons->setSpacing(1);
    layout->addLayout(m_buttons);
    // The strip below the items opens the menu that shows or hides them.
    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(0, 0, 2, 0);
    strip->addStretch(1);
    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("ShortcutBarMenu"));
    m_menuButton->setArrowType(Qt::DownArrow);
    m_menuButton->setAutoRaise(true);
    m_menuButton->setToolTip(LoadString(65048));
    m_menuButton->setFixedHeight(16);
    connect(m_menuButton, &QToolButton::clicked, this,
            [this]() { ShowItemMenu(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height()))); });
    strip->addWidget(m_menuButton);
    layout->addLayout(strip);
    SetTheme(m_theme);
}

// Ids must be unique, since Find returns the first match. The bar takes over the pane by making it
// a child of the stack; null is allowed for an item without one. The stack shows the first pane
// added by itself, but the title stays empty and no button is checked until SelectItem is called.
void CShortcutBar::AddItem(int id, const QString& title, const QIcon& icon, QWidget* pane) {
    auto* button = new QToolButton(this);
    button->setText(title);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(32);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setProperty("itemId", id);
    button->setObjectName(QStringLiteral("ShortcutItem%1").arg(id));
    connect(button, &QToolButton::clicked, this, [this, id]() {
        SelectItem(id);
        // A refused change leaves the button state to the selected item.
        for (const Item& item : m_items) {
            // A checkable button flips its state before clicked is sent. Clicking the selected
            // item would therefore uncheck it, and clicking an item whose selection is refused
            // would leave two checked.
            item.button->setChecked(item.id == m_selected);
        }
    });
    m_buttons->addWidget(button);
    if (pane) {
        pane->setParent(m_panes);
        m_panes->addWidget(pane);
    }
    m_items.push_back(Item{id, title, icon, pane, button, true});
}

// An index out of range gives 0, so 0 should not be used as an item's id.
int CShortcutBar::ItemId(int index) const {
    return index >= 0 && index < int(m_items.size()) ? m_items[size_t(index)].id : 0;
}

bool CShortcutBar::HasItem(int id) const {
    return Find(id) != nullptr;
}

std::vector<int> CShortcutBar::ItemIds() const {
    std::vector<int> ids;
    for (const Item& item : m_items) {
        ids.push_back(item.id);
    }
    return ids;
}

std::vector<int> CShortcutBar::VisibleItemIds() const {
    std::vector<int> ids;
    for (const Item& item : m_items) {
        if (item.visible) {
            ids.push_back(item.id);
        }
    }
    return ids;
}

bool CShortcutBar::IsItemVisible(int id) const {
    const Item* item = Find(id);
    return item && item->visible;
}

// The flag is kept apart from the button because isVisible is also false while the bar itself is
// hidden, which would make SaveState record every item as hidden. Hiding the selected item leaves
// it selected with its pane showing.
void CShortcutBar::SetItemVisible(int id, bool visible) {
    if (Item* item = Find(id)) {
        item->visible = visible;
        item->button->setVisible(visible);
    }
}

bool CShortcutBar::IsLastItemVisible() const {
    return !m_items.empty() && m_items.back().visible;
}

void CShortcutBar::SetLastItemVisible(bool visible) {
    if (!m_items.empty()) {
        SetItemVisible(m_items.back().id, visible);
    }
}

bool CShortcutBar::SelectItem(int id) {
    const Item* item = Find(id);
    if (!item) {
        return false;
    }
    // The callback runs before m_selected changes, so SelectedPane still gives the old pane during
    // the call. Only -1 refuses, and nothing has been changed by then. Selecting the current item
    // again does not ask.
    if (id != m_selected && notify && notify(kSelectionChanging, id) == -1) {
        return false;
    }
    m_selected = id;
    ShowPane(*item);
    for (const Item& other : m_items) {
        other.button->setChecked(other.id == id);
    }
    return true;
}

QWidget* CShortcutBar::SelectedPane() const {
    const Item* item = Find(m_selected);
    return item ? item->pane : nullptr;
}

void CShortcutBar::ShowPane(const Item& item) {
    m_header->setText(item.title);
    // An item without a pane changes only the title; the stack keeps showing the pane it had.
    if (item.pane) {
        m_panes->setCurrentWidget(item.pane);
    }
}

// Stores the hidden ids only, such as "hidden=3,7", so an item added to the bar later starts out
// visible. With nothing hidden the value is "hidden=", which LoadState still accepts and which
// shows all items.
void CShortcutBar::SaveState() const {
    QStringList hidden;
    for (const Item& item : m_items) {
        if (!item.visible) {
            hidden << QString::number(item.id);
        }
    }
    auto settings = OpenSettingsFile();
    settings->setValue(QLatin1String(kStateKey), QStringLiteral("hidden=") + hidden.join(QLatin1Char(',')));
}

void CShortcutBar::LoadState() {
    auto settings = OpenSettingsFile();
    const QString state = settings->value(QLatin1String(kStateKey)).toString();
    // A missing or differently formed value leaves the visibility of the items as it is.
    if (!state.startsWith(QLatin1String("hidden="))) {
        return;
    }
    // Drops the seven characters of "hidden=". With "hidden=3,7" and items 2, 3 and 9, item 3 is
    // hidden, 2 and 9 are shown, and 7 matches nothing.
    const QStringList hidden = state.mid(7).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (Item& item : m_items) {
        SetItemVisible(item.id, !hidden.contains(QString::number(item.id)));
    }
}

void CShortcutBar::SetTheme(int theme) {
    m_theme = theme;
    const ThemePalette& c = ThemeColours(theme);
    // The arguments fill %1 to %7 in order, and %7 serves both checked and hover. The rules find
    // their widgets by object name, so renaming one in the constructor breaks its style. The
    // QToolButton rules also reach the menu button and tool buttons inside the panes.
    setStyleSheet(QStringLiteral("#ShortcutBar { background: %1; }"
                                 "#ShortcutBarHeader { background: %2; color: %3; padding: 3px 6px; }"
                                 "#ShortcutBar QToolButton { background: %4; color: %5; border: none;"
                                 " border-top: 1px solid %6; text-align: left; padding: 3px 6px; }"
                                 "#ShortcutBar QToolButton:checked { background: %7; }"
                                 "#ShortcutBar QToolButton:hover { background: %7; }")
                      .arg(Hex(c.window), Hex(c.captionBack), Hex(c.captionText), Hex(c.itemBack),
                           Hex(c.text), Hex(c.border), Hex(c.itemSelected)));
}

void CShortcutBar::ShowItemMenu(const QPoint& globalPos) {
    QMenu menu(this);
    QMenu* items = menu.addMenu(LoadString(65048));
    for (const Item& item : m_items) {
        QAction* action = items->addAction(item.icon, item.title);
        action->setCheckable(true);
        // Set before toggled is connected, so filling the menu does not call SetItemVisible.
        action->setChecked(item.visible);
        const int id = item.id;
        connect(action, &QAction::toggled, this, [this, id](bool on) { SetItemVisible(id, on); });
    }
    menu.exec(globalPos);
}

void CShortcutBar::contextMenuEvent(QContextMenuEvent* event) {
    ShowItemMenu(event->globalPos());
}

const CShortcutBar::Item* CShortcutBar::Find(int id) const {
    for (const Item& item : m_items) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

CShortcutBar::Item* CShortcutBar::Find(int id) {
    // The cast is sound because this overload is called on a non-const bar, whose items are not
    // const either.
    return const_cast<Item*>(static_cast<const CShortcutBar*>(this)->Find(id));
}
