// What the card information dialog decides: which devices it offers, whether it works through a
// device or the desktop reader, reading a card (through a module reader, a terminal or a Quillet
// Plus reader, or the desktop reader in either card format), formatting one, and what the dialog
// then shows. The widget shows the state and forwards the clicks; tests drive this class.
#pragma once

#include "DeskSmartCard.h"
#include "SiteKey.h"
#include "users/CardServices.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class CDeskReaders;
class CDeviceRecord;

// What the site-key dialog answers: the current key and, with `change`, the new one.
struct CardInfoSiteKeyAnswer {
    std::uint64_t current = 0;
    std::uint64_t newKey = 0;
    bool change = false;
};

// What the dialog needs from the rest of the program. The user interface installs them; tests
// script them.
struct CardInfoHooks {
    // The site-key dialog; false on Cancel.
    std::function<bool(CardInfoSiteKeyAnswer&)> askSiteKey;
    // The card view's DeleteCard.
    std::function<void(std::uint32_t cardNo)> deleteCard;
    // The name of a user ID in the user list; empty when there is no such user.
    std::function<QString(std::uint32_t userId)> userName;
    // The name of a command-card kind (1-7); the user pages' names when not set.
    std::function<QString(int kind)> commandCardName;
    // The main window's site-key pair (null: none).
    CardSiteKeyStore* keyPair = nullptr;
};
CardInfoHooks& CardInfoDialogHooks();

// Level names of reader cards (0-10) and of terminal cards (0-5); other levels give an empty text.
QString ReaderCardLevelName(int level);
QString TerminalCardLevelName(int level);
// The status text id of a desktop reader result: reader-format codes (0, -1 .. -4) and
// terminal-format codes.
int ReaderFormatStatusId(int code);
int TerminalFormatStatusId(int code);

class CSmartCardInfoLogic {
  public:
    static constexpr int kTemplateBytes = 384;

    struct State {
        QStringList deviceNames;             // 1212
        std::vector<std::uint32_t> deviceIds;
        int selectedDevice = -1;
        bool deviceListEnabled = true;       // 1212
        bool throughDevice = false;          // 1252
        bool throughDeviceEnabled = true;
        bool buttonsEnabled = true;          // 1040, 1042
        QString serialText;                  // 1161
        QString wiegandText;                 // 1138
        QString userIdText;                  // 1162
        QString levelText;                   // 1257
        QString nameText;                    // 1016
        QStringList groupNames;              // 1213
        int selectedGroup = -1;
        QString duress1Text;                 // 1258
        QString duress2Text;                 // 1259
        std::array<std::uint8_t, kTemplateBytes> template1{};
        std::array<std::uint8_t, kTemplateBytes> template2{};
        std::uint32_t userId = 0;
        std::uint32_t serialNo = 0;
        int level = 0;
        std::array<std::uint8_t, 4> groups{0xFF, 0xFF, 0xFF, 0xFF};
        int groupCount = 0;
        std::uint32_t wiegand1 = 0;
        std::uint32_t wiegand2 = 0;
        bool siteKeyEntered = false;
        QString failureText;                 // the last read's failure, naming what failed; empty after success
    };

    // mifareType: the desktop reader's card format (0 reader, 1 terminal).
    CSmartCardInfoLogic(CDeskReaders& readers, int mifareType);
    // Closing restores the device that was current when the dialog opened.
    ~CSmartCardInfoLogic();
    CSmartCardInfoLogic(const CSmartCardInfoLogic&) = delete;
    CSmartCardInfoLogic& operator=(const CSmartCardInfoLogic&) = delete;

    void Open();
    void Close();
    void OnDeviceChanged(int index);
    void OnThroughDeviceChanged(bool checked);
    void OnRead();
    void OnFormat();

    const State& state() const { return m_state; }

    // Called with true before each device step of the dialog and with false after it (the dialog
    // shows that it waits); null does nothing.
    std::function<void(bool on)> busy;
    // Called when the state changed before a wait, where the dialog is not redrawn by the action's
    // end (a read clears the last outcome as it starts); null does nothing.
    std::function<void()> changed;

  private:
    // A device step with the busy indication around it.
    void Step(const std::function<void()>& step);
    // The dialog's device: the one chosen in its list, else (none offered) the window's current one.
    const CDeviceRecord* DialogDevice() const;
    void UpdateButtons();
    bool AskSiteKey(bool terminalFormat);
    void ReadThroughModule();
    void ReadThroughTerminal(int family);
    void ReadDeskTerminal();
    void ReadDeskReader();
    void FormatThroughDevice(int family);
    void FormatDesk();
    void ShowTerminalCard(const std::uint8_t* record);
    void ShowTerminalGroups(const std::uint8_t* groupBytes);
    void ClearPictures();
    void ClearCard();
    // After a failed or cancelled read: every field empty, the failure kept.
    void ClearFailedRead(const QString& failure);
    // A failed desktop reader-format check or read: the fields cleared and the failure shown.
    void ShowDeskReaderFailure(int code, CDeskSmartCard::ReadFault fault);
    QString UserNameOf(std::uint32_t userId) const;

    CDeskReaders& m_readers;
    int m_mifareType;
    bool m_savedDevice = false;
    bool m_deviceConnected = false;  // the chosen device connected when it was chosen
    bool m_connectFailureShown = false; // failureText names the chosen device's failed connect
    bool m_closed = false;
    State m_state;
};
