// The template format and template encryption services of the user management, as the connection
// manager and the options use them. The user management installs its implementation; until then
// the default one reports that every device matches and leaves the options as they are.
#pragma once

class CDeviceRecord;

class ITemplateServices {
  public:
    virtual ~ITemplateServices() = default;

    // Whether the connected device's template format equals the UseISOTemplate option; 0 when not.
    virtual int DeviceTemplateFormatMatches() { return 1; }
    // Changes the device's template format to the option's: 0 when it matches or was changed,
    // 3 (Abort) or 5 (Ignore) when the change was given up.
    virtual int SetDeviceTemplateFormat(CDeviceRecord& record) {
        (void)record;
        return 0;
    }
    // Whether a terminal's template encryption equals the program's (after the question that offers to
    // change it); 0 refuses the device.
    virtual int CheckDeviceEncryption(CDeviceRecord& record) {
        (void)record;
        return 1;
    }
    // Whether a terminal's template encryption equals the program's, only read (no question, no
    // change); 0 when it differs or cannot be read.
    virtual int DeviceEncryptionMatches(CDeviceRecord& record) {
        (void)record;
        return 1;
    }
    // Reads the stored template key and hands it to the SDK.
    virtual void LoadTemplateKey() {}
    // Read the encryption flag and the ISO option from the main database.
    virtual void ReadTemplateEncryptionOption() {}
    virtual void ReadISOTemplateOption() {}
    // Asks for a new template key (dialog 353).
    virtual void AskTemplateKey() {}
    // Apply a changed encryption flag or key, and a changed ISO option.
    virtual int ApplyTemplateEncryption() { return 1; }
    virtual int ApplyISOTemplateOption() { return 1; }
};

// The installed services (the default ones when nothing was installed).
ITemplateServices& TemplateServices();
// Installs services; null restores the default ones. The caller keeps ownership.
void SetTemplateServices(ITemplateServices* services);
