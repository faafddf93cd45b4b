#include "devconfig/ui/QL2InfoView.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "devconfig/QL2ParamForm.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr std::array<int, 4> kQL2TextIds{1099, 1100, 1102, 1101};
constexpr std::array<int, 4> kQL2LabelIds{47201, 47202, 47203, 47204};

std::array<TalonisTabCreator, kQL2TabCount>& QL2TabRegistry() {
    static std::array<TalonisTabCreator, kQL2TabCount> creators;
    return creators;
}

// A tab whose page has not been installed: it shows the caption and reads nothing.
class CQL2PlaceholderTab : public CTalonisTabView {
  public:
    CQL2PlaceholderTab(QWidget* parent, const QString& caption) : CTalonisTabView(parent) {
        OnFormCtlColor(this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(caption, this), 0, Qt::AlignCenter);
    }
    int Refresh() override { return 0; }
};

} // namespace

void RegisterQL2Tab(int index, TalonisTabCreator creator) {
    if (index >= 0 && index < kQL2TabCount) {
        QL2TabRegistry()[static_cast<size_t>(index)] = std::move(creator);
    }
}

TalonisTabCreator QL2TabAt(int index) {
    return index >= 0 && index < kQL2TabCount ? QL2TabRegistry()[static_cast<size_t>(index)] : nullptr;
}

CQL2InfoView::CQL2InfoView(QWidget* parent, bool tabsLater) : CFrameView(kQL2InfoView, parent) {
    setObjectName(QStringLiteral("CQL2InfoView"));
    OnFormCtlColor(this);
    auto* layout = new QVBoxLayout(this);
    m_group = new QGroupBox(LoadString(47200), this);
    m_group->setObjectName(QStringLiteral("ctl1094"));
    // Two fields a row, so that the tabs below keep the height their pages need in the default window.
    auto* grid = new QGridLayout(m_group);
    for (size_t i = 0; i < kQL2TextIds.size(); ++i) {
        m_edits[i] = new QLineEdit(m_group);
        m_edits[i]->setReadOnly(true);
        m_edits[i]->setObjectName(QStringLiteral("ctl%1").arg(kQL2TextIds[i]));
        const int row = static_cast<int>(i) / 2;
        const int column = static_cast<int>(i) % 2 * 2;
        auto* label = new QLabel(LoadString(kQL2LabelIds[i]), m_group);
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

void CQL2InfoView::AddTabView(int index, const TalonisTabCreator& creator, const QString& caption) {
    CTalonisTabView* page = creator ? creator(m_tabControl) : new CQL2PlaceholderTab(m_tabControl, caption);
    if (page == nullptr) {
        return;
    }
    m_tabs[static_cast<size_t>(index)] = page;
    m_tabControl->addTab(page, caption);
    m_tabIndexes.push_back(index);
}

void CQL2InfoView::OnInitialUpdate() {
    CompleteBuild();
}

bool CQL2InfoView::BuildNextPart() {
    if (m_bTabsCreated) {
        return false;
    }
    if (m_nNextTab < kQL2TabCount) {
        const int index = m_nNextTab++;
        AddTabView(index, QL2TabAt(index), LoadString(QL2TabCaptionId(index)));
    }
    if (m_nNextTab >= kQL2TabCount) {
        if (m_tabControl->count() > 0) {
            m_tabControl->setCurrentIndex(0);
        }
        connect(m_tabControl, &QTabWidget::currentChanged, this, &CQL2InfoView::OnTabChange);
        m_bTabsCreated = true;
    }
    return true;
}

int CQL2InfoView::CurrentTabIndex() const {
    const int position = m_tabControl->currentIndex();
    return position >= 0 && position < static_cast<int>(m_tabIndexes.size())
               ? m_tabIndexes[static_cast<size_t>(position)]
               : -1;
}

QLineEdit* CQL2InfoView::TextEdit(int id) const {
    for (size_t i = 0; i < kQL2TextIds.size(); ++i) {
        if (kQL2TextIds[i] == id) {
            return m_edits[i];
        }
    }
    return nullptr;
}

void CQL2InfoView::ShowTexts() {
    m_edits[0]->setText(m_texts.type);
    m_edits[1]->setText(m_texts.name);
    m_edits[2]->setText(m_texts.id);
    m_edits[3]->setText(m_texts.firmware);
}

int CQL2InfoView::Refresh() {
    if (g_DeviceWalkActive || !m_bTabsCreated) {
        return 0;
    }
    m_texts = CurrentQL2Info();
    ShowTexts();
    return RefreshTab(CurrentTabIndex());
}

int CQL2InfoView::RefreshTab(int index) {
    if (g_DeviceWalkActive || index < 0 || index >= kQL2TabCount) {
        return 0;
    }
    CTalonisTabView* page = TabView(index);
    return page != nullptr ? page->Refresh() : 0;
}

void CQL2InfoView::RefreshForm() {
    if (QL2ParameterFormCreated()) {
        RefreshTab(kQL2ParameterTab);
    }
}

void CQL2InfoView::OnTabChange(int position) {
    const int index = position >= 0 && position < static_cast<int>(m_tabIndexes.size())
                          ? m_tabIndexes[static_cast<size_t>(position)]
                          : -1;
    if (index == m_nLastTab) {
        return;
    }
    RefreshTab(index);
    m_nLastTab = index;
    if (CTalonisTabView* page = index >= 0 ? TabView(index) : nullptr) {
        page->RedrawAll();
    }
}

void CQL2InfoView::ShowDeviceCount() {
    CMainFrame* frame = GetMainFrameWindow();
    if (frame != nullptr && frame->CurrentView() != kQL2InfoView) {
        return;
    }
    SetFrameStatusText(
        QString::asprintf(LoadString(30109).toUtf8().constData(), unsigned(g_DeviceMap.GetCount())));
}

void CQL2InfoView::OnPaint() {
    QLayout* box = layout();
    if (box == nullptr) {
        return;
    }
    const QMargins margins = box->contentsMargins();
    const int top = m_group->geometry().bottom() + 1 + std::max(0, box->spacing());
    const QRect frame(margins.left(), top, width() - margins.left() - margins.right(),
                      height() - margins.bottom() - top);
    if (!frame.isValid() || m_tabControl->geometry() == frame) {
        return;
    }
    m_tabControl->setGeometry(frame);
    if (CTalonisTabView* page = CurrentTabIndex() >= 0 ? TabView(CurrentTabIndex()) : nullptr) {
        page->update();
    }
}

void CQL2InfoView::paintEvent(QPaintEvent* event) {
    CFrameView::paintEvent(event);
    OnPaint();
}

void CQL2InfoView::showEvent(QShowEvent* event) {
    CFrameView::showEvent(event);
    if (m_bTabsCreated) {
        ShowTexts();
    }
}
