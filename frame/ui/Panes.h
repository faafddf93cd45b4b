// The panes of the shortcut bar: a task panel (and for some a second panel) whose tasks forward
// to the views, dialogs and the application object. The tasks are chosen once, at creation, from
// the rights of the administrator who logged in. The device pane is in frame/ui/DevicePane.h.
#pragma once

#include "frame/PaneTasks.h"

#include <QWidget>
#include <functional>
#include <map>

class QLabel;
class QToolButton;
class QVBoxLayout;

// A task panel: groups of clickable tasks, each with its icon and caption.
class CTaskPanel : public QWidget {
    Q_OBJECT
  public:
    CTaskPanel(const PaneTaskPanel& tasks, QWidget* parent = nullptr);
    // Adds a widget in a group without caption and margins (second panels).
    CTaskPanel(int caption, int height, QWidget* content, QWidget* parent = nullptr);

    bool HasTask(int id) const;
    std::vector<int> TaskIds() const;
    QString TaskCaption(int id) const;
    void SetTaskCaption(int id, const QString& caption);
    // Clicks a task as the user would.
    void ClickTask(int id);

  signals:
    void taskClicked(int id);

  private:
    void AddHeader(int caption, QVBoxLayout* layout);
    std::map<int, QToolButton*> m_tasks;
    QLabel* m_state = nullptr;
    std::vector<int> m_order;
};

// The common base of the panes.
class CFramePane : public QWidget {
    Q_OBJECT
  public:
    CFramePane(const QString& title, QWidget* parent = nullptr);
    QString Title() const { return m_title; }
    CTaskPanel* TaskPanel() const { return m_panel; }
    CTaskPanel* SecondPanel() const { return m_second; }
    // Runs a task by id as a click would.
    virtual void OnTask(int id) = 0;

  protected:
    void SetPanels(CTaskPanel* panel, CTaskPanel* second = nullptr);

  private:
    // A click on a task: the task as a command of the user's.
    void RunTask(int id);

    QString m_title;
    CTaskPanel* m_panel = nullptr;
    CTaskPanel* m_second = nullptr;
    QVBoxLayout* m_layout;
};

// The user-check tool shown under the user pane's tasks; the user list registers it (until then the
// panel is empty).
void SetUserCheckToolFactory(std::function<QWidget*(QWidget* parent)> factory);

class CUserPane : public CFramePane {
    Q_OBJECT
  public:
    CUserPane(const QString& title, QWidget* parent = nullptr);
    void OnTask(int id) override;
};

class CSmartCardPane : public CFramePane {
    Q_OBJECT
  public:
    CSmartCardPane(const QString& title, QWidget* parent = nullptr);
    void OnTask(int id) override;
};

class CAccessPane : public CFramePane {
    Q_OBJECT
  public:
    CAccessPane(const QString& title, QWidget* parent = nullptr);
    void OnTask(int id) override;
};

class CMonitoringPane : public CFramePane {
    Q_OBJECT
  public:
    CMonitoringPane(const QString& title, QWidget* parent = nullptr);
    void OnTask(int id) override;
    void ShowMonitoringState(int monitoring);
    QString StateText() const;
    // Commands 32768 to 32868 reaching the pane go on to the main window.
    std::function<void(int)> postToFrame;
    bool ForwardCommand(int commandId);
    int m_bCreated = 0;
};

class CLogPane : public CFramePane {
    Q_OBJECT
  public:
    CLogPane(const QString& title, QWidget* parent = nullptr);
    void OnTask(int id) override;
    void ShowScheduleState(int scheduled);
    QString StateText() const;
    LogFilterPanel FilterPanel() const { return m_filter; }

  private:
    LogFilterPanel m_filter;
};

// Makes the log pane's filter panel (the log view's filter dialogs) for the panel the rights give;
// without one the panel holds an empty label.
using LogFilterPanelFactory = std::function<QWidget*(LogFilterPanel panel, QWidget* parent)>;
void SetLogFilterPanelFactory(LogFilterPanelFactory factory);

class CTNAPane : public CFramePane {
    Q_OBJECT
  public:
    CTNAPane(const QString& title, QWidget* parent = nullptr);
    void OnTask(int id) override;
};
