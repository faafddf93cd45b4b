// Users, templates and private information, as a terminal's firmware answers them:
//   32 enrol (116-byte headers), 36 enrol (148-byte headers), 41 enrol on a Quillet Plus reader:
//      announcement (word 1 = users, word 2 = bytes), then the data, then the final reply;
//   33 delete (word 1 = ID, 0 = everyone); 35 user and template counts;
//   34 / 37 / 42 read (param 1 header, 2 header and templates; word 1 = ID, 0 with param 1 = the
//      whole list: first a reply with the count, then the headers);
//   128 write private information (param = mode), 129 read it (word 1 = ID, 0 = every record).
#include "terminal/TerminalUserStore.h"

#include <chrono>
#include <thread>

namespace portavia::sim {

namespace {

// Longest wait, in milliseconds, for the transfer after its announcement has been accepted.
constexpr int kTransferWaitMs = 10000;

// Reply codes of the firmware.
constexpr uint16_t kNotSupported = 101;
// Answers a delete, or a private information write, for an unknown ID. The reads report a missing
// user or record with code 0 and a count of 0 instead.
constexpr uint16_t kNotFound = 104;
constexpr uint16_t kBadValue = 105;
constexpr uint16_t kDatabaseFull = 108;
constexpr uint16_t kInvalidId = 109;

// One user as it came in an enrolment transfer.
struct Incoming {
    // Both pointers refer into the transfer's bytes, so that vector must stay alive and unchanged
    // for as long as the parsed users are used.
    const uint8_t* header;
    uint32_t id;
    uint16_t fingers;
    const uint8_t* templates;
};

// Splits an enrolment transfer into its users; 0, or the reply code that refuses it.
uint16_t parseEnrolment(const std::vector<uint8_t>& data, uint32_t users, size_t headerSize, size_t idOffset,
                        size_t countOffset, int maxFingers, std::vector<Incoming>& out) {
    // Start of the next unread byte. It does not pass data.size(), so the unsigned subtractions
    // below cannot wrap.
    size_t at = 0;
    for (uint32_t i = 0; i < users; ++i) {
        if (data.size() - at < headerSize) {
            return kBadValue;
        }
        const uint8_t* h = data.data() + at;
        Incoming u{h, getU32(h + idOffset), getU16(h + countOffset), nullptr};
        // Refused before the count is used to work out a length.
        if (u.fingers > maxFingers) {
            return kBadValue;
        }
        at += headerSize;
        // Each user is a header directly followed by its templates. With 116-byte headers and two
        // fingers, the first user's templates start at 116 and the next header at 116 + 2 *
        // kFingerBytes.
        const size_t bytes = u.fingers * kFingerBytes;
        if (data.size() - at < bytes) {
            return kBadValue;
        }
        // With no fingers this may point just past the end of the data; the range copied from it
        // is then empty.
        u.templates = data.data() + at;
        at += bytes;
        // ID 0 cannot be stored because delete takes it as everyone and the header read as the
        // whole list. The test follows the length checks, so a cut-off user is reported as a bad
        // value first.
        if (u.id == 0 || u.id == 0xFFFFFFFFu) {
            return kInvalidId;
        }
        out.push_back(u);
    }
    // Bytes left over after the announced number of users refuse the whole transfer. On any
    // refusal, out may already hold some users, which the callers ignore.
    return at == data.size() ? 0 : kBadValue;
}

// Announcement, then the transfer; the users are parsed from it. Empty when nothing is to be stored
// (the final reply, if any, has been sent).
std::optional<std::vector<uint8_t>> receiveEnrolment(CommandContext& ctx) {
    const PacketHeader& a = ctx.request().header;
    if (!ctx.request().data.empty()) {
        return std::nullopt; // data without an announcement: dropped
    }
    // An enrolment of no users is refused here, before any transfer is awaited.
    if (a.word1 == 0) {
        ctx.reply(kBadValue);
        return std::nullopt;
    }
    // Tells the sender that the announcement is accepted; the result of the enrolment goes out in
    // a second reply.
    ctx.reply(0);
    auto transfer = ctx.receive(kTransferWaitMs);
    // No transfer in time ends the command without a final reply.
    if (!transfer) {
        return std::nullopt;
    }
    // The announced byte count is tested only here, against what really arrived. The transfer must
    // also repeat the command number of its announcement.
    if (transfer->header.command != a.command || transfer->data.size() != a.word2) {
        ctx.reply(kBadValue);
        return std::nullopt;
    }
    // The explicit move is needed because a member of a local object is not moved by a plain
    // return.
    return std::move(transfer->data);
}

// Serves commands 32 and 36, which differ only in header size: both keep the ID at offset 0 and
// the finger count at offset 100. Parsing is finished before storing starts, so a malformed
// transfer changes nothing.
void enrolTerminalUsers(CommandContext& ctx, size_t headerSize) {
    if (isQLPlusReader(ctx.terminal())) {
        ctx.reply(kNotSupported);
        return;
    }
    auto data = receiveEnrolment(ctx);
    if (!data) {
        return;
    }
    std::vector<Incoming> incoming;
    if (uint16_t code =
            parseEnrolment(*data, ctx.request().header.word1, headerSize, 0, 100, kMaxFingers, incoming)) {
        ctx.reply(code);
        return;
    }
    UserStore& store = ctx.terminal().state<UserStore>();
    for (const Incoming& in : incoming) {
        auto existing = store.users.find(in.id);
        // Each finger counts as two templates. An enrolled user is replaced, so the templates it
        // holds now are taken off before the new ones are counted.
        const size_t oldTemplates = existing == store.users.end() ? 0 : 2u * existing->second.fingers();
        // The user limit stops new IDs only; a known ID can be enrolled again in a full store.
        // Users stored earlier in the same transfer remain when a later one is refused.
        if (existing == store.users.end() && store.users.size() >= store.userCapacity) {
            ctx.reply(kDatabaseFull);
            return;
        }
        // With 8 templates stored and a capacity of 10, a user going from two fingers to three
        // fits: 8 - 4 + 6 = 10.
        if (store.templateCount() - oldTemplates + 2u * in.fingers > store.templateCapacity) {
            ctx.reply(kDatabaseFull);
            return;
        }
        StoredUser u;
        // Copies just the bytes this command carries. After a 116-byte enrolment the rest of the
        // stored header keeps its initial value, and command 37 reads that part back too.
        std::copy(in.header, in.header + headerSize, u.header.begin());
        u.templates.assign(in.templates, in.templates + in.fingers * kFingerBytes);
        // Replaces header and templates together. Private information stored under the same ID is
        // left alone.
        store.users[in.id] = std::move(u);
    }
    ctx.reply(0);
}

// Same course as enrolTerminalUsers(), but with the ID at offset 4, the finger count at offset 32,
// and a finger limit and a store of its own.
void enrolQLPlusUsers(CommandContext& ctx) {
    if (!isQLPlusReader(ctx.terminal())) {
        ctx.reply(kNotSupported);
        return;
    }
    auto data = receiveEnrolment(ctx);
    if (!data) {
        return;
    }
    std::vector<Incoming> incoming;
    if (uint16_t code = parseEnrolment(*data, ctx.request().header.word1, kQLPlusHeaderSize, 4, 32,
                                       kMaxFingersQLPlus, incoming)) {
        ctx.reply(code);
        return;
    }
    QLPlusUserStore& store = ctx.terminal().state<QLPlusUserStore>();
    for (const Incoming& in : incoming) {
        auto existing = store.users.find(in.id);
        const size_t oldTemplates = existing == store.users.end() ? 0 : 2u * existing->second.fingers();
        // User and template limits as for terminals, tested per user, so the users before a
        // refused one stay enrolled.
        if ((existing == store.users.end() && store.users.size() >= store.userCapacity) ||
            store.templateCount() - oldTemplates + 2u * in.fingers > store.templateCapacity) {
            ctx.reply(kDatabaseFull);
            return;
        }
        StoredQLPlusUser u;
        std::copy(in.header, in.header + kQLPlusHeaderSize, u.header.begin());
        u.templates.assign(in.templates, in.templates + in.fingers * kFingerBytes);
        store.users[in.id] = std::move(u);
    }
    ctx.reply(0);
}

// A counted list: first the count, then the records.
void replyList(CommandContext& ctx, uint32_t count, const std::vector<uint8_t>& records) {
    // An empty list also gets both replies: a count of 0, then data without records.
    ctx.reply(0, count);
    ctx.replyData(0, count, 0, records);
}

// 34 and 37 (terminals), 42 (Quillet Plus readers): one header, one user, or the list.
template <class Store> void readUsers(CommandContext& ctx, Store& store, size_t headerSize) {
    const PacketHeader& q = ctx.request().header;
    // Only the header read has a list form. Param 2 with word 1 = 0 goes on to the lookup, and
    // since ID 0 cannot be enrolled it ends as no such user.
    if (q.param == 1 && q.word1 == 0) {
        std::vector<uint8_t> list;
        for (const auto& [id, u] : store.users) {
            list.insert(list.end(), u.header.begin(), u.header.begin() + headerSize);
        }
        replyList(ctx, static_cast<uint32_t>(store.users.size()), list);
        return;
    }
    if (q.param != 1 && q.param != 2) {
        ctx.replyData(kBadValue, 0, 0, {});
        return;
    }
    auto it = store.users.find(q.word1);
    if (it == store.users.end()) {
        ctx.replyData(0, 0, 0, {}); // word 1 = 0: no such user
        return;
    }
    // Cut to the size the command asks for: command 34 returns the first 116 bytes of a user
    // enrolled with a 148-byte header.
    std::vector<uint8_t> out(it->second.header.begin(), it->second.header.begin() + headerSize);
    if (q.param == 2) {
        out.insert(out.end(), it->second.templates.begin(), it->second.templates.end());
    }
    ctx.replyData(0, 1, 0, out);
}

// Commands 34 and 37. Even the refusal is sent as a data reply, the form the other answers to a
// single read take.
void readTerminalUsers(CommandContext& ctx, size_t headerSize) {
    if (isQLPlusReader(ctx.terminal())) {
        ctx.replyData(kNotSupported, 0, 0, {});
        return;
    }
    readUsers(ctx, ctx.terminal().state<UserStore>(), headerSize);
}

// Removes one user or everyone. Deleting everyone succeeds on an empty store, while a single
// unknown ID is answered with 104.
void deleteUsers(CommandContext& ctx) {
    const uint32_t id = ctx.request().header.word1;
    if (isQLPlusReader(ctx.terminal())) {
        auto& users = ctx.terminal().state<QLPlusUserStore>().users;
        if (id == 0) {
            users.clear();
        } else if (users.erase(id) == 0) {
            ctx.reply(kNotFound);
            return;
        }
        ctx.reply(0);
        return;
    }
    UserStore& store = ctx.terminal().state<UserStore>();
    if (id == 0) {
        // Simulates a deletion that takes longer the more users there are: 5 ms each and 200 users
        // delay the reply by 1000 ms. The wait comes before the clearing because it needs the old
        // count.
        if (store.deleteAllPerUserMs > 0) {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(store.deleteAllPerUserMs * static_cast<int>(store.users.size())));
        }
        store.users.clear();
        // Private information goes with its user. Command 129 reads that map without looking at
        // the users, so a record left behind would still be listed.
        store.privateInfo.clear();
    } else if (store.users.erase(id) == 0) {
        ctx.reply(kNotFound);
        return;
    } else {
        store.privateInfo.erase(id);
    }
    ctx.reply(0);
}

// Gives the number of users first, then the number of templates, from the store that belongs to
// the kind of device.
void userFigures(CommandContext& ctx) {
    if (isQLPlusReader(ctx.terminal())) {
        const QLPlusUserStore& s = ctx.terminal().state<QLPlusUserStore>();
        ctx.reply(0, static_cast<uint32_t>(s.users.size()), static_cast<uint32_t>(s.templateCount()));
        return;
    }
    const UserStore& s = ctx.terminal().state<UserStore>();
    ctx.reply(0, static_cast<uint32_t>(s.users.size()), static_cast<uint32_t>(s.templateCount()));
}

// 128: announcement (param = mode, word 1 = bytes, word 2 = bytes - 136), then the record and the
// image as a transfer with param 0, word 1 = 1, word 2 = bytes.
void writePrivateInfo(CommandContext& ctx) {
    // A copy of the announcement's header, because its sizes are compared with the transfer after
    // receive().
    const PacketHeader a = ctx.request().header;
    if (!ctx.request().data.empty()) {
        return;
    }
    if (isQLPlusReader(ctx.terminal())) {
        ctx.reply(kNotSupported);
        return;
    }
    // The lower bound has to be tested first, or the unsigned subtraction would wrap. A 1000-byte
    // image is announced with word 1 = 1136 and word 2 = 1000; a record alone has 136 and 0.
    if (a.word1 < kPrivateInfoSize || a.word2 != a.word1 - kPrivateInfoSize) {
        ctx.reply(kBadValue);
        return;
    }
    UserStore& store = ctx.terminal().state<UserStore>();
    // Word 2 is the image size, so an image that is too large is turned away before it is sent.
    if (a.word2 > store.imageCapacity) {
        ctx.reply(kBadValue);
        return;
    }
    ctx.reply(0);
    auto transfer = ctx.receive(kTransferWaitMs);
    if (!transfer) {
        return;
    }
    const std::vector<uint8_t>& data = transfer->data;
    // Word 2 changes its meaning between the packets: in the announcement it counts the image
    // alone, in the transfer the record and image together.
    if (transfer->header.command != 128 || data.size() != a.word1 || transfer->header.word2 != a.word1) {
        ctx.reply(kBadValue);
        return;
    }
    const uint32_t id = getU32(data.data());
    // The ID is inside the record, so an unknown user can be detected only after the transfer.
    // This check keeps private information from being stored without a user.
    if (store.users.count(id) == 0) {
        ctx.reply(kNotFound);
        return;
    }
    // Creates the entry on the first write and reuses it later, so an earlier image is still there
    // when the cases below are decided.
    StoredPrivateInfo& info = store.privateInfo[id];
    std::copy(data.begin(), data.begin() + kPrivateInfoSize, info.record.begin());
    const bool imageInUse = getU32(data.data() + 104) != 0;
    // Image bytes replace the old image. Without them, a zero field at offset 104 clears it, and a
    // nonzero one keeps the image already stored.
    if (data.size() > kPrivateInfoSize) {
        info.image.assign(data.begin() + kPrivateInfoSize, data.end());
    } else if (!imageInUse) {
        info.image.clear();
    }
    ctx.reply(0);
}

// 129: one user's record with its image, or every record (without images) as a counted list.
void readPrivateInfo(CommandContext& ctx) {
    if (isQLPlusReader(ctx.terminal())) {
        ctx.replyData(kNotSupported, 0, 0, {});
        return;
    }
    const UserStore& store = ctx.terminal().state<UserStore>();
    const uint32_t id = ctx.request().header.word1;
    // The list holds records of fixed size only, so a reader can split it without knowing any
    // image length.
    if (id == 0) {
        std::vector<uint8_t> list;
        for (const auto& [uid, info] : store.privateInfo) {
            list.insert(list.end(), info.record.begin(), info.record.end());
        }
        replyList(ctx, static_cast<uint32_t>(store.privateInfo.size()), list);
        return;
    }
    auto it = store.privateInfo.find(id);
    // Also the answer for an enrolled user for whom no private information has been written.
    if (it == store.privateInfo.end()) {
        ctx.replyData(0, 0, 0, {});
        return;
    }
    std::vector<uint8_t> out(it->second.record.begin(), it->second.record.end());
    // The image follows the record with no length in between; whatever comes after the first
    // kPrivateInfoSize bytes is image.
    out.insert(out.end(), it->second.image.begin(), it->second.image.end());
    ctx.replyData(0, 1, 0, out);
}

} // namespace

// Binds each command number to its function, and where two commands share one, the header size
// tells them apart. The stores are fetched when a command runs, not here.
void installUserCommands(TerminalSimulator& sim) {
    sim.setHandler(32, [](CommandContext& ctx) { enrolTerminalUsers(ctx, kUserHeaderSize); });
    sim.setHandler(36, [](CommandContext& ctx) { enrolTerminalUsers(ctx, kUserHeaderExSize); });
    sim.setHandler(41, [](CommandContext& ctx) { enrolQLPlusUsers(ctx); });
    sim.setHandler(33, [](CommandContext& ctx) { deleteUsers(ctx); });
    sim.setHandler(35, [](CommandContext& ctx) { userFigures(ctx); });
    sim.setHandler(34, [](CommandContext& ctx) { readTerminalUsers(ctx, kUserHeaderSize); });
    sim.setHandler(37, [](CommandContext& ctx) { readTerminalUsers(ctx, kUserHeaderExSize); });
    sim.setHandler(42, [](CommandContext& ctx) {
        // The reverse of the test in readTerminalUsers(): this read is answered by Quillet Plus
        // readers only, from their own store.
        if (!isQLPlusReader(ctx.terminal())) {
            ctx.replyData(kNotSupported, 0, 0, {});
            return;
        }
        readUsers(ctx, ctx.terminal().state<QLPlusUserStore>(), kQLPlusHeaderSize);
    });
    sim.setHandler(128, [](CommandContext& ctx) { writePrivateInfo(ctx); });
    sim.setHandler(129, [](CommandContext& ctx) { readPrivateInfo(ctx); });
}

} // namespace portavia::sim
