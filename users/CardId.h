// The card-ID and Wiegand-read dialogs of the fingerprint page: what the card-ID dialog reads from a
// terminal or Quillet Plus reader and checks against the other users' cards, what the Wiegand-read
// dialog reads from a module-protocol reader, and the page button that chooses between them.
#pragma once

#include "core/wiegand/WiegandFormatData.h"

#include <QString>

#include <cstdint>
#include <functional>

class CDeviceRecord;
class ICardPageHost;
struct CardPageState;

constexpr int kIdsWiegandRead = 2060;        // "Wiegand 정보를 읽어들였습니다"
constexpr int kIdsCardIdNotRead = 2232;      // "카드 ID를 읽지 못했습니다."
constexpr int kIdsCardIdCheckFailed = 40044; // "Wiegand/RF ID의 중복 검사 중 오류가 발생했습니다"
constexpr int kIdsCardIdDuplicate = 40045; // "중복된 Wiegand/RF ID가 있습니다"
constexpr int kCardVersionCustom = 21;
constexpr int kWiegandReadCommand = 194;
constexpr int kWiegandReadTimeout = 20000;

// The cells the card Wiegand format decodes: bit i of the frame number (word2 its bits 0-31, word1
// bits 32 and up) in cell totalBits - 1 - i, the most significant bit first; other cells 0.
void WiegandWordsToBits(uint32_t word1, uint32_t word2, int totalBits, CWiegandFormatData::Cells& cells);

// The values of the card-ID dialog (CCardIDDlg).
class CCardIDForm {
  public:
    int cardCustomID = 0;
    int cardVersion = 0;
    uint32_t cardID = 0;
    uint32_t initialCardID = 0;
    QString deviceText;
    uint32_t userID = 0;
    int directEntry = 0;
    // The terminal or reader read (the page's device).
    uint32_t deviceId = 0;
    // Shows the dialog busy while its read runs in a device step (the dialog installs it).
    std::function<void(bool on)> busy;

    // "사용자 ID를 사용": the user ID as the card ID, custom ID 1.
    void OnUseUserID();
    // Reads the card presented to the current device until it succeeds or the user gives up
    // (2232 Retry/Cancel; Cancel leaves card ID 0). Nothing happens without a current terminal or
    // Quillet Plus reader. False when nothing was read.
    bool OnReadCardID(CDeviceRecord* device);
    // The OK check: with a card ID, no other user may hold the card (40045); a failed count gives
    // 40044. True when the dialog may close.
    bool CheckDuplicate();

  private:
    // One read: 0 or the SDK code.
    int ReadOnce(CDeviceRecord* device, uint32_t& id, uint32_t& custom, int& version);
};

// The values of the Wiegand-read dialog (CWiegandReadDlg).
class CWiegandReadForm {
  public:
    int useRawWiegand = 0;
    QString deviceText;
    uint32_t userID = 0;
    QString wiegandText;
    uint32_t wiegandWord1 = 0;
    uint32_t wiegandWord2 = 0;
    bool okEnabled = false;
    // The reader read (the page's device) and the dialog's busy indication while its read runs in
    // a device step (the dialog installs it).
    uint32_t deviceId = 0;
    std::function<void(bool on)> busy;

    // Command 194 to the reader (deviceId) with a 20-second reply time-out (the previous time-out comes
    // back on every way out); a reply 'a' gives the words and the user ID decoded with the format.
    void OnReadWiegand(CWiegandFormatData& format);
};

// The page button "Wiegand /Card ID 설정": by the current device's family, the Wiegand-read dialog
// (module reader) or the card-ID dialog (terminal, Quillet Plus); each runner shows its dialog on
// the form and returns true on OK.
struct CardIdDialogRunners {
    std::function<bool(CWiegandReadForm&)> wiegand;
    std::function<bool(CCardIDForm&)> cardId;
};
void OnWiegandCardID(CardPageState& state, ICardPageHost& host, const CardIdDialogRunners& runners,
                     bool userUsesRawWiegand);
