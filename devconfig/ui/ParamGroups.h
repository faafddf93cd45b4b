// The clock group and the Mifare group that the parameter tabs of terminals and Quillet Plus readers
// share, and the rules that switch them off.
#pragma once

class QCheckBox;
class QDate;
class QDateEdit;
class QGroupBox;
class QPushButton;
class QTime;
class QTimeEdit;
class QTimer;
class QWidget;

struct ParamClockWidgets {
    QGroupBox* group = nullptr;
    QDateEdit* date = nullptr;      // 1031
    QTimeEdit* time = nullptr;      // 1029
    QCheckBox* sync = nullptr;      // 1016 "현재 PC시간으로 동기화"
    QPushButton* getTime = nullptr; // 1014 "시간 가져오기"
    QPushButton* setTime = nullptr; // 1021 "시간 적용"
};

struct ParamMifareWidgets {
    QGroupBox* group = nullptr;     // 1628
    QCheckBox* off = nullptr;       // 1017 "Mifare 사용 안함"
    QCheckBox* templates = nullptr; // 1023 "템플릿 온 카드 사용"
    QPushButton* layout = nullptr;  // 1015 "Mifare 레이아웃 보기"
};

// The clock group (title string id) with its pickers, the sync check and the two buttons in one row.
ParamClockWidgets BuildParamClockGroup(QWidget* parent, int titleId);
// The Mifare group with its two checks and the layout button; the button opens the layout dialog.
ParamMifareWidgets BuildParamMifareGroup(QWidget* parent);
// After the page's controls were enabled: the clock off on a node that has none, the sync check and
// "시간 적용" off without manage right 64, the Mifare group off on a model without Mifare.
void ApplyParamRules(const ParamClockWidgets& clock, const ParamMifareWidgets& mifare, bool clockOn,
                     bool manage, bool mifareOn);
// One tick of the clock timer: the time one second on, put into the time picker while the page's
// showing flag keeps its handlers from taking it back.
void TickParamClock(const ParamClockWidgets& clock, QTime& time, bool& showing);
// The clock's values into its controls (an invalid date or time leaves its picker as it is), and
// back.
void ShowParamClock(const ParamClockWidgets& clock, int sync, const QDate& date, const QTime& time);
void TakeParamClock(const ParamClockWidgets& clock, int& sync, QDate& date, QTime& time);
// The PC's date and time into the page's values and the clock (the showing flag keeps the pickers'
// handlers from taking them back), and the clock's timer ticking from there.
void ShowPcTimeOnClock(const ParamClockWidgets& clock, int sync, QDate& date, QTime& time, bool& showing,
                       QTimer* timer);
// The pickers enabled exactly while the sync box is clear on a node that has a clock.
void EnableParamPickers(const ParamClockWidgets& clock, int sync, bool clockOn);
