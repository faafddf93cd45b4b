// The template options of the installation: encryption flags and keys, with the operations the
// users subsystem fills. Until it does, the options dialog keeps the template controls disabled and
// the reads keep the defaults.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

// The text shown when a template operation is refused for want of the template key.
constexpr int kTemplateKeyUnavailableText = 69711;

struct CTemplateOptions {
    // The encryption switch as chosen, and the state the stored templates are in.
    int bTemplateEncryption = 0;
    int bAppliedEncryption = 0;
    // The template key in use and the one typed in the options dialog (32 bytes each).
    std::array<uint8_t, 32> templateKey{};
    std::array<uint8_t, 32> pendingTemplateKey{};
    // Set at start-up when a key file that a setting names cannot be used (the program said which and
    // why). Without the key-protection key the template key is unknown: no template is encrypted or
    // decrypted, the stored key row is left as it is and the switch cannot change. Without the SDK's
    // keys the template key is neither compared with a terminal's nor written to one.
    bool templateKeyUnavailable = false;
    bool deviceKeysUnavailable = false;

    // Reads bUsingEncryption of tb_templatekey into both switches.
    std::function<void()> ReadTemplateEncryptionOption;
    // Reads the UseISOTemplate option into the application's settings.
    std::function<void()> ReadISOTemplateOption;
    // Asks a new key (dialog 353) and keeps it as the pending key.
    std::function<int()> AskTemplateKey;
    // Moves the installation to the chosen switch and pending key.
    std::function<int()> ApplyTemplateEncryption;
    // Converts the stored templates and the connected devices to the chosen format.
    std::function<int()> ApplyISOTemplateOption;
    // The person-in-charge dialog (dialog 429).
    std::function<int()> AgreementEditDialog;
    // Clears the classic access groups of every user in g_UserList (the user list's work).
    std::function<void()> ClearClassicAccessGroups;

    // Whether the users subsystem has filled the encryption operations, the ISO-format operations,
    // and all of them.
    bool EncryptionAvailable() const {
        return ReadTemplateEncryptionOption && AskTemplateKey && ApplyTemplateEncryption;
    }
    bool IsoAvailable() const { return ReadISOTemplateOption && ApplyISOTemplateOption; }
    bool Available() const { return EncryptionAvailable() && IsoAvailable(); }
};

// The one set for the program.
CTemplateOptions& TemplateOptions();
