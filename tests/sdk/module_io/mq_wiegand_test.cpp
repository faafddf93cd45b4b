// Wiegand formats in the module's byte form, checked against the hand-written format table that
// the core's format model is checked against as well; Wiegand options, alternative values,
// command cards and the legacy switches against the module simulator.
#include <cstring>
#include <string>
#include <vector>

#include "io_test_support.h"
#include "module/ModuleStatus.h"
#include "module/ModuleWiegand.h"
#include "../../core/wiegand/WiegandFormatTable.h"

using namespace mqtest;
using portavia::sim::SimIoState;

namespace {

using wiegand_table::Entry;
using wiegand_table::Table;

// The SDK's header and field table of a table entry.
void ToSdk(const wiegand_table::Format& f, MQWiegandHeader& header, MQWiegandFields& fields) {
    // Clearing the whole structure, unused entries and padding included, is what lets the tests
    // compare it with memcmp.
    std::memset(&fields, 0, sizeof fields);
    header.type = f.kind;
    header.totalBits = f.totalBits;
    // Kind 3 keeps its fields in the custom table. The loop below checks no bounds, so a table
    // entry must fit the SDK's arrays.
    MQWiegandField* out = f.kind == 3 ? fields.custom.fields : fields.passThrough.fields;
    for (size_t i = 0; i < f.fields.size(); ++i) {
        out[i] = {f.fields[i].start, f.fields[i].length};
    }
    // A pass-through format has neither ID mask nor parities, so its field count completes it.
    if (f.kind == 2) {
        fields.passThrough.count = static_cast<int32_t>(f.fields.size());
        return;
    }
    fields.custom.count = static_cast<int32_t>(f.fields.size());
    fields.custom.idMask = f.idMask;
    fields.custom.parityCount = static_cast<int32_t>(f.parities.size());
    for (size_t k = 0; k < f.parities.size(); ++k) {
        // The 64-bit parity mask is split into its low 32 bits and then its high 32 bits. For
        // example, 0x1FFE gives 0x1FFE and 0.
        fields.custom.parities[k] = {f.parities[k].position, f.parities[k].type,
                                     static_cast<uint32_t>(f.parities[k].mask),
                                     static_cast<uint32_t>(f.parities[k].mask >> 32)};
    }
}

TEST(MqWiegandBlock, EveryTableFormatEncodesToItsFormAndDecodesBack) {
    int checked = 0;
    for (const auto& f : Table()) {
        SCOPED_TRACE(f.name);
        MQWiegandHeader header{};
        MQWiegandFields fields;
        ToSdk(f, header, fields);
        std::vector<uint8_t> block;
        ASSERT_EQ(mq::EncodeWiegandBlock(header, fields, block), 0);
        EXPECT_EQ(Hex(block), Hex(f.form));
        // The standard format is only checked in the encoding direction, and it does not count
        // towards the final check.
        if (f.kind == 1) {
            continue;
        }
        MQWiegandHeader h2{};
        MQWiegandFields f2;
        // Starting from 0xEE shows that decoding sets every byte itself: an entry left unwritten
        // would fail the memcmp below.
        std::memset(&f2, 0xEE, sizeof f2);
        ASSERT_EQ(mq::DecodeWiegandBlock(f.kind, f.form.data(), f.form.size(), &h2, &f2), 0);
        EXPECT_EQ(h2.type, f.kind);
        EXPECT_EQ(h2.totalBits, f.totalBits);
        EXPECT_EQ(std::memcmp(&f2, &fields, sizeof fields), 0);
        ++checked;
    }
    // Without this the test would pass on an empty table, or on one with nothing but kind 1.
    EXPECT_GT(checked, 0);
}

TEST(MqWiegandBlock, DamagedBlocksAndBadTablesAreRefused) {
    const auto& form = Entry("custom-26-facility-fixed").form;
    MQWiegandHeader h{};
    MQWiegandFields f;
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        int type;
    };
    std::vector<uint8_t> shortBlock(form.begin(), form.end() - 1);
    std::vector<uint8_t> manyParities = form;
    // Byte 6 is the parity count: it follows the bit count, the field count and two fields of two
    // bytes each.
    manyParities[6] = 9; // 9 parity entries
    // The block has 2 + 13 * 2 = 28 bytes, exactly what its count asks for, so it is the count of
    // 13 that gets it refused and not its length.
    std::vector<uint8_t> manyFields = {40, 13};
    for (int i = 0; i < 13; ++i) {
        manyFields.push_back(static_cast<uint8_t>(i));
        manyFields.push_back(1);
    }
    for (const Case& c : {Case{"one byte short", shortBlock, 3}, Case{"9 parity entries", manyParities, 3},
                          Case{"13 fields", manyFields, 2}, Case{"empty", {}, 2}}) {
        SCOPED_TRACE(c.what);
        // For the empty block data() may be null, so the length must be looked at before any byte.
        EXPECT_EQ(mq::DecodeWiegandBlock(c.type, c.block.data(), c.block.size(), &h, &f), mq::kDataError);
    }
    MQWiegandHeader header{3, 26};
    std::memset(&f, 0, sizeof f);
    f.custom.count = 13;
    std::vector<uint8_t> out;
    EXPECT_EQ(mq::EncodeWiegandBlock(header, f, out), mq::kBadArgument);
    // The field count is made valid again, so the 9 parities are the only reason left for a
    // refusal.
    f.custom.count = 1;
    f.custom.parityCount = 9;
    EXPECT_EQ(mq::EncodeWiegandBlock(header, f, out), mq::kBadArgument);
    header.type = 4;
    // The parity count is still 9 here, so this status also shows that the type is checked before
    // the counts.
    EXPECT_EQ(mq::EncodeWiegandBlock(header, f, out), mq::kUnknownFlag);
}

class MqWiegandSimTest : public MqIoFixture {};

TEST_F(MqWiegandSimTest, CustomFormatTravelsAsTheTwentyNineByteBlockAndReadsBack) {
    Connect();
    const auto& entry = Entry("custom-26-facility-fixed");
    MQWiegandHeader header{};
    MQWiegandFields fields;
    ToSdk(entry, header, fields);
    ASSERT_EQ(MQ_SetWiegandFormat(&header, &fields, 40, 1500), 0);
    // The state is copied out, so it can be examined after With has returned.
    auto stored = io->With(1, [](SimIoState& s) { return s; });
    EXPECT_EQ(stored.wiegandType, 3);
    EXPECT_EQ(stored.pulseWidth, 40);
    EXPECT_EQ(stored.pulseInterval, 1500);
    ASSERT_EQ(stored.wiegandBlock.size(), 29u);
    // 1A is 26 bits and 02 the field count, with the fields 1/8 and 9/16. Two parities follow,
    // each with type, position and an eight-byte mask, low byte first: type 0 at position 0 with
    // mask 0x1FFE, then type 1 at position 25 (0x19) with 0x1FFE000. The last two bytes are the ID
    // mask, 2.
    EXPECT_EQ(Hex(stored.wiegandBlock),
              "1A 02 01 08 09 10 02 00 00 FE 1F 00 00 00 00 00 00 01 19 00 E0 FF 01 00 00 00 "
              "00 02 00");
    auto r = sim->Requests().back();
    EXPECT_EQ(r.command, 192);
    // The format type travels in the flag and the block's length in the size.
    EXPECT_EQ(r.flag, 3);
    EXPECT_EQ(r.size, 29);
    // Pulse width goes into the upper half and the interval into the lower: 40 and 1500 give
    // 0x2805DC.
    EXPECT_EQ(static_cast<uint32_t>(r.param), 40u << 16 | 1500u);

    MQWiegandHeader h2{};
    MQWiegandFields f2;
    std::memset(&f2, 0, sizeof f2);
    int width = 0, interval = 0;
    ASSERT_EQ(MQ_GetWiegandFormat(&h2, &f2, &width, &interval), 0);
    EXPECT_EQ(h2.type, 3);
    EXPECT_EQ(h2.totalBits, 26);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(interval, 1500);
    // Both structures were cleared before use, so a byte-for-byte comparison is valid.
    EXPECT_EQ(std::memcmp(&f2, &fields, sizeof fields), 0);

    // A pass-through format, then the standard one, which reads back without a data block.
    ToSdk(Entry("pass-through-64"), header, fields);
    ASSERT_EQ(MQ_SetWiegandFormat(&header, &fields, 50, 2000), 0);
    ASSERT_EQ(MQ_GetWiegandFormat(&h2, &f2, &width, &interval), 0);
    EXPECT_EQ(h2.totalBits, 64);
    EXPECT_EQ(f2.passThrough.count, 2);
    EXPECT_EQ(f2.passThrough.fields[1].start, 32);
    // The standard format needs neither a bit count nor a field table, so 0 and a null pointer are
    // accepted and the size sent is 0.
    header = {1, 0};
    ASSERT_EQ(MQ_SetWiegandFormat(&header, nullptr, 50, 2000), 0);
    EXPECT_EQ(sim->Requests().back().size, 0);
    h2 = {};
    ASSERT_EQ(MQ_GetWiegandFormat(&h2, &f2, &width, &interval), 0);
    EXPECT_EQ(h2.type, 1);
    // The 26 appears although the header was written with 0 bits and no block comes back.
    EXPECT_EQ(h2.totalBits, 26);
    // The link is in step: a further command works.
    int a = -1, b = -1, c = -1;
    EXPECT_EQ(MQ_GetWiegandIO(&a, &b, &c), 0);

    header = {7, 26};
    int before = static_cast<int>(sim->Requests().size());
    // An unknown type is refused before sending, so the request count stays the same.
    EXPECT_EQ(MQ_SetWiegandFormat(&header, &fields, 50, 2000), mq::kUnknownFlag);
    EXPECT_EQ(static_cast<int>(sim->Requests().size()), before);
}

TEST_F(MqWiegandSimTest, OptionsKeepTheIoWordAndSetTheFailId) {
    Connect();
    ASSERT_EQ(MQ_SetWiegandIO(3, 1, 2), 0);
    // The first argument lands in the third byte: 1 | 2 << 8 | 3 << 16 is 0x30201.
    EXPECT_EQ(sim->Requests().back().param, 1 | 2 << 8 | 3 << 16);
    sim->ClearRequests();
    ASSERT_EQ(MQ_SetWiegandOption(1, 12345, 0), 0);
    auto reqs = sim->Requests();
    ASSERT_EQ(reqs.size(), 3u);
    // Command 198 carries the I/O word and the options together. The word is therefore read first
    // with 199 and sent back unchanged; without that read, setting an option would overwrite it.
    // The fail ID follows in a command of its own.
    EXPECT_EQ(reqs[0].command, 199);
    EXPECT_EQ(reqs[1].command, 198);
    EXPECT_EQ(reqs[1].size, 2);
    EXPECT_EQ(reqs[1].param, 1 | 2 << 8 | 3 << 16);
    EXPECT_EQ(reqs[2].command, 196);
    EXPECT_EQ(reqs[2].param, 12345);
    EXPECT_EQ(reqs[2].size, 255);

    int send = -1, failId = -1, bypass = -1;
    ASSERT_EQ(MQ_GetWiegandOption(&send, &failId, &bypass), 0);
    // The option was set as 1 and reads back as 2, the size that the 198 request carried.
    EXPECT_EQ(send, 2);
    EXPECT_EQ(failId, 12345);
    EXPECT_EQ(bypass, 0);
    int a = 0, b = 0, c = 0;
    ASSERT_EQ(MQ_GetWiegandIO(&a, &b, &c), 0);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);

    // The I/O word written alone clears both options.
    ASSERT_EQ(MQ_SetWiegandIO(3, 1, 2), 0);
    sim->ClearRequests();
    ASSERT_EQ(MQ_GetWiegandOption(&send, &failId, &bypass), 0);
    EXPECT_EQ(send, 0);
    EXPECT_EQ(bypass, 0);
    // With the send option at 0 the fail ID is not asked for, which saves the second exchange.
    EXPECT_EQ(sim->Requests().size(), 1u); // no fail-ID read
}

TEST_F(MqWiegandSimTest, AlternativeValuesSetReadAndClear) {
    Connect();
    ASSERT_EQ(MQ_SetAltValue(0, 123), 0);
    int v = 0;
    ASSERT_EQ(MQ_GetAltValue(0, &v), 0);
    EXPECT_EQ(v, 123);
    ASSERT_EQ(MQ_ClearAltValue(0), 0);
    // Clearing is told apart by flag 1, after which a read finds nothing.
    EXPECT_EQ(sim->Requests().back().flag, 1);
    EXPECT_EQ(MQ_GetAltValue(0, &v), mq::kNotFound);
    EXPECT_EQ(MQ_SetAltValue(40, 1), mq::kUnsupported);
}

TEST_F(MqWiegandSimTest, CommandCardsRoundTripAndAnOversizedListIsRefused) {
    Connect();
    ASSERT_EQ(MQ_AddWiegandCommandCard(0x12345678, 3), 0);
    EXPECT_EQ(sim->Requests().back().size, 0x12345678);
    EXPECT_EQ(sim->Requests().back().param, 3);
    // A negative card ID must keep its sign, while function 0xFE must come back as 254 and not be
    // taken for a signed byte.
    ASSERT_EQ(MQ_AddWiegandCommandCard(-2, 0xFE), 0);
    // The list call is given no capacity, so the array needs the full maximum size.
    MQWiegandCommandCard cards[MQ_WIEGAND_COMMAND_CARD_MAX];
    int count = 0;
    ASSERT_EQ(MQ_GetWiegandCommandCardList(&count, cards), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(cards[0].cardId, 0x12345678);
    EXPECT_EQ(cards[0].function, 3);
    EXPECT_EQ(cards[1].cardId, -2);
    EXPECT_EQ(cards[1].function, 0xFE);

    io->With(1, [](SimIoState& s) { s.oversizeLists = true; });
    count = -1;
    EXPECT_EQ(MQ_GetWiegandCommandCardList(&count, cards), mq::kDataError);
    // The count is written only when the list is accepted.
    EXPECT_EQ(count, -1);
    io->With(1, [](SimIoState& s) { s.oversizeLists = false; });
    // The dropped block left the link in step.
    ASSERT_EQ(MQ_ClearAllWiegandCommandCard(), 0);
    ASSERT_EQ(MQ_GetWiegandCommandCardList(&count, cards), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(MqWiegandSimTest, LegacySwitchesTravelInTheLowByteOfTheParam) {
    Connect();
    ASSERT_EQ(MQ_SetLegacyWiegandConfig(1, 0, 99, 10), 0);
    auto reqs = sim->Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].command, 65);
    EXPECT_EQ(reqs[0].flag, 0);
    // The switches go out in two requests, flag 0 for input and flag 1 for output. The low byte is
    // 0x22 for on and 0x00 for off, with the size above it: 10 << 16 | 0x22 = 0xA0022. The 99
    // appears in neither request.
    EXPECT_EQ(reqs[0].param, 0xA0022);
    EXPECT_EQ(reqs[0].size, 10);
    EXPECT_EQ(reqs[1].flag, 1);
    EXPECT_EQ(reqs[1].param, 0xA0000);
    int in = -1, out = -1, value = -1, size = -1;
    ASSERT_EQ(MQ_GetLegacyWiegandConfig(&in, &out, &value, &size), 0);
    EXPECT_EQ(in, 1);
    EXPECT_EQ(out, 0);
    // Both value and size give back the size that was written, 10, and not the 99.
    EXPECT_EQ(value, 10);
    EXPECT_EQ(size, 10);
    ASSERT_EQ(MQ_SetLegacyWiegandConfig(0, 1, 0, 7), 0);
    ASSERT_EQ(MQ_GetLegacyWiegandConfig(&in, &out, &value, &size), 0);
    EXPECT_EQ(in, 0);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(value, 7);
}

} // namespace
