/*
 * Builds the clock group and the Mifare group for parameter pages and provides the steps such a
 * page runs on them. The build functions return structs of plain pointers to widgets that Qt's
 * parent chain owns, so a struct is usable only as long as its group exists. The page keeps the
 * date, the time, the sync value and the showing flag itself and passes them in by value or
 * reference, so nothing is stored here between calls.
 */
#include "devconfig/ui/ParamGroups.h"

#include "core/StringTable.h"
#include "devconfig/ui/ParamView.h"
#include "platform/Clock.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Returns the pointer with its own type, so a widget can be created, named and stored in one
// expression.
template <typename W> W* ParamGroupNamed(W* w, int id) {
    w->setObjectName(QStringLiteral("ctl%1").arg(id));
    return w;
}

} // namespace

ParamClockWidgets BuildParamClockGroup(QWidget* parent, int titleId) {
    ParamClockWidgets w;
    w.group = new QGroupBox(LoadString(titleId), parent);
    auto* clock = new QGridLayout(w.group);
    w.date = ParamGroupNamed(new QDateEdit(w.group), 1031);
    w.date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    w.time = ParamGroupNamed(new QTimeEdit(w.group), 1029);
    w.time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    w.sync = ParamGroupNamed(new QCheckBox(LoadString(47803), w.group), 1016);
    w.getTime = ParamGroupNamed(new QPushButton(LoadString(47804), w.group), 1014);
    w.setTime = ParamGroupNamed(new QPushButton(LoadString(47805), w.group), 1021);
    clock->addWidget(new QLabel(LoadString(47801), w.group), 0, 0);
    clock->addWidget(w.date, 0, 1);
    clock->addWidget(new QLabel(LoadString(47802), w.group), 0, 2);
    clock->addWidget(w.time, 0, 3);
    clock->addWidget(w.sync, 0, 4);
    clock->addWidget(w.getTime, 0, 5);
    clock->addWidget(w.setTime, 0, 6);
    clock->setColumnStretch(7, 1);
    return w;
}

ParamMifareWidgets BuildParamMifareGroup(QWidget* parent) {
    ParamMifareWidgets w;
    w.group = ParamGroupNamed(new QGroupBox(LoadString(47820), parent), 1628);
    auto* mifare = new QVBoxLayout(w.group);
    w.off = ParamGroupNamed(new QCheckBox(LoadString(47821), w.group), 1017);
    w.templates = ParamGroupNamed(new QCheckBox(LoadString(47822), w.group), 1023);
    w.layout = ParamGroupNamed(new QPushButton(LoadString(47823), w.group), 1015);
    mifare->addWidget(w.off);
    mifare->addWidget(w.templates);
    mifare->addWidget(w.layout);
    // The layout dialog reads the current device's Mifare configuration itself.
    QObject::connect(w.layout, &QPushButton::clicked, w.layout, [] {
        if (MifareLayoutOpener()) {
            MifareLayoutOpener()();
        }
    });
    return w;
}

// These rules only switch controls off. A page must enable its controls first and then call this,
// since a rule that no longer applies does not switch anything back on.
void ApplyParamRules(const ParamClockWidgets& clock, const ParamMifareWidgets& mifare, bool clockOn,
                     bool manage, bool mifareOn) {
    if (!clockOn) {
        for (QWidget* w : std::initializer_list<QWidget*>{clock.date, clock.time, clock.sync, clock.getTime,
                                                          clock.setTime}) {
            w->setEnabled(false);
        }
    }
    // Without the manage right the pickers and the button that gets the time are left as they
    // were.
    if (!manage) {
        clock.sync->setEnabled(false);
        clock.setTime->setEnabled(false);
    }
    if (!mifareOn) {
        for (QWidget* w :
             std::initializer_list<QWidget*>{mifare.group, mifare.off, mifare.templates, mifare.layout}) {
            w->setEnabled(false);
        }
    }
}

void TickParamClock(const ParamClockWidgets& clock, QTime& time, bool& showing) {
    // The time wraps at midnight: 23:59:59 is followed by 00:00:00.
    time = time.addSecs(1);
    const bool was = showing;
    showing = true;
    clock.time->setTime(time);
    showing = was;
}

// The showing flag is not raised here, so a caller whose handlers store picker changes raises it
// around the call, as ShowPcTimeOnClock does.
void ShowParamClock(const ParamClockWidgets& clock, int sync, const QDate& date, const QTime& time) {
    clock.sync->setChecked(sync != 0);
    if (date.isValid()) {
        clock.date->setDate(date);
    }
    if (time.isValid()) {
        clock.time->setTime(time);
    }
}

void TakeParamClock(const ParamClockWidgets& clock, int& sync, QDate& date, QTime& time) {
    date = clock.date->date();
    time = clock.time->time();
    // Sync comes back as 0 or 1 only: a value of 5 that was shown as checked is read back as 1.
    sync = clock.sync->isChecked() ? 1 : 0;
}

// Unlike ApplyParamRules this can also switch the pickers on, so calling it after a page was
// disabled would open them again.
void EnableParamPickers(const ParamClockWidgets& clock, int sync, bool clockOn) {
    const bool pickers = sync == 0 && clockOn;
    clock.date->setEnabled(pickers);
    clock.time->setEnabled(pickers);
}

void ShowPcTimeOnClock(const ParamClockWidgets& clock, int sync, QDate& date, QTime& time, bool& showing,
                       QTimer* timer) {
    // The clock is read once, so that date and time belong to the same moment; two reads around
    // midnight could pair the old date with the new time.
    const QDateTime now = CurrentDateTime();
    date = now.date();
    time = now.time();
    const bool was = showing;
    showing = true;
    ShowParamClock(clock, sync, date, time);
    showing = was;
    // A running timer is left alone, because start() would begin its interval again and delay the
    // next tick.
    if (!timer->isActive()) {
        timer->start();
    }
}
