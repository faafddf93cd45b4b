// The access controller view's work: the operation mode and serial rate, the refresh that reads
// (or takes from the cache) the mode, rate, relay and switch settings, the write of all of them,
// "apply to other devices" (both on the configuration-form layer) and "read again".
#pragma once

#include "devconfig/ConfigForm.h"
#include "devconfig/QlacForms.h"

#include <QString>

#include <functional>
#include <vector>

// The rates of the rate list, by entry.
const std::vector<int>& QlacRates();
// The list entry of a rate; -1 for a rate not in the list.
int QlacRateIndex(int rate);

class CQlacInfoLogic {
  public:
    CQlacInfoLogic();

    // What the view shows and enables after a refresh.
    struct State {
        int mode = 0;
        int rate = 115200;
        int rateIndex = 4;        // -1: a rate the list does not hold (kept as read, shown as its number)
        bool modeEnabled = false; // radios and rate combo
        bool reloadEnabled = false;
        bool applyEnabled = false;   // "적용" and "다른 장치에 적용": also manage right 64
        bool modeReadFailed = false; // the mode or the rate: 4511, the parts after them unread
        bool relayReadFailed = false;
        bool switchReadFailed = false; // "apply" refused until a read succeeds
    };

    // Reads or takes from the cache what the current controller holds; nothing while the device
    // tree is rebuilt. The tab's refresh goes through refreshTab.
    void Refresh();
    const State& Shown() const { return m_state; }
    CQLAConConfig* Config() const { return m_config; }
    QlacFormContext Context() const {
        return {m_state.mode, m_config,
                m_state.modeReadFailed || m_state.relayReadFailed || m_state.switchReadFailed};
    }

    // The radios and the rate list: the page's choice, nothing sent or cached (the cache holds the
    // mode read from the controller or sent by a confirmed write).
    void OnModeChanged(int mode);
    void OnRateChosen(int index);

    // The whole write: mode, relays, switches, with the rate step after each of the two; 0 when
    // every call succeeded, else the code of the call that failed.
    int WriteSettings();
    // The rate step: a new rate is sent, stored in the record and the link reopened at it.
    bool SetBaudRate();
    int OnApply();
    int OnApplyToOthers();
    void OnReload();

    // The lines of the last "apply to other devices".
    const std::vector<TargetLine>& Results() const { return m_form.Results(); }
    CConfigForm& Form() { return m_form; }

    CQlacRelayForm& Relay() { return m_relay; }
    CQlacSwitchForm& Switch() { return m_switch; }

    // The view refreshes its active tab (set by the view; null in tests of the logic alone).
    std::function<void()> refreshTab;

  private:
    // The page's controls as the form layer sees them: the view shows them through refreshTab.
    struct LayerHost : IConfigFormHost {
        void EnableControls(int) override {}
        void ShowConfig() override {}
    };
    ConfigFormPlan MakePlan();
    // "apply" and "apply to others" while the relay or switch part of the controller is unread: the
    // reason in the status pop-up, and true.
    bool RefusedWhileUnread() const;
    // Before "apply" and "apply to others": when what the page showed was read over a line closed
    // since (or the cache no longer counts it as read), what the cache does not count as read over
    // the line the controller has now is read again, and the page's edits are laid over what the
    // controller holds now. False, with 4511, when that read fails.
    bool ReadAgainIfStale();
    // What a write of the settings sent to one controller and confirmed, part by part, with the
    // module line each part went over.
    struct WriteOutcome {
        uint32_t deviceId = 0;
        bool mode = false, relay = false, switches = false;
        int modeValue = 0;
        LinkRef modeLine, relayLine, switchLine;
    };
    // The controller's element takes what each confirmed part sent; a part whose write failed or was
    // not made no longer counts as read.
    void NoteWrite(CQLAConConfig& element) const;

    State m_state;
    CQLAConConfig* m_config = nullptr;
    CQlacRelayForm m_relay;
    CQlacSwitchForm m_switch;
    // Run in the write's step, once the mode is set: the relay and switch parts of the controller
    // written are read where the page's copies are not this line's reads of them, and what is sent
    // is laid over what it holds now.
    // - The shown controller, in another mode than the one its parts were read in (the parts that
    //   mode adds were never read: door 2, switches 7 and 9 / relay 3, switches 10 and 11), or over
    //   a line opened since the page read it (`stale`): the page's edits over what it holds.
    // - A target of "apply to others", in any mode: the page's part of the mode over what it holds;
    //   it keeps its own alarm entries that the page does not list, and the rest.
    int MergeUnreadParts(int mode, bool target, bool stale);
    // Run in the write's step: the mode and rate of the shown controller read over a line opened
    // since the page read them, the page's choices kept. False when the controller did not answer.
    bool ReadModeAgainInStep();

    bool m_rateSteps = true; // off while other controllers are written
    bool m_toOthers = false; // "apply to others" writes its targets (the shown controller among them)
    // The mode and rate the write's step read of the shown controller over a line opened under the
    // page, for the cache once the step is over.
    struct StepRead {
        LinkRef line;
        bool read = false;
        int opMode = 0, rate = 0;
    } m_stepRead;
    // What the page showed as the controller's (read, or sent by a confirmed write), and the module
    // line it came over: the page's edits are its copies against these.
    int m_partsMode = 0; // the mode the relay and switch parts were read in
    int m_rateAsRead = 0;
    QlacRelaySettings m_relayAsRead;
    QlacSwitchSettings m_switchAsRead;
    LinkRef m_pageLine;
    WriteOutcome m_written;           // the last write's
    QlacRelaySettings m_writtenRelay; // what the last write sent
    QlacSwitchSettings m_writtenSwitch;
    int m_rateFailure = 0; // the code of a rate step of this write that failed
    LayerHost m_layerHost;
    CConfigForm m_form;
};
