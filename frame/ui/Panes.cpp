/*
 * Builds the panes from task lists and carries a task click to the function that runs it. A button
 * makes CTaskPanel emit taskClicked, CFramePane::RunTask receives it and, perhaps after a wait,
 * calls the pane's OnTask, which hands the id to that pane's run function. The state line travels
 * in the same lists under kStateTaskId but is a label, so it has a caption and no click. The
 * user-check and log filter factories are read while a pane is constructed, so they must be
 * registered before that.
 */
#include "frame/ui/Panes.h"

#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameIds.h"
#include "frame/FrameRights.h"
#include "frame/PaneActions.h"
#include "frame/Themes.h"
#include "frame/ui/FrameIcons.h"

#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel* GroupHeader(int caption, QWidget* parent) {
    auto* label = new QLabel(LoadString(caption), parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setContentsMargins(5, 5, 5, 2);
    label->setObjectName(QStringLiteral("TaskGroupHeader"));
    return label;
}

// String 340 serves as a printf format with the state's text as its one argument, so a changed
// wording must not ask for more. Both go in as UTF-8, which asprintf expects for the format and
// for %s; the temporary byte arrays live until the call ends.
QString StateLine(int textId) {
    return QString::asprintf(LoadString(340).toUtf8().constData(), LoadString(textId).toUtf8().constData());
}

} // namespace

CTaskPanel::CTaskPanel(const PaneTaskPanel& tasks, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TaskPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(0);
    for (const PaneTaskGroup& group : tasks.groups) {
        // A caption of 0 means a group without a header.
        if (group.caption) {
            layout->addWidget(GroupHeader(group.caption, this));
        }
        for (const PaneTask& task : group.tasks) {
            if (task.id == kStateTaskId) {
                // The state line: a text, not a task to click.
                m_state = new QLabel(this);
                m_state->setObjectName(QStringLiteral("TaskStateLine"));
                m_state->setContentsMargins(4, 3, 4, 3);
                layout->addWidget(m_state);
                // The state line keeps its place in TaskIds although it has no entry in m_tasks.
                m_order.push_back(task.id);
                continue;
            }
            auto* button = new QToolButton(this);
            button->setObjectName(QStringLiteral("Task%1").arg(task.id));
            button->setText(LoadString(task.id));
            if (task.icon >= 0) {
                button->setIcon(TaskIcon(task.icon));
            }
            button->setIconSize(QSize(16, 16));
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setAutoRaise(true);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            button->setMinimumHeight(20);
            // The id is copied for the lambda, because the task list may be a temporary that is
            // gone by the time of a click.
            const int id = task.id;
            connect(button, &QToolButton::clicked, this, [this, id]() { emit taskClicked(id); });
            layout->addWidget(button);
            m_tasks[id] = button;
            m_order.push_back(id);
        }
    }
    // Takes up the spare height, so the tasks stay together at the top.
    layout->addStretch(1);
    if (tasks.height > 0) {
        setMinimumHeight(tasks.height);
    }
}

// Content may be null, which leaves just the header. Otherwise the panel becomes its parent,
// whatever parent it was created with, and it takes the height left under the header.
CTaskPanel::CTaskPanel(int caption, int height, QWidget* content, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TaskPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(0);
    layout->addWidget(GroupHeader(caption, this));
    if (content) {
        content->setParent(this);
        layout->addWidget(content, 1);
    }
    setMinimumHeight(height);
}

std::vector<int> CTaskPanel::TaskIds() const {
    return m_order;
}

bool CTaskPanel::HasTask(int id) const {
    return m_tasks.count(id) > 0 || (id == kStateTaskId && m_state);
}

// The state line is answered from its label, and an id the panel does not have gives an empty
// string.
QString CTaskPanel::TaskCaption(int id) const {
    if (id == kStateTaskId && m_state) {
        return m_state->text();
    }
    auto found = m_tasks.find(id);
    return found == m_tasks.end() ? QString() : found->second->text();
}

// An id the panel does not have is ignored, so callers may set the state line without knowing
// whether the rights gave one.
void CTaskPanel::SetTaskCaption(int id, const QString& caption) {
    if (id == kStateTaskId && m_state) {
        m_state->setText(caption);
        return;
    }
    auto found = m_tasks.find(id);
    if (found != m_tasks.end()) {
        found->second->setText(caption);
    }
}

// Goes through the button, so the click takes the same path as the user's, including RunTask's
// wait. The state line has no button and does nothing.
void CTaskPanel::ClickTask(int id) {
    auto found = m_tasks.find(id);
    if (found != m_tasks.end()) {
        found->second->click();
    }
}

CFramePane::CFramePane(const QString& title, QWidget* parent) : QWidget(parent), m_title(title) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
}

// Either panel may be null and is then left out. Called from the derived constructors; until then
// TaskPanel() returns null, so captions can be set only afterwards.
void CFramePane::SetPanels(CTaskPanel* panel, CTaskPanel* second) {
    m_panel = panel;
    m_second = second;
    for (CTaskPanel* p : {panel, second}) {
        if (p) {
            m_layout->addWidget(p);
            connect(p, &CTaskPanel::taskClicked, this, [this](int id) { RunTask(id); });
        }
    }
    m_layout->addStretch(1);
}

void CFramePane::RunTask(int id) {
    // Chosen while a selection's connect runs, the task waits for it and then runs.
    if (!RunOnceConnected([pane = QPointer<CFramePane>(this), id] {
            if (pane) {
                pane->RunTask(id);
            }
        })) {
        return;
    }
    // A named local, so it lasts until OnTask returns; a task that was put off does not create it
    // yet.
    const CCommandInProgress command;
    OnTask(id);
}

namespace {

// The static inside the function is built on first use, so registration works however early it
// comes.
std::function<QWidget*(QWidget*)>& CheckToolFactory() {
    static std::function<QWidget*(QWidget*)> factory;
    return factory;
}

} // namespace

void SetUserCheckToolFactory(std::function<QWidget*(QWidget* parent)> factory) {
    CheckToolFactory() = std::move(factory);
}

CUserPane::CUserPane(const QString& title, QWidget* parent) : CFramePane(title, parent) {
    // The user-check tool belongs to the user list, which registers it.
    QWidget* check = CheckToolFactory() ? CheckToolFactory()(this) : new QLabel(this);
    // At least 80 pixels high, more if the tool asks for it: a hint of 60 gives 80, a hint of 120
    // stays 120.
    check->setMinimumHeight(std::max(80, check->sizeHint().height()));
    SetPanels(new CTaskPanel(UserPaneTasks(CurrentRights()), this), new CTaskPanel(5002, 100, check, this));
}

void CUserPane::OnTask(int id) {
    RunUserPaneTask(id);
}

CSmartCardPane::CSmartCardPane(const QString& title, QWidget* parent) : CFramePane(title, parent) {
    SetPanels(new CTaskPanel(SmartCardPaneTasks(CurrentRights()), this));
}

void CSmartCardPane::OnTask(int id) {
    RunSmartCardPaneTask(id);
}

CAccessPane::CAccessPane(const QString& title, QWidget* parent) : CFramePane(title, parent) {
    // Just the value 1 selects the extended access groups' variant of the task list; other values
    // count as off.
    SetPanels(new CTaskPanel(AccessPaneTasks(CurrentRights(), theApp.UseAccessGroupEx == 1), this));
}

void CAccessPane::OnTask(int id) {
    RunAccessPaneTask(id);
}

CMonitoringPane::CMonitoringPane(const QString& title, QWidget* parent) : CFramePane(title, parent) {
    SetPanels(new CTaskPanel(MonitoringPaneTasks(), this));
    m_bCreated = 1;
    // Starts the line in the state for no monitoring. It has to follow SetPanels, which provides
    // the panel it writes to.
    ShowMonitoringState(0);
}

void CMonitoringPane::OnTask(int id) {
    RunMonitoringPaneTask(id);
}

void CMonitoringPane::ShowMonitoringState(int monitoring) {
    TaskPanel()->SetTaskCaption(kStateTaskId, StateLine(monitoring ? 30005 : 30006));
}

QString CMonitoringPane::StateText() const {
    return TaskPanel()->TaskCaption(kStateTaskId);
}

// The return value tells whether the id is in the range, both ends included, not whether it was
// delivered: 32868 gives true even with postToFrame unset, 32869 gives false.
bool CMonitoringPane::ForwardCommand(int commandId) {
    if (commandId < 32768 || commandId > 32868) {
        return false;
    }
    if (postToFrame) {
        postToFrame(commandId);
    }
    return true;
}

namespace {
LogFilterPanelFactory& FilterPanelFactory() {
    static LogFilterPanelFactory factory;
    return factory;
}
} // namespace

void SetLogFilterPanelFactory(LogFilterPanelFactory factory) {
    FilterPanelFactory() = std::move(factory);
}

CLogPane::CLogPane(const QString& title, QWidget* parent) : CFramePane(title, parent) {
    const RightsMasks rights = CurrentRights();
    m_filter = LogPaneFilterPanel(rights);
    // The filter dialogs belong to the log view's work, which installs their factory.
    QWidget* filter = nullptr;
    // With None the filter stays null, and the second panel shows its header alone.
    if (m_filter != LogFilterPanel::None) {
        filter = FilterPanelFactory() ? FilterPanelFactory()(m_filter, this) : new QLabel(this);
    }
    SetPanels(new CTaskPanel(LogPaneTasks(rights), this), new CTaskPanel(5011, 100, filter, this));
    // The state line is there only if the task list contains it; it starts as not scheduled.
    if (TaskPanel()->HasTask(kStateTaskId)) {
        TaskPanel()->SetTaskCaption(kStateTaskId, StateLine(30017));
    }
}

void CLogPane::OnTask(int id) {
    RunLogPaneTask(id);
}

void CLogPane::ShowScheduleState(int scheduled) {
    // The rights are read again at this call, while the panel still has the tasks chosen at
    // construction.
    if (LogPaneShowsSchedule(CurrentRights())) {
        TaskPanel()->SetTaskCaption(kStateTaskId, StateLine(scheduled ? 30016 : 30017));
    }
}

// Returns the whole formatted line, or an empty string when the panel has no state line.
QString CLogPane::StateText() const {
    return TaskPanel()->TaskCaption(kStateTaskId);
}

CTNAPane::CTNAPane(const QString& title, QWidget* parent) : CFramePane(title, parent) {
    const PaneTaskPanel tasks = ReportsPaneTasks(CurrentRights());
    // Without a single task group no panel is made, so TaskPanel() returns null for this pane and
    // callers must check it.
    SetPanels(tasks.groups.empty() ? nullptr : new CTaskPanel(tasks, this));
}

void CTNAPane::OnTask(int id) {
    RunReportsPaneTask(id);
}
