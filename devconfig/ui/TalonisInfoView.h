// View 8: the terminal information view. A group box with the current terminal's type, name, ID and
// firmware, and below it a tab per configuration area, made from the pages registered for the tabs.
#pragma once

#include "devconfig/TalonisInfo.h"
#include "devconfig/ui/TalonisTabView.h"
#include "frame/ui/FrameView.h"

#include <array>

class QGroupBox;
class QLineEdit;
class QTabWidget;

class CTalonisInfoView : public CFrameView {
    Q_OBJECT
  public:
    // With its tabs, or (tabsLater) without them until OnInitialUpdate or BuildNextPart builds them.
    explicit CTalonisInfoView(QWidget* parent = nullptr, bool tabsLater = false);

    // Builds the tabs from the registry (once): all of them, or the next one a call.
    void OnInitialUpdate();
    bool BuildNextPart() override;
    int Refresh();
    int RefreshTab(int index);
    void OnTabChange(int position);

    void ShowDeviceCount() override;
    void RefreshDeviceView() override { Refresh(); }
    // The set-up page shown again when the device pane comes back (time zones may have changed).
    void RefreshForm() override;

    // The page of a tab index (null when it was left out) and the tab widget.
    CTalonisTabView* TabView(int index) const { return m_tabs[static_cast<size_t>(index)]; }
    QTabWidget* TabControl() const { return m_tabControl; }
    // The tab index of the selected page, -1 when none.
    int CurrentTabIndex() const;
    const TalonisInfoTexts& Texts() const { return m_texts; }
    QLineEdit* TextEdit(int id) const; // 1099, 1100, 1101, 1102

    // Called with the wireless flag on every refresh; the network page installs it.
    static std::function<void(CTalonisTabView* networkTab, int wireless)>& NetworkTypesHook();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ShowTexts();

    QGroupBox* m_group = nullptr;        // 1094
    std::array<QLineEdit*, 4> m_edits{}; // 1099 type, 1100 name, 1102 ID, 1101 firmware
    QTabWidget* m_tabControl = nullptr;  // 100
    std::array<CTalonisTabView*, kTalonisTabCount> m_tabs{};
    std::vector<int> m_tabIndexes; // tab index of each position of the tab widget
    TalonisInfoTexts m_texts;
    int m_nLastTab = -1;
    int m_nNextTab = 0; // the tab index the next part starts from
    bool m_bTabsCreated = false;
};

// Registers view 8 with the main window.
void InstallTalonisInfoView();
