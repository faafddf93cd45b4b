// Template encryption and the template key: the switch and the key of the installation (kept in
// TemplateOptions()), their row in tb_templatekey, the re-encryption of every tb_template row, the
// terminals' encryption setting, and the key dialog 353. Everything runs on the user-interface
// thread but the store's change on Apply (the key row, the backup copy, the rewrite and their commit)
// and the restore of the backup copy, which run on a worker with the databases' connections lent to
// it while the window waits and serves its events (and shows their progress); their boxes come after,
// on the window's thread. Template keys are never logged or shown; buffers that held one are wiped.
#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <functional>

class CDeviceRecord;

using TemplateKey = std::array<uint8_t, 32>;

class CTemplateEncryptionOps {
  public:
    // Start-up: reads bUsingEncryption of tb_templatekey into both switches (three tries, 100 ms
    // apart; then message 4526 and a close request).
    void ReadTemplateEncryptionOption();
    // Start-up: reads the stored key into both keys and hands it to the SDK; without a row, stores
    // the all-zero key. A failed read gives message 4519 and a close request.
    void LoadTemplateKey();
    // Runs the key dialog; on OK the typed key becomes the pending key. 1.
    int AskTemplateKey();
    // Moves the installation to bTemplateEncryption and the pending key, or back to the applied ones.
    void ApplyTemplateEncryption();
    // On a terminal's connection: 1 keeps the device, 0 drops it.
    int CheckDeviceEncryption(CDeviceRecord* device);
    // The same comparison, only read: 1 when the terminal's encryption equals the program's.
    int DeviceEncryptionMatches(CDeviceRecord* device);
    // Deletes every user of the current device: 1, or 0 when given up.
    int DeleteAllUsersOnCurrentDevice();

    // Replaces the tb_templatekey row with the pending key (protected) and bTemplateEncryption; 1/0.
    int SaveTemplateKey();
    // The pending key under the key-protection key, and back into the pending key. Neither touches
    // the SDK's template key.
    void ProtectTemplateKey(uint8_t out[32]);
    void UnprotectTemplateKey(const uint8_t in[32]);
    // Re-encodes every tb_template row from templateKey to the pending key and switch, after copying
    // the rows to tb_templatebackup; 1 / 0.
    int ReEncryptAllTemplates();
    // Writes the rows of tb_templatebackup back into tb_template, each with its own switch, and takes
    // them out of the copy a slice at a time, once the slice is committed in the store: a restore that
    // fails loses no row and can run again. 1 / 0 (message 2150 when the copy cannot be read).
    int RestoreTemplateBackup();
    // Brings every terminal of g_DeviceMap to the installation's setting, each terminal's calls in
    // device steps and its questions between them, with the progress pop-up counting the terminals
    // done; 0 after an Abort. The pop-up's cancel changes no terminal after the one under way and says
    // in a box that it was cancelled, with the terminals done and changed: 2. 1 otherwise.
    int PropagateEncryptionToDevices();
    // One terminal: 0 done or not connectable (*reached stays false), 3 Abort, 5 Ignore.
    int ApplyEncryptionToDevice(CDeviceRecord* device, bool* reached = nullptr);
    // The current terminal's switch and key (in the terminal's protected form); 1 / 0.
    int ReadDeviceEncryption(int& flag, TemplateKey& key);
    // Writes the installation's switch and pending key to the current terminal; 1 / 0.
    int WriteDeviceEncryption();

    // Whether a terminal's switch and protected key match the installation.
    bool DeviceMatches(int flag, const TemplateKey& protectedKey) const;

    // Fills the hooks of TemplateOptions() and installs the template services of the connection
    // manager; the keys are wiped at exit.
    void InstallTemplateEncryption();

    // The key dialog: fills the typed key (its CP949 bytes, at most 31) and returns true on OK.
    // Set by the widgets library (InstallKeyChangeDialog); unset, AskTemplateKey changes nothing.
    std::function<bool(QByteArray& typedKey)> runKeyDialog;
    // Asks the main window to close (after 4519 or 4526). Unset: the application's event loop is
    // asked to quit.
    std::function<void()> requestMainWindowClose;

  private:
    void RequestClose();
    // The device read of ApplyEncryptionToDevice; one attempt, true when it ended the work.
    bool TryApplyToCurrentDevice(const CDeviceRecord& device);

    // True while PropagateEncryptionToDevices connects terminals: the connection check leaves the
    // comparison to the propagation itself.
    bool m_bPropagating = false;
    // Set by ReEncryptAllTemplates once every row is copied to tb_templatebackup.
    bool m_bBackupComplete = false;
};

// Wipes both template keys (at exit and in tests).
void WipeTemplateKeys();
