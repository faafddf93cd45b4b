// The reader view's header: the model, serial, name and firmware texts of the current reader.
#include "tests/devconfig/MQReaderSupport.h"

#include "devconfig/MQInfo.h"
#include "tests/common/SessionHelpers.h"

using namespace devconfigtest;

namespace {

// Checks the header texts at two levels: the formatting functions on plain values, then
// CurrentMQReaderInfo on a reader connected through a simulated line. MQWord builds the identity
// words for both, first character in the top byte; going through uint8_t and uint32_t avoids sign
// extension and signed overflow. The session test changes module parameters and reconnects,
// because the texts follow what the last connection loaded.
constexpr int32_t MQWord(char a, char b, char c, char d) {
    return static_cast<int32_t>(static_cast<uint32_t>(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 |
                                uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(d)));
}

TEST(MQInfoTexts, ModelTextOverModuleAndSensorTypes) {
    struct Case {
        int module, sensor;
        const char* text;
    };
    // The suffix depends on the sensor type alone: 1, 2 and 4 have one, while 3, 0 and -1 add
    // nothing. Module types 1 and -1 share the fallback name.
    const Case cases[] = {
        {2, 1, "Quillet Smart - FC"}, {2, 2, "Quillet Smart - OP"}, {2, 4, "Quillet Smart - TC"},
        {2, 3, "Quillet Smart"},      {3, 1, "Quillet Pass - FC"},  {3, 4, "Quillet Pass - TC"},
        {3, -1, "Quillet Pass"},      {1, 2, "기타 장치 - OP"},     {-1, 0, "기타 장치"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MQModelText(c.module, c.sensor), QString::fromUtf8(c.text)) << c.module << "/" << c.sensor;
    }
}

TEST(MQInfoTexts, FirmwareTextTakesTheWordMostSignificantByteFirst) {
    // The second value is printed as eight lower-case hex digits: 18 is 0x12, and -1 becomes
    // ffffffff.
    EXPECT_EQ(MQFirmwareText(MQWord('0', '1', '7', '0'), 18), QStringLiteral("01.70 - 00000012"));
    EXPECT_EQ(MQFirmwareText(MQWord('S', 'B', '3', 'E'), -1), QStringLiteral("SB.3E - ffffffff"));
    // The text is a C string: a zero byte in the word ends it.
    EXPECT_EQ(MQFirmwareText(MQWord('S', 0, '3', 'E'), 5), QStringLiteral("S"));
}

class MQInfoHeader : public MQReaderFixture, public ::testing::WithParamInterface<MQLine> {};

TEST_P(MQInfoHeader, ConnectedReaderGivesItsTextsAndNoConnectionGivesNone) {
    auto sim = MakeLine(GetParam(), 12);
    // Parameter 110 supplies the identity word, 137 the number after the dash and 111 the serial.
    SetModuleParam(*sim, 12, 110, MQWord('P', '1', '7', 'F'));
    SetModuleParam(*sim, 12, 137, 0x1234);
    SetModuleParam(*sim, 12, 111, 40017);
    CDeviceRecord* reader = AddReader(*sim, GetParam(), 12);
    ASSERT_EQ(ConnectInSession(reader), kConnectOk);

    MQReaderInfoTexts texts = CurrentMQReaderInfo();
    EXPECT_EQ(texts.model, QStringLiteral("Quillet Pass - TC"));
    EXPECT_EQ(texts.serial, QStringLiteral("40017"));
    EXPECT_EQ(texts.name, QStringLiteral("reader12"));
    EXPECT_EQ(texts.firmware, QStringLiteral("P1.7F - 00001234"));

    // An old reader whose word holds the version digits only is of another kind.
    SetModuleParam(*sim, 12, 110, MQWord('0', '1', '7', '0'));
    SetModuleParam(*sim, 12, 137, 18);
    // Without clearing this flag the cached module information would still count as loaded, and
    // the reconnect would not pick up the words just changed.
    g_MQReaderConfigCache.FindById(12)->bModuleInfoLoaded.Clear();
    ASSERT_EQ(ConnectInSession(reader), kConnectOk);
    texts = CurrentMQReaderInfo();
    EXPECT_EQ(texts.model, QStringLiteral("기타 장치"));
    EXPECT_EQ(texts.firmware, QStringLiteral("01.70 - 00000012"));

    InSession([] { theApp.m_bConnected = 0; }); // published as the session ends
    texts = CurrentMQReaderInfo();
    EXPECT_TRUE(texts.model.isEmpty() && texts.serial.isEmpty() && texts.name.isEmpty() &&
                texts.firmware.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Lines, MQInfoHeader, ::testing::Values(MQLine::Tcp, MQLine::Pty),
                         [](const auto& info) { return std::string(MQLineName(info.param)); });

} // namespace
