// The reader's system tab: eleven system parameters, the operation mode (parameter 132 with the
// Wiegand input mode and, on a Quillet Smart, the smart-card mode) and the serial rate. A rate change
// rewrites the device's stored connection and reconnects at the new rate.
#pragma once

#include "devconfig/MQTabRules.h"

#include <QString>

#include <array>
#include <map>

constexpr int kMQSystemParamCount = 11;
// The parameters in the order they are read and written.
constexpr std::array<int, kMQSystemParamCount> kMQSystemParamIds{98,  102, 129, 132, 136, 145,
                                                                 128, 147, 113, 150, 152};
constexpr std::array<int, 5> kMQBaudRates{9600, 19200, 38400, 57600, 115200};
constexpr int kMQSecurityLevels = 13;
constexpr int kMQWiegandInputOn = 34;
constexpr int kMQSmartCardIdMode = 2;

// The security-level code of a list index ('3'..'7', 'B'..'F', 'P'..'R', or a kept unknown code,
// MQUnknownChoice), and the index of a code (-1 for a code not in the table).
int MQSecurityCode(int index);
int MQSecurityIndex(int code);
// Whether the firmware word's second-lowest byte is '8' or above (ISO format and fake-finger check).
bool MQFirmwareHasIso(int versionWord);
// The operation mode of an ID-input flag and parameter 132: 0 verification, 1 identification,
// 2 both, 3 none of them.
int MQOperationMode(bool idInput, int param132);

// The lists of the tab, index 0 first.
QStringList MQScanWaitItems();      // 1003 ("Infinite", "1 sec".."20 sec", the default marked)
QStringList MQAuthTimeoutItems();   // 1037
QStringList MQSecurityItems();      // 1005
QStringList MQImageQualityItems();  // 1011
QStringList MQSensitivityItems();   // 1009
QStringList MQFastIdentifyItems();  // 1038
QStringList MQBaudItems();          // 1007
QStringList MQOperationModeItems(); // 1006

class CMQSystemTab : public CMQTab {
  public:
    CMQSystemTab();

    // The selections the controls show and change (-1 none). A change goes into the cache at once.
    MQSystemSelections& Selections() { return m_sel; }
    // A selection stays the tab's edit until "적용" (the cache keeps the reader's).
    void OnSelectionChange() {}
    void OnOperationModeChange(int mode);

    int OnApply() override;
    int OnApplyToOthers() override;

    // The values prepared for a write to the reader of the element: the element takes the
    // selections; true when the reader stays at the rate it was last known to run at.
    bool PrepareValues(CMQReaderConfig* element);
    const std::array<int, kMQSystemParamCount>& Values() const { return m_values; }
    int WiegandInputMode() const { return m_wiegandInput; }
    int WiegandOutputMode() const { return m_wiegandOutMode; }
    int SmartCardMode() const { return m_smartCardMode; }

    // What the page shows beside the lists.
    QString IsoText() const;
    bool SensorIsFC() const;
    bool FirmwareHasIso() const;

  protected:
    int ReadArea(bool& loaded) override;
    // The parts: the system parameters, the Wiegand input and output, a Quillet Smart's smart-card
    // mode.
    std::vector<int> Parts(const CMQReaderConfig& element) const override;
    int WriteArea() override;
    void FromCache(const CMQReaderConfig& element) override;
    void ToCache(CMQReaderConfig& element) const override;
    void SetDefaults() override;
    void BeforeTargetWrite(CMQReaderConfig* target) override;
    // The target's parameters, its Wiegand input and output and, on a Quillet Smart, its smart-card
    // mode.
    int ReadTarget() override;
    void BeforeShow() override;

  private:
    enum Part { kPartParams, kPartWiegandIo, kPartSmartCardMode };
    int ReadWiegandMode(CMQReaderConfig& element);
    // The parameter values of selections, in the order of kMQSystemParamIds (-1: not written).
    std::array<int, kMQSystemParamCount> ValuesOf(const MQSystemSelections& sel) const;
    int RewriteConnection(CMQReaderConfig& element);

    MQSystemSelections m_sel;
    std::array<int, kMQSystemParamCount> m_values{};
    int m_wiegandInput = 0;
    int m_wiegandOutMode = 2;
    int m_wiegandOutValue = 0;
    int m_smartCardMode = 0;
    // The smart-card mode of each reader beside its cache element (which has no room for it).
    mutable std::map<int, int> m_smartCardModes;
    // The selections the last write sent (the tab's, with what the written reader keeps of its own).
    MQSystemSelections m_prepared;
    int m_param145 = 0;                        // as read, not used
    bool m_readFC = false;                     // the sensor was FC at the last read
    bool m_toTarget = false;                   // a write to another reader
    // What that reader holds, read at write time (ReadTarget): its Wiegand output value and its
    // smart-card mode (-1: it has none).
    int m_targetOutValue = 0;
    int m_targetSmartCardMode = -1;
    CMQReaderConfig* m_writeElement = nullptr; // that reader's element
};
