// The stored layout of the connection block, and zone relations read from cached zone blocks.
#include "ConnectionTestSupport.h"

#include <QByteArray>

using namespace conntest;

namespace {

uint32_t Le32(const QByteArray& bytes, int offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.constData() + offset, 4);
    return value;
}

TEST(ConnectionBlock, StoresItsFieldsAtTheProfileOffsets) {
    ConnectionInfo info = DefaultConnectionInfo();
    info.nLinkType = kLinkTcp;
    info.SetPortText(QStringLiteral("COM3"));
    info.SetBaudText(QStringLiteral("9600"));
    info.nIPAddr = inet_addr("10.1.2.3");
    info.nIPPort = 1470;
    info.nFamily = kFamilyTalonis;
    info.bAsciiMode = 1;
    info.nDeviceID = 0x01020304;
    const QByteArray bytes = ConnectionInfoToBytes(info);
    ASSERT_EQ(bytes.size(), 1064);
    EXPECT_EQ(QByteArray(bytes.constData() + 0, 4), QByteArray("\x01\x00\x00\x00", 4));
    EXPECT_EQ(QByteArray(bytes.constData() + 4, 5), QByteArray("COM3\0", 5));
    EXPECT_EQ(QByteArray(bytes.constData() + 1028, 5), QByteArray("9600\0", 5));
    EXPECT_EQ(QByteArray(bytes.constData() + 1044, 4), QByteArray("\x0a\x01\x02\x03", 4)); // network order
    EXPECT_EQ(Le32(bytes, 1048), 1470u);
    EXPECT_EQ(Le32(bytes, 1052), 3u);
    EXPECT_EQ(Le32(bytes, 1056), 1u);
    EXPECT_EQ(QByteArray(bytes.constData() + 1060, 4), QByteArray("\x04\x03\x02\x01", 4));
    EXPECT_EQ(info.AddressText(), QStringLiteral("10.1.2.3"));

    ConnectionInfo back = DefaultConnectionInfo();
    ASSERT_TRUE(ConnectionInfoFromBytes(bytes, back));
    EXPECT_TRUE(back.SameLinkAndDevice(info));
    EXPECT_EQ(back.BaudValue(), 9600);
}

TEST(ConnectionBlock, TakesOnlyWholeBlocksWithTextsEndedInsideTheirFields) {
    ConnectionInfo info = DefaultConnectionInfo();
    for (int size : {0, 1063, 1065}) {
        EXPECT_FALSE(ConnectionInfoFromBytes(QByteArray(size, 'x'), info)) << size;
        EXPECT_EQ(info.PortText(), QStringLiteral("COM1"));
    }
    // Port and baud fields without a terminating zero.
    QByteArray bytes = ConnectionInfoToBytes(DefaultConnectionInfo());
    std::memset(bytes.data() + 4, 'A', 1024);
    std::memset(bytes.data() + 1028, '9', 16);
    ASSERT_TRUE(ConnectionInfoFromBytes(bytes, info));
    EXPECT_EQ(info.PortText(), QString(1023, QLatin1Char('A')));
    EXPECT_EQ(info.BaudText(), QString(15, QLatin1Char('9')));
    EXPECT_EQ(info.nIPAddr, 0u); // the next field is untouched

    info.SetPortText(QString(2000, QLatin1Char('B')));
    EXPECT_EQ(info.PortText().size(), 1023);
    EXPECT_EQ(info.szPort[1023], '\0');
}

// A zone block with sub-zones of the given kinds and members.
struct SubZone {
    int32_t kind;
    std::vector<uint32_t> members;
    int32_t memberCount = -1; // stored count; -1: the number of members
};

void FillZone(uint8_t* zone, int32_t count, const std::vector<SubZone>& subZones) {
    std::memset(zone, 0, kZoneBlockSize);
    std::memcpy(zone + 460, &count, 4);
    for (size_t i = 0; i < subZones.size(); ++i) {
        uint8_t* record = zone + 492 + i * 312;
        const int32_t members = subZones[i].memberCount >= 0
                                    ? subZones[i].memberCount
                                    : static_cast<int32_t>(subZones[i].members.size());
        std::memcpy(record, &subZones[i].kind, 4);
        std::memcpy(record + 4, &members, 4);
        for (size_t j = 0; j < subZones[i].members.size(); ++j) {
            std::memcpy(record + 64 + 4 * j, &subZones[i].members[j], 4);
        }
    }
}

class ZoneLinks : public ConnectionFixture {
  public:
    CDeviceRecord* Device(uint32_t id, int type, bool withCache = true) {
        const int family = type == 16 || type == 17 ? kFamilyQL2Reader
                           : type >= 7              ? kFamilyTalonis
                                                    : kFamilyModuleReader;
        CDeviceRecord* record = AddDevice(id, family, kLinkTcp, withCache);
        record->nDeviceType = type;
        return record;
    }
};

TEST_F(ZoneLinks, OnlySubZonesOfKind2Or8LinkTheirMembers) {
    Device(1, 7);
    Device(2, 8);
    Device(3, 16);
    Device(4, 9, false); // no cache entry
    Device(5, 2);        // a module reader
    Device(6, 17);
    Device(7, 7);
    FillZone(theApp.GetCachedZoneConfig(1), 4, {{1, {3}}, {2, {4, 2, 5}}, {0, {7}}, {8, {99, 6}}});
    const struct {
        uint32_t b;
        int link;
    } cases[] = {
        {2, 2},  // member of a kind-2 sub-zone
        {3, 0},  // member of a kind-1 sub-zone only
        {4, 0},  // listed, but without a cache entry
        {5, 0},  // listed, but not a terminal or Quillet Plus reader
        {6, 2},  // member of a kind-8 sub-zone
        {7, 0},  // listed in a sub-zone of kind 0
        {99, 0}, // no record
    };
    for (const auto& c : cases) {
        EXPECT_EQ(theApp.GetZoneLink(1, c.b), c.link) << c.b;
    }
    EXPECT_EQ(theApp.GetZoneLink(5, 2), 0);  // A is no terminal
    EXPECT_EQ(theApp.GetZoneLink(99, 2), 0); // A unknown
    EXPECT_EQ(theApp.GetCachedZoneConfig(4), nullptr);
    EXPECT_EQ(theApp.GetCachedZoneConfig(3), g_QL2ConfigCache.FindById(3)->zone.data());
}

TEST_F(ZoneLinks, CountsAreCappedToWhatTheBlockHolds) {
    Device(1, 7);
    Device(2, 7);
    std::vector<SubZone> subZones(16, SubZone{1, {}});
    std::vector<uint32_t> full(31, 50);
    full[30] = 2;
    subZones[15] = SubZone{2, full, 0x7FFFFFFF};
    uint8_t* zone = theApp.GetCachedZoneConfig(1);
    FillZone(zone, 0x7FFFFFFF, subZones);
    EXPECT_EQ(theApp.GetZoneLink(1, 2), 2); // the last member of the last sub-zone
    // Behind the 31 member IDs lie the members' entry/exit marks (1 or 2), which name no member.
    std::vector<uint32_t> overlong(40, 50);
    overlong[31] = 2;
    FillZone(zone, 1, {{2, overlong, 40}});
    EXPECT_EQ(theApp.GetZoneLink(1, 2), 0);
    FillZone(zone, -5, {{2, {2}}});
    EXPECT_EQ(theApp.GetZoneLink(1, 2), 0); // a negative count walks nothing
}

} // namespace
