/*
 * Builds a column of buttons from a table that pairs each control id and caption with a
 * CUserListView member function. A click looks up the view and calls that function on it; with no
 * view, nothing happens.
 */
#include "users/ui/UserCheckDlg.h"

#include "core/StringTable.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "users/ui/UserListView.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace {

struct CheckButton {
    int id;
    int text;
    // The operation takes no arguments and returns nothing, so a new button needs only another
    // table row.
    void (CUserListView::*operation)();
};

const CheckButton kButtons[] = {
    {1247, 63640, &CUserListView::CheckAll},        // "모두 체크"
    {1040, 63641, &CUserListView::UncheckAll},      // "모두 체크 해제"
    {1041, 63642, &CUserListView::InvertChecks},    // "체크 상태 반전"
    {1250, 63643, &CUserListView::CheckSelected},   // "선택된 사용자 체크"
    {1251, 63644, &CUserListView::UncheckSelected}, // "선택된 사용자 해제"
};

} // namespace

CUserCheckDlg::CUserCheckDlg(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CUserCheckDlg"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(1);
    for (const CheckButton& b : kButtons) {
        auto* button = new QPushButton(LoadString(b.text), this);
        button->setObjectName(QString::number(b.id));
        button->setFixedHeight(19);
        const auto operation = b.operation;
        connect(button, &QPushButton::clicked, this, [this, operation] {
            // The view is looked up at each click, so the tool can be built before the view
            // exists.
            if (CUserListView* view = View()) {
                (view->*operation)();
            }
        });
        layout->addWidget(button);
    }
}

QPushButton* CUserCheckDlg::Button(int id) const {
    return findChild<QPushButton*>(QString::number(id));
}

CUserListView* CUserCheckDlg::View() const {
    if (m_view) {
        return m_view;
    }
    CMainFrame* frame = GetMainFrameWindow();
    // Null if there is no main window or its user view has another type.
    return frame ? qobject_cast<CUserListView*>(frame->View(kUserListView)) : nullptr;
}
