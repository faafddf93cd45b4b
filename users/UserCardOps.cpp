/*
 * Reads, writes and formats user cards by three routes: a desktop reader, a module reader driven
 * by MQ_ calls and a terminal driven by TQ_ calls. OnReadCard, OnWriteCard and OnFormatCard pick
 * the route from throughDevice, the device's protocol and theApp.MifareType. All routes work on
 * one shared CardPageState and ask the host to show what changed. Device card calls go through
 * RepeatDeviceCall, which reports a failure and offers another try. A write needs PrepareScratch
 * first, because the writers send the scratch buffers and not the page's templates. The bridge
 * near the end copies the page's form into that state and back around each operation.
 */
#include "users/UserCardOps.h"

#include "core/DeviceRecord.h"
#include "core/ErrorStrings.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/app/WalkCancel.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbDate.h"
#include "core/wiegand/WiegandFormatData.h"
#include "platform/Prompter.h"
#include "sdk/include/portavia_sdk.h"
#include "users/DeviceUserCompare.h"
#include "users/Enrol.h"
#include "users/UserSheetFinger.h"
#include "users/UserData.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr int kCardMessageTime = 2000;
constexpr int kCardTerminalDisableSeconds = 30;
constexpr int kCardNameBytes = 16;
// The cap both smart-card writers put on the entrance limit: a page value of 10 goes to the card
// as 7.
constexpr int kCardMaxEntranceLimit = 7;
constexpr int kCardOutOfRange = -307; // a card that reports templates its buffers cannot hold
// The module link's codes of a reply that did not come within the time given: a serial or TCP
// read that failed or came short (a silent TCP peer ends the wait as a failed read).
bool NoReplyInTime(int code) {
    return code == -5 || code == -6 || code == -304 || code == -305;
}

// Puts the bytes together low byte first, so neither alignment nor the host's byte order matters:
// 39 30 00 00 gives 0x3039, which is 12345.
uint32_t CardGetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The inverse of CardGetU32; writes exactly four bytes at p.
void CardPutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

// Zero on the card means that no date is stored, so the caller's fallback is used instead of the
// start of the epoch. Other values are split into calendar fields first, and the date is built
// from those fields.
QDateTime CardDateOf(uint32_t value, const QDateTime& fallback) {
    if (value == 0) {
        return fallback;
    }
    const CivilTime t = SecondsToCivil(int64_t(value));
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}

} // namespace

// Lays out the bytes that TakeTerminalCardHeader reads back, so an offset changed here must change
// there too. Bytes 0 to 3, which the reading side takes as the card number, stay zero, as does
// every byte not set below.
MifareHeaderBytes BuildTerminalCardHeader(const CardPageState& state, int templateCount) {
    MifareHeaderBytes h{};
    CardPutU32(h.data() + 4, state.userID);
    // The reading side goes by this byte to know how many templates to take from the card.
    h[13] = uint8_t(templateCount);
    h[14] = state.adminLevel == kAdminLevelAdministrator ? 1 : 0;
    // Stored relative to the base, so that reading can take the byte directly as the position in
    // the terminal level list.
    h[15] = uint8_t(state.terminalLevelCode - kCardTerminalLevelBase);
    h[16] = state.duress1 != 0 ? 1 : 0;
    h[17] = state.duress2 != 0 ? 1 : 0;
    h[20] = state.bypassCard != 0 ? 1 : 0;
    // The four groups fill bytes 24 to 27, right up to the name at 28.
    std::copy(state.accessGroups.begin(), state.accessGroups.end(), h.begin() + 24);
    // A user without a name gets the ID in digits as name; TakeTerminalCardHeader turns such a
    // name back into an empty one.
    const QString name = state.userName.isEmpty() ? QString::number(state.userID) : state.userName;
    // The limit counts UTF-8 bytes, not characters. A name of the full 16 bytes has no terminating
    // zero and ends right before the password at byte 44.
    const QByteArray utf8 = DeviceTextOf(name, kCardNameBytes);
    std::memcpy(h.data() + 28, utf8.constData(), size_t(std::min<qsizetype>(utf8.size(), kCardNameBytes)));
    // Stays false for an empty text, and toULongLong leaves it false for text that is not a number
    // or does not fit 64 bits. In each of these cases the field is written as 0, which is read
    // back as no password.
    bool ok = false;
    const uint64_t password = state.passwordText.isEmpty() ? 0 : state.passwordText.toULongLong(&ok);
    // Eight bytes, low byte first: password 1234 (0x04D2) becomes D2 04 followed by six zeros.
    for (int i = 0; i < 8; ++i) {
        h[size_t(44 + i)] = uint8_t((ok ? password : 0) >> (8 * i));
    }
    CardPutU32(h.data() + 52, DeviceTimeField(state.issueDate));
    CardPutU32(h.data() + 56, DeviceTimeField(state.expiryDate));
    return h;
}

// The counterpart of BuildTerminalCardHeader. It does not look at the template count in byte 13:
// the callers take the fingers themselves.
void TakeTerminalCardHeader(const MifareHeaderBytes& h, CardPageState& state) {
    state.cardNo = CardGetU32(h.data());
    state.userID = CardGetU32(h.data() + 4);
    state.bypassCard = h[20] != 0 ? 1 : 0;
    state.terminalLevelPosition = h[15];
    std::copy(h.begin() + 24, h.begin() + 28, state.accessGroups.begin());
    state.userName =
        QString::fromUtf8(DeviceFieldBytes(reinterpret_cast<const char*>(h.data() + 28), kCardNameBytes));
    // The writer puts the ID in place of a missing name, so a name equal to the ID is shown as no
    // name.
    if (state.userName == QString::number(state.userID)) {
        state.userName.clear();
    }
    uint64_t password = 0;
    // Runs from the highest byte down, since the field is stored low byte first.
    for (int i = 7; i >= 0; --i) {
        password = password << 8 | h[size_t(44 + i)];
    }
    state.passwordText = password == 0 ? QString() : QString::number(password);
    state.adminLevel = h[14] != 0 ? kAdminLevelAdministrator : kAdminLevelUser;
    state.duress1 = h[16] != 0 ? 1 : 0;
    state.duress2 = h[17] != 0 ? 1 : 0;
    // A card without dates gets the widest range used here: issued on 1970-01-01, expiring on
    // 2030-12-31.
    state.expiryDate = CardDateOf(CardGetU32(h.data() + 56), QDateTime(QDate(2030, 12, 31), QTime(0, 0)));
    state.issueDate = CardDateOf(CardGetU32(h.data() + 52), QDateTime(QDate(1970, 1, 1), QTime(0, 0)));
}

CUserCardOps::CUserCardOps(CardPageState& state, ICardPageHost& host, ICardServices& services)
    : m_state(state), m_host(host), m_services(services) {}

// ---------------------------------------------------------------------------------------------
// Helpers

int CUserCardOps::FingerCount() const {
    // A second finger without a first counts as none. PrepareScratch keeps the same rule and
    // leaves both scratch buffers empty in that case, so count and buffers agree.
    if (!m_state.HasFinger(0)) {
        return 0;
    }
    return m_state.HasFinger(1) ? 2 : 1;
}

// Replaces both fingers of the page with those of the card. A finger the card does not have is
// cleared, so that one from the previous user cannot stay beside the new data. A count above 2 is
// treated as 2, and a source is not read unless the count covers it.
void CUserCardOps::TakeCardFingers(int count, const uint8_t* first, const uint8_t* second, int size) {
    if (count >= 1) {
        TakeCardTemplate(0, first, size);
    } else {
        ClearFinger(0);
    }
    if (count >= 2) {
        TakeCardTemplate(1, second, size);
    } else {
        ClearFinger(1);
    }
}

// The common end of the two device reads, called once the state is complete, because the host
// shows what it finds there.
void CUserCardOps::FinishDeviceRead() {
    m_host.ShowValues();
    ShowStatusMessageById(kIdsCardReadDone, kCardMessageTime);
    m_host.UpdateButtons();
    m_host.RepaintFingers();
}

void CUserCardOps::ClearFinger(int finger) {
    (finger == 0 ? m_state.template1 : m_state.template2).fill(0);
}

// Brings a card template of the given size to the size the page keeps. The work is done in a local
// buffer and the finger is set last, so a failed conversion leaves an empty finger and not a
// half-converted one.
void CUserCardOps::TakeCardTemplate(int finger, const uint8_t* bytes, int size) {
    CardTemplateBuffer buffer{};
    // The size may come from the device, so the copy is held within the buffer; a negative size
    // copies nothing.
    std::memcpy(buffer.data(), bytes, size_t(std::clamp(size, 0, kCardTemplateBufferSize)));
    if (!m_services.ConvertTemplateForCard(buffer, size, kCardTemplateBufferSize)) {
        buffer.fill(0);
    }
    (finger == 0 ? m_state.template1 : m_state.template2) = buffer;
}

// Fills m_scan1 and m_scan2 with the page's fingers converted to the card's template size; the
// page's own templates stay as they are. The callers stop on false, before the card is touched. It
// has to run again for each write, since the size depends on the kind of card.
bool CUserCardOps::PrepareScratch(int toSize) {
    m_scan1.fill(0);
    m_scan2.fill(0);
    // No finger is a valid case: the card is written with zero-filled templates.
    if (!m_state.HasFinger(0)) {
        return true;
    }
    m_scan1 = m_state.template1;
    bool converted = m_services.ConvertTemplateForCard(m_scan1, kCardTemplateBufferSize, toSize);
    if (m_state.HasFinger(1)) {
        m_scan2 = m_state.template2;
        // The second conversion is skipped once the first has failed, as the result is false by
        // then.
        converted = converted && m_services.ConvertTemplateForCard(m_scan2, kCardTemplateBufferSize, toSize);
    }
    return converted;
}

namespace {

using CardClock = std::chrono::steady_clock;

constexpr uint8_t kModuleCancel = 0x60; // the module's cancel command
// The flag of a reply that reports success; CancelReaderWait passes other flags to
// MQ_GetErrorCode.
constexpr uint8_t kModuleFlagOk = 0x61;
// The module's card reads: their answer announces the card's data, which follows it.
constexpr uint8_t kModuleReadCard = 160;
constexpr uint8_t kModuleReadCardWithGroups = 183;

// One reply packet of the link's module (a network line skips the replies of other modules).
int ReceiveModuleReply(uint8_t* reply, bool network, int limitMs) {
    // A steady clock, so that setting the PC's time during the wait neither shortens nor stretches
    // it.
    const auto deadline = CardClock::now() + std::chrono::milliseconds(limitMs);
    const int want = MQ_GetModuleID() & 0xFFFF;
    for (;;) {
        // Worked out anew for each packet, so skipped replies use up the same allowance: with a
        // limit of 1000 ms and a foreign reply after 300 ms, 700 ms are left for the next one.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - CardClock::now()).count();
        if (left <= 0) {
            return -304; // nothing of this module in time
        }
        const int r = network ? MQ_ReceiveNetworkPacket(reply, unsigned(left))
                              : MQ_ReceivePacket(reply, unsigned(left));
        // An error ends the wait on either kind of line. On a serial line the first packet is
        // taken without looking at its module ID.
        if (r != 0 || !network) {
            return r;
        }
        // The ID lies in bytes 1 and 2, low byte first: 05 01 is 261. When the link's own ID is 0,
        // a reply of any module is accepted.
        const int id = reply[1] | reply[2] << 8;
        if (want == 0 || id == want) {
            return 0;
        }
    }
}

// What the reader said to the cancel sent after a slice that ended without its answer.
struct ReaderCancelAnswer {
    bool answered = false;        // it answered: it was waiting for a card, or had just found one
    std::optional<int> lateCard;  // the card command's own reply, come before the cancel's: its result
    bool lateRead = false;        // that reply answered a read, whose data went with the cancel
    CardClock::time_point lateAt; // when that reply came
};

// The module's cancel, its answer read here: a reader that found the card just after the slice
// answers the card command first, and that answer is the command's, not lost to the cancel. The
// cancel is a command as any other: its answer is given the generic time-out, and so is the cancel's
// own answer that follows a late one.
ReaderCancelAnswer CancelReaderWait() {
    ReaderCancelAnswer answer;
    const bool network = MQ_GetProtocol() != 0;
    const int generic = MQ_GetGenericCommandTimeout();
    const int sent =
        network ? MQ_SendNetworkPacket(kModuleCancel, MQ_GetModuleID() & 0xFFFF, 0, 0, 0, unsigned(generic))
                : MQ_SendPacket(kModuleCancel, 0, 0, 0, unsigned(generic));
    // An answer with nothing set tells the caller that the reader did not react, so the failure of
    // the card command stands.
    if (sent != 0) {
        return answer;
    }
    uint8_t reply[15]{};
    if (ReceiveModuleReply(reply, network, generic) != 0) {
        return answer;
    }
    // A network packet carries the two bytes of the module ID after its first byte, so command and
    // flag lie two places further on than in a serial packet: 3 and 12 instead of 1 and 10.
    const uint8_t command = network ? reply[3] : reply[1];
    const uint8_t flag = network ? reply[12] : reply[10];
    // The first reply belongs to the cancel itself, so the card command gave no answer of its own
    // and lateCard stays empty.
    if (command == kModuleCancel) {
        answer.answered = flag == kModuleFlagOk;
        return answer;
    }
    answer.answered = true;
    answer.lateAt = CardClock::now();
    // Brought to the form in which the card calls report their result, 0 or an error code, so that
    // the caller can use it in place of theirs.
    answer.lateCard = flag == kModuleFlagOk ? 0 : MQ_GetErrorCode(flag);
    // Only a read's answer brings data; a write's or format's is its result, whatever its size says.
    answer.lateRead =
        flag == kModuleFlagOk && (command == kModuleReadCard || command == kModuleReadCardWithGroups);
    // The cancel's own answer follows whatever the card's reply brought.
    uint8_t echo[15]{};
    // Taken off the line and dropped, so that the next command does not find it in place of its
    // own reply. Whether it came makes no difference to the answer.
    ReceiveModuleReply(echo, network, generic);
    return answer;
}

} // namespace

// Waits for a card in short slices instead of one long call, so that a cancel by the user is
// noticed between two slices. Each slice runs the given card call in a step of its own; despite
// the name, read may also be a write or a format. Returns the result of the last call; cancelled
// and noCard tell why there was no card. noCard may be null, and then the plain no-reply code is
// all the caller gets.
int WaitForReaderCard(const std::function<int()>& read,
                      const std::function<void(const std::function<void()>&)>& runStep, bool& cancelled,
                      bool* noCard) {
    cancelled = false;
    if (noCard != nullptr) {
        *noCard = false;
    }
    const CCancellableWalk cancellable; // the progress pop-up's 취소
    ShowProgress(LoadString(kIdsCardPresentToReader), 0);
    // Set inside the first step, so the time spent before that step starts does not count against
    // the wait.
    std::optional<CardClock::time_point> deadline;
    int result = 0;
    // A read asked again for a card the reader found just after a slice (its data went with the
    // cancel): the reader takes about as long with it again, so its slice is the time that answer
    // took, and a slice more.
    std::optional<long long> readAgainMs;
    bool readAgainPastDeadline = false; // asked again once the wait's time had run out
    for (;;) {
        // False unless the step finds a reason to go on, so each early return in the step ends the
        // loop.
        bool waiting = false;
        runStep([&] {
            // The link's input time-out (the whole wait) is the reader's to keep: it is put back
            // before the step ends.
            const int full = MQ_GetInputCommandTimeout();
            const auto started = CardClock::now();
            if (!deadline) {
                deadline = started + std::chrono::milliseconds(full);
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - started).count();
            // Held to at least 1 ms, as the time left can be zero or below: 20 ms past the
            // deadline gives a slice of 1. A repeated read ignores the time left and is bounded by
            // the full time-out instead.
            const int slice = readAgainMs ? int(std::clamp<long long>(*readAgainMs, 1, full))
                                          : int(std::clamp<long long>(left, 1, kReaderCardWaitSliceMs));
            // The longer slice is good for one read; after it the normal slices apply again.
            readAgainMs.reset();
            MQ_SetInputCommandTimeout(slice);
            result = read();
            MQ_SetInputCommandTimeout(full);
            // Any definite reply, a success or an error of the reader, ends the wait. Only a
            // missing reply leads to the cancel below.
            if (!NoReplyInTime(result)) {
                return;
            }
            // No card within the slice: the reader leaves its wait. A reader that does not answer
            // its cancel either is not waiting for a card: the read's failure stands.
            const ReaderCancelAnswer answer = CancelReaderWait();
            // Looked at after the cancel, so the time taken by that exchange counts too.
            const bool pastDeadline = CardClock::now() >= *deadline;
            if (answer.lateCard) {
                if (!answer.lateRead) {
                    result = *answer.lateCard; // the card's answer, written or formatted once
                } else if (!readAgainPastDeadline) {
                    // Counted from the start of this slice: an answer that came 700 ms after it
                    // gives the next read 700 ms plus one slice.
                    readAgainMs =
                        std::chrono::duration_cast<std::chrono::milliseconds>(answer.lateAt - started)
                            .count() +
                        kReaderCardWaitSliceMs;
                    // Lets a read be repeated past the deadline just once. If that one also
                    // answers too late, the branch above is not taken again and the wait ends with
                    // the no-reply result, so the loop cannot go on for ever.
                    readAgainPastDeadline = pastDeadline;
                    waiting = true;
                }
                return;
            }
            if (!answer.answered) {
                return;
            }
            // The reader is alive and has left its wait. With time left the next slice starts;
            // otherwise the result keeps its no-reply code, and noCard lets the caller tell a
            // missing card from a broken link.
            if (!pastDeadline) {
                waiting = true;
            } else if (noCard != nullptr) {
                *noCard = true; // the reader answered: no card was presented
            }
        });
        if (!waiting) {
            break;
        }
        // 취소 is looked at after every slice, a read asked again included: what the reader had done
        // by then (a read, write or format answered) has ended the wait above.
        if (cancellable.Cancelled()) {
            cancelled = true;
            break;
        }
    }
    // Reached after a success, a failure and a cancel alike, so the prompt to present a card does
    // not outlive the wait.
    HidePopups();
    return result;
}

// Runs a device call until it succeeds or the user gives up. Returns 0 on success, otherwise
// IDIGNORE or IDABORT, and never IDRETRY. The terminal flag selects the table of error texts, TQ
// or MQ, and readerCard puts the call under WaitForReaderCard. The call can run many times, so it
// must reset what it fills in.
int CUserCardOps::RepeatDeviceCall(int messageId, bool terminal, bool hideAfterEachFailure,
                                   const std::function<int()>& call, bool readerCard) {
    for (;;) {
        int result = 0;
        bool connected = false;
        bool noCard = false;
        {
            // The page is busy during the call only; the scope ends before the message box is
            // opened.
            const CPageBusyScope busy(m_state.busy);
            const auto withConnected = [&] {
                result = call();
                // Taken within the step, right after the call, so that the error text is chosen by
                // the state of the link at that moment.
                connected = theApp.m_bConnected != 0;
                return result;
            };
            if (readerCard) {
                bool cancelled = false;
                result = WaitForReaderCard(withConnected, RunDeviceStep, cancelled, &noCard);
                if (cancelled) {
                    // A cancel is the user's own choice, so it gets a short status message and no
                    // error box, and the caller sees an abort.
                    ShowStatusMessageById(kIdsCardWaitCancelled, kCardMessageTime);
                    return IDABORT;
                }
            } else {
                RunDeviceStep([&] { withConnected(); });
            }
        }
        if (result == 0) {
            return 0;
        }
        // noCard comes first, as the result code would only say that no reply came.
        const int textId = noCard     ? kIdsCardNoCard
                           : terminal ? GetTQErrorStringId(result, connected)
                                      : GetMQErrorStringId(result, connected);
        const QString text = LoadString(messageId) + QStringLiteral("\r\n") + LoadString(textId);
        // The "…카드를 대십시오" pop-up would stay drawn over the box: it goes first.
        HidePopups();
        const int answer = MessageBoxWithSessionsLetGo(text, MB_ABORTRETRYIGNORE | MB_ICONERROR);
        if (hideAfterEachFailure || answer == IDABORT) {
            HidePopups();
        }
        if (answer != IDRETRY) {
            // Every answer other than retry and ignore counts as an abort.
            return answer == IDIGNORE ? IDIGNORE : IDABORT;
        }
    }
}

// The version decides which MQ_ card command is used: below 6 the plain one, from 6 on the one
// with access groups, and from 7 on a write with the entrance limit.
int CUserCardOps::ReaderModuleVersion() {
    const CPageBusyScope busy(m_state.busy);
    return RunDeviceStepFor([] { return theApp.GetCurrentModuleVersion(); });
}

void CUserCardOps::PassEntranceLimit() {
    m_host.PassEntranceLimit(m_state.entranceLimit);
}

// Takes the results of the desktop smart-card reader, where 1 is success and 0 an empty card. The
// numbers differ from those of ShowDeskMifareError: -3 is a failed write here but a missing card
// there, so the two must not be exchanged.
void CUserCardOps::ShowDeskCardError(int code) {
    int id = 0;
    switch (code) {
    case 0:
        id = kIdsCardEmpty;
        break;
    case -1:
        id = kIdsCardNoReader;
        break;
    case -2:
        id = kIdsCardNoCard;
        break;
    case -3:
        id = kIdsCardWriteFailed;
        break;
    case -4:
        id = kIdsCardNotFormatted;
        break;
    case -5:
        id = kIdsCardWrongSiteKey;
        break;
    // A code not listed, 1 included, shows nothing.
    default:
        return;
    }
    ShowStatusMessageById(id, kCardMessageTime);
}

// Takes the results of the desktop Mifare reader, where 0 is success; it must be called with a
// failure only, since any code not listed shows the general error.
void CUserCardOps::ShowDeskMifareError(int code) {
    int id = kIdsCardError;
    if (code == -13) {
        id = kIdsCardWriteFailed;
    } else if (code == -11) {
        id = kIdsCardNoReader;
    } else if (code == -3) {
        id = kIdsCardNoCard;
    } else if (code == -4) {
        id = kIdsCardNotFormatted;
    } else if (code == -5) {
        id = kIdsCardWrongSiteKey;
    }
    ShowStatusMessageById(id, kCardMessageTime);
}

// Writes both levels of the sheet's user to the database. Without a user, or with an nIndex of 0,
// there is nothing to update; that counts as success, so the retry loop in WriteDesk ends at once.
bool CUserCardOps::SaveSecurityLevels() {
    CUserData* user = m_state.user;
    if (user == nullptr || user->nIndex == 0) {
        return true;
    }
    // The length passed on is sizeof less 1, which leaves out the terminating zero; the values
    // must stand in the order of the question marks.
    static const char kSql[] = "update tb_userinfo set nSecurityLevel=?, nTQSecurityLevel=? where nUserID=?";
    return DbExecute(TABLE_USERINFO, kSql, int(sizeof kSql - 1),
                     {user->nSecurityLevel, user->nTQSecurityLevel, user->nUserID}) == kDbOk;
}

// ---------------------------------------------------------------------------------------------
// Site keys

bool CUserCardOps::AskSiteKey(DeskCardFormat format) {
    // Asks for the key, hands it to the reader and only then keeps it. A refused dialog, or a
    // Mifare reader that is absent or rejects the keys, returns false and leaves the store as it
    // was.
    CardSiteKeyAnswer answer;
    if (!m_services.AskSiteKey(format, answer)) {
        return false;
    }
    // After a key change the reader gets the new key first and the current one second; without a
    // change both are the current key.
    const CardSiteKey primary = answer.change ? answer.newKey : answer.current;
    const CardSiteKey secondary = answer.current;
    if (format == DeskCardFormat::TerminalMifare) {
        IDeskMifareCard* reader = m_services.DeskMifareCard();
        if (reader == nullptr || reader->SetSiteKeys(primary, secondary) != 0) {
            return false;
        }
    } else if (IDeskSmartCard* reader = m_services.DeskSmartCard()) {
        // A missing smart-card reader is no failure here: the keys are kept, and the operation
        // that follows reports the reader.
        reader->SetSiteKeys(primary, secondary);
    }
    CardSiteKeyStore& kept = m_services.SiteKeys();
    kept.primary = primary;
    // The store holds a second key only after a change; the setup in InstallFingerCardOperations
    // hands this pair to the reader again.
    kept.secondary = answer.change ? secondary : CardSiteKey{};
    kept.valid = true;
    return true;
}

bool CUserCardOps::AskDeskSiteKey() {
    return AskSiteKey(DeskCardFormat::ReaderSmartCard);
}

bool CUserCardOps::AskMifareSiteKey() {
    return AskSiteKey(DeskCardFormat::TerminalMifare);
}

// ---------------------------------------------------------------------------------------------
// Reading

void CUserCardOps::OnReadCard() {
    // AfterRead also runs when the read failed or was given up, and then passes on the state as it
    // stands. A missing device, a protocol not listed or a refused site key returns before it.
    if (m_state.throughDevice) {
        CDeviceRecord* device = m_state.device;
        if (device == nullptr) {
            return;
        }
        // The page's device for the whole read: each of its device steps addresses it again.
        const CStepDevice stepDevice(device->nDeviceID);
        switch (device->nProtocol) {
        case kFamilyModuleReader:
            // The wait for the card shows its own pop-up, with 취소.
            ReadCardThroughReader();
            break;
        case kFamilyTalonis:
        case kFamilyQL2Reader:
            ShowStatusMessageById(
                device->nProtocol == kFamilyTalonis ? kIdsCardPresentToTerminal : kIdsCardPresentToQL2, 0);
            ReadCardThroughTerminal();
            break;
        default:
            return;
        }
    } else {
        if (theApp.MifareType == 1) {
            // A failed key check or access sets siteKeyKnown back to 0, so the next desktop
            // operation asks for the key again.
            if (m_state.siteKeyKnown == 0 && !AskMifareSiteKey()) {
                return;
            }
            ReadDeskMifare();
        } else {
            if (m_state.siteKeyKnown == 0 && !AskDeskSiteKey()) {
                return;
            }
            ReadDeskSmartCard();
        }
        // The desktop reads do not go through FinishDeviceRead, so buttons and fingers are
        // refreshed here, after a failure as well.
        m_host.UpdateButtons();
        m_host.RepaintFingers();
    }
    AfterRead();
}

void CUserCardOps::AfterRead() {
    // With both words at zero a later desktop write uses WriteCard; it takes WriteCardRaw only if
    // the pair has been filled again by then.
    m_state.cardWiegand = {0, 0};
    m_host.SyncUserID(m_state.userID);
    m_host.PassAccessGroups(m_state.accessGroups);
    PassEntranceLimit();
    m_host.ShowValues();
}

void CUserCardOps::ReadDeskMifare() {
    // Set ahead of the read and taken back below if any part of it fails.
    m_state.siteKeyKnown = 1;
    m_state.cardWiegand = {0, 0};
    MifareHeaderBytes header{};
    std::array<CardTemplateBuffer, 2> areas{};
    IDeskMifareCard* reader = m_services.DeskMifareCard();
    // A missing reader gets the code that ShowDeskMifareError shows as no reader, so one error
    // path serves both cases.
    int result = reader == nullptr ? -11 : reader->ReadHeader(header);
    const int count = header[13];
    // The count is a byte from the card and can be as high as 255, while there are two areas; the
    // loop also stops at the first template that fails.
    for (int i = 0; result == 0 && i < std::min(count, 2); ++i) {
        result = reader->ReadTemplate(i, areas[size_t(i)]);
    }
    if (result != 0) {
        // A card that could not be read leaves the sheet's fingers and card number as they were.
        m_state.siteKeyKnown = 0;
        ShowDeskMifareError(result);
        return;
    }
    const int size = m_services.MifareCardTemplateSize();
    // Both fingers go first, so that a card with one template does not leave the sheet's old
    // second finger.
    ClearFinger(0);
    ClearFinger(1);
    for (int i = 0; i < std::min(count, 2); ++i) {
        TakeCardTemplate(i, areas[size_t(i)].data(), size);
    }
    TakeTerminalCardHeader(header, m_state);
    m_host.SyncUserDetails(m_state.userName, m_state.passwordText, m_state.adminLevel, m_state.issueDate,
                           m_state.expiryDate);
    ShowStatusMessageById(kIdsCardReadDone, kCardMessageTime);
}

void CUserCardOps::ReadDeskSmartCard() {
    // Nothing of the sheet changes until the card has been read: a failed read leaves its fingers
    // and card number as they were.
    IDeskSmartCard* reader = m_services.DeskSmartCard();
    DeskSmartCardInfo info;
    // CheckCard reports success as 1; zero and negative values go to ShowDeskCardError, which
    // gives -1 the text for no reader.
    const int checked = reader == nullptr ? -1 : reader->CheckCard(info);
    if (checked != 1) {
        m_state.siteKeyKnown = 0;
        ShowDeskCardError(checked);
        return;
    }
    m_state.siteKeyKnown = 1;
    // The upper half of the level byte: 0x35 gives 3. On cards below version 4 the values 1 to 7
    // mark a command card; on version 4 the same bits are the entrance limit, taken further down.
    const int kind = info.level >> 4;
    if (kind >= 1 && kind <= 7 && info.version < 4) {
        ClearFinger(0);
        ClearFinger(1);
        ShowStatusMessage(
            LoadString(kIdsCardCommandCard).replace(QStringLiteral("%s"), m_services.CommandCardName(kind)),
            kCardMessageTime);
        m_state.cardNo = reader->CardNo();
        // A command card belongs to no user, and OnWriteCard refuses an ID of 0.
        m_state.userID = 0;
        return;
    }
    DeskSmartCardData data;
    // The key has been accepted by CheckCard, so a failure here leaves siteKeyKnown at 1 and the
    // next try does not ask for it.
    if (reader->ReadCard(data) != 1) {
        ShowStatusMessageById(kIdsCardReadFailed, kCardMessageTime);
        return;
    }
    if (info.version == 4) {
        m_state.entranceLimit = kind;
    }
    ClearFinger(0);
    ClearFinger(1);
    m_state.cardNo = reader->CardNo();
    const int size = m_services.ReaderCardTemplateSize();
    // Each duress value is taken only together with the finger it belongs to.
    if (data.templateCount >= 1) {
        TakeCardTemplate(0, data.template1.data(), size);
        m_state.duress1 = data.duress1;
    }
    if (data.templateCount >= 2) {
        TakeCardTemplate(1, data.template2.data(), size);
        m_state.duress2 = data.duress2;
    }
    m_state.userID = data.userID;
    m_state.accessGroupCount = data.groupCount;
    m_state.accessGroups = data.groups;
    m_state.cardSecurityLevel = data.level;
    // The bypass mark is not stored separately on this card: it is derived from the security
    // level.
    m_state.bypassCard = data.level == kCardBypassLevel ? 1 : 0;
    m_host.ShowValues();
    ShowStatusMessageById(kIdsCardReadDone, kCardMessageTime);
}

// Returns false only when the user aborts or cancels. After ignore it returns true as well, but
// with the state unchanged, since the card's data is held in locals until the call has succeeded.
bool CUserCardOps::ReadCardThroughReader() {
    MQSmartCardHeader header{};
    CardTemplateBuffer scan1{};
    CardTemplateBuffer scan2{};
    int groupCount = 0;
    std::array<uint8_t, 4> groups{0xFF, 0xFF, 0xFF, 0xFF};
    // Asked once, before the wait, so that every retry uses the same command.
    const int version = ReaderModuleVersion();
    const int outcome = RepeatDeviceCall(
        kIdsCardReadFailed, false, true,
        [&] {
            // Reset for each try, so nothing of a failed one remains. Modules below version 6
            // deliver no groups, and these values are then what the page gets.
            groupCount = 0;
            groups.fill(0xFF);
            return version >= 6 ? MQ_ReadSmartCardWithAG(&header, scan1.data(), scan2.data(), &groupCount,
                                                         groups.data())
                                : MQ_ReadSmartCard(&header, scan1.data(), scan2.data());
        },
        true);
    if (outcome != 0) {
        return outcome == IDIGNORE;
    }
    // Offsets used below: card number at 0, the two Wiegand words at 4 and 8, entrance limit at
    // 13, security level at 14, template count at 15, duress values at 16 and 19.
    const uint8_t* h = header.bytes;
    const int count = h[15];
    TakeCardFingers(count, scan1.data(), scan2.data(), m_services.ReaderCardTemplateSize());
    if (count >= 1) {
        m_state.duress1 = h[16];
    }
    if (count >= 2) {
        m_state.duress2 = h[19];
    }
    // Both the module's version and byte 12 of the card's header must allow it; otherwise the page
    // keeps the limit it has.
    if (version >= 7 && h[12] >= 4) {
        m_state.entranceLimit = h[13];
    }
    // The count comes from the device and is held to the four places of the group array.
    m_state.accessGroupCount = std::clamp(groupCount, 0, 4);
    m_state.accessGroups = groups;
    m_state.cardNo = CardGetU32(h);
    // The word at offset 8 is the first and the one at offset 4 the second; UnpackBits and
    // cardWiegand take them in this order.
    const uint32_t first = CardGetU32(h + 8);
    const uint32_t second = CardGetU32(h + 4);
    m_state.cardWiegand = {first, second};
    CWiegandFormatData& format = m_services.CardWiegandFormat();
    // The user ID is not read from a field but extracted from the card's bits by the Wiegand
    // format in use. Bits that yield no ID give 0, which OnWriteCard refuses.
    m_state.userID = format.ExtractID(format.UnpackBits(first, second)).value_or(0);
    m_state.cardSecurityLevel = h[14];
    m_state.bypassCard = h[14] == kCardBypassLevel ? 1 : 0;
    FinishDeviceRead();
    return true;
}

bool CUserCardOps::ReadCardThroughTerminal() {
    std::vector<uint8_t> area(kTerminalCardArea, 0);
    MifareHeaderBytes header{};
    int size = 0;
    const int outcome = RepeatDeviceCall(kIdsCardReadFailed, true, true, [&] {
        // Header, area and size are cleared for each try, so the check below never judges what an
        // earlier one left.
        header.fill(0);
        std::fill(area.begin(), area.end(), 0);
        size = 0;
        int result;
        {
            // The terminal is disabled for the transfer only: the scope ends before the check and
            // before any message box, so it does not stay disabled while the user decides.
            CScopedDeviceDisable disabled(true, kCardTerminalDisableSeconds);
            result = TQ_ReadMifareCard(theApp.m_hSdk, header.data(), area.data(), &size);
        }
        // The templates the card announces must fit the page's buffers and the area.
        const int count = std::min<int>(header[13], 2);
        // Checked inside the repeated call, so an unusable size leads to the same retry box as a
        // failed read. Without templates the size does not matter. Two templates of 400 bytes need
        // 800 bytes of the area, and the copy further on relies on this bound.
        if (result == 0 && count > 0 &&
            (size <= 0 || size > kCardTemplateBufferSize ||
             size_t(count) * size_t(size) > kTerminalCardArea - kMifareCardHeaderSize)) {
            result = kCardOutOfRange;
        }
        return result;
    });
    if (outcome != 0) {
        return outcome == IDIGNORE;
    }
    // The templates lie back to back: with a size of 400 the second one starts at byte 400.
    // WriteCardThroughTerminal lays them out in the same way.
    TakeCardFingers(header[13], area.data(), area.data() + size, size);
    TakeTerminalCardHeader(header, m_state);
    m_host.SyncUserDetails(m_state.userName, m_state.passwordText, m_state.adminLevel, m_state.issueDate,
                           m_state.expiryDate);
    FinishDeviceRead();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

void CUserCardOps::OnWriteCard() {
    // Zero stands for no user, as after reading a command card, and is refused on every route
    // before a device is addressed.
    if (m_state.userID == 0) {
        ShowStatusMessageById(kIdsCardBadUserID, kCardMessageTime);
        return;
    }
    if (m_state.throughDevice) {
        CDeviceRecord* device = m_state.device;
        if (device == nullptr) {
            return;
        }
        const CStepDevice stepDevice(device->nDeviceID);
        if (device->nProtocol == kFamilyModuleReader) {
            // The wait for the card shows its own pop-up, with 취소.
            if (!PrepareScratch(m_services.ReaderCardTemplateSize())) {
                ShowStatusMessageById(kIdsCardWriteFailed, kCardMessageTime);
                return;
            }
            if (WriteCardThroughReader()) {
                ShowStatusMessageById(kIdsCardWritten, kCardMessageTime);
            }
        } else if (device->nProtocol == kFamilyTalonis || device->nProtocol == kFamilyQL2Reader) {
            ShowStatusMessageById(
                device->nProtocol == kFamilyTalonis ? kIdsCardPresentToTerminal : kIdsCardPresentToQL2, 0);
            if (!PrepareScratch(m_services.MifareCardTemplateSize())) {
                ShowStatusMessageById(kIdsCardWriteFailed, kCardMessageTime);
                return;
            }
            if (WriteCardThroughTerminal()) {
                ShowStatusMessageById(kIdsCardWritten, kCardMessageTime);
            }
        }
        return;
    }
    WriteDesk(theApp.MifareType == 1 ? 1 : 0);
}

void CUserCardOps::WriteDesk(int mifareType) {
    // The key is asked for only while none is known; a refused dialog ends the write without a
    // message.
    if (m_state.siteKeyKnown == 0 && !(mifareType == 1 ? AskMifareSiteKey() : AskDeskSiteKey())) {
        return;
    }
    const int size =
        mifareType == 1 ? m_services.MifareCardTemplateSize() : m_services.ReaderCardTemplateSize();
    if (!PrepareScratch(size)) {
        ShowStatusMessageById(kIdsCardWriteFailed, kCardMessageTime);
        return;
    }
    const int count = FingerCount();

    CUserData* user = m_state.user;
    // Bypass takes the place of the chosen level, and the level list goes back to its first
    // position. The user's record gets the same value, which SaveSecurityLevels then stores.
    if (m_state.bypassCard != 0) {
        m_state.cardSecurityLevel = kCardBypassLevel;
        m_state.readerLevelPosition = 0;
    } else {
        m_state.cardSecurityLevel = m_state.readerLevel;
    }
    if (user != nullptr) {
        user->nSecurityLevel = m_state.cardSecurityLevel;
    }
    // The levels are saved before the card is written. Ignore goes on with the card although they
    // were not saved, retry tries again, and abort leaves with the card untouched.
    while (!SaveSecurityLevels()) {
        const int answer =
            AfxMessageBox(LoadString(kIdsCardLevelsNotSaved), MB_ABORTRETRYIGNORE | MB_ICONERROR);
        if (answer == IDIGNORE) {
            break;
        }
        if (answer != IDRETRY) {
            HidePopups();
            return;
        }
    }

    if (mifareType == 1) {
        IDeskMifareCard* reader = m_services.DeskMifareCard();
        int result = -11;
        if (reader != nullptr) {
            // The header goes first, then the templates, and the first error stops the sequence.
            result = reader->WriteHeader(BuildTerminalCardHeader(m_state, count));
            for (int i = 0; result == 0 && i < count; ++i) {
                result = reader->WriteTemplate(i, i == 0 ? m_scan1 : m_scan2);
            }
        }
        if (result != 0) {
            m_state.siteKeyKnown = 0;
            ShowDeskMifareError(result);
            return;
        }
        m_state.siteKeyKnown = 1;
        // The header was written with zeros in place of the card number, so the number is fetched
        // from the card afterwards. If this read fails, the page keeps the number it had and the
        // write still counts as done.
        MifareHeaderBytes back{};
        if (reader->ReadHeader(back) == 0) {
            m_state.cardNo = CardGetU32(back.data());
        }
    } else {
        IDeskSmartCard* reader = m_services.DeskSmartCard();
        DeskSmartCardData data;
        data.templateCount = count;
        data.template1 = m_scan1;
        data.template2 = m_scan2;
        data.userID = m_state.userID;
        data.duress1 = m_state.duress1;
        data.duress2 = m_state.duress2;
        data.groupCount = 0;
        data.groups.fill(0xFF);
        // Leaves out the two special groups 254 and 253 and moves the rest together; 0xFF entries
        // are kept and counted. For example 1, 0xFE, 2, 0xFF becomes 1, 2, 0xFF, 0xFF with a count
        // of 3.
        for (uint8_t group : m_state.accessGroups) {
            if (group != 0xFE && group != 0xFD) {
                data.groups[size_t(data.groupCount++)] = group;
            }
        }
        data.level = m_state.cardSecurityLevel;
        data.entranceLimit = std::min(m_state.entranceLimit, kCardMaxEntranceLimit);
        data.word1 = m_state.cardWiegand[0];
        data.word2 = m_state.cardWiegand[1];
        int result = -1;
        if (reader != nullptr) {
            // One non-zero word is enough for the raw write, which needs the Wiegand pair passed
            // in word1 and word2.
            const bool raw = m_state.cardWiegand[0] != 0 || m_state.cardWiegand[1] != 0;
            result = raw ? reader->WriteCardRaw(data) : reader->WriteCard(data);
        }
        // Success is 1 here, unlike the Mifare reader's 0. Only an existing reader can have
        // returned it, so the pointer can be used below without another check.
        if (result != 1) {
            m_state.siteKeyKnown = 0;
            ShowDeskCardError(result);
            return;
        }
        m_state.siteKeyKnown = 1;
        m_state.cardNo = reader->CardNo();
    }
    m_host.ShowValues();
    ShowStatusMessageById(kIdsCardWritten, kCardMessageTime);
}

// Expects PrepareScratch to have filled the scratch buffers for the reader card's template size.
// The level rule is the same as in WriteDesk, but the level goes into the user's record only, not
// into the database.
bool CUserCardOps::WriteCardThroughReader() {
    int count = FingerCount();
    if (m_state.bypassCard != 0) {
        m_state.cardSecurityLevel = kCardBypassLevel;
        m_state.readerLevelPosition = 0;
    } else {
        m_state.cardSecurityLevel = m_state.readerLevel;
    }
    if (m_state.user != nullptr) {
        m_state.user->nSecurityLevel = m_state.cardSecurityLevel;
    }
    const int version = ReaderModuleVersion();
    const int size = m_services.ReaderCardTemplateSize();
    const int groupCount = std::clamp(m_state.accessGroupCount, 0, 4);
    // From version 6 on at least one template is announced; without a finger it is the zero-filled
    // m_scan1.
    if (version >= 6 && count == 0) {
        count = 1;
    }
    // Newer modules take more: below 6 neither groups nor limit, at 6 the groups, from 7 on both.
    // A retry sends the same values again, as nothing here changes between tries.
    const auto write = [&] {
        if (version < 6) {
            return MQ_WriteSmartCard(m_state.userID, m_state.cardSecurityLevel, count, size, m_scan1.data(),
                                     m_state.duress1, m_scan2.data(), m_state.duress2);
        }
        if (version == 6) {
            return MQ_WriteSmartCardWithAG(m_state.userID, m_state.cardSecurityLevel, count, size,
                                           m_scan1.data(), m_state.duress1, m_scan2.data(), m_state.duress2,
                                           groupCount, m_state.accessGroups.data());
        }
        return MQ_WriteSmartCardWithEntranceLimit(
            m_state.userID, m_state.cardSecurityLevel, std::min(m_state.entranceLimit, kCardMaxEntranceLimit),
            count, size, m_scan1.data(), m_state.duress1, m_scan2.data(), m_state.duress2, groupCount,
            m_state.accessGroups.data());
    };
    return RepeatDeviceCall(kIdsCardWriteFailed, false, false, write, true) != IDABORT;
}

bool CUserCardOps::WriteCardThroughTerminal() {
    const int count = FingerCount();
    // Held to the size of the scratch buffers, because the two copies below read that many bytes
    // from each.
    const int size = std::clamp(m_services.MifareCardTemplateSize(), 0, kCardTemplateBufferSize);
    const MifareHeaderBytes header = BuildTerminalCardHeader(m_state, count);
    std::vector<uint8_t> area(kTerminalCardWriteArea, 0);
    // Both buffers are copied whatever the count: an unused one is all zeros, and the header's
    // count tells how many templates are valid.
    std::memcpy(area.data(), m_scan1.data(), size_t(size));
    std::memcpy(area.data() + size, m_scan2.data(), size_t(size));
    return RepeatDeviceCall(kIdsCardWriteFailed, true, false, [&] {
               CScopedDeviceDisable disabled(true, kCardTerminalDisableSeconds);
               return TQ_WriteMifareCard(theApp.m_hSdk, header.data(), area.data(), size);
           }) != IDABORT;
}

// ---------------------------------------------------------------------------------------------
// Formatting

void CUserCardOps::OnFormatCard() {
    if (!m_state.throughDevice) {
        FormatDesk(theApp.MifareType == 1 ? 1 : 0);
        return;
    }
    CDeviceRecord* device = m_state.device;
    if (device == nullptr) {
        return;
    }
    const CStepDevice stepDevice(device->nDeviceID);
    if (device->nProtocol == kFamilyModuleReader) {
        // The wait for the card shows its own pop-up, with 취소.
        FormatCardThroughReader();
    } else if (device->nProtocol == kFamilyTalonis || device->nProtocol == kFamilyQL2Reader) {
        ShowStatusMessageById(
            device->nProtocol == kFamilyTalonis ? kIdsCardPresentToTerminal : kIdsCardPresentToQL2, 0);
        FormatCardThroughTerminal();
    }
}

// Only a real success shows the message; after ignore the result is true as well, but nothing is
// announced.
bool CUserCardOps::FormatCardThroughReader() {
    const int outcome = RepeatDeviceCall(
        kIdsCardFormatFailed, false, false, [] { return MQ_FormatSmartCard(0); }, true);
    if (outcome == 0) {
        ShowStatusMessageById(kIdsCardFormatDone, kCardMessageTime);
    }
    return outcome != IDABORT;
}

// Same results as FormatCardThroughReader. The terminal is disabled anew for each try and released
// before the error box appears.
bool CUserCardOps::FormatCardThroughTerminal() {
    const int outcome = RepeatDeviceCall(kIdsCardFormatFailed, true, false, [] {
        CScopedDeviceDisable disabled(true, kCardTerminalDisableSeconds);
        return TQ_FormatMifareCard(theApp.m_hSdk);
    });
    if (outcome == 0) {
        ShowStatusMessageById(kIdsCardFormatDone, kCardMessageTime);
    }
    return outcome != IDABORT;
}

void CUserCardOps::FormatDesk(int mifareType) {
    if (mifareType == 1) {
        if (m_state.siteKeyKnown == 0 && !AskMifareSiteKey()) {
            return;
        }
        IDeskMifareCard* reader = m_services.DeskMifareCard();
        if (reader == nullptr || reader->Format() != 0) {
            m_state.siteKeyKnown = 0;
            ShowStatusMessageById(kIdsCardFormatFailed, kCardMessageTime);
            return;
        }
        // Formatting returns no card number, so it is read from the header; the deletion below
        // depends on it.
        MifareHeaderBytes header{};
        if (reader->ReadHeader(header) == 0) {
            m_state.cardNo = CardGetU32(header.data());
        }
    } else {
        if (m_state.siteKeyKnown == 0 && !AskDeskSiteKey()) {
            return;
        }
        IDeskSmartCard* reader = m_services.DeskSmartCard();
        // Here 0 means failure, the opposite of the Mifare reader's Format above.
        if (reader == nullptr || reader->Format() == 0) {
            m_state.siteKeyKnown = 0;
            ShowStatusMessageById(kIdsCardFormatFailed, kCardMessageTime);
            return;
        }
        m_state.cardNo = reader->CardNo();
    }
    m_host.ShowValues();
    // Must come after the card number has been refreshed, since the record is found by that
    // number.
    m_services.DeleteIssuedCard(m_state.cardNo);
    ShowStatusMessageById(kIdsCardFormatDone, kCardMessageTime);
    m_state.siteKeyKnown = 1;
}

// ---------------------------------------------------------------------------------------------
// The fingerprint page's hook

namespace {

// The page's form as the card operations see it: the fields are copied in, and copied back before
// the page is asked to show or pass anything, so the page and the operation never disagree.
class CardFormBridge : public ICardPageHost {
  public:
    // Loading here means the state is complete before an operation sees it.
    CardFormBridge(CUserFingerForm& form, IFingerPageHost& page) : m_form(form), m_page(page) { Load(); }

    void Load() {
        state.user = m_form.User();
        state.template1 = m_form.template1;
        state.template2 = m_form.template2;
        state.duress1 = m_form.duress1;
        state.duress2 = m_form.duress2;
        state.bypassCard = m_form.bypassCard;
        state.terminalLevelCode = m_form.TerminalLevelCode();
        state.terminalLevelPosition = m_form.terminalLevelIndex;
        state.readerLevelPosition = m_form.readerLevelIndex;
        state.readerLevel = m_form.ReaderLevel();
        const FingerCardFields& c = m_form.card;
        state.cardNo = c.cardNo;
        state.rfid = c.rfid;
        state.cardCustomID = c.cardCustomID;
        state.cardVersion = c.cardVersion;
        state.userID = c.userID;
        state.entranceLimit = c.entranceLimit;
        state.accessGroupCount = c.accessGroupCount;
        state.accessGroups = c.accessGroups;
        state.cardWiegand = c.cardWiegand;
        state.cardSecurityLevel = c.cardSecurityLevel;
        state.userName = c.userName;
        state.passwordText = c.passwordText;
        state.adminLevel = c.adminLevel;
        state.issueDate = c.issueDate;
        state.expiryDate = c.expiryDate;
        state.siteKeyKnown = c.siteKeyKnown;
        state.throughDevice = m_form.enrolThroughDevice != 0;
        state.device = m_form.CurrentDevice();
        state.busy = m_form.pageBusy;
    }
    // Writes back what an operation may change. The user, the level values, the device, the route
    // and the busy entry are taken by Load only. A new field that operations change needs a line
    // in both methods; without one here, the next Load would overwrite the change.
    void Store() {
        m_form.template1 = state.template1;
        m_form.template2 = state.template2;
        m_form.duress1 = state.duress1;
        m_form.duress2 = state.duress2;
        m_form.bypassCard = state.bypassCard;
        m_form.terminalLevelIndex = state.terminalLevelPosition;
        m_form.readerLevelIndex = state.readerLevelPosition;
        FingerCardFields& c = m_form.card;
        c.cardNo = state.cardNo;
        c.rfid = state.rfid;
        c.cardCustomID = state.cardCustomID;
        c.cardVersion = state.cardVersion;
        c.userID = state.userID;
        c.entranceLimit = state.entranceLimit;
        c.accessGroupCount = state.accessGroupCount;
        c.accessGroups = state.accessGroups;
        c.cardWiegand = state.cardWiegand;
        c.cardSecurityLevel = state.cardSecurityLevel;
        c.userName = state.userName;
        c.passwordText = state.passwordText;
        c.adminLevel = state.adminLevel;
        c.issueDate = state.issueDate;
        c.expiryDate = state.expiryDate;
        c.siteKeyKnown = state.siteKeyKnown;
    }

    void ShowValues() override {
        Forward([&] { m_page.ShowValues(); });
    }
    void RepaintFingers() override {
        Forward([&] { m_page.RepaintFingers(); });
    }
    void UpdateButtons() override {
        Forward([&] { m_page.UpdateButtons(); });
    }
    void SyncUserID(uint32_t id) override {
        Forward([&] { m_page.SyncUserID(id); });
    }
    void SyncUserDetails(const QString& name, const QString& password, int level, const QDateTime& issue,
                         const QDateTime& expiry) override {
        Forward([&] { m_page.SyncUserDetails(name, password, level, issue, expiry); });
    }
    void PassAccessGroups(const std::array<uint8_t, 4>& bytes) override {
        Forward([&] { m_page.PassAccessGroups(bytes); });
    }
    void PassEntranceLimit(int limit) override {
        Forward([&] { m_page.PassEntranceLimit(limit); });
    }

    // The operations work on this copy, not on the form; it must live as long as the operation
    // that refers to it.
    CardPageState state;

  private:
    // The page reads and changes the form, not the copy. So the copy is stored before the call and
    // loaded after it, and an operation may find its state changed after any host call.
    template <class F> void Forward(F&& call) {
        Store();
        call();
        Load();
    }

    CUserFingerForm& m_form;
    IFingerPageHost& m_page;
};

// The last Store catches what an operation sets after its final host call, such as siteKeyKnown at
// the end of FormatDesk, or on an early return.
template <class Op> void RunOnForm(CUserFingerForm& form, IFingerPageHost& page, Op op) {
    CardFormBridge bridge(form, page);
    op(bridge.state, bridge);
    bridge.Store();
}

} // namespace

// Fills the table through which the fingerprint page starts card operations, so it has to run
// before the page uses them. Each operation gets a bridge and a CUserCardOps of its own, so what
// is to last between two of them must be in the form or in the services.
void InstallFingerCardOperations(const CardIdDialogRunners& runners) {
    FingerCardOps& ops = FingerCardOperations();
    ops.init = [](CUserFingerForm& form, IFingerPageHost&) {
        ICardServices& services = CardServices();
        // Asked when the page is set up and kept in the form; the operations themselves test for
        // the reader again.
        form.card.deskReaderAttached = services.DeskReaderAttached();
        CardSiteKeyStore& keys = services.SiteKeys();
        // Keys given earlier in this run go to the desktop smart-card reader again; without valid
        // keys the stored ones are dropped and the next desktop operation asks.
        if (keys.valid) {
            if (IDeskSmartCard* reader = services.DeskSmartCard()) {
                reader->SetSiteKeys(keys.primary, keys.secondary);
            }
        } else {
            keys = CardSiteKeyStore();
        }
        // With valid keys the first desktop operation goes ahead without asking.
        form.card.siteKeyKnown = keys.valid ? 1 : 0;
    };
    ops.readCard = [](CUserFingerForm& form, IFingerPageHost& page) {
        RunOnForm(form, page,
                  [](CardPageState& state, ICardPageHost& host) { CUserCardOps(state, host).OnReadCard(); });
    };
    ops.writeCard = [](CUserFingerForm& form, IFingerPageHost& page) {
        RunOnForm(form, page,
                  [](CardPageState& state, ICardPageHost& host) { CUserCardOps(state, host).OnWriteCard(); });
    };
    ops.formatCard = [](CUserFingerForm& form, IFingerPageHost& page) {
        RunOnForm(form, page, [](CardPageState& state, ICardPageHost& host) {
            CUserCardOps(state, host).OnFormatCard();
        });
    };
    // The runners are captured by value, since this function is called long after the installing
    // call has returned and its argument may be gone.
    ops.cardIdDialog = [runners](CUserFingerForm& form, IFingerPageHost& page) {
        // Decided from the form before the bridge exists; without a user the raw form is off.
        const bool raw = form.User() != nullptr && form.User()->bUseWiegandStr != 0;
        RunOnForm(form, page, [&](CardPageState& state, ICardPageHost& host) {
            OnWiegandCardID(state, host, runners, raw);
        });
    };
}
