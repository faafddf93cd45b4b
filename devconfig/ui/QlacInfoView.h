// View 7: the access controller view. Its operation mode and serial rate, and below them two tabs,
// "릴레이 설정" (CQLAConRelayView) and "스위치 설정" (CQLAConSwitchView). What they decide is in
// CQlacInfoLogic and its two forms; the widgets show and forward.
#pragma once

#include "devconfig/QlacInfo.h"
#include "frame/ui/FrameView.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;

class CQLAConRelayView : public QWidget {
    Q_OBJECT
  public:
    CQLAConRelayView(CQlacRelayForm& form, QWidget* parent = nullptr);

    void Refresh(const QlacFormContext& context);
    // After a failed read: everything off but the relay choice and the two relay buttons.
    void DisableAfterFailedRead();

    QComboBox* RelayCombo() const { return m_relay; }
    QComboBox* EventCombo() const { return m_event; }
    QGroupBox* DoorGroup() const { return m_doorGroup; }
    QGroupBox* AlarmGroup() const { return m_alarmGroup; }
    QListWidget* RunList() const { return m_runList; }
    QListWidget* StopList() const { return m_stopList; }
    QLineEdit* Edit(int id) const; // 1335, 1336, 1014, 1015
    QCheckBox* EnabledCheck() const { return m_enabled; }
    QPushButton* Button(int id) const; // 1021, 1023, 1334, 1333

  private:
    void ApplyGroupRule();
    void ShowRelay();
    void ShowSlot();
    void FillLists();
    void MoveSelected(bool toStop);

    CQlacRelayForm& m_form;
    QLabel* m_relayLabel;
    QComboBox* m_relay;
    QPushButton *m_on, *m_off;
    QGroupBox *m_doorGroup, *m_alarmGroup;
    QLineEdit* m_doorTime;
    QComboBox* m_event;
    QCheckBox* m_enabled;
    QLineEdit *m_onTime, *m_offTime, *m_repeat;
    QListWidget *m_runList, *m_stopList;
    QPushButton *m_toStop, *m_toRun;
};

class CQLAConSwitchView : public QWidget {
    Q_OBJECT
  public:
    CQLAConSwitchView(CQlacSwitchForm& form, QWidget* parent = nullptr);

    void Refresh(const QlacFormContext& context);
    // After a failed read: the contact type and the three groups off, the switch choice on.
    void DisableAfterFailedRead();

    QComboBox* SwitchCombo() const { return m_switch; }
    QComboBox* ContactCombo() const { return m_contact; }
    QComboBox* FunctionCombo() const { return m_function; }
    QGroupBox* Group(int id) const; // 1036, 1035, 1337
    QLineEdit* Edit(int id) const;  // 1318, 1319, 1321, 1320

  private:
    void ApplyGroupRule();
    void ShowSwitch();

    CQlacSwitchForm& m_form;
    QLabel *m_switchLabel, *m_contactLabel;
    QComboBox *m_switch, *m_contact, *m_function;
    QGroupBox *m_statusGroup, *m_exitGroup, *m_generalGroup;
    QLineEdit *m_relock, *m_heldOpen, *m_exitMin, *m_generalMin;
    int m_functionMode = -1;
};

class CQLAConInfoView : public CFrameView {
    Q_OBJECT
  public:
    explicit CQLAConInfoView(QWidget* parent = nullptr);

    void OnInitialUpdate();
    void Refresh();
    void RefreshTab(int index);

    void ShowDeviceCount() override;
    void RefreshDeviceView() override { Refresh(); }
    bool OnViewCommand(int commandId) override;

    CQlacInfoLogic& Logic() { return m_logic; }
    CQLAConRelayView* RelayView() const { return m_relayView; }
    CQLAConSwitchView* SwitchView() const { return m_switchView; }
    QTabWidget* TabControl() const { return m_tabs; }
    QRadioButton* ModeRadio(int index) const { return index == 0 ? m_oneDoor : m_twoDoors; }
    QComboBox* RateCombo() const { return m_rate; }
    QPushButton* Button(int id) const; // 1358, 1050, 1051

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // Runs the logic's read of the controller (a refresh, "다시 읽기") and shows what it came to.
    void ReadController(const std::function<void()>& read);
    void ShowValues();

    CQlacInfoLogic m_logic;
    QRadioButton *m_oneDoor, *m_twoDoors;
    QComboBox* m_rate;
    QTabWidget* m_tabs;
    CQLAConRelayView* m_relayView = nullptr;
    CQLAConSwitchView* m_switchView = nullptr;
    QPushButton *m_reload, *m_apply, *m_applyOthers;
    int m_activeTab = 0;
    bool m_initialised = false;
};
