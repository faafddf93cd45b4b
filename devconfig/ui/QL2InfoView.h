// View 10: the Quillet Plus reader information view. A group box with the current reader's type,
// name, ID and firmware, and below it a tab per part of the reader's configuration block, made from
// the pages registered for the tabs; a tab without a page shows a placeholder.
#pragma once

#include "devconfig/QL2Info.h"
#include "devconfig/ui/TalonisTabView.h"
#include "frame/ui/FrameView.h"

#include <array>
#include <vector>

class QGroupBox;
class QLineEdit;
class QTabWidget;

// Puts a page in for a tab index (0 to 7) of the reader view.
void RegisterQL2Tab(int index, TalonisTabCreator creator);
TalonisTabCreator QL2TabAt(int index);

class CQL2InfoView : public CFrameView {
    Q_OBJECT
  public:
    // With its tabs, or (tabsLater) without them until OnInitialUpdate or BuildNextPart builds them.
    explicit CQL2InfoView(QWidget* parent = nullptr, bool tabsLater = false);

    // Builds the tabs (once): all of them, or the next one a call.
    void OnInitialUpdate();
    bool BuildNextPart() override;
    // Adds a page as the next tab with its caption; a page that cannot be made yields no tab.
    void AddTabView(int index, const TalonisTabCreator& creator, const QString& caption);
    int Refresh();
    int RefreshTab(int index);
    void OnTabChange(int position);
    // Keeps the tab control on its frame below the group box; a page that had to be moved is redrawn.
    void OnPaint();

    void ShowDeviceCount() override;
    void RefreshDeviceView() override { Refresh(); }
    // After a change of the shortcut-bar pane: the operation-mode tab shows the reader again, once it
    // was made (its clock and the schedules may have changed meanwhile).
    void RefreshForm() override;

    CTalonisTabView* TabView(int index) const { return m_tabs[static_cast<size_t>(index)]; }
    QTabWidget* TabControl() const { return m_tabControl; }
    int CurrentTabIndex() const;
    const QL2InfoTexts& Texts() const { return m_texts; }
    QLineEdit* TextEdit(int id) const; // 1099, 1100, 1101, 1102

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void ShowTexts();

    QGroupBox* m_group = nullptr;        // 1094
    std::array<QLineEdit*, 4> m_edits{}; // 1099 type, 1100 name, 1102 ID, 1101 firmware
    QTabWidget* m_tabControl = nullptr;  // 100
    std::array<CTalonisTabView*, kQL2TabCount> m_tabs{};
    std::vector<int> m_tabIndexes; // tab index of each position of the tab widget
    QL2InfoTexts m_texts;
    int m_nLastTab = -1;
    int m_nNextTab = 0; // the tab index the next part builds
    bool m_bTabsCreated = false;
};

// Registers view 10 with the main window and the reader pages with its tabs.
void InstallQL2Views();
