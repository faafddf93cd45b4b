// The template format of the installation (option UseISOTemplate: 0 native, 1 ISO finger minutiae
// record): reading and storing the option, converting the database and the connected devices when it
// changes, and checking and rewriting one device's format when it connects. The option as chosen is
// CAppSettings::UseISOTemplate of the application object; the value in force is kept here.
#pragma once

#include <cstdint>

class CDeviceRecord;

// Firmware gates in thousandths (GetDeviceFirmwareVersion). Below its gate a device holds only the
// native format.
constexpr bool TerminalHasTemplateFormat(int firmware) {
    return firmware > 1409;
}
constexpr bool QLPlusHasTemplateFormat(int firmware) {
    return firmware > 1090;
}
constexpr bool ReaderFormatReadable(int firmware) {
    return firmware > 1700;
}
constexpr bool ReaderFormatWritable(int firmware) {
    return firmware >= 1800;
}

// Where a device keeps its format.
constexpr int kFingerprintFormatOffset = 40; // 16 bits in the terminal's fingerprint block
constexpr int kQLPlusFormatOffset = 180;     // 32 bits in the Quillet Plus configuration block 80
constexpr int kReaderFormatParameter = 150;  // module reader system parameter: '0' or '1'

class CIsoTemplateOption {
  public:
    // The value last read from or written to the option row.
    int m_nAppliedISOTemplate = 0;
    // True while PropagateISOOptionToDevices connects devices: the connect routines' checks then
    // leave the device to the propagation.
    bool m_bPropagating = false;
    // The option as chosen (the options dialog sets it before ApplyISOTemplateOption).
    static int ChosenISOTemplate();

    // Start-up: reads the option row into both values (a missing row is 0). Three tries 100 ms
    // apart, then box 4529 and both values stay.
    void ReadISOTemplateOption();
    // Converts the installation to the chosen option: database templates, connected devices, then
    // the option row. The applied value takes the new one only after the row is stored, so any
    // failure leaves the change pending. 1 unchanged or applied, 0 failed (2253, 2254, 2204).
    int ApplyISOTemplateOption();
    // Deletes every stored template in one transaction and clears the users' templates in memory
    // and in the grid. 1 / 0.
    int DeleteAllTemplatesFromDatabase();
    // Every device in a connected state: ApplyISOOptionToDevice, with the progress pop-up counting
    // the devices done. 0 when the administrator aborted at one (box 4523). The pop-up's cancel
    // converts no device after the one under way and says in a box that the change was cancelled,
    // with the devices done and converted: 2. 1 when every device was gone through.
    int PropagateISOOptionToDevices();
    // Connects the device and rewrites its users and format, its calls in device steps and its
    // questions between them: 0 done or nothing to do (or not connected: *reached stays false), 3
    // Abort, 5 Ignore.
    int ApplyISOOptionToDevice(CDeviceRecord* record, bool* reached = nullptr);
    // The connect routines: the already connected current device gets the option's format when it
    // differs. 0 matches or done (or below its gate), 3 Abort, 5 Ignore.
    int SetDeviceTemplateFormat(CDeviceRecord* record);
    // 1 when the current device's format equals the option (also without a connected device, for an
    // access controller, and for a reader whose parameter cannot be read); 0 otherwise.
    int DeviceTemplateFormatMatches();
    // Writes the option's format into the current device. 1 / 0.
    int WriteDeviceTemplateFormat();

  private:
    // Up to four rounds of deleting the device's users and writing its format, repeated while the
    // administrator answers Retry to box 4533. 0 done or below the gate, 3 Abort, 5 Ignore. The
    // propagation's rounds run as device steps (and its pop-ups are hidden after them).
    int RunFormatRounds(CDeviceRecord* record, bool propagation);
    // One round: 1 done (or the device is below its write gate, *belowGate set), 0 failed.
    int FormatRound(CDeviceRecord* record, bool* belowGate);
};

// The device's firmware version in thousandths; 0 for a null record, an unknown device type or a
// failed read. A module reader gives 1000 + 100 x its version digit.
int GetDeviceFirmwareVersion(const CDeviceRecord* record);

extern CIsoTemplateOption g_IsoTemplateOption;

// Fills the option hooks of the application core and adds the format checks to the installed
// template services (the encryption ones stay as they are).
void InstallIsoTemplateOption();
