// A Quillet Plus Mifare reader whose Mifare configuration comes short to a read made outside its
// parameter page (the user sheet's card buttons, the card information dialog), then the parameter
// page and "적용" with no edit: the reader keeps the option words it holds (1: 6, 2: 1) and every other
// byte. The page reads the configuration again whole, or, when it still comes short, refuses with
// 4511 and writes nothing. Control rows: the read comes whole and the page's write lands.
#include "cards/CardInfoLogic.h"
#include "devconfig/QL2ParamForm.h"
#include "tests/devconfig/QL2ReaderSupport.h"
#include "users/UserSheetFinger.h"

#include "DeskReaders.h"

#include <optional>

using namespace devconfigtest;

namespace {

enum class MifareReader { UserSheet, CardInfo };

struct MifareReadRow {
    const char* name;
    MifareReader by;
    std::optional<size_t> replyOutside; // the configuration's answer to that read (none: whole)
    std::optional<size_t> replyAtPage;  // ... and to the page's reads
};

void PrintTo(const MifareReadRow& row, std::ostream* os) {
    *os << row.name;
}

constexpr uint32_t kMifareReaderId = 6;
constexpr size_t kMifareCut = 4; // an answer that ends before the option words
constexpr uint16_t kMifareConfigWrite = 176;

class MifareReadElsewhere : public ql2test::ReaderFixture,
                            public ::testing::WithParamInterface<MifareReadRow> {
  protected:
    void SetUp() override {
        ReaderFixture::SetUp();
        m_prompter.onUnexpected = [](const QString&) {};
        Reader(kMifareReaderId, 17, ql2test::ReaderBlock(6));
        // Words 1 and 2 as the reader holds them (Mifare off, templates not on the card), distinct
        // bytes elsewhere.
        std::vector<uint8_t> config(kMifareConfigurationSize);
        for (size_t i = 0; i < config.size(); ++i) {
            config[i] = uint8_t(i * 5 + 3);
        }
        WriteBlockField(config.data(), 4, 4, 6);
        WriteBlockField(config.data(), 8, 4, 1);
        m_sim.with(kMifareReaderId, [&](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::MifareStore>().configuration = config;
        });
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(kMifareReaderId))), kConnectOk);
        InSession([] { theApp.PublishWindowDevice(); });
    }
    void ReplySize(std::optional<size_t> size) {
        m_sim.with(kMifareReaderId, [&](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::MifareStore>().configurationReplySize = size;
        });
    }
    std::vector<uint8_t> Configuration() {
        return m_sim.with(kMifareReaderId, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::MifareStore>().configuration;
        });
    }
    size_t ConfigurationWrites() { return Commands(m_sim, kMifareReaderId, {kMifareConfigWrite}).size(); }
};

TEST_P(MifareReadElsewhere, ParameterPageApplyKeepsTheWordsTheReaderHolds) {
    const MifareReadRow& row = GetParam();
    ReplySize(row.replyOutside);
    if (row.by == MifareReader::UserSheet) {
        CUserFingerForm sheet;
        sheet.enrolThroughDevice = 1;
        sheet.UpdateButtons();
    } else {
        CDeskReaders readers;
        CSmartCardInfoLogic dialog(readers, 1);
        dialog.Open(); // the reader is the one card device: it is asked for its configuration
        dialog.Close();
    }
    ReplySize(row.replyAtPage);
    const std::vector<uint8_t> held = Configuration();
    m_sim.clearFrames();

    CQL2ParamForm page;
    const int read = page.Form().Refresh();
    page.Form().OnApply();

    EXPECT_EQ(Configuration(), held) << "word 1: " << ReadBlockField(Configuration().data(), 4, 4, false)
                                     << ", word 2: " << ReadBlockField(Configuration().data(), 8, 4, false);
    if (row.replyAtPage) {
        EXPECT_EQ(read, 0);
        EXPECT_EQ(page.Form().StatusLine(),
                  QString::asprintf(LoadString(4511).toUtf8().constData(), kMifareReaderId));
        EXPECT_EQ(ConfigurationWrites(), 0u) << "a configuration not read whole was written";
    } else {
        EXPECT_EQ(read, 1);
        EXPECT_NE(ConfigurationWrites(), 0u) << "the write lands";
    }
}

const MifareReadRow kMifareReadRows[] = {
    {"UserSheetReadWhole", MifareReader::UserSheet, std::nullopt, std::nullopt},
    {"UserSheetReadShort", MifareReader::UserSheet, kMifareCut, std::nullopt},
    {"UserSheetReadShortAndThePage", MifareReader::UserSheet, kMifareCut, kMifareCut},
    {"CardInfoReadWhole", MifareReader::CardInfo, std::nullopt, std::nullopt},
    {"CardInfoReadShort", MifareReader::CardInfo, kMifareCut, std::nullopt},
    {"CardInfoReadShortAndThePage", MifareReader::CardInfo, kMifareCut, kMifareCut},
};

INSTANTIATE_TEST_SUITE_P(WholeReads, MifareReadElsewhere, ::testing::ValuesIn(kMifareReadRows),
                         [](const ::testing::TestParamInfo<MifareReadRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
