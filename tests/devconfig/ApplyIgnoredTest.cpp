// "적용" on the I/O and door pages when a write fails and the user answers Ignore: the terminal did
// not take the block, so the page reports 4512 (never 4509), returns failure and keeps nothing that
// only a written block may bring (the door names stay as stored).
#include "tests/common/ConfigStoreTestAccess.h"
#include "DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/BlockModel.h"
#include "devconfig/DoorForm.h"
#include "devconfig/IoForm.h"
#include "frame/DeviceRegistry.h"

using namespace devconfigtest;

namespace {

class ApplyIgnoredTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    void Terminal(uint32_t id) {
        CDeviceRecord* r = Connected(m_sim, m_port, id);
        r->nFirmwareVersion = 1400;
        r->bNew = 1;
        EXPECT_EQ(InsertLocalDevice(r), 1);
        ConfigStoreTestAccess::SetLoaded(FindTalonisConfig(id)->bDoorLoaded, 1); // as the connection leaves it
        std::vector<uint8_t> serial(kSerialBlockSize, 0);
        WriteBlockField(serial.data(), 20, 4, 1);
        SetBlock(m_sim, id, 18, serial);
    }
    QString Failed(uint32_t id) const {
        return QString::asprintf(LoadString(4512).toUtf8().constData(), id);
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(ApplyIgnoredTest, IoPageReportsTheIgnoredOutputBlockAsNotWritten) {
    Terminal(1);
    CIoForm io;
    ASSERT_EQ(io.Form().Refresh(), 1);
    RefuseWrite(m_sim, 1, 98);
    m_prompter.AnswerMessage(IDIGNORE); // the second failure asks, the first is repeated silently
    VisibleStatus status;
    EXPECT_EQ(io.Form().OnApply(), 0);
    EXPECT_EQ(status.Showing(), Failed(1));
    EXPECT_EQ(std::count(status.ids.begin(), status.ids.end(), 4509), 0);
    EXPECT_EQ(m_prompter.Messages().size(), 1);
}

TEST_F(ApplyIgnoredTest, DoorPageKeepsTheStoredNamesWhenTheDoorBlockIsIgnored) {
    Terminal(1);
    const std::string stored = StoredNames(1);
    CDoorForm door;
    ASSERT_EQ(door.Form().Refresh(), 1);
    door.names = {QStringLiteral("N0"), QStringLiteral("N1")};
    RefuseWrite(m_sim, 1, 96);
    for (int answer : {IDOK, IDOK, IDIGNORE}) { // the OK box of every failure, then the question
        m_prompter.AnswerMessage(answer);
    }
    VisibleStatus status;
    EXPECT_EQ(door.Form().OnApply(), 0);
    EXPECT_EQ(status.Showing(), Failed(1));
    EXPECT_EQ(std::count(status.ids.begin(), status.ids.end(), 4509), 0);
    EXPECT_EQ(StoredNames(1), stored);
}

} // namespace
