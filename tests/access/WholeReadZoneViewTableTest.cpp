// The zone view's writes against simulated terminals whose zone blocks come short at the write or
// were changed on the device after the connect: what each device holds afterwards and what the user
// is told. Each device is connected as the program connects it, with the connect's own reads.
#include "access/ZoneView.h"

#include "core/ZoneConfig.h"
#include "terminal/TerminalConfigCommands.h"
#include "tests/access/DeviceRulesTestSupport.h"

using namespace devicerules;
using portavia::sim::TerminalSimulator;

namespace {

// Runs five rows of one table through the zone view, each with one device's zone block altered
// after the program has already connected to it. The fixture puts full blocks on three simulated
// terminals, connects them, and hands the view a zone whose master is device 1. The test then
// alters the row's device, applies the switches or removes a sub-zone, and compares the device's
// bytes with an expected copy built by hand. A row whose block is short at the write must leave
// the device untouched and show one message box.
constexpr int kOwnByte = 20; // a byte of the device's own, between the switches and the member count

enum class Write { Switches, RemoveSubZone };

struct ViewRow {
    const char* name;
    Write write;
    uint32_t device;     // the device whose block the row changes after the connect
    bool shortAtWrite;   // its block comes 100 bytes long at the write (else changed: kOwnByte = 0x77)
    const char* message; // the box after the write (empty: none)
};

// GoogleTest finds this by its name and signature and prints a failing row by it instead of as raw
// bytes.
void PrintTo(const ViewRow& row, std::ostream* os) {
    *os << row.name;
}

class ZoneViewWrites : public DeviceRulesFixture, public ::testing::WithParamInterface<ViewRow> {
  protected:
    // The order matters: blocks are stored first, then the devices connect and read them, and only
    // then does the view get its zone. A fatal failure at the connect ends the setup, and
    // GoogleTest then skips the test body.
    void SetUp() override {
        DeviceRulesFixture::SetUp();
        port = sim.listenTcp();
        // Master 1 of members 2 and 3, with two sub-zones (numbers 0 and 1, kinds 2 and 8).
        Bytes master(kZoneBlockSize, 0x11);
        Put32(master, 0, 1);
        master[8] = master[9] = master[10] = 1;
        Put32(master, 56, 2);
        for (int slot = 0; slot < 2; ++slot) {
            Put32(master, 88 + 4 * slot, 2 + slot);
        }
        // Clears byte 460 through the sixteen 312-byte records, which end at 492 + 16 * 312 =
        // 5484. Otherwise the 0x11 filling would stand there as a sub-zone count and as records.
        std::fill(master.begin() + 460, master.begin() + 492 + 16 * 312, 0);
        Put32(master, 460, 2);
        const int kinds[2] = {2, 8};
        for (int n = 0; n < 2; ++n) {
            // Record 0 starts at 492 and record 1 at 804. The kind stands at the start, the
            // sub-zone's number at +12 and its member's device id at +64.
            const size_t record = 492 + 312 * n;
            Put32(master, record, kinds[n]);
            Put32(master, record + 4, 1);
            Put32(master, record + 12, n);
            Put32(master, record + 64, 2 + n);
        }
        blocks[1] = master;
        for (uint32_t id : {2u, 3u}) {
            // Device 2 is filled with 0x42 and device 3 with 0x43, so a wrong byte shows which
            // block it came from.
            Bytes member(kZoneBlockSize, static_cast<uint8_t>(0x40 + id));
            Put32(member, 0, 2);
            member[8] = member[9] = member[10] = 1;
            blocks[id] = member;
        }
        for (uint32_t id : {2u, 3u, 1u}) {
            CDeviceRecord* device = TcpTerminal(sim, port, id);
            device->nFirmwareVersion = 1500;
            Store(id, blocks[id]);
            // The master is in neither sub-zone. For members the index is id - 2, so device 2 gets
            // kind 2 and device 3 gets kind 8; id 1 would fall outside the array.
            if (id != 1) {
                device->nSubZoneKinds = kinds[id - 2];
            }
        }
        for (uint32_t id : {2u, 3u, 1u}) {
            // Scoped to one pass of the loop, so each device gets a session of its own.
            const CDeviceSession session;
            ASSERT_EQ(theApp.ConnectDevice(g_DeviceMap.Lookup(int(id))), kConnectOk) << id;
        }
        CDeviceGroupData zone;
        zone.nKeyID = zone.nGroupID = zone.nMasterID = 1;
        zone.strName = QStringLiteral("Lobby");
        zone.strSubZoneNames[0] = QStringLiteral("Gate");
        zone.strSubZoneNames[1] = QStringLiteral("Canteen");
        g_DeviceGroupMap.AddCopy(zone);
        // The view is given the map's entry, because the local zone ends with this method.
        view.SetZone(g_DeviceGroupMap.Lookup(1));
    }
    // Puts the block straight into the simulator's store, past the program, so nothing the program
    // has read earlier changes with it.
    void Store(uint32_t id, const Bytes& block) {
        sim.with(id, [&](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::ConfigStore>().blocks[99] = block;
            return 0;
        });
    }
    Bytes DeviceBlock(uint32_t id) {
        return sim.with(id, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::ConfigStore>().blocks[99];
        });
    }
    int Writes(uint32_t id) {
        return sim.with(id, [](portavia::sim::SimTerminal& t) {
            return int(t.state<portavia::sim::ConfigStore>().writes.size());
        });
    }

    TerminalSimulator sim{SimConfigWithSdkKeys()};
    uint16_t port = 0;
    std::map<uint32_t, Bytes> blocks;
    CZoneViewLogic view;
};

TEST_P(ZoneViewWrites, TheDeviceKeepsItsBytesAndAShortBlockIsNeverWritten) {
    const ViewRow& row = GetParam();
    // A reference, so the fixture's copy and the device are altered alike, and it later serves as
    // the record of what the device held.
    Bytes& changed = blocks[row.device];
    if (row.shortAtWrite) {
        // Keeps the first 100 bytes. On the master this cuts off the sub-zone count at 460 and the
        // records behind it.
        changed.resize(100);
    } else {
        changed[kOwnByte] = 0x77;
    }
    Store(row.device, changed);
    const int writesBefore = Writes(row.device);

    if (row.write == Write::Switches) {
        // Answers are queued before the call, since the view asks while it runs. A row without a
        // message queues no IDOK.
        if (*row.message != 0) {
            m_prompter.AnswerMessage(IDOK);
        }
        view.OnApply(false, true, true);
    } else {
        m_prompter.AnswerMessage(IDYES);
        if (*row.message != 0) {
            m_prompter.AnswerMessage(IDOK);
        }
        view.OnRemoveSubZone(0); // sub-zone number 0: sub-zone 1 moves up
    }
    // Removing a sub-zone asks its question first, so that box is skipped and only what follows
    // the answer is compared.
    const QStringList boxes = m_prompter.Messages().mid(row.write == Write::Switches ? 0 : 1);
    EXPECT_EQ(boxes, *row.message != 0 ? QStringList{QString::fromUtf8(row.message)} : QStringList{});

    const Bytes now = DeviceBlock(row.device);
    if (row.shortAtWrite) {
        EXPECT_EQ(Writes(row.device), writesBefore) << "nothing written";
        EXPECT_EQ(now, changed) << "the device keeps every byte it held";
        if (row.write == Write::RemoveSubZone) {
            EXPECT_EQ(g_DeviceMap.Lookup(2)->nSubZoneKinds, 2) << "the member stays in the sub-zone";
        }
        return;
    }
    // Fatal on purpose: the loop below indexes this block up to the full size.
    ASSERT_EQ(now.size(), size_t(kZoneBlockSize));
    Bytes expected = changed;
    if (row.write == Write::Switches) {
        expected[9] = 0;
        Put32(expected, 5484, int32_t(inet_addr("127.0.0.1")));
    } else {
        // Sub-zone 1 moves into record 0; its old record is cleared.
        std::copy(changed.begin() + 492 + 312, changed.begin() + 492 + 2 * 312, expected.begin() + 492);
        std::fill(expected.begin() + 492 + 312, expected.begin() + 492 + 2 * 312, 0);
        Put32(expected, 460, 1);
        EXPECT_EQ(g_DeviceMap.Lookup(2)->nSubZoneKinds, 0);
    }
    // Stops at the first differing byte, so a shifted block gives one failure and not thousands.
    for (size_t i = 0; i < expected.size(); ++i) {
        if (now[i] != expected[i]) {
            ADD_FAILURE() << "byte " << i << ": " << int(now[i]) << ", expected " << int(expected[i]);
            break;
        }
    }
    EXPECT_EQ(now[kOwnByte], 0x77) << "the byte as the device holds it now, not as the connect read it";
}

// The switches go to members as well as the master, so both appear as the altered device. The
// removal rows alter the master, whose block holds the records.
const ViewRow kViewRows[] = {
    {"SwitchesMemberChangedAfterTheConnect", Write::Switches, 3, false, ""},
    {"SwitchesMemberShortAtTheWrite", Write::Switches, 3, true,
     "장치[ID:3]에서 설정값을 읽는데 실패하였습니다"},
    {"SwitchesMasterShortAtTheWrite", Write::Switches, 1, true,
     "장치[ID:1]에서 설정값을 읽는데 실패하였습니다"},
    {"SubZoneRemovedMasterChangedAfterTheConnect", Write::RemoveSubZone, 1, false, ""},
    {"SubZoneRemovedMasterShortAtTheWrite", Write::RemoveSubZone, 1, true,
     "장치[ID:1]에서 설정값을 읽는데 실패하였습니다"},
};

INSTANTIATE_TEST_SUITE_P(WholeReads, ZoneViewWrites, ::testing::ValuesIn(kViewRows),
                         [](const ::testing::TestParamInfo<ViewRow>& info) {
                             // The row names become test names, so they must be unique and hold
                             // only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

} // namespace
