/*
 * Gets a card number or Wiegand code from the page's device and carries it into the user being
 * edited. OnWiegandCardID picks a form by the device's protocol family, fills it from the page
 * state, lets a runner show the dialog and copies the values back when the runner returns true.
 * The forms do the device reads inside device steps, with the dialog shown busy, and report
 * failures through message boxes or the status bar. CheckDuplicate compares the form's card with
 * the stored users through a count query.
 */
#include "users/CardId.h"

#include "core/DeviceRecord.h"
#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/RowReader.h"
#include "platform/Prompter.h"
#include "sdk/include/portavia_sdk.h"
#include "users/Enrol.h"
#include "users/UserCardOps.h"
#include "users/UserSheetFinger.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kCardIdMessageTime = 2000;
constexpr int kCardIdDisableSeconds = 30;
constexpr int kCardIdExtendedFirmware = 1300; // 1.3, in thousandths
constexpr int kCardIdMifareReaderType = 17;

// Swaps the byte order: 0x12345678 becomes 0x78563412. CheckDuplicate uses it to match cards
// stored with their bytes the other way round.
uint32_t CardIdReversed(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

int CardIdSkipBusyReply(uint8_t flag) {
    return flag != 'b' ? 1 : 0;
}

// Puts the module link's command time-out back on every way out.
class CardIdTimeoutGuard {
  public:
    // The initializer runs before the body, so m_saved holds the time-out that was in force before
    // the new one is set.
    explicit CardIdTimeoutGuard(int ms) : m_saved(MQ_GetGenericCommandTimeout()) {
        MQ_SetGenericCommandTimeout(ms);
    }
    ~CardIdTimeoutGuard() { MQ_SetGenericCommandTimeout(m_saved); }
    // A copy would restore the time-out a second time when it is destroyed, so copying is ruled
    // out.
    CardIdTimeoutGuard(const CardIdTimeoutGuard&) = delete;
    CardIdTimeoutGuard& operator=(const CardIdTimeoutGuard&) = delete;

  private:
    int m_saved;
};

} // namespace

void WiegandWordsToBits(uint32_t word1, uint32_t word2, int totalBits, CWiegandFormatData::Cells& cells) {
    cells.fill(0);
    // Clamping keeps every cell index inside the array; a zero or negative length leaves all cells
    // 0.
    const int bits = std::clamp(totalBits, 0, CWiegandFormatData::kCellCount);
    for (int i = 0; i < bits; ++i) {
        // Bits 0-31 come from word2 and later ones from word1, which also keeps the word2 shift
        // below 32. With 40 bits, bit 0 lands in cell 39 and bit 32, the lowest of word1, in cell
        // 7.
        const uint32_t bit = i <= 31 ? (word2 >> i) & 1u : (word1 >> (i - 32)) & 1u;
        cells[size_t(bits - 1 - i)] = uint8_t(bit);
    }
}

void CCardIDForm::OnUseUserID() {
    cardID = userID;
    cardCustomID = 1;
}

int CCardIDForm::ReadOnce(CDeviceRecord* device, uint32_t& id, uint32_t& custom, int& version) {
    // The terminal's firmware from its cache entry here, on the window's thread; the read itself is
    // one device step (the dialog busy meanwhile).
    const int protocol = device->nProtocol;
    const int deviceType = device->nDeviceType;
    // Only the Talonis family has a configuration entry looked up. Without one the firmware counts
    // as 0, which selects the plain read below.
    const CTalonisConfig* config =
        protocol == kFamilyTalonis ? g_TalonisConfigCache.FindById(int(device->nDeviceID)) : nullptr;
    const int firmware = config != nullptr ? config->FirmwareVersionFromSysInfo() : 0;
    const CPageBusyScope shown(busy);
    return RunDeviceStepFor([&] {
        const int handle = theApp.m_hSdk;
        if (protocol == kFamilyTalonis) {
            // Declared at the top of the branch so that it lasts until the result is returned,
            // around whichever read call is chosen.
            CScopedDeviceDisable disabled(true, kCardIdDisableSeconds);
            int result;
            if (firmware >= kCardIdExtendedFirmware) {
                result = TQ_ReadCardIDEx(handle, &id, &custom);
                // A card without a custom ID is stored as version 0, the version that the
                // byte-reversed clause in CheckDuplicate looks for.
                version = custom != 0 ? kCardVersionCustom : 0;
            } else {
                // This call gives no custom ID, so a fixed 1 is filled in, the same value
                // OnUseUserID sets.
                result = TQ_ReadCardID(handle, &id);
                version = 0;
                custom = 1;
            }
            return result;
        }
        version = kCardVersionCustom;
        if (deviceType == kCardIdMifareReaderType) {
            MifareHeaderBytes header{};
            // The call needs room for the card's data area, but just the first four header bytes
            // are used afterwards.
            std::vector<uint8_t> area(kTerminalCardArea, 0);
            int size = 0;
            const int result = TQ_ReadMifareCard(handle, header.data(), area.data(), &size);
            // The ID is stored low byte first: 78 56 34 12 gives 0x12345678. Each byte is widened
            // before shifting so that a high top byte does not shift into the sign bit of an int.
            id = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                 uint32_t(header[3]) << 24;
            custom = 0;
            return result;
        }
        return TQ_ReadCardIDEx(handle, &id, &custom);
    });
}

bool CCardIDForm::OnReadCardID(CDeviceRecord* device) {
    if (device == nullptr || (device->nProtocol != kFamilyTalonis && device->nProtocol != kFamilyQL2Reader)) {
        return false;
    }
    // The device for the whole read: each attempt's step addresses it again, the question between.
    const CStepDevice stepDevice(device->nDeviceID);
    for (;;) {
        // Fresh values for each attempt; the form's fields change only after a successful read, so
        // a failed attempt leaves nothing half-filled.
        uint32_t id = 0;
        uint32_t custom = 0;
        int version = 0;
        if (ReadOnce(device, id, custom, version) == 0) {
            cardID = id;
            cardCustomID = int(custom);
            cardVersion = version;
            return true;
        }
        if (AfxMessageBox(LoadString(kIdsCardIdNotRead), MB_RETRYCANCEL | MB_ICONERROR) != IDRETRY) {
            cardID = 0;
            return false;
        }
    }
}

bool CCardIDForm::CheckDuplicate() {
    if (cardID == 0) {
        return true;
    }
    // Two ways to match: the same ID, version and custom ID, or the byte-reversed ID on a row of
    // version 0.
    static const char kSql[] =
        "SELECT COUNT(*) FROM tb_userinfo where (nRFID=? AND nCardVersion=? AND nCardCustomID=?) "
        "OR (nRFID=? AND nCardVersion=0)";
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    // IDs are bound as signed 32-bit numbers, so 0xFFFFFFFF is compared as -1. The order must
    // follow the question marks in the query.
    const DbParams params{int32_t(cardID), cardVersion, cardCustomID, int32_t(CardIdReversed(cardID))};
    // The row test also protects the division by rows below.
    if (DbQuery(TABLE_USERINFO, kSql, int(sizeof kSql - 1), &buffer, &rows, &bytes, params) != kDbOk ||
        rows < 1) {
        std::free(buffer);
        ShowStatusMessageById(kIdsCardIdCheckFailed, kCardIdMessageTime);
        return false;
    }
    CRowReader reader(buffer, bytes / rows);
    int count = 0;
    reader.ReadInt(count);
    std::free(buffer);
    // A match does not block an ID equal to the one the dialog opened with, since the user's own
    // stored row can be that match. Opened with 5, a count of 1 lets 5 pass but refuses 7.
    if (count > 0 && cardID != initialCardID) {
        ShowStatusMessageById(kIdsCardIdDuplicate, kCardIdMessageTime);
        return false;
    }
    return true;
}

void CWiegandReadForm::OnReadWiegand(CWiegandFormatData& format) {
    // One device step of the reader (the dialog busy meanwhile); what it read is shown after it.
    int param = 0;
    int size = 0;
    uint8_t flag = 0;
    int result = 0;
    bool connected = false;
    {
        const CStepDevice stepDevice(deviceId);
        const CPageBusyScope shown(busy);
        RunDeviceStep([&] {
            CardIdTimeoutGuard timeout(kWiegandReadTimeout);
            result = MQ_CommandEx(kWiegandReadCommand, &param, &size, &flag, CardIdSkipBusyReply);
            // Noted inside the step, because the error text is chosen after the step's device
            // scope has ended.
            connected = theApp.m_bConnected != 0;
        });
    }
    if (result != 0) {
        ShowStatusMessage(LoadString(GetMQErrorStringId(result, connected)), kCardIdMessageTime);
        okEnabled = false;
        return;
    }
    // A completed exchange can still carry a refusal: result covers the command itself, flag the
    // reader's answer.
    if (flag != 'a') {
        ShowStatusMessage(LoadString(GetMQErrorStringId(MQ_GetErrorCode(flag), connected)),
                          kCardIdMessageTime);
        okEnabled = false;
        return;
    }
    ShowStatusMessageById(kIdsWiegandRead, kCardIdMessageTime);
    // The two integers of the reply carry the Wiegand words, not a parameter and a size.
    wiegandWord1 = uint32_t(param);
    wiegandWord2 = uint32_t(size);
    CWiegandFormatData::Cells cells{};
    WiegandWordsToBits(wiegandWord1, wiegandWord2, format.GetTotalBits(), cells);
    // The user ID becomes 0 when the format extracts none from the cells.
    userID = format.ExtractID(cells).value_or(0);
    wiegandText = QString::asprintf("%08x %08x", wiegandWord1, wiegandWord2);
    okEnabled = true;
}

void OnWiegandCardID(CardPageState& state, ICardPageHost& host, const CardIdDialogRunners& runners,
                     bool userUsesRawWiegand) {
    CDeviceRecord* device = state.device;
    if (device == nullptr) {
        host.ShowValues();
        return;
    }
    if (device->nProtocol == kFamilyModuleReader) {
        CWiegandReadForm form;
        form.useRawWiegand = userUsesRawWiegand ? 1 : 0;
        form.deviceText = device->strName;
        form.deviceId = device->nDeviceID;
        // A runner that is not set counts as Cancel and leaves the state unchanged.
        if (runners.wiegand && runners.wiegand(form)) {
            state.userID = form.userID;
            state.cardWiegand = {0, 0};
            // SyncUserID clears the page's pending card words, so the raw words must be stored
            // after this call or they would be lost.
            host.SyncUserID(form.userID);
            if (form.useRawWiegand != 0) {
                state.cardWiegand = {form.wiegandWord1, form.wiegandWord2};
            }
        }
    } else if (device->nProtocol == kFamilyTalonis || device->nProtocol == kFamilyQL2Reader) {
        CCardIDForm form;
        form.cardID = uint32_t(state.rfid);
        // Kept beside the editable ID so that CheckDuplicate can tell an unchanged card from a new
        // one.
        form.initialCardID = uint32_t(state.rfid);
        form.userID = state.userID;
        form.cardCustomID = state.cardCustomID;
        form.cardVersion = state.cardVersion;
        form.deviceText = device->strName;
        form.deviceId = device->nDeviceID;
        if (runners.cardId && runners.cardId(form)) {
            state.rfid = int(form.cardID);
            state.cardCustomID = form.cardCustomID;
            state.cardVersion = form.cardVersion;
        }
    }
    host.ShowValues();
}
