/*
 * Shows the current terminal's four texts above a set of configuration tabs. The pages come from
 * the tab registry and are built one per BuildNextPart call, or all at once through
 * OnInitialUpdate; Refresh does nothing until that is finished. Refresh then reads the texts,
 * enables or disables the pages and refreshes the selected one, while other pages are refreshed
 * when OnTabChange brings them up. A registered tab may have no page, so m_tabIndexes translates
 * tab widget positions to tab indexes.
 */
#include "devconfig/ui/TalonisInfoView.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// Type, name, ID, firmware: ShowTexts fills the edits by this position, so 1102 stands before 1101
// on purpose. The label table has to keep the same order.
constexpr std::array<int, 4> kTextIds{1099, 1100, 1102, 1101};
constexpr std::array<int, 4> kLabelIds{47201, 47202, 47203, 47204};
} // namespace

// The local static is created on first use, so an installer can set the hook before a view exists.
// It stays empty until then, and callers have to test it.
std::function<void(CTalonisTabView*, int)>& CTalonisInfoView::NetworkTypesHook() {
    static std::function<void(CTalonisTabView*, int)> hook;
    return hook;
}

CTalonisInfoView::CTalonisInfoView(QWidget* parent, bool tabsLater) : CFrameView(kTalonisInfoView, parent) {
    setObjectName(QStringLiteral("CTalonisInfoView"));
    OnFormCtlColor(this);
    auto* layout = new QVBoxLayout(this);
    m_group = new QGroupBox(LoadString(47200), this);
    m_group->setObjectName(QStringLiteral("ctl1094"));
    // Two fields a row, so that the tabs below keep the height their pages need in the default window.
    auto* grid = new QGridLayout(m_group);
    for (size_t i = 0; i < kTextIds.size(); ++i) {
        m_edits[i] = new QLineEdit(m_group);
        m_edits[i]->setReadOnly(true);
        m_edits[i]->setObjectName(QStringLiteral("ctl%1").arg(kTextIds[i]));
        const int row = static_cast<int>(i) / 2;
        // Label and edit take two columns: i = 3 gives row 1 and column 2 for the label, column 3
        // for the edit.
        const int column = static_cast<int>(i) % 2 * 2;
        auto* label = new QLabel(LoadString(kLabelIds[i]), m_group);
        label->setBuddy(m_edits[i]);
        grid->addWidget(label, row, column);
        grid->addWidget(m_edits[i], row, column + 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // The group box stretches horizontally only; the tabs take the rest of the pane.
    layout->addWidget(m_group, 0);
    m_tabControl = new QTabWidget(this);
    m_tabControl->setObjectName(QStringLiteral("ctl100"));
    layout->addWidget(m_tabControl, 1);
    if (!tabsLater) {
        OnInitialUpdate();
    }
}

void CTalonisInfoView::OnInitialUpdate() {
    CompleteBuild();
}

// Adds at most one page a call. The call that completes the tabs still returns true; the next one
// returns false.
bool CTalonisInfoView::BuildNextPart() {
    if (m_bTabsCreated) {
        return false;
    }
    // The next tab that has a page; a page that cannot be made is left out.
    while (m_nNextTab < kTalonisTabCount) {
        // Advanced before the page is made, so a tab without a page is passed over instead of
        // being tried again.
        const int index = m_nNextTab++;
        const TalonisTabCreator creator = TalonisTabAt(index);
        CTalonisTabView* page = creator ? creator(m_tabControl) : nullptr;
        if (page != nullptr) {
            m_tabs[static_cast<size_t>(index)] = page;
            m_tabControl->addTab(page, LoadString(TalonisTabCaptionId(index)));
            m_tabIndexes.push_back(index);
            break;
        }
    }
    if (m_nNextTab >= kTalonisTabCount) {
        if (m_tabControl->count() > 0) {
            m_tabControl->setCurrentIndex(0);
        }
        // Connected after the pages are in, because adding the first tab already emits
        // currentChanged and would start a refresh in the middle of the build.
        connect(m_tabControl, &QTabWidget::currentChanged, this, &CTalonisInfoView::OnTabChange);
        m_bTabsCreated = true;
    }
    return true;
}

// With pages for tabs 1, 3 and 8 alone, position 1 gives tab index 3.
int CTalonisInfoView::CurrentTabIndex() const {
    const int position = m_tabControl->currentIndex();
    return position >= 0 && position < static_cast<int>(m_tabIndexes.size())
               ? m_tabIndexes[static_cast<size_t>(position)]
               : -1;
}

QLineEdit* CTalonisInfoView::TextEdit(int id) const {
    for (size_t i = 0; i < kTextIds.size(); ++i) {
        if (kTextIds[i] == id) {
            return m_edits[i];
        }
    }
    return nullptr;
}

void CTalonisInfoView::ShowTexts() {
    m_edits[0]->setText(m_texts.type);
    m_edits[1]->setText(m_texts.name);
    m_edits[2]->setText(m_texts.id);
    m_edits[3]->setText(m_texts.firmware);
}

int CTalonisInfoView::Refresh() {
    if (g_DeviceWalkActive || !m_bTabsCreated) {
        return 0;
    }
    m_texts = CurrentTalonisInfo();
    // Runs before the page refresh below, so that the network page already offers the right types
    // when it selects one.
    if (NetworkTypesHook() && TabView(1) != nullptr) {
        NetworkTypesHook()(TabView(1), m_texts.wireless);
    }
    ShowTexts();
    // A connected terminal without a cache element shows its name with every tab disabled.
    const bool noElement = !m_texts.name.isEmpty() && m_texts.id.isEmpty();
    for (CTalonisTabView* page : m_tabs) {
        if (page != nullptr && noElement) {
            page->setEnabled(false);
        } else if (page != nullptr) {
            page->setEnabled(true);
        }
    }
    return noElement ? 0 : RefreshTab(CurrentTabIndex());
}

int CTalonisInfoView::RefreshTab(int index) {
    // TabView indexes its array unchecked, so the range, including the -1 for no selection, is
    // stopped here.
    if (g_DeviceWalkActive || index < 0 || index >= kTalonisTabCount) {
        return 0;
    }
    CTalonisTabView* page = TabView(index);
    return page != nullptr ? page->Refresh() : 0;
}

void CTalonisInfoView::OnTabChange(int position) {
    const int index = position >= 0 && position < static_cast<int>(m_tabIndexes.size())
                          ? m_tabIndexes[static_cast<size_t>(position)]
                          : -1;
    // A repeated signal for the tab refreshed last is dropped.
    if (index == m_nLastTab) {
        return;
    }
    RefreshTab(index);
    m_nLastTab = index;
    if (CTalonisTabView* page = index >= 0 ? TabView(index) : nullptr) {
        page->RedrawAll();
    }
}

// Works on tab 3 even while another tab is selected.
void CTalonisInfoView::RefreshForm() {
    if (TabView(3) != nullptr) {
        RefreshTab(3);
    }
}

void CTalonisInfoView::ShowDeviceCount() {
    CMainFrame* frame = GetMainFrameWindow();
    if (frame != nullptr && frame->CurrentView() != kTalonisInfoView) {
        return;
    }
    SetFrameStatusText(
        QString::asprintf(LoadString(30109).toUtf8().constData(), unsigned(g_DeviceMap.GetCount())));
}

void CTalonisInfoView::showEvent(QShowEvent* event) {
    CFrameView::showEvent(event);
    if (m_bTabsCreated) {
        // Puts back the texts of the last Refresh; the terminal is not looked up again.
        ShowTexts();
    }
}

void InstallTalonisInfoView() {
    RegisterFrameView(kTalonisInfoView, [](QWidget* parent) { return new CTalonisInfoView(parent, true); });
}
