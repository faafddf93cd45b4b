// The card buttons of the fingerprint page: reading, writing and formatting a user's card through
// a module-protocol reader (reader smart-card format), through a terminal or Quillet Plus reader
// (terminal Mifare format), or through the desktop card reader in the format of the option
// MifareType. The page hands its fields in as a CardPageState and shows the results through an
// ICardPageHost; the smart-card code is reached through ICardServices.
#pragma once

#include "users/CardId.h"
#include "users/CardPageHost.h"
#include "users/CardServices.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class CDeviceRecord;
class CUserData;

// String ids of the card operations.
constexpr int kIdsCardPresentToReader = 2050;   // "Quillet에 스마트카드를 대십시오"
constexpr int kIdsCardFormatDone = 2052;        // "스마트카드 포맷 성공"
constexpr int kIdsCardFormatFailed = 2055;      // "카드 포맷 실패"
constexpr int kIdsCardReadFailed = 2056;        // "카드 읽기 실패"
constexpr int kIdsCardCommandCard = 2057;       // "%s 커맨드 카드입니다"
constexpr int kIdsCardWritten = 2058;           // "지문을 카드에 저장하였습니다"
constexpr int kIdsCardNoReader = 2061;          // "카드 리더가 없습니다"
constexpr int kIdsCardNoCard = 2062;            // "카드가 없습니다"
constexpr int kIdsCardNotFormatted = 2063;      // "포맷되지 않은 카드입니다"
constexpr int kIdsCardWriteFailed = 2064;       // "카드 쓰기에 실패"
constexpr int kIdsCardEmpty = 2065;             // "비어있는 카드입니다"
constexpr int kIdsCardBadUserID = 2066;         // "사용자 ID 가 올바르지 않습니다"
constexpr int kIdsCardReadDone = 2067;          // "카드 읽기 성공"
constexpr int kIdsCardWrongSiteKey = 2068;      // "사이트키가 올바르지 않습니다"
constexpr int kIdsCardLevelsNotSaved = 2188;    // "자료를 갱신하는데 실패하였습니다"
constexpr int kIdsCardPresentToTerminal = 2255; // "Talonis에 Mifare카드를 대십시오"
constexpr int kIdsCardPresentToQL2 = 2256;      // "Quillet Plus에 Mifare카드를 대십시오"
constexpr int kIdsCardError = 2260;             // "카드 오류"

constexpr int kIdsCardWaitCancelled = 60123; // "취소되었습니다"

constexpr int kCardBypassLevel = 10;
constexpr int kCardTerminalLevelBase = 260;
constexpr size_t kTerminalCardArea = 1628;
constexpr size_t kTerminalCardWriteArea = 768;

// The fields of the fingerprint page that the card operations read and change.
struct CardPageState {
    // The record being edited: its two security levels and its row key (for SaveSecurityLevels).
    CUserData* user = nullptr;
    // Finger buffers (first byte 0: empty) and their duress flags.
    CardTemplateBuffer template1{};
    CardTemplateBuffer template2{};
    int duress1 = 0;
    int duress2 = 0;
    // "항시 통과 카드".
    int bypassCard = 0;
    // Item data of the terminal list's selection (260-265), and the list position a terminal-format
    // card read gives.
    int terminalLevelCode = kCardTerminalLevelBase;
    int terminalLevelPosition = 0;
    // Position of the reader list, and the level of that position; a write with the bypass flag
    // moves the list to position 0.
    int readerLevelPosition = 0;
    int readerLevel = 0;

    uint32_t cardNo = 0;
    int rfid = 0;
    int cardCustomID = 0;
    int cardVersion = 0;
    uint32_t userID = 0;
    int entranceLimit = 0;
    int accessGroupCount = 4;
    std::array<uint8_t, 4> accessGroups{0xFF, 0xFF, 0xFF, 0xFF};
    // Pending Wiegand words (first, second) for the next reader-format write; 0 and 0 when none.
    std::array<uint32_t, 2> cardWiegand{};
    int cardSecurityLevel = 0;
    QString userName;
    QString passwordText;
    int adminLevel = 241;
    QDateTime issueDate;
    QDateTime expiryDate;
    int siteKeyKnown = 0;

    // "단말기를 이용해 등록" and the current device (the one chosen in the page's device list).
    bool throughDevice = false;
    CDeviceRecord* device = nullptr;
    // Shows the page busy while a device step runs.
    std::function<void(bool on)> busy;

    bool HasFinger(int finger) const { return (finger == 0 ? template1 : template2)[0] != 0; }
};

// A card read, write or format through a module reader: the reader answers once a card is
// presented, or after the link's input time-out. The wait shows "Quillet에 스마트카드를 대십시오" in the
// progress pop-up with its 취소 and runs in slices of kReaderCardWaitSliceMs, each a device step of its own
// (`runStep` runs one): a slice that ends without an answer takes the reader out of its wait (the module's
// cancel command) and the next slice asks again, until the input time-out has passed. An answer the
// reader gives to the command just after its slice (it found the card as the cancel went, within the
// cancel's generic time-out) is the command's: a write's or format's answer is its result (told as
// done, never sent again), and a read's, whose data went with the cancel, has the read asked again at
// once for the card the reader has, in a slice as long as that answer took and one slice more. 취소
// ends the wait after the slice it falls in, a read asked again included, unless the reader answered
// the command meanwhile; `cancelled` says so. `noCard` (when given) says that the wait ran out with a reader
// that answered its cancel: no card was presented. The pop-up is down when it returns. The result is the
// command's last one.
constexpr int kReaderCardWaitSliceMs = 1000;
int WaitForReaderCard(const std::function<int()>& read,
                      const std::function<void(const std::function<void()>&)>& runStep, bool& cancelled,
                      bool* noCard = nullptr);

// The terminal Mifare card header as the page fills it, and the fields it takes from one.
MifareHeaderBytes BuildTerminalCardHeader(const CardPageState& state, int templateCount);
void TakeTerminalCardHeader(const MifareHeaderBytes& header, CardPageState& state);

class CUserCardOps {
  public:
    CUserCardOps(CardPageState& state, ICardPageHost& host, ICardServices& services = CardServices());

    // The three buttons: 1040, 1043, 1042.
    void OnReadCard();
    void OnWriteCard();
    void OnFormatCard();

    bool AskDeskSiteKey();
    bool AskMifareSiteKey();

    // Device roads: false when the user chose Abort.
    bool ReadCardThroughReader();
    bool WriteCardThroughReader();
    bool FormatCardThroughReader();
    bool ReadCardThroughTerminal();
    bool WriteCardThroughTerminal();
    bool FormatCardThroughTerminal();

    void ShowDeskCardError(int code);
    void ShowDeskMifareError(int code);
    // Stores the record's two security levels for a stored user; true on success or for a new user.
    bool SaveSecurityLevels();
    void PassEntranceLimit();

  private:
    bool AskSiteKey(DeskCardFormat format);
    // After every read: the user ID, groups and entrance limit to the sheet.
    void AfterRead();
    void ReadDeskMifare();
    void ReadDeskSmartCard();
    void WriteDesk(int mifareType);
    void FormatDesk(int mifareType);
    // The fingers re-encoded into the scratch buffers at the card's size (zeros when empty); false
    // when a finger cannot be re-encoded, so that no card is written with a template lost.
    bool PrepareScratch(int toSize);
    // Takes a card template of `size` bytes into finger i (re-encoded to 384 bytes); false (the
    // finger cleared) when it cannot be re-encoded.
    void TakeCardTemplate(int finger, const uint8_t* bytes, int size);
    void ClearFinger(int finger);
    // The fingers a card announces (`count`: 0, 1 or 2) from its two templates of `size` bytes; the
    // others are cleared.
    void TakeCardFingers(int count, const uint8_t* first, const uint8_t* second, int size);
    // A device read done: the values shown, 2067, the buttons and the pictures.
    void FinishDeviceRead();
    int FingerCount() const;
    // Runs a device call (0 on success, else an SDK code) until it succeeds or the user gives up in
    // the Abort/Retry/Ignore box of `messageId` with the SDK text: 0, IDIGNORE or IDABORT. The
    // pop-ups hide after every failed attempt with `hideAfterEachFailure`, else only on Abort. Each
    // attempt is a device step of the page's device (the page busy meanwhile); the box is asked
    // between them.
    // `readerCard`: the call waits for a card at a module reader (WaitForReaderCard); 취소 there ends
    // the command as Abort does, with the status "취소되었습니다".
    int RepeatDeviceCall(int messageId, bool terminal, bool hideAfterEachFailure,
                         const std::function<int()>& call, bool readerCard = false);
    // The module version of the page's reader, read in a device step.
    int ReaderModuleVersion();

    CardPageState& m_state;
    ICardPageHost& m_host;
    ICardServices& m_services;
    CardTemplateBuffer m_scan1{};
    CardTemplateBuffer m_scan2{};
};

// Attaches the card buttons and the "Wiegand /Card ID 설정" button to the fingerprint page of the
// user sheet; the runners show the two card-ID dialogs.
void InstallFingerCardOperations(const CardIdDialogRunners& runners);
