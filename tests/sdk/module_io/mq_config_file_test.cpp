// Reader configuration files: made from one simulated module, applied to another.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "io_test_support.h"
#include "module/ModuleStatus.h"

using namespace mqtest;
using portavia::sim::ModuleIoSim;
using portavia::sim::ModuleSim;
using portavia::sim::SimIoState;
using portavia::sim::SimModule;

namespace {

// The I/O simulator is built on a reference to the module simulator, so io is declared last:
// members are destroyed in reverse order, and io goes before the sim it refers to.
struct Line {
    std::unique_ptr<ModuleSim> sim;
    std::unique_ptr<ModuleIoSim> io;
};

// Builds the pair in two steps, because io needs a sim that already holds module 1. Returning Line
// by value moves the pointers only, so the ModuleSim that io refers to keeps its address.
Line NewLine() {
    Line l{ModuleSim::CreateTcp(false), nullptr};
    l.sim->AddModule(1, false);
    l.io = std::make_unique<ModuleIoSim>(*l.sim);
    return l;
}

// Gives an empty vector when the file cannot be opened, so callers notice by size rather than by
// an error.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Little-endian read; at + 3 must be inside the buffer. The top byte is widened to unsigned before
// its shift, because a value of 0x80 or more would not fit a signed int.
uint32_t Le32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Counterpart of Le32: 25 is stored as 19 00 00 00. It overwrites in place and never grows the
// buffer.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Offsets of each item record in a file.
std::vector<size_t> ItemOffsets(const Bytes& f) {
    std::vector<size_t> at;
    // Records start after the 264-byte header, whose item count is at offset 4.
    size_t p = 264;
    for (uint32_t i = 0; i < Le32(f, 4); ++i) {
        at.push_back(p);
        // A record is 12 bytes (type, data length, sum) followed by its data. For the file from
        // MakeSourceFile the offsets are 264, 264 + 12 + 260 = 536, 536 + 12 + 1600 = 2148 and
        // 2148 + 12 + 52 = 2212.
        p += 12 + Le32(f, p + 4);
    }
    return at;
}

// Sets the sum of the item at a record offset to match its data.
void Resum(Bytes& f, size_t record) {
    // Plain sum of the data bytes; the record's own 12 bytes are not part of it. Call this after
    // changing the data, otherwise the load ends at the checksum and the content check under test
    // is not reached.
    uint32_t sum = 0;
    for (size_t i = 0; i < Le32(f, record + 4); ++i) {
        sum += f[record + 12 + i];
    }
    Put32(f, record + 8, sum);
}

const int kAllTypes[] = {MQ_CONFIG_PARAMETERS, MQ_CONFIG_GPIO, MQ_CONFIG_IO, MQ_CONFIG_WIEGAND};
// Type 16 is listed so that a record of that type counts as asked for, and the load has to reject
// it instead of passing over it as not selected.
const int kAllTypesAndAnUnknownOne[] = {MQ_CONFIG_PARAMETERS, MQ_CONFIG_GPIO, MQ_CONFIG_IO, MQ_CONFIG_WIEGAND,
                                        16};

// Gives each test its own temporary folder, and keeps the items and data buffers that
// MakeSourceFile fills so that tests can check them against the file.
class MqConfigFileTest : public MqIoFixture {
  protected:
    void SetUp() override {
        MqIoFixture::SetUp();
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/mqcfgXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/reader.cfg";
    }
    void TearDown() override {
        // The file goes first, since rmdir removes only an empty folder. A test that never wrote
        // the file just makes this call fail, which is ignored.
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
        MqIoFixture::TearDown();
    }

    // Points the one process-wide link at another simulator: the old socket is closed first, then
    // the same steps as in MqIoFixture::Connect run, so protocol and I/O state start over for the
    // new line.
    static void Use(Line& l) {
        MQ_CloseSocket();
        ASSERT_EQ(MQ_InitSocket("127.0.0.1", l.sim->Port(), 0), 0);
        MQ_SetProtocol(0, 0);
        MQ_Reconnect();
        MQ_InitIO();
    }

    // A module whose settings differ from the defaults in every item, and a file made from it.
    void MakeSourceFile(Line& a) {
        // This edits the stored parameter values directly and sends no command, so the source
        // module still answers as module 1 although 109 now holds 5.
        a.sim->With([](auto& modules, auto&) {
            SimModule& m = modules.front();
            m.params[109] = 5;
            m.params[118] = '1';
            m.params[131] = '1';
            m.params[98] = 'X';
            m.params.erase(103); // not supported by this module: -1 in the file
        });
        a.io->With(1, [](SimIoState& s) {
            s.inputFunction = {1, 2, 3};
            s.inputValue = {10, 20, 30};
            // Set at the reader: never seen by this SDK's cache.
            s.events[{0, 7}] = {0x012C0207, 0x0014000A};
            s.events[{5, 9}] = {0x00010009, 0x00020001};
            s.ports[7] = {3, {{1, 2}, {3, 4}}};
        });
        // The connection must exist before the event below is set and before the Make calls
        // collect the module's settings.
        Use(a);
        ASSERT_EQ(MQ_SetOutputEvent(7, 3, {4, 5, 6, 7}), 0); // cached, on an output files do not clear

        // The buffers get their full maximum sizes up front. Each Make call fills in the item, and
        // its length then says how much of the buffer belongs in the file.
        items_.assign(4, MQConfigItem{});
        params_.assign(MQ_CONFIG_PARAMETERS_BYTES, 0);
        gpio_.assign(MQ_CONFIG_GPIO_BYTES, 0);
        io_.assign(MQ_CONFIG_IO_MAX_BYTES, 0);
        wiegand_.assign(MQ_CONFIG_WIEGAND_MAX_BYTES, 0);
        ASSERT_EQ(MQ_MakeParameterConfiguration(&items_[0], params_.data()), 0);
        ASSERT_EQ(MQ_MakeGPIOConfiguration(&items_[1], gpio_.data()), 0);
        ASSERT_EQ(MQ_MakeIOConfiguration(&items_[2], io_.data()), 0);
        // Wiegand: pulse width 60, interval 1800, a 34-bit custom format with one field.
        int32_t w[62] = {};
        w[1] = 3;
        w[2] = 34;
        w[3] = 1;      // field count
        w[4] = 0x0001; // ID-field mask
        w[5] = 1;      // field 0 start
        w[6] = 32;     // field 0 length
        // Word w[i] lies at byte 4 * i of the block, so the copy of 61 words starts at byte 4. The
        // first four bytes hold pulse width and interval as two 16-bit little-endian values,
        // written separately below: 0x0708 is 1800.
        std::memcpy(wiegand_.data() + 4, &w[1], 244);
        wiegand_[0] = 60;
        wiegand_[2] = 0x08;
        wiegand_[3] = 0x07; // 1800
        ASSERT_EQ(MQ_MakeWiegandConfiguration(&items_[3], wiegand_.data()), 0);
        // Same order as items_, as each data pointer belongs to the item at the same index. The
        // order also fixes which record the damage cases find at at[0] to at[3].
        const void* data[4] = {params_.data(), gpio_.data(), io_.data(), wiegand_.data()};
        ASSERT_EQ(MQ_SaveConfiguration(path_.c_str(), "lobby reader", 4, items_.data(), data), 0);
    }

    std::string dir_, path_;
    std::vector<MQConfigItem> items_;
    Bytes params_, gpio_, io_, wiegand_;
};

TEST_F(MqConfigFileTest, FileFromOneModuleAppliesToAnotherWithTheLinkFollowing) {
    Line a = NewLine();
    // An ASSERT inside a helper leaves only the helper, so the wrapper is needed to stop the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(MakeSourceFile(a));
    EXPECT_EQ(items_[0].length, 260);
    // A 16-byte head plus 12 bytes for each of three events: the two set at the reader and the one
    // set through the SDK.
    EXPECT_EQ(items_[2].length, 16 + 12 * 3);
    EXPECT_EQ(items_[3].length, 248);

    MQConfigFileHeader header{};
    ASSERT_EQ(MQ_ReadConfigurationHeader(path_.c_str(), &header), 0);
    EXPECT_EQ(header.magic, 0xF1F2F3F4u);
    EXPECT_EQ(header.itemCount, 4);
    EXPECT_STREQ(header.description, "lobby reader");
    Bytes f = ReadFile(path_);
    EXPECT_EQ(Hex(Bytes(f.begin(), f.begin() + 8)), "F4 F3 F2 F1 04 00 00 00");
    // Header, four record heads of 12 bytes, then the data of the four items: 2472 bytes in all.
    ASSERT_EQ(f.size(), 264 + 4 * 12 + 260 + 1600 + 52 + 248u);

    Line b = NewLine();
    b.io->With(1, [](SimIoState& s) {
        s.events[{0, 99}] = {0x10063, 1}; // cleared by the file
        s.events[{7, 1}] = {0x10001, 1};  // kept: output 7 is not cleared
    });
    Use(b);
    ASSERT_EQ(MQ_LoadConfiguration(path_.c_str(), 4, kAllTypes), 0);

    // Parameters 109, 118 and 131 moved the link along with the module.
    EXPECT_EQ(MQ_GetModuleID(), 5);
    EXPECT_EQ(MQ_GetProtocol(), 1);
    EXPECT_EQ(mq::Link().socketAscii, 1);
    EXPECT_TRUE(b.sim->Ascii());
    b.sim->With([](auto& modules, auto&) {
        const SimModule& m = modules.front();
        EXPECT_EQ(m.id, 5);
        EXPECT_TRUE(m.networkMode);
        EXPECT_EQ(m.params.at(98), 'X');
        EXPECT_EQ(m.params.at(103), '0'); // -1 in the file: left as it was
    });
    // The rest of the file went over network packets in ASCII hex to module 5.
    b.io->With(5, [](SimIoState& s) {
        EXPECT_EQ(s.inputFunction, (std::array<int32_t, 3>{1, 2, 3}));
        EXPECT_EQ(s.inputValue, (std::array<int32_t, 3>{10, 20, 30}));
        // The last entry shows the packing: event 3 with values 4, 5, 6, 7 becomes 0x00040503 (4
        // in the high half, then 5, then the event number) and 0x00070006 (7 high, 6 low). Event
        // {0, 99} is missing because loading cleared output 0.
        std::map<std::pair<int, int>, std::pair<int32_t, int32_t>> want = {
            {{0, 7}, {0x012C0207, 0x0014000A}},
            {{5, 9}, {0x00010009, 0x00020001}},
            {{7, 1}, {0x10001, 1}},
            {{7, 3}, {0x00040503, 0x00070006}}};
        EXPECT_EQ(s.events, want);
        EXPECT_EQ(s.ports[7].mode, 3);
        EXPECT_EQ(s.ports[7].entries, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {3, 4}}));
        EXPECT_EQ(s.ports[2].mode, 4);
        EXPECT_EQ(s.wiegandType, 3);
        EXPECT_EQ(s.pulseWidth, 60);
        EXPECT_EQ(s.pulseInterval, 1800);
        // 0x22 is the 34-bit total and 0x20 the 32-bit field length.
        EXPECT_EQ(Hex(s.wiegandBlock), "22 01 01 20 00 01 00");
    });
    int value = 0;
    // A read after the load proves that the SDK can still talk to the module under its new id,
    // protocol and ASCII mode.
    ASSERT_EQ(MQ_GetSysParameter(98, &value), 0);
    EXPECT_EQ(value, 'X');
}

TEST_F(MqConfigFileTest, ADamagedFileChangesNothing) {
    Line a = NewLine();
    ASSERT_NO_FATAL_FAILURE(MakeSourceFile(a));
    const Bytes good = ReadFile(path_);
    const std::vector<size_t> at = ItemOffsets(good);
    ASSERT_EQ(at.size(), 4u);

    struct Case {
        const char* what;
        int status;
        std::function<void(Bytes&)> damage;
    };
    // In these offsets at[n] + 12 is the first data byte of item n. Cases that call Resum carry a
    // valid sum and so test the content checks. The first case leaves the sum stale on purpose.
    const std::vector<Case> cases = {
        {"one byte of the last item changed", mq::kChecksum, [&](Bytes& f) { f[at[3] + 12 + 20] ^= 1; }},
        {"25 entries in a GPIO area", mq::kFileFormat,
         [&](Bytes& f) {
             Put32(f, at[1] + 12 + 32 + 4 * 3, 25);
             Resum(f, at[1]);
         }},
        {"13 Wiegand fields", mq::kFileFormat,
         [&](Bytes& f) {
             // Byte 12 is the field count, w[3] in MakeSourceFile. Room for 12 start and length
             // pairs from byte 20 ends at byte 116, where the next case writes its parity count
             // (12 + 104).
             Put32(f, at[3] + 12 + 12, 13);
             Resum(f, at[3]);
         }},
        {"9 parity entries", mq::kFileFormat,
         [&](Bytes& f) {
             Put32(f, at[3] + 12 + 12 + 104, 9);
             Resum(f, at[3]);
         }},
        {"I/O count beyond its length", mq::kFileFormat,
         [&](Bytes& f) {
             // Four events would need 16 + 12 * 4 = 64 bytes, but the item has 52.
             Put32(f, at[2] + 12 + 12, 4);
             Resum(f, at[2]);
         }},
        {"parameter count beyond its length", mq::kFileFormat,
         [&](Bytes& f) {
             // The item is a 4-byte count and 32 pairs of 8 bytes, 260 in all; 33 pairs would need
             // 268.
             Put32(f, at[0] + 12, 33);
             Resum(f, at[0]);
         }},
        {"an unknown parameter id", mq::kFileFormat,
         [&](Bytes& f) {
             Put32(f, at[0] + 12 + 4, 999);
             Resum(f, at[0]);
         }},
        {"an item of unknown type", mq::kUnknownFlag, [&](Bytes& f) { Put32(f, at[3], 16); }},
        {"cut inside the last item", mq::kFileIo, [&](Bytes& f) { f.resize(f.size() - 10); }},
        {"writing never finished (magic 0)", mq::kFileFormat, [&](Bytes& f) { Put32(f, 0, 0); }},
    };
    Line b = NewLine();
    Use(b);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f = good;
        c.damage(f);
        WriteFile(path_, f);
        // Connecting may have sent requests, and so may an earlier case, so the log is emptied
        // right before the load.
        b.sim->ClearRequests();
        EXPECT_EQ(MQ_LoadConfiguration(path_.c_str(), 5, kAllTypesAndAnUnknownOne), c.status);
        // Several cases damage only the last item while the earlier ones are intact. No request at
        // all means the whole file is checked before the first item is applied.
        EXPECT_TRUE(b.sim->Requests().empty());
    }
    // The undamaged file still applies.
    WriteFile(path_, good);
    EXPECT_EQ(MQ_LoadConfiguration(path_.c_str(), 4, kAllTypes), 0);
}

TEST_F(MqConfigFileTest, ATypeListAppliesOnlyItsItems) {
    Line a = NewLine();
    ASSERT_NO_FATAL_FAILURE(MakeSourceFile(a));
    Line b = NewLine();
    Use(b);
    b.sim->ClearRequests();
    ASSERT_EQ(MQ_LoadConfiguration(path_.c_str(), 0, kAllTypes), 0); // an empty list applies nothing
    EXPECT_TRUE(b.sim->Requests().empty());
    const int types[] = {MQ_CONFIG_IO};
    ASSERT_EQ(MQ_LoadConfiguration(path_.c_str(), 1, types), 0);
    EXPECT_EQ(CountCommand(*b.sim, 1), 0);   // no parameter written
    EXPECT_EQ(CountCommand(*b.sim, 55), 0);  // no GPIO
    EXPECT_EQ(CountCommand(*b.sim, 192), 0); // no Wiegand format
    // One command for each of the three events in the file.
    EXPECT_EQ(CountCommand(*b.sim, 71), 3);
    // The file holds module id 5, but the parameter item was not selected, so the link does not
    // move.
    EXPECT_EQ(MQ_GetModuleID(), 0);
    EXPECT_EQ(b.io->With(1, [](SimIoState& s) { return s.events.size(); }), 3u);
}

TEST_F(MqConfigFileTest, WiegandItemLengthFollowsTheFormatType) {
    for (auto [type, length] : {std::pair{1, 12}, std::pair{2, 112}, std::pair{3, 248}}) {
        Bytes data(248, 0);
        data[4] = static_cast<uint8_t>(type);
        // Byte 11 is the last one inside the shortest item of 12 bytes, so the expected sum is
        // type + 1 for all three lengths.
        data[11] = 1; // part of the sum for every type
        MQConfigItem item{};
        ASSERT_EQ(MQ_MakeWiegandConfiguration(&item, data.data()), 0);
        EXPECT_EQ(item.type, 8);
        EXPECT_EQ(item.length, length);
        EXPECT_EQ(item.sum, static_cast<uint32_t>(type + 1));
    }
    Bytes data(248, 0);
    data[4] = 4;
    MQConfigItem item{};
    EXPECT_EQ(MQ_MakeWiegandConfiguration(&item, data.data()), mq::kBadArgument);
}

TEST_F(MqConfigFileTest, DescriptionIsCutAndUnwritablePathsFail) {
    // The header leaves 256 bytes for the description, terminator included, so at most 255 bytes
    // of text fit. Only the first byte of the character at 254 would fit, so the whole character
    // is dropped and 254 letters remain.
    std::string longText(300, 'a');
    longText[254] = '\xEC'; // a three-byte character that would be cut in two
    longText[255] = '\x95';
    longText[256] = '\x88';
    ASSERT_EQ(MQ_SaveConfiguration(path_.c_str(), longText.c_str(), 0, nullptr, nullptr), 0);
    MQConfigFileHeader header{};
    ASSERT_EQ(MQ_ReadConfigurationHeader(path_.c_str(), &header), 0);
    EXPECT_EQ(std::string(header.description), std::string(254, 'a'));
    EXPECT_EQ(ReadFile(path_).size(), 264u);
    // With no items the file is just its header, and loading it succeeds without applying
    // anything.
    EXPECT_EQ(MQ_LoadConfiguration(path_.c_str(), 4, kAllTypes), 0);

    const std::string missing = dir_ + "/no/such/folder.cfg";
    EXPECT_EQ(MQ_SaveConfiguration(missing.c_str(), "", 0, nullptr, nullptr), mq::kFileIo);
    EXPECT_EQ(MQ_ReadConfigurationHeader(missing.c_str(), &header), mq::kFileIo);
    EXPECT_EQ(MQ_LoadConfiguration(missing.c_str(), 4, kAllTypes), mq::kFileIo);
    // Shorter than the 264-byte header, so the result is the file error, not the format error that
    // a zero magic gives in a full-length file.
    WriteFile(path_, Bytes(100, 0));
    EXPECT_EQ(MQ_ReadConfigurationHeader(path_.c_str(), &header), mq::kFileIo);
}

TEST_F(MqConfigFileTest, ValuesSomeModulesDoNotSupportDoNotStopAParameterItem) {
    Line a = NewLine();
    Use(a);
    MQConfigItem item{};
    Bytes data(MQ_CONFIG_PARAMETERS_BYTES, 0);
    ASSERT_EQ(MQ_MakeParameterConfiguration(&item, data.data()), 0);
    const void* d[1] = {data.data()};
    ASSERT_EQ(MQ_SaveConfiguration(path_.c_str(), "", 1, &item, d), 0);

    // A module that refuses some values as unsupported ('u') and stores the others.
    std::set<int> refused = {103, 150, 151};
    std::vector<int> written;
    Line b = NewLine(); // stops before the handler's state goes
    // Replaces the simulator's answer to command 1, the parameter write; the request's flag
    // carries the parameter id. Both containers are captured by reference and shared with the
    // test, which reaches them through With.
    b.sim->SetHandler(1, [&refused, &written](portavia::sim::ModuleContext& c) {
        if (refused.count(c.request.flag)) {
            c.Reply(0x75);
            return;
        }
        written.push_back(c.request.flag);
        c.Reply(0x61, 0, c.request.size);
    });
    Use(b);
    const int types[] = {MQ_CONFIG_PARAMETERS};
    ASSERT_EQ(MQ_LoadConfiguration(path_.c_str(), 1, types), 0);
    // All 32 parameters of the item are sent; the three refused ones are not recorded, which
    // leaves 29.
    EXPECT_EQ(b.sim->With([&](auto&, auto&) { return written.size(); }), 32u - 3u);

    // Any other parameter refused that way ends the item.
    b.sim->With([&](auto&, auto&) {
        refused = {98};
        written.clear();
        return 0;
    });
    EXPECT_EQ(MQ_LoadConfiguration(path_.c_str(), 1, types), mq::kUnsupported);
    // Nothing was recorded, so 98 is sent ahead of every parameter this module would accept, and
    // the load stops there.
    EXPECT_TRUE(b.sim->With([&](auto&, auto&) { return written.empty(); }));
}

} // namespace
