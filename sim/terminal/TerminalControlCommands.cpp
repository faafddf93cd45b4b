// The terminal's side of identify and search, clock, maintenance, the communication lock, relays
// and doors, and the card and fingerprint reads.
#include "terminal/TerminalControlCommands.h"

#include "terminal/TerminalUserStore.h"

#include <openssl/evp.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>

namespace portavia::sim {

// The size is checked first because std::equal reads four bytes from image.begin(), which a
// shorter image does not have. Just the mark is compared, so an image of exactly those four bytes
// passes and one of three bytes does not.
bool TerminalControlState::IsFirmwareImage(const std::vector<uint8_t>& image) {
    return image.size() >= sizeof kFirmwareMark &&
           std::equal(std::begin(kFirmwareMark), std::end(kFirmwareMark), image.begin());
}

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint16_t kOk = 0;
constexpr uint16_t kBusy = 100;
constexpr uint16_t kNotSupported = 101;
constexpr uint16_t kNotFound = 104;
constexpr uint16_t kOutOfRange = 105;
constexpr uint16_t kCommDisabled = 112;
constexpr uint16_t kWrongPassword = 113;
constexpr uint16_t kRetry = 114;
constexpr uint16_t kAnnounceParam = 1;
constexpr int kFollowUpWaitMs = 10000; // the data that follows an announcement

// Receives the data that follows a command. The caller owns the holder and the returned pointer
// points into it, so the pointer is good just as long as the holder lives and is not refilled.
// Null means that nothing came within the wait or that the next message belonged to another
// command; the handlers here then end without a further reply.
const Message* takeData(CommandContext& ctx, std::optional<Message>& holder) {
    holder = ctx.receive(kFollowUpWaitMs);
    if (!holder || holder->header.command != ctx.request().header.command) {
        return nullptr;
    }
    return &*holder;
}

// A secret as the PC sent it: plain inside an encrypted packet, under the built-in key otherwise.
std::vector<uint8_t> secretFrom(CommandContext& ctx, const Message& message) {
    // The header flag decides, not the content: decrypting data that is already plain would garble
    // it, and the comparison in commands 97 and 145 would then fail.
    if (message.header.encrypted()) {
        return message.data;
    }
    return decryptBuiltIn(ctx.simulator().config().keys.builtInKey, message.data);
}

void sleepMs(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

// The generator is shared by all callers, and std::mt19937 is not made for concurrent use, so each
// draw of 32 bytes runs under the function's own mutex. Each byte keeps the low 8 bits of one
// generator output.
std::array<uint8_t, 32> freshChallenge() {
    static std::mt19937 generator{std::random_device{}()};
    static std::mutex m;
    std::lock_guard lock(m);
    std::array<uint8_t, 32> c{};
    for (auto& b : c) {
        b = static_cast<uint8_t>(generator());
    }
    return c;
}

// --- identify and search (1)

void identify(CommandContext& ctx) {
    // There is no busy or lock gate here, so a terminal in either state can still be found by a
    // search.
    const PacketHeader& h = ctx.request().header;
    if (h.word1 > 0) {
        // The IDs found so far follow; a terminal in that list stays silent.
        std::optional<Message> holder;
        const Message* list = takeData(ctx, holder);
        if (list == nullptr) {
            return;
        }
        // The count from the header is capped by the IDs that really arrived, so the loop stays
        // inside the data: a count of 5 with 12 bytes of data gives min(5, 3) = 3 IDs.
        const size_t n = std::min<size_t>(h.word1, list->data.size() / 4);
        for (size_t i = 0; i < n; ++i) {
            if (getU32(list->data.data() + i * 4) == ctx.terminal().id()) {
                return;
            }
        }
    }
    ctx.reply(kOk, ctx.terminal().id(), searchTypeOf(ctx.terminal().deviceType()));
}

// --- clock (2, 3) and state (4-7, 9, 10, 54, 192)

void installClockAndState(TerminalSimulator& sim) {
    sim.setHandler(2, [](CommandContext& ctx) {
        if (!refuseWhenBusyOrLocked(ctx)) {
            ctx.reply(kOk, ctx.terminal().state<TerminalControlState>().now());
        }
    });
    sim.setHandler(3, [](CommandContext& ctx) {
        if (!refuseWhenBusyOrLocked(ctx)) {
            // Word 1 carries the new time in seconds; from here on the terminal's clock no longer
            // follows the host's wall clock.
            ctx.terminal().state<TerminalControlState>().setClock(ctx.request().header.word1);
            ctx.reply(kOk);
        }
    });
    sim.setHandler(4, [](CommandContext& ctx) {
        if (!refuseWhenBusyOrLocked(ctx)) {
            ctx.reply(kOk);
        }
    });
    sim.setHandler(5, [](CommandContext& ctx) {
        if (!refuseWhenBusyOrLocked(ctx)) {
            auto& s = ctx.terminal().state<TerminalControlState>();
            // A restart is modelled by the counter and the end of the disabled state; the clock,
            // the communication lock and the stored firmware stay as they were.
            ++s.restarts;
            s.disabled = false;
            ctx.reply(kOk);
        }
    });
    sim.setHandler(6, [](CommandContext& ctx) {
        if (!refuseWhenBusyOrLocked(ctx)) {
            auto& s = ctx.terminal().state<TerminalControlState>();
            s.disabled = true;
            s.disableValue = ctx.request().header.word1;
            // For a value of 30 the state ends by itself 30 seconds from now. For 0 this deadline
            // is already reached, but isDisabled() looks at the value first and does not consult
            // it.
            s.disabledUntil = SteadyClock::now() + std::chrono::seconds(s.disableValue);
            ctx.reply(kOk);
        }
    });
    sim.setHandler(7, [](CommandContext& ctx) {
        if (!refuseWhenBusyOrLocked(ctx)) {
            ctx.terminal().state<TerminalControlState>().disabled = false;
            ctx.reply(kOk);
        }
    });
    sim.setHandler(9, [](CommandContext& ctx) {
        if (refuseWhenBusyOrLocked(ctx)) {
            return;
        }
        // This first reply tells the PC to send the image; the outcome goes out in a second reply
        // once the image has arrived.
        ctx.reply(kOk);
        std::optional<Message> holder;
        const Message* image = takeData(ctx, holder);
        if (image == nullptr) {
            return;
        }
        // Word 1 of the request announced the image size. A transfer of another length is refused
        // before its content is looked at, so it does not count in refusedImages.
        if (image->data.size() != ctx.request().header.word1) {
            ctx.reply(kOutOfRange);
            return;
        }
        // The firmware takes only an image made for it: anything else is refused once it has
        // arrived, and the running firmware stays.
        auto& s = ctx.terminal().state<TerminalControlState>();
        if (!TerminalControlState::IsFirmwareImage(image->data)) {
            ++s.refusedImages;
            ctx.reply(kNotSupported);
            return;
        }
        s.firmware = image->data;
        ctx.reply(kOk);
    });
    sim.setHandler(10, [](CommandContext& ctx) {
        if (!refuseWhenBusyOrLocked(ctx)) {
            // The selection is recorded for tests to look at; this handler resets none of the
            // terminal's settings.
            ctx.terminal().state<TerminalControlState>().factoryDefaults.push_back(
                ctx.request().header.word1);
            ctx.reply(kOk);
        }
    });
    sim.setHandler(54, [](CommandContext& ctx) {
        if (!refuseWhenBusyOrLocked(ctx)) {
            const auto& s = ctx.terminal().state<TerminalControlState>();
            ctx.reply(kOk, s.storage1, s.storage2);
        }
    });
    sim.setHandler(192, [](CommandContext& ctx) {
        if (!refuseWhenBusyOrLocked(ctx)) {
            ++ctx.terminal().state<TerminalControlState>().networkRestarts;
            ctx.reply(kOk);
        }
    });
}

// --- communication lock (96, 97, 144, 145) and the Quillet Plus password (11)

void installLock(TerminalSimulator& sim) {
    sim.setHandler(96, [](CommandContext& ctx) {
        // Busy is tested by hand instead of through refuseWhenBusyOrLocked, which would answer 112
        // on a locked terminal. This way, locking a terminal that is already locked succeeds
        // again.
        if (ctx.terminal().state<TerminalControlState>().busy) {
            ctx.reply(kBusy);
            return;
        }
        ctx.terminal().state<CommunicationLock>().locked = true;
        ctx.reply(kOk);
    });
    // The lock gate is left out because it would answer 112 to the very command that lifts the
    // lock.
    sim.setHandler(97, [](CommandContext& ctx) {
        ctx.reply(kOk);
        std::optional<Message> holder;
        const Message* message = takeData(ctx, holder);
        if (message == nullptr) {
            return;
        }
        auto& lock = ctx.terminal().state<CommunicationLock>();
        const std::vector<uint8_t> password = secretFrom(ctx, *message);
        // The comparison below reads 16 bytes from the received data, so shorter data must be
        // turned away first. Longer data is accepted and judged by its first 16 bytes.
        if (password.size() < lock.password.size()) {
            ctx.reply(kOutOfRange);
            return;
        }
        if (!std::equal(lock.password.begin(), lock.password.end(), password.begin())) {
            ++lock.wrongPasswords;
            ctx.reply(kWrongPassword);
            return;
        }
        lock.locked = false;
        ctx.reply(kOk);
    });
    sim.setHandler(144, [](CommandContext& ctx) {
        auto& lock = ctx.terminal().state<CommunicationLock>();
        // The challenge is made once and handed out again on later requests, so a reset code
        // worked out for it stays valid however often the PC asks.
        if (!lock.haveChallenge) {
            lock.challenge = freshChallenge();
            lock.haveChallenge = true;
        }
        ctx.replyData(kOk, static_cast<uint32_t>(lock.challenge.size()), 0, lock.challenge);
    });
    sim.setHandler(145, [](CommandContext& ctx) {
        ctx.reply(kOk);
        std::optional<Message> holder;
        const Message* message = takeData(ctx, holder);
        if (message == nullptr) {
            return;
        }
        auto& lock = ctx.terminal().state<CommunicationLock>();
        const std::vector<uint8_t> code = secretFrom(ctx, *message);
        const auto expected = CommunicationLock::resetCodeFor(lock.challenge);
        // Without a challenge handed out no code is accepted, whatever it holds. The length test
        // comes before std::equal because that reads 32 bytes of the received code.
        if (!lock.haveChallenge || code.size() < expected.size() ||
            !std::equal(expected.begin(), expected.end(), code.begin())) {
            ++lock.wrongPasswords;
            ctx.reply(kWrongPassword);
            return;
        }
        lock.locked = false;
        lock.password.fill(0);
        // Replacing the challenge uses up the code just accepted. haveChallenge stays true, so the
        // next command 144 hands out this new challenge instead of making another.
        lock.challenge = freshChallenge();
        ctx.reply(kOk);
    });
    sim.setHandler(11, [](CommandContext& ctx) {
        if (refuseWhenBusyOrLocked(ctx)) {
            return;
        }
        ctx.reply(kOk);
        std::optional<Message> holder;
        const Message* message = takeData(ctx, holder);
        if (message == nullptr) {
            return;
        }
        auto& lock = ctx.terminal().state<CommunicationLock>();
        const std::vector<uint8_t>& keys = message->data;
        // The data is two 16-byte halves, the current password and then the new one, so both the
        // announced size and the received size must be 32.
        if (keys.size() != 32 || message->header.word1 != 32) {
            ctx.reply(kOutOfRange);
            return;
        }
        if (!std::equal(lock.password.begin(), lock.password.end(), keys.begin())) {
            ++lock.wrongPasswords;
            ctx.reply(kWrongPassword);
            return;
        }
        // The new half is stored once the old half has matched; a wrong one leaves the password as
        // it was and counts in wrongPasswords.
        std::copy(keys.begin() + 16, keys.end(), lock.password.begin());
        ctx.reply(kOk);
    });
}

// --- relays and doors (40), card (39), template (99) and image (38)

void installPeripherals(TerminalSimulator& sim) {
    sim.setHandler(40, [](CommandContext& ctx) {
        if (refuseWhenBusyOrLocked(ctx)) {
            return;
        }
        const PacketHeader& h = ctx.request().header;
        auto& s = ctx.terminal().state<RelayDoorState>();
        s.requests.push_back({h.param, h.word1, h.word2});
        // Word 1 selects the output and param is the action. Word 1 = 3 with param 1 sets doors[3]
        // to 1, while 255 makes word 2 the key of the external relay. A later request for the same
        // output overwrites the earlier action, and requests keeps both.
        if (h.word1 == 0) {
            s.relay = h.param;
        } else if (h.word1 == 255) {
            s.extRelays[h.word2] = h.param;
        } else {
            s.doors[h.word1] = h.param;
        }
        ctx.reply(kOk);
    });
    sim.setHandler(39, [](CommandContext& ctx) {
        if (refuseWhenBusyOrLocked(ctx)) {
            return;
        }
        auto& in = ctx.terminal().state<PresentedInput>();
        if (!in.card) {
            sleepMs(in.noInputWaitMs);
            ctx.reply(kRetry);
            return;
        }
        // The card is copied out before the reset, which destroys the stored one; the reply below
        // needs its two numbers after the delay.
        const PresentedInput::Card card = *in.card;
        in.card.reset();
        sleepMs(in.cardDelayMs);
        ctx.reply(kOk, card.id, card.second);
    });
    sim.setHandler(99, [](CommandContext& ctx) {
        if (refuseWhenBusyOrLocked(ctx, true)) {
            return;
        }
        auto& in = ctx.terminal().state<PresentedInput>();
        if (!in.finger) {
            sleepMs(in.noInputWaitMs);
            // This command is answered as a transfer, so even the retry goes out through
            // replyData, with no bytes, as the gate does when asTransfer is true.
            ctx.replyData(kRetry, 0, 0, {});
            return;
        }
        const std::vector<uint8_t> finger = std::move(*in.finger);
        // Moving the template out leaves the optional engaged around an emptied vector. Without
        // this reset the next read would take that for a finger still waiting.
        in.finger.reset();
        sleepMs(in.fingerDelayMs);
        ctx.replyData(kOk, 1, 0, finger);
    });
    sim.setHandler(38, [](CommandContext& ctx) {
        if (refuseWhenBusyOrLocked(ctx, true)) {
            return;
        }
        auto& in = ctx.terminal().state<PresentedInput>();
        const uint16_t selector = ctx.request().header.param;
        // The selector is noted before the lookup, so tests also see requests for images that do
        // not exist.
        in.imageSelectors.push_back(selector);
        auto it = in.images.find(selector);
        if (it == in.images.end()) {
            ctx.replyData(kNotFound, 0, 0, {});
            return;
        }
        ctx.replyData(kOk, static_cast<uint32_t>(it->second.size()), 0, it->second);
    });
}

} // namespace

uint32_t TerminalControlState::now() const {
    if (!clockSet) {
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        // Adding the zone offset turns UTC seconds into local wall-clock seconds: a host one hour
        // ahead of UTC adds 3600.
        return static_cast<uint32_t>(t + local.tm_gmtoff);
    }
    // The steady clock keeps a set time independent of changes to the host's clock. Part seconds
    // are dropped: 5.9 seconds after setClock(1000) the result is 1005.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - clockSetAt);
    return clockBase + static_cast<uint32_t>(elapsed.count());
}

void TerminalControlState::setClock(uint32_t seconds) {
    clockSet = true;
    // The base and this instant belong together, since now() adds the time passed since the one to
    // the other.
    clockBase = seconds;
    clockSetAt = SteadyClock::now();
}

bool TerminalControlState::isDisabled() const {
    if (!disabled) {
        return false;
    }
    // When the time runs out the disabled flag itself stays set, so code that wants the real state
    // must call this method instead of reading the flag.
    return disableValue == 0 || SteadyClock::now() < disabledUntil;
}

std::array<uint8_t, 32> CommunicationLock::resetCodeFor(const std::array<uint8_t, 32>& challenge) {
    // The maker's reset service and the terminal share this rule; here: SHA-256 of the challenge.
    std::array<uint8_t, 32> code{};
    unsigned int n = 0;
    // SHA-256 yields 32 bytes, exactly the size of code; n merely receives that length.
    EVP_Digest(challenge.data(), challenge.size(), code.data(), &n, EVP_sha256(), nullptr);
    return code;
}

// True means that a reply has already gone out and the handler must return without sending its
// own. Busy is tested first, so a terminal that is both busy and locked answers 100.
bool refuseWhenBusyOrLocked(CommandContext& ctx, bool asTransfer) {
    uint16_t code = kOk;
    if (ctx.terminal().state<TerminalControlState>().busy) {
        code = kBusy;
    } else if (ctx.terminal().state<CommunicationLock>().locked) {
        code = kCommDisabled;
    } else {
        return false;
    }
    if (asTransfer) {
        ctx.replyData(code, 0, 0, {});
    } else {
        ctx.reply(code);
    }
    return true;
}

bool announceOnUdp(TerminalSimulator& simulator, uint32_t terminalId, uint16_t tcpPort,
                   const std::string& pcAddress, uint16_t pcPort) {
    PacketHeader h;
    h.terminalId = terminalId;
    h.command = 1;
    h.param = kAnnounceParam;
    h.word1 = terminalId;
    // The port in network byte order: its high byte first on the wire.
    h.word2 = static_cast<uint32_t>((tcpPort >> 8) | ((tcpPort & 0xFF) << 8));
    return simulator.sendUdpPacket(h, pcAddress, pcPort);
}

void installControlCommands(TerminalSimulator& sim) {
    // Command 1 is the one handler registered directly; the others are set by the three
    // installers, grouped by the state they work on.
    sim.setHandler(1, identify);
    installClockAndState(sim);
    installLock(sim);
    installPeripherals(sim);
}

} // namespace portavia::sim
