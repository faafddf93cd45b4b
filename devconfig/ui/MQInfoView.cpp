/*
 * Builds the module-protocol reader view from registered page makers and keeps its texts and tab
 * pages current. Pages register a creator per tab index in a shared registry; BuildNextPart reads
 * it and adds a tab per call, so a registration has to come before its tab is built. Once the last
 * tab is in, the view publishes itself through MQExistingView and starts to follow tab changes.
 * From then on Refresh takes the reader's texts and refreshes the tab in front, and OnTabChange
 * refreshes a page as it comes up. Page refreshes are held back while g_DeviceWalkActive is set.
 */
#include "devconfig/ui/MQInfoView.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/DeviceViewHooks.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Same order as m_edits and kMQLabelIds. ShowTexts fills by position, so a change of order has to
// be made in all of them.
constexpr std::array<int, 4> kMQTextIds{1099, 1102, 1100, 1101};
constexpr std::array<int, 4> kMQLabelIds{36140, 36141, 47202, 47204};
// Child ids of the tab pages start here.
constexpr int kMQFirstTabChildId = 0xE900;

// A function-local static is built at the first call, so a page can register from any point of
// start-up.
std::array<MQReaderTabCreator, kMQTabCount>& MQTabRegistry() {
    static std::array<MQReaderTabCreator, kMQTabCount> registry;
    return registry;
}

CDeviceInfoView*& MQExistingView() {
    static CDeviceInfoView* view = nullptr;
    return view;
}

} // namespace

void RegisterMQReaderTab(int index, MQReaderTabCreator creator) {
    if (index >= 0 && index < kMQTabCount) {
        MQTabRegistry()[static_cast<size_t>(index)] = std::move(creator);
    }
}

MQReaderTabCreator MQReaderTabAt(int index) {
    return index >= 0 && index < kMQTabCount ? MQTabRegistry()[static_cast<size_t>(index)]
                                             : MQReaderTabCreator();
}

CMQEmptyTabView::CMQEmptyTabView(QWidget* parent) : CTalonisTabView(parent) {
    OnFormCtlColor(this);
    setEnabled(false);
}

int CMQEmptyTabView::Refresh() {
    setEnabled(false);
    return 0;
}

CDeviceInfoView::CDeviceInfoView(QWidget* parent, bool tabsLater) : CFrameView(kDeviceInfoView, parent) {
    setObjectName(QStringLiteral("CDeviceInfoView"));
    auto* layout = new QVBoxLayout(this);
    m_group = new QGroupBox(LoadString(47200), this);
    m_group->setObjectName(QStringLiteral("ctl1094"));
    auto* form = new QFormLayout(m_group);
    for (size_t i = 0; i < kMQTextIds.size(); ++i) {
        m_edits[i] = new QLineEdit(m_group);
        m_edits[i]->setReadOnly(true);
        m_edits[i]->setObjectName(QStringLiteral("ctl%1").arg(kMQTextIds[i]));
        form->addRow(LoadString(kMQLabelIds[i]), m_edits[i]);
    }
    // The group box stretches across only; the tabs take the rest of the pane both ways.
    layout->addWidget(m_group, 0);
    m_tabControl = new QTabWidget(this);
    m_tabControl->setObjectName(QStringLiteral("ctl100"));
    layout->addWidget(m_tabControl, 1);
    if (!tabsLater) {
        OnInitialUpdate();
    }
}

// Clears the shared pointer only when it is this view's own, so destroying one view does not hide
// another that finished its tabs later.
CDeviceInfoView::~CDeviceInfoView() {
    if (MQExistingView() == this) {
        MQExistingView() = nullptr;
    }
}

CDeviceInfoView* CDeviceInfoView::Existing() {
    return MQExistingView();
}

// A creator that returns null adds nothing, so m_tabs and the tab control keep equal lengths and
// share their indexes.
CTalonisTabView* CDeviceInfoView::AddTabView(const MQReaderTabCreator& creator, const QString& caption) {
    CTalonisTabView* page = creator ? creator(m_tabControl) : new CMQEmptyTabView(m_tabControl);
    if (page == nullptr) {
        return nullptr;
    }
    // Read before push_back, the size is the new page's index: the third page gets 0xE900 + 2 =
    // 0xE902.
    page->setProperty("childId", kMQFirstTabChildId + static_cast<int>(m_tabs.size()));
    m_tabControl->addTab(page, caption);
    m_tabs.push_back(page);
    return page;
}

void CDeviceInfoView::OnInitialUpdate() {
    CompleteBuild();
}

// True means that the call did some work, the one that adds the last tab included; the call after
// that returns false.
bool CDeviceInfoView::BuildNextPart() {
    if (m_bViewExists) {
        return false;
    }
    if (const int index = static_cast<int>(m_tabs.size()); index < kMQTabCount) {
        // A page that cannot be made keeps its place with the stand-in, so tab indexes stay fixed.
        if (AddTabView(MQReaderTabAt(index), LoadString(MQTabCaptionId(index))) == nullptr) {
            AddTabView(MQReaderTabCreator(), LoadString(MQTabCaptionId(index)));
        }
    }
    if (static_cast<int>(m_tabs.size()) >= kMQTabCount) {
        m_tabControl->setCurrentIndex(0);
        // Connected after the tabs are in, since QTabWidget also emits currentChanged when the
        // first page is added and would refresh pages of a half-built view.
        connect(m_tabControl, &QTabWidget::currentChanged, this, &CDeviceInfoView::OnTabChange);
        m_bViewExists = true;
        MQExistingView() = this;
    }
    return true;
}

CTalonisTabView* CDeviceInfoView::TabView(int index) const {
    return index >= 0 && index < static_cast<int>(m_tabs.size()) ? m_tabs[static_cast<size_t>(index)]
                                                                 : nullptr;
}

QLineEdit* CDeviceInfoView::TextEdit(int id) const {
    for (size_t i = 0; i < kMQTextIds.size(); ++i) {
        if (kMQTextIds[i] == id) {
            return m_edits[i];
        }
    }
    return nullptr;
}

void CDeviceInfoView::ShowTexts() {
    m_edits[0]->setText(m_texts.model);
    m_edits[1]->setText(m_texts.serial);
    m_edits[2]->setText(m_texts.name);
    m_edits[3]->setText(m_texts.firmware);
}

int CDeviceInfoView::Refresh() {
    if (g_DeviceWalkActive || !m_bViewExists) {
        return 0;
    }
    m_texts = CurrentMQReaderInfo();
    ShowTexts();
    return RefreshTab(m_tabControl->currentIndex());
}

int CDeviceInfoView::RefreshTab(int index) {
    if (g_DeviceWalkActive) {
        return 0;
    }
    CTalonisTabView* page = TabView(index);
    return page != nullptr ? page->Refresh() : 0;
}

void CDeviceInfoView::OnTabChange(int index) {
    if (index == m_nLastTab) {
        return;
    }
    RefreshTab(index);
    m_nLastTab = index;
    if (CTalonisTabView* page = TabView(index)) {
        page->RedrawAll();
    }
}

void CDeviceInfoView::ShowDeviceCount() {
    CMainFrame* frame = GetMainFrameWindow();
    if (frame == nullptr || frame->CurrentView() != kDeviceInfoView) {
        return;
    }
    // Text 30109 is used as a printf format and has to hold one unsigned conversion; asprintf
    // takes the format as UTF-8.
    SetFrameStatusText(
        QString::asprintf(LoadString(30109).toUtf8().constData(), unsigned(g_DeviceMap.GetCount())));
}

// Shows the texts kept from the last Refresh; nothing is read from the reader here.
void CDeviceInfoView::showEvent(QShowEvent* event) {
    CFrameView::showEvent(event);
    if (m_bViewExists) {
        ShowTexts();
    }
}

void InstallDeviceInfoView() {
    RegisterFrameView(kDeviceInfoView, [](QWidget* parent) { return new CDeviceInfoView(parent, true); });
    // Existing is null until the tabs are complete and after the view is gone, so the hook then
    // does nothing.
    RefreshReaderInfoViewHook() = [] {
        if (CDeviceInfoView* view = CDeviceInfoView::Existing()) {
            view->Refresh();
        }
    };
}
