// What the fingerprint page of the user sheet decides, apart from its widgets: the two security-level
// lists, the finger buffers and their duress flags, the device list, the enable rules of the buttons,
// the card fields the page shows, and the write-back into the record on OK.
//
// Card operations (read, write, format, the card-ID dialog) are attached from outside through
// FingerCardOperations(): each is handed the page's form and an IFingerPageHost through which it
// shows its results. The form keeps every card field those operations fill; the page itself only
// shows them. An operation that is not attached leaves its button without effect.
#pragma once

#include "users/CardPageHost.h"
#include "users/UserData.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class CDeviceRecord;
struct MatcherContext;
struct ScannerHandleTag;

namespace fingerpage {
constexpr int kTemplateSize = kTemplateBytes; // 384
constexpr int kBypassReaderLevel = 10;
constexpr int kDeviceSettingTerminalLevel = 260;
// Devices offered for enrolment: their state icons.
constexpr std::array<int, 5> kEnrolDeviceStates = {7, 10, 13, 19, 23};
// Device types preferred as the initial selection (the last listed one wins).
constexpr std::array<int, 3> kPreferredDeviceTypes = {2, 8, 17};
} // namespace fingerpage

// One entry of a level list: its text and its item data.
using FingerLevelEntry = std::pair<QString, int>;

// The terminal levels (codes 260-265) and the reader levels (positions 0-11), as their lists show them;
// an entry whose text is missing from the string table is left out.
std::vector<FingerLevelEntry> TerminalLevelEntries();
std::vector<FingerLevelEntry> ReaderLevelEntries();
// List position and reader level, both ways; position 12 stands for "always pass" (level 10), and
// level 10 or a level outside 0-12 gives position 0.
int ReaderLevelOfPosition(int position);
int ReaderPositionOfLevel(int level);

// The device the window's own commands made current (read on the window's thread, never a background
// session's), or null.
CDeviceRecord* FingerCurrentDevice();

// Shows a page or dialog busy (greyed, the wait cursor) from construction to destruction while its
// device calls run in device steps; nothing when the hook is empty.
class CPageBusyScope {
  public:
    explicit CPageBusyScope(std::function<void(bool on)> busy) : m_busy(std::move(busy)) {
        if (m_busy) {
            m_busy(true);
        }
    }
    ~CPageBusyScope() {
        if (m_busy) {
            m_busy(false);
        }
    }
    CPageBusyScope(const CPageBusyScope&) = delete;
    CPageBusyScope& operator=(const CPageBusyScope&) = delete;

  private:
    std::function<void(bool on)> m_busy;
};

// The main window's PC scanner count and handles of scanner 0 and the matcher.
struct FingerHandles {
    int scannerCount = 0;
    ScannerHandleTag* scanner = nullptr;
    MatcherContext* matcher = nullptr;
};
// Where the page takes them from. The sheet's widgets install the main window's; tests install
// their own. Without a source there is no scanner and no matcher.
std::function<FingerHandles()>& FingerHandlesSource();

// The card fields of the page (serial number, RF ID, the user as a card carries it).
struct FingerCardFields {
    uint32_t cardNo = 0;
    int rfid = 0;
    int cardCustomID = 0;
    int cardVersion = 0;
    uint32_t userID = 0;
    int entranceLimit = 0;
    int accessGroupCount = 4;
    std::array<uint8_t, 4> accessGroups{{0xFF, 0xFF, 0xFF, 0xFF}};
    // Pending Wiegand words for the next reader-format card write; 0 and 0 when none.
    std::array<uint32_t, 2> cardWiegand{};
    int cardSecurityLevel = 0;
    QString userName;
    QString passwordText;
    int adminLevel = kAdminLevelUser;
    QDateTime issueDate;
    QDateTime expiryDate;
    int siteKeyKnown = 0;
    // A desktop card reader is attached (the card view says so).
    bool deskReaderAttached = false;
};

// The enable state of the page's controls, as UpdateButtons leaves them.
struct FingerButtonStates {
    bool scan1 = false;
    bool scan2 = false;
    bool delete1 = false;
    bool delete2 = false;
    bool verify = false;
    bool duress1 = false;
    bool duress2 = false;
    bool cardButtons = false; // read, write, format and the reader level list
    bool wiegand = true;      // "Wiegand /Card ID 설정"
    bool terminalList = true;
    bool readerList = true;
    bool enrolThroughDevice = true; // the check box itself
    bool deviceList = true;
};

class CUserFingerForm;

// The page as its card operations see it.
using IFingerPageHost = ICardPageHost;

// The card operations of the page. Each is called with the page's form and the page.
struct FingerCardOps {
    // When the page opens, before its device list is made (the card view's settings such as the
    // desktop-reader flag, the site keys of the run).
    std::function<void(CUserFingerForm&, IFingerPageHost&)> init;
    std::function<void(CUserFingerForm&, IFingerPageHost&)> readCard;   // "카드 읽기"
    std::function<void(CUserFingerForm&, IFingerPageHost&)> writeCard;  // "카드 쓰기"
    std::function<void(CUserFingerForm&, IFingerPageHost&)> formatCard; // "카드 포맷"
    // "Wiegand /Card ID 설정"
    std::function<void(CUserFingerForm&, IFingerPageHost&)> cardIdDialog;
};
FingerCardOps& FingerCardOperations();

class CUserFingerForm {
  public:
    CUserFingerForm();
    // Makes the device that was current before Open current again.
    ~CUserFingerForm();
    CUserFingerForm(const CUserFingerForm&) = delete;
    CUserFingerForm& operator=(const CUserFingerForm&) = delete;

    // Remembers the record and copies the card fields, the entrance limit, the bypass flag and the
    // four access-group bytes from it; also the sheet's level values.
    void SetUser(CUserData* user);
    CUserData* User() const { return m_user; }
    // The user ID typed on the basic page; the pending card words clear.
    void SetUserID(uint32_t id);
    void SetUserDetails(const QString& name, const QString& password, int level, const QDateTime& issue,
                        const QDateTime& expiry);
    // Keeps, in order, the bytes below 64 (below 128 in the extended model) and 254 and 253.
    void SetAccessGroups(const std::array<uint8_t, 4>& bytes, bool extended);
    // The sheet's shared values: the bypass flag and the entrance limit.
    void SetSheetValues(int bypass, int authLimit);

    // The opening: handles, level lists, templates, flags, device list (steps without widgets).
    // Saves the current device when one is current; RestoreDevice undoes that.
    void Open();
    // The PC scanner and matcher as the main window holds them now (a scanner plugged in again has
    // a new handle), in the installation's template format.
    void TakeScanners();
    void RestoreDevice();
    // The activation: level positions from the sheet's values, pending card words cleared.
    void Activate();
    // Selection of the device list: the device becomes the page's device. It is connected only
    // while "단말기를 이용해 등록" is chosen (the device's commands need it); with enrolment on the PC
    // the page leaves it alone until the box is ticked (ConnectSelectedDevice).
    void SelectDevice(int index);
    // Connects the listed device once per selection (the page shown busy meanwhile); a failure is
    // told in the status pop-up.
    void ConnectSelectedDevice();
    // The button rules. Reads the configuration of a Quillet Plus reader once per connection.
    FingerButtonStates UpdateButtons();
    // "항시 통과 카드": both lists to position 0 when checked.
    void ApplyBypass();
    // A duress box was clicked (its flag already toggled): 1 keeps it, 0 means it toggles back.
    int CheckDuress();
    // The duress boxes' enable state as the last CheckDuress or UpdateButtons left it.
    bool Duress1Enabled() const { return m_duress1Enabled; }
    bool Duress2Enabled() const { return m_duress2Enabled; }
    // Clears a finger (0 or 1).
    void DeleteFinger(int finger);
    // Writes the levels, the two fingers, the card fields and the template count into the record.
    // A record whose stored templates could not be read (bKeepStoredTemplates) keeps its fingers
    // and template count.
    void WriteRecord();

    bool HasFinger(int finger) const { return Template(finger)[0] != 0; }
    uint8_t* Template(int finger) { return finger == 0 ? template1.data() : template2.data(); }
    const uint8_t* Template(int finger) const { return finger == 0 ? template1.data() : template2.data(); }
    // The item data of the two lists' selections.
    int TerminalLevelCode() const;
    int ReaderLevel() const;
    // The device chosen in the list, or null.
    CDeviceRecord* SelectedDevice() const;
    // The page's device: the one the device list last made current (its record, whatever another
    // command made current since), else FingerCurrentDevice(); null when none.
    CDeviceRecord* CurrentDevice() const;

    // Finger buffers (first byte 0: empty) and the scratch buffers of enrolment and cards.
    std::array<uint8_t, kTemplateBytes> template1{};
    std::array<uint8_t, kTemplateBytes> template2{};
    std::array<uint8_t, kTemplateBytes> scan1{};
    std::array<uint8_t, kTemplateBytes> scan2{};
    int duress1 = 0;
    int duress2 = 0;
    int bypassCard = 0;
    int readerLevelIndex = 0;
    int terminalLevelIndex = 0;
    int enrolThroughDevice = 0;
    int deviceIndex = -1;
    int consentGiven = 0;
    FingerHandles handles;
    int scannerPresent = 0;

    // Values handed in by the sheet.
    int sheetBypass = 0;
    int sheetReaderLevelIndex = 0;
    int sheetTerminalLevel = fingerpage::kDeviceSettingTerminalLevel;

    FingerCardFields card;

    // Shows the page busy while a device step of the page or its card and enrolment work runs (the
    // page installs it).
    std::function<void(bool on)> pageBusy;

    std::vector<FingerLevelEntry> terminalEntries;
    std::vector<FingerLevelEntry> readerEntries;
    std::vector<CDeviceRecord*> devices;
    // The enable state of the check box "단말기를 이용해 등록" as the opening left it.
    bool enrolThroughDeviceEnabled = true;
    bool deviceListEnabled = true;
    bool wiegandEnabled = true;

  private:
    void WriteCardFields(CUserData& user) const;
    void OpenUser();
    void OpenDevices();
    int TerminalPositionOfCode(int code) const;

    CUserData* m_user = nullptr;
    bool m_savedDevice = false;
    // The device the list last made current (0: none yet).
    uint32_t m_listDeviceId = 0;
    // The listed device the page connected for its selection (0: none since the last selection).
    uint32_t m_connectedListDeviceId = 0;
    // Duress boxes as CheckDuress leaves them (UpdateButtons may change them again).
    bool m_duress1Enabled = false;
    bool m_duress2Enabled = false;
};
