// Locking and unlocking the communication of all devices and of an access controller, the lock
// password forms the devices expect, and the change of the readers' lock password.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

class CDeviceRecord;

// What the locking needs of the windows; unset functions answer Cancel or do nothing.
struct CDeviceLockingHooks {
    // The key dialog (dialog 267) in its device-password mode: IDOK (1) with the typed text.
    std::function<int(const QString& caption, QString& text)> keyEntry;
    // The per-device outcome of a bulk job (the transfer-result dialog).
    std::function<void(const QString& text)> showResults;
    // The device pane refreshes its whole tree, or only the selected node.
    std::function<void()> refreshTree;
    std::function<void()> refreshSelectedNode;
};
CDeviceLockingHooks& DeviceLockingHooks();

// The password forms sent to the devices: a terminal's text zero-padded to 16 bytes (its first 16
// bytes when longer), a reader's 16-byte MD5 digest (16 zeros for an empty text), a controller's
// text zero-padded to 12 bytes.
std::array<uint8_t, 16> TerminalLockPassword(const QString& text);
std::array<uint8_t, 16> ReaderLockKey(const QString& text);
std::array<uint8_t, 12> ControllerLockPassword(const QString& text);

// Whether a device takes part in locking, unlocking and the password change of all devices: not an
// access controller, not a virtual terminal, not reached through the server program.
bool TakesPartInLocking(const CDeviceRecord& record);

// The frame's lock state: the remembered password (memory only, wiped when the state ends or is
// reset), the need-password flag and the closing flag of the shut-down.
class CDeviceLocking {
  public:
    CDeviceLocking() = default;
    ~CDeviceLocking() { Reset(); }
    CDeviceLocking(const CDeviceLocking&) = delete;
    CDeviceLocking& operator=(const CDeviceLocking&) = delete;

    // Command 32860 (manage right 64): locks every taking-part device.
    void LockAllDevices();
    // Command 32861: the unlock inside a Save/Restore bracket, then the tree refreshed.
    void OnUnlockAllDevices();
    // Unlocks every taking-part device that reports itself locked; 1 when every one succeeded.
    int UnlockAllDevices();
    // Commands 32869 (lock 1) and 32870 (lock 0) on the current access controller (manage right 64).
    void LockController(int lock);

    // Set by the shut-down before it locks the devices: the tree is then left alone.
    int m_bClosing = 0;
    int m_bNeedPassword = 1;
    bool HasRememberedPassword() const { return !m_password.isEmpty(); }

    // Forgets the remembered password (its characters overwritten) and the flags.
    void Reset();

  private:
    QString m_password;
};

CDeviceLocking& DeviceLocking();

// Overwrites the characters of a text in place, then empties it.
void WipeText(QString& text);

// The lock-password change of every reachable reader (Quillet Plus and module-protocol readers).
// The new password and its confirmation must be equal exactly; 2193 otherwise. Returns 1 when at
// least one device changed and none failed, is locked or was left by an Abort.
int ChangeLockPassword(QString oldPassword, QString newPassword, QString confirmation);

// Installs the lock commands into the frame's hooks and the password dialog into the options'.
void InstallDeviceLocking();
