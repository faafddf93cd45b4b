// Notices, pictures, slides, sounds, language files and the agreement article (64-69), from the
// terminal's side: every file is kept byte for byte.
#include "terminal/TerminalConfigCommands.h"

#include "terminal/TerminalSimulator.h"

namespace portavia::sim {

namespace {

constexpr uint16_t kReplyOk = 0;
constexpr uint16_t kReplyOutOfRange = 105;
constexpr uint16_t kReplyBusy = 100;
// This bounds only the wait for the transfer that follows a good announcement, 10 seconds.
constexpr int kTransferWaitMs = 10000;

using Bytes = std::vector<uint8_t>;

// Answers the announcement, takes the transfer of sizeWord bytes and hands it to store, which
// returns the final reply code. A bad announcement is answered 105 and nothing more is read.
template <class Store> void receiveFile(CommandContext& ctx, bool valid, uint32_t size, Store store) {
    if (!valid) {
        ctx.reply(kReplyOutOfRange);
        return;
    }
    // The announcement is answered before the transfer is read, so a file that arrives whole gets
    // two replies: this one and the code that store returns.
    ctx.reply(kReplyOk);
    auto data = ctx.receive(kTransferWaitMs);
    // A time-out or a message of another command ends the exchange without a second reply, and
    // that other message is dropped.
    if (!data || data->header.command != ctx.request().header.command) {
        return;
    }
    // The data must have exactly the announced size. Otherwise store is not called and the file
    // kept so far stays as it was.
    if (data->data.size() != size) {
        ctx.reply(kReplyOutOfRange);
        return;
    }
    ctx.reply(store(ctx.terminal().state<FileStore>(), data->data));
}

void notice(CommandContext& ctx) {
    const auto& h = ctx.request().header;
    // word1 is the size and also what is checked: 1024 bytes pass, 1025 are answered 105 before
    // any transfer.
    receiveFile(ctx, h.word1 <= 1024, h.word1, [](FileStore& files, const Bytes& data) {
        files.notice = data;
        return kReplyOk;
    });
}

void background(CommandContext& ctx) {
    const auto& h = ctx.request().header;
    const uint16_t index = h.param;
    receiveFile(ctx, index < 2, h.word1, [index](FileStore& files, const Bytes& data) {
        files.backgrounds[index] = data;
        return kReplyOk;
    });
}

void slideShow(CommandContext& ctx) {
    const auto& h = ctx.request().header;
    // This has to come before the checks below, which would refuse a count of 0 with 105.
    if (h.param == 0 && h.word1 == 0 && h.word2 == 0) { // delete the show
        auto& files = ctx.terminal().state<FileStore>();
        files.slides.clear();
        files.slideCount = 0;
        ctx.reply(kReplyOk);
        return;
    }
    const uint16_t index = h.param;
    const uint32_t count = h.word1;
    // The size is in word2 here, because word1 carries the number of slides.
    receiveFile(ctx, index < 32 && count >= 1 && count <= 32, h.word2,
                [index, count](FileStore& files, const Bytes& data) {
                    // The refusal comes after the data was taken, so the sender sees 0 for the
                    // announcement and 100 for the transfer. The stored slide and the count do not
                    // change.
                    if (files.refuseSlides.count(index) != 0) {
                        return kReplyBusy;
                    }
                    files.slideCount = count;
                    files.slides[index] = data;
                    return kReplyOk;
                });
}

void sound(CommandContext& ctx) {
    const auto& h = ctx.request().header;
    const uint16_t index = h.param;
    if (h.word2 == 1) { // delete the sound
        // Deletion takes no transfer and so bypasses receiveFile, which is why it needs its own
        // range check: 14 is the last valid index.
        if (index >= 15) {
            ctx.reply(kReplyOutOfRange);
            return;
        }
        ctx.terminal().state<FileStore>().sounds[index].reset();
        ctx.reply(kReplyOk);
        return;
    }
    receiveFile(ctx, index < 15, h.word1, [index](FileStore& files, const Bytes& data) {
        files.sounds[index] = data;
        return kReplyOk;
    });
}

void language(CommandContext& ctx) {
    const auto& h = ctx.request().header;
    const uint16_t index = h.param;
    receiveFile(ctx, index < 3, h.word1, [index](FileStore& files, const Bytes& data) {
        files.languages[index] = data;
        return kReplyOk;
    });
}

void agreement(CommandContext& ctx) {
    const auto& h = ctx.request().header;
    // There is a single article, so a param other than 0 is out of range.
    receiveFile(ctx, h.param == 0, h.word1, [](FileStore& files, const Bytes& data) {
        files.agreement = data;
        return kReplyOk;
    });
}

} // namespace

void installFileCommands(TerminalSimulator& sim) {
    sim.setHandler(64, notice);
    sim.setHandler(65, background);
    sim.setHandler(66, slideShow);
    sim.setHandler(67, sound);
    sim.setHandler(68, language);
    sim.setHandler(69, agreement);
}

} // namespace portavia::sim
