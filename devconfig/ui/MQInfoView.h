// View 2: the module-protocol reader view. A group box with the current reader's model, serial
// number, name and firmware, and below it a tab per configuration area, made from the pages
// registered for the tabs.
#pragma once

#include "devconfig/MQInfo.h"
#include "devconfig/ui/TalonisTabView.h"
#include "frame/ui/FrameView.h"

#include <array>
#include <functional>

class QGroupBox;
class QLineEdit;
class QTabWidget;

using MQReaderTabCreator = std::function<CTalonisTabView*(QWidget* parent)>;
// Puts a page in for a reader tab index (0 to 5); replaces an earlier registration.
void RegisterMQReaderTab(int index, MQReaderTabCreator creator);
MQReaderTabCreator MQReaderTabAt(int index);

// Stands in for a reader tab whose page is not registered: an empty page, always disabled.
class CMQEmptyTabView : public CTalonisTabView {
    Q_OBJECT
  public:
    explicit CMQEmptyTabView(QWidget* parent = nullptr);
    int Refresh() override;
};

class CDeviceInfoView : public CFrameView {
    Q_OBJECT
  public:
    // With its tabs, or (tabsLater) without them until OnInitialUpdate or BuildNextPart builds them.
    explicit CDeviceInfoView(QWidget* parent = nullptr, bool tabsLater = false);
    ~CDeviceInfoView() override;

    // Builds the six tabs (once): all of them, or the next one a call; the last marks the view as
    // existing.
    void OnInitialUpdate();
    bool BuildNextPart() override;
    // The page made for a tab from its registration (the stand-in when none); null when it cannot
    // be made. The page becomes the next tab with the caption.
    CTalonisTabView* AddTabView(const MQReaderTabCreator& creator, const QString& caption);
    int Refresh();
    int RefreshTab(int index);
    void OnTabChange(int index);

    void ShowDeviceCount() override;
    void RefreshDeviceView() override { Refresh(); }

    CTalonisTabView* TabView(int index) const;
    QTabWidget* TabControl() const { return m_tabControl; }
    const MQReaderInfoTexts& Texts() const { return m_texts; }
    QLineEdit* TextEdit(int id) const; // 1099, 1100, 1101, 1102

    // The view that exists, or null (the firmware upgrade refreshes it).
    static CDeviceInfoView* Existing();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ShowTexts();

    QGroupBox* m_group = nullptr;        // 1094
    std::array<QLineEdit*, 4> m_edits{}; // 1099 model, 1102 serial, 1100 name, 1101 firmware
    QTabWidget* m_tabControl = nullptr;  // 100
    std::vector<CTalonisTabView*> m_tabs;
    MQReaderInfoTexts m_texts;
    int m_nLastTab = -1;
    bool m_bViewExists = false;
};

// Registers view 2 with the main window and refreshes it after a reader's firmware changed.
void InstallDeviceInfoView();
