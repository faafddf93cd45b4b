// The set-up form of a terminal: its fingerprint (type 1), input/output (type 2) and relay (type 3)
// blocks, the value lists of their fields, the Wiegand pairing rule of the inputs and outputs, and
// the write that keeps the terminal's own template-format word.
#pragma once

#include "devconfig/BlockModel.h"
#include "devconfig/ConfigForm.h"

#include <functional>
#include <memory>

// Areas of the form, in read and write order.
enum SetupArea { kSetupFingerprint = 0, kSetupIo = 1, kSetupRelay = 2 };

// Columns of the three block models.
enum FingerprintColumn {
    kFpSecurity,
    kFpSpeed,
    kFpSensitivity,
    kFpInputTime,
    kFpQuality,
    kFpShowImage,
    kFpDelay,
    kFpDuplicate,
    kFpAuthTimeout,
    kFpFakeFinger
};
enum IoColumn { kIoInput0, kIoInput1, kIoOutput0, kIoOutput1, kIoCaseOpen, kIoPulseMs };
enum RelayColumn { kRelayEvents, kRelayOpenTime, kRelayLockSchedule, kRelayOpenSchedule, kRelayIntercom };

std::vector<ConfigField> FingerprintFields();
std::vector<ConfigField> IoFields();
std::vector<ConfigField> RelayFields();

// The template-format word of the fingerprint block, which the form never edits.
constexpr int kTemplateFormatWordOffset = 40;

ConfigFormPlan SetupFormPlan();

// The pairing rule of two inputs (or two outputs): after `changed` took its new value, the value the
// other one gets. Wiegand values are the two given; reset is "not used".
int PairedValue(int changedValue, int otherValue, int wiegand1, int wiegand2, int reset);

// 1 after the first set-up form was made (the main window refreshes it when its pane comes back).
extern int g_SetupViewExists;

// The form's logic without widgets: the three block models over the form's working blocks, every
// change reaching the cache element at once.
class CSetupForm : public IConfigFormHost {
  public:
    CSetupForm();
    CConfigForm& Form() { return m_form; }
    CBlockModel& Fingerprint() { return *m_fp; }
    CBlockModel& Io() { return *m_io; }
    CBlockModel& Relay() { return *m_relay; }

    // A change of input (0/1) or output (2/3) through the pairing rule.
    void SetInputOutput(int column, int value);
    // Edit 1013: empty stores nothing; else 0..65535, or false after the range message naming the
    // field (the value kept).
    bool SetOpenTimeText(const QString& text);
    // The relay test: on 1 or 0, up to three tries 50 ms apart, without disabling the terminal;
    // manage right 64. 1 when the relay answered.
    int RelayTest(int on);
    // Edit 1012: empty is 0; else any unsigned 32-bit number, or false after the range message
    // naming the field (the value kept).
    bool SetPulseText(const QString& text);

    // The widgets' part, overridable by the view.
    void EnableControls(int enable) override {
        if (onEnable) {
            onEnable(enable);
        }
    }
    void ShowConfig() override;
    void SetDefaults() override;
    void LoadSchedules() override {
        if (onLoadSchedules) {
            onLoadSchedules();
        }
    }

    // What the view adds: its controls enabled, shown, its schedule lists filled.
    std::function<void(int)> onEnable;
    std::function<void()> onShow;
    std::function<void()> onLoadSchedules;

  protected:
    CConfigForm m_form;
    std::unique_ptr<CBlockModel> m_fp, m_io, m_relay;

  private:
    void Attach();
};
