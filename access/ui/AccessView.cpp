#include "access/ui/AccessView.h"

#include "access/AccessList.h"
#include "access/ui/AccessListView.h"
#include "access/ui/AccessPages.h"
#include "core/StringTable.h"

#include <QPainter>
#include <QTabWidget>
#include <QVBoxLayout>

CAccessView::CAccessView(bool extended, QWidget* parent)
    : CFrameView(extended ? kExtendedAccessView : kClassicAccessView, parent), m_container(extended) {
    setObjectName(extended ? QStringLiteral("CAccessViewEx") : QStringLiteral("CAccessView"));
    // A click does not make the container the active view; the pages take the focus.
    setFocusPolicy(Qt::NoFocus);
    OnCreate();
}

CAccessView::~CAccessView() {
    // The pages go before the container that points at their lists.
    for (const auto& page : m_pages) {
        m_container.SetPage(page.first, nullptr);
    }
    delete m_tabs;
    m_tabs = nullptr;
}

void CAccessView::OnCreate() {
    auto* layout = new QVBoxLayout(this);
    // Room for the one-pixel frame drawn around the client area.
    layout->setContentsMargins(1, 1, 1, 1);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("100"));
    m_tabs->setDocumentMode(true);
    layout->addWidget(m_tabs);
    for (const AccessTab& tab : CAccessContainer::Tabs(m_container.IsExtended())) {
        CreatePage(tab.captionId, tab.tabNumber);
    }
    connect(m_tabs, &QTabWidget::currentChanged, this, &CAccessView::OnTabSelChange);
}

bool CAccessView::CreatePage(int captionId, int tabNumber) {
    CAccessListView* page = CreateAccessPage(ViewIndex(), tabNumber, m_tabs);
    if (page == nullptr) {
        return false;
    }
    m_tabs->addTab(page, LoadString(captionId));
    m_pages[tabNumber] = page;
    m_container.SetPage(tabNumber, page->List());
    return true;
}

CAccessListView* CAccessView::PageView(int tabNumber) const {
    auto it = m_pages.find(tabNumber);
    return it == m_pages.end() ? nullptr : it->second;
}

void CAccessView::OnTabSelChange(int index) {
    if (index < 0) {
        return;
    }
    if (QWidget* page = m_tabs->widget(index)) {
        page->setFocus();
    }
    m_container.OnTabSelChange(m_tabs->tabText(index));
}

void CAccessView::paintEvent(QPaintEvent*) {
    // The one-pixel frame: shadow colour at the top and left, highlight at the bottom and right.
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}
