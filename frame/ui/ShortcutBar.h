// The Outlook-style shortcut bar on the left of the main window: the selected item's pane fills
// the upper part, the items sit below as large buttons. A selection change is offered to the
// frame first, which may refuse it; a small menu on the bar shows or hides items, and the bar's
// state (which items are hidden) is kept in the profile.
#pragma once

#include <QIcon>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

class CShortcutBar : public QWidget {
    Q_OBJECT
  public:
    explicit CShortcutBar(QWidget* parent = nullptr);

    // Notification codes handed to the frame.
    static constexpr int kSelectionChanging = 1;

    // Adds an item with its pane (the bar takes the pane as a child).
    void AddItem(int id, const QString& title, const QIcon& icon, QWidget* pane);
    int ItemCount() const { return int(m_items.size()); }
    int ItemId(int index) const;
    bool HasItem(int id) const;
    // Item ids in order, and those visible.
    std::vector<int> ItemIds() const;
    std::vector<int> VisibleItemIds() const;

    bool IsItemVisible(int id) const;
    void SetItemVisible(int id, bool visible);
    // The last item (command 32788).
    bool IsLastItemVisible() const;
    void SetLastItemVisible(bool visible);

    // Selects an item, asking the frame first unless it is already selected: false when refused.
    bool SelectItem(int id);
    int SelectedItem() const { return m_selected; }
    QWidget* SelectedPane() const;

    // The frame's answer to a selection change: 1 handled, -1 refuse.
    std::function<int(int code, int itemId)> notify;

    // The state in the profile: hidden items, as "Portavia/ShortcutBar" = "hidden=id,id".
    void SaveState() const;
    void LoadState();

    // Theme index 0 to 3.
    void SetTheme(int theme);
    int Theme() const { return m_theme; }

    // The menu of items with check marks (also the bar's context menu).
    void ShowItemMenu(const QPoint& globalPos);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    struct Item {
        int id;
        QString title;
        QIcon icon;
        QWidget* pane;
        QToolButton* button;
        bool visible = true;
    };
    const Item* Find(int id) const;
    Item* Find(int id);
    void ShowPane(const Item& item);

    std::vector<Item> m_items;
    QLabel* m_header;
    QStackedWidget* m_panes;
    QVBoxLayout* m_buttons;
    QToolButton* m_menuButton;
    int m_selected = 0;
    int m_theme = 2;
};
