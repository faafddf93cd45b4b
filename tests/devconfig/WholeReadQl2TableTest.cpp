// The Quillet Plus reader pages and commands write over the reader's block as read whole: a re-read
// at write time that comes short (own "적용", the command-card changes, each target of "다른 장치에
// 적용") writes nothing and tells no success; Mifare words go only from a page that read them and
// then stand in the target's own cache; values the lists do not name are written back as read. Each
// row beside its control, where the same steps with whole reads write.
#include "tests/common/ConfigStoreTestAccess.h"
#include "tests/devconfig/QL2ReaderSupport.h"

#include "devconfig/QL2AuthLimit.h"
#include "devconfig/QL2CommandCard.h"
#include "devconfig/QL2DoorSetup.h"
#include "devconfig/QL2IO.h"
#include "devconfig/QL2NetForm.h"
#include "devconfig/QL2ParamForm.h"
#include "devconfig/QL2WiegandForm.h"
#include "devconfig/UdpNetwork.h"
#include "frame/DeviceOps.h"
#include "lan/LanPeerSimulator.h"
#include "lan/LanSettings.h"
#include "terminal/TerminalConfigCommands.h"
#include "core/app/DeviceStep.h"
#include "tests/common/SessionHelpers.h"
#include "users/IsoTemplateOption.h"

#include <memory>

using namespace devconfigtest;

namespace {

constexpr uint16_t kMifareWrite = 176;
constexpr int kCutSize = 8000;                   // the reader's block as a re-read cut short gives it
constexpr int kFormatWord = kQLPlusFormatOffset; // the template format in block 80 (0 native, 1 ISO)

enum class Ql2Page { Param, AuthLimit, CommandCard, Door, Io, Network, Wiegand };

enum class Ql2Case {
    ShortOwn,             // the page's own "적용" (the command card: 추가) re-reads a cut block
    ShortDelete,          // the command card's 삭제 of its one card re-reads a cut block
    ShortDeleteAll,       // the command card's 전체 삭제 re-reads a cut block
    ShortOthers,          // the target's block comes cut in "다른 장치에 적용"
    Type16ToType17,       // a type-16 reader's parameter page applied to a type-17 reader
    OthersThenOwnPage,    // the target's own page after "다른 장치에 적용" changed its Mifare words
    UnknownFixedSchedule, // a fixed schedule of the reader that its list does not name
    UnknownNetCodes,      // an RS-485 mode and a rate that the lists do not name
    FactoryDefault,       // the reader's factory default: nothing read of it before stands
    UdpSave,              // the UDP network dialog saved the reader's network settings
    TemplateFormatWrite,  // the template-format option writes its word over block 80 read for it
    FormatThenParamPage,  // the template-format option wrote the word, then the parameter page
    FixedAfterRelink,     // mode 3 chosen with no schedules listed, after a relink to a restarted reader
    FormatUnderShownPage, // the template-format option wrote the word while the parameter page was shown
    EditLeftBehind,       // an edit left unapplied, another reader shown, back, and another field applied
};

struct Ql2Row {
    std::string name;
    Ql2Case what;
    Ql2Page page;
    bool control; // the same steps with whole reads (or listed values): the write lands
};

void PrintTo(const Ql2Row& row, std::ostream* os) {
    *os << row.name;
}

const char* Ql2PageName(Ql2Page page) {
    switch (page) {
    case Ql2Page::Param:
        return "param";
    case Ql2Page::AuthLimit:
        return "authlimit";
    case Ql2Page::CommandCard:
        return "commandcard";
    case Ql2Page::Door:
        return "door";
    case Ql2Page::Io:
        return "io";
    case Ql2Page::Network:
        return "network";
    case Ql2Page::Wiegand:
        return "wiegand";
    }
    return "";
}

std::vector<Ql2Row> Rows() {
    std::vector<Ql2Row> rows;
    for (Ql2Page page : {Ql2Page::Param, Ql2Page::AuthLimit, Ql2Page::CommandCard, Ql2Page::Door, Ql2Page::Io,
                         Ql2Page::Network, Ql2Page::Wiegand}) {
        for (bool control : {false, true}) {
            const std::string tail = control ? "_whole" : "_cut";
            rows.push_back(
                {std::string("own_") + Ql2PageName(page) + tail, Ql2Case::ShortOwn, page, control});
            rows.push_back(
                {std::string("others_") + Ql2PageName(page) + tail, Ql2Case::ShortOthers, page, control});
        }
    }
    for (bool control : {false, true}) {
        const std::string tail = control ? "_whole" : "_cut";
        rows.push_back(
            {"own_commandcard_delete" + tail, Ql2Case::ShortDelete, Ql2Page::CommandCard, control});
        rows.push_back(
            {"own_commandcard_delete_all" + tail, Ql2Case::ShortDeleteAll, Ql2Page::CommandCard, control});
    }
    rows.push_back({"param_type16_to_type17", Ql2Case::Type16ToType17, Ql2Page::Param, false});
    rows.push_back({"param_type17_to_type17", Ql2Case::Type16ToType17, Ql2Page::Param, true});
    rows.push_back({"param_others_then_own_page", Ql2Case::OthersThenOwnPage, Ql2Page::Param, false});
    rows.push_back({"param_own_page_without_others", Ql2Case::OthersThenOwnPage, Ql2Page::Param, true});
    rows.push_back({"authlimit_schedule_99", Ql2Case::UnknownFixedSchedule, Ql2Page::AuthLimit, false});
    rows.push_back({"authlimit_schedule_22", Ql2Case::UnknownFixedSchedule, Ql2Page::AuthLimit, true});
    rows.push_back({"network_mode9_rate7", Ql2Case::UnknownNetCodes, Ql2Page::Network, false});
    rows.push_back({"network_mode3_rate1", Ql2Case::UnknownNetCodes, Ql2Page::Network, true});
    rows.push_back({"factory_default_forgets", Ql2Case::FactoryDefault, Ql2Page::Param, false});
    rows.push_back({"factory_default_declined", Ql2Case::FactoryDefault, Ql2Page::Param, true});
    rows.push_back({"udp_save_of_the_reader", Ql2Case::UdpSave, Ql2Page::Network, false});
    rows.push_back({"udp_save_of_another_reader", Ql2Case::UdpSave, Ql2Page::Network, true});
    rows.push_back({"template_format_block80_cut", Ql2Case::TemplateFormatWrite, Ql2Page::Param, false});
    rows.push_back({"template_format_block80_whole", Ql2Case::TemplateFormatWrite, Ql2Page::Param, true});
    rows.push_back({"param_page_after_template_format", Ql2Case::FormatThenParamPage, Ql2Page::Param, false});
    rows.push_back(
        {"param_page_without_template_format", Ql2Case::FormatThenParamPage, Ql2Page::Param, true});
    rows.push_back({"param_page_shown_while_template_format_changes", Ql2Case::FormatUnderShownPage,
                    Ql2Page::Param, false});
    rows.push_back(
        {"authlimit_fixed_after_relink_read_refused", Ql2Case::FixedAfterRelink, Ql2Page::AuthLimit, false});
    rows.push_back(
        {"authlimit_fixed_after_relink_read_whole", Ql2Case::FixedAfterRelink, Ql2Page::AuthLimit, true});
    rows.push_back(
        {"param_edit_left_unapplied_then_other_field", Ql2Case::EditLeftBehind, Ql2Page::Param, false});
    rows.push_back(
        {"param_other_reader_shown_then_one_field", Ql2Case::EditLeftBehind, Ql2Page::Param, true});
    return rows;
}

// A page, its form layer and the command card's own commands.
struct PageUnderTest {
    std::unique_ptr<IConfigFormHost> host;
    CConfigForm* form = nullptr;
    CQL2CommandCardForm* cards = nullptr;
    CQL2ParamForm* param = nullptr;
    CQL2AuthLimitForm* limits = nullptr;
    CQL2NetworkForm* net = nullptr;
};

template <class T> PageUnderTest MakeQl2Page() {
    auto page = std::make_unique<T>();
    PageUnderTest made;
    made.form = &page->Form();
    if constexpr (std::is_same_v<T, CQL2CommandCardForm>) {
        made.cards = page.get();
    }
    if constexpr (std::is_same_v<T, CQL2ParamForm>) {
        made.param = page.get();
    }
    if constexpr (std::is_same_v<T, CQL2AuthLimitForm>) {
        made.limits = page.get();
    }
    if constexpr (std::is_same_v<T, CQL2NetworkForm>) {
        made.net = page.get();
    }
    made.host = std::move(page);
    return made;
}

PageUnderTest Make(Ql2Page page) {
    switch (page) {
    case Ql2Page::Param:
        return MakeQl2Page<CQL2ParamForm>();
    case Ql2Page::AuthLimit:
        return MakeQl2Page<CQL2AuthLimitForm>();
    case Ql2Page::CommandCard:
        return MakeQl2Page<CQL2CommandCardForm>();
    case Ql2Page::Door:
        return MakeQl2Page<CQL2DoorForm>();
    case Ql2Page::Io:
        return MakeQl2Page<CQL2IoForm>();
    case Ql2Page::Network:
        return MakeQl2Page<CQL2NetworkForm>();
    case Ql2Page::Wiegand:
        return MakeQl2Page<CQL2WiegandForm>();
    }
    return MakeQl2Page<CQL2ParamForm>();
}

class Ql2WholeReads : public ql2test::ReaderFixture, public ::testing::WithParamInterface<Ql2Row> {
  protected:
    // Readers 5 (type 16), 6 and 7 (type 17), and 9 (type 16), each with its own block.
    static constexpr uint32_t kOwn16 = 5, kA = 6, kB = 7, kOther16 = 9;

    void SetUp() override {
        ReaderFixture::SetUp();
        m_prompter.onUnexpected = [](const QString&) {};
        for (auto [id, type] : {std::pair{kOwn16, 16u}, {kA, 17u}, {kB, 17u}, {kOther16, 16u}}) {
            std::vector<uint8_t> block = portavia::sim::simFactoryConfigBlock(80, 16);
            // Bytes of the reader's own everywhere a zero-filled or shifted write would show.
            for (int i = 0; i < kQl2ConfigBlockSize; i += 97) {
                block[static_cast<size_t>(i)] = static_cast<uint8_t>(id * 3 + 1);
            }
            block[kQl2ConfigBlockSize - 1] = static_cast<uint8_t>(id);
            Reader(id, type, block);
            // Mifare words 1 and 2 as a reader left them: 6 and 1.
            m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
                auto& mifare = t.state<portavia::sim::MifareStore>().configuration;
                WriteBlockField(mifare.data(), 4, 4, 6);
                WriteBlockField(mifare.data(), 8, 4, 1);
                mifare[20] = static_cast<uint8_t>(id);
            });
        }
    }
    std::vector<uint8_t> Mifare(uint32_t id) {
        return m_sim.with(id, [](portavia::sim::SimTerminal& t) {
            return std::vector<uint8_t>(t.state<portavia::sim::MifareStore>().configuration.begin(),
                                        t.state<portavia::sim::MifareStore>().configuration.end());
        });
    }
    void ClearWrites() {
        m_sim.clearFrames();
        for (uint32_t id : {kOwn16, kA, kB, kOther16}) {
            m_sim.with(id, [](portavia::sim::SimTerminal& t) { t.state<ConfigStore>().writes.clear(); });
        }
    }
    bool Written80(uint32_t id) {
        const auto writes = StoreOf(m_sim, id).writes;
        return std::any_of(writes.begin(), writes.end(), [](const auto& w) { return w.first == 80; });
    }
    void Cut(uint32_t id) {
        m_sim.with(id,
                   [](portavia::sim::SimTerminal& t) { t.state<ConfigStore>().blocks[80].resize(kCutSize); });
    }
    void Restore(uint32_t id, const std::vector<uint8_t>& block) {
        m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
            if (t.state<ConfigStore>().blocks[80].size() == size_t(kCutSize)) {
                t.state<ConfigStore>().blocks[80] = block;
            }
        });
    }
    bool Told(int id) {
        return std::find(m_status.ids.begin(), m_status.ids.end(), id) != m_status.ids.end();
    }
    // The page's own write of its reader: "적용", or for the command card a change of its list.
    int OwnWrite(PageUnderTest& page) {
        if (page.cards != nullptr) {
            page.cards->edits.cardId = 4242;
            page.cards->edits.prefix = 1;
            return page.cards->OnAdd();
        }
        return page.form->OnApply();
    }
    void RunShort(const Ql2Row& row);
    void RunType16ToType17(const Ql2Row& row);
    void RunOthersThenOwnPage(const Ql2Row& row);
    void RunUnknownSchedule(const Ql2Row& row);
    void RunUnknownNetCodes(const Ql2Row& row);
    void RunFactoryDefault(const Ql2Row& row);
    void RunUdpSave(const Ql2Row& row);
    void RunTemplateFormatWrite(const Ql2Row& row);
    void RunFormatThenParamPage(const Ql2Row& row);
    void RunFixedAfterRelink(const Ql2Row& row);
    void RunEditLeftBehind(const Ql2Row& row);
    // Reader A in the native template format, connected. Its firmware text (1.12) is read from
    // either of the two places the program looks for it.
    void NativeFormatA() {
        std::vector<uint8_t> info = StoreOf(m_sim, kA).blocks.at(81);
        std::memcpy(info.data() + ql2::kSysInfoFirmware, " 1.12", 5);
        SetBlock(m_sim, kA, 81, info);
        std::vector<uint8_t> block = Held(kA);
        WriteBlockField(block.data(), kFormatWord, 4, 0);
        SetBlock(m_sim, kA, 80, block);
        Connect(kA);
    }
};

void Ql2WholeReads::RunTemplateFormatWrite(const Ql2Row& row) {
    NativeFormatA();
    if (!row.control) {
        Cut(kA);
        m_prompter.AnswerMessage(IDABORT); // the failure's box after the rounds
    }
    const std::vector<uint8_t> before = Held(kA);
    ClearWrites();
    theApp.UseISOTemplate = 1;
    CDeviceRecord* record = g_DeviceMap.Lookup(int(kA));
    const int outcome = InSession([&] { return g_IsoTemplateOption.SetDeviceTemplateFormat(record); });
    theApp.UseISOTemplate = 0;
    if (row.control) {
        EXPECT_EQ(outcome, 0);
        std::vector<uint8_t> expected = before;
        WriteBlockField(expected.data(), kFormatWord, 4, 1);
        EXPECT_EQ(Held(kA), expected) << "the reader lost bytes it held";
        return;
    }
    EXPECT_EQ(outcome, IDABORT);
    EXPECT_FALSE(Written80(kA)) << "a block read cut short was written back";
    EXPECT_EQ(Held(kA), before);
    ASSERT_FALSE(m_prompter.Messages().isEmpty());
    EXPECT_TRUE(m_prompter.Messages().back().contains(QStringLiteral("ID:%1").arg(kA)))
        << m_prompter.Messages().back().toStdString();
}

void Ql2WholeReads::RunFixedAfterRelink(const Ql2Row& row) {
    // Reader A in mode 0 with fixed schedules 31 and 32, and no schedules of its own to list.
    const auto fixed = [this](int k) { return ql2test::U32At(Held(kA), ql2::kTnaMode.offset + 4 + 4 * k); };
    std::vector<uint8_t> block = Held(kA);
    WriteBlockField(block.data(), ql2::kTnaMode.offset, 4, 0);
    WriteBlockField(block.data(), ql2::kTnaMode.offset + 4, 4, 31);
    WriteBlockField(block.data(), ql2::kTnaMode.offset + 8, 4, 32);
    SetBlock(m_sim, kA, 80, block);
    m_sim.with(kA, [](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::AccessTableStore>().schedulesEx.records.clear();
    });
    Connect(kA);
    // The link is lost; the reader restarts holding 41 and 42; the link comes back, and the connect's
    // read of the block is refused (in the control, whole).
    CDeviceRecord* record = g_DeviceMap.Lookup(int(kA));
    {
        const CStepDevice noDevice(0);
        RunDeviceStep([record] { theApp.CloseDeviceHandle(record); });
    }
    WriteBlockField(block.data(), ql2::kTnaMode.offset + 4, 4, 41);
    WriteBlockField(block.data(), ql2::kTnaMode.offset + 8, 4, 42);
    SetBlock(m_sim, kA, 80, block);
    if (!row.control) {
        m_sim.with(kA, [](portavia::sim::SimTerminal& t) { t.state<ConfigStore>().refuseReadOf.insert(80); });
    }
    Connect(kA);
    m_sim.with(kA, [](portavia::sim::SimTerminal& t) { t.state<ConfigStore>().refuseReadOf.clear(); });
    PageUnderTest page = Make(Ql2Page::AuthLimit);
    ASSERT_EQ(page.form->Refresh(), 1);
    page.limits->OnTnaModeChange(3);
    ClearWrites();
    m_status.ids.clear();
    ASSERT_EQ(page.form->OnApply(), 1);
    EXPECT_TRUE(Told(4509));
    ASSERT_TRUE(Written80(kA));
    EXPECT_EQ(ql2test::U32At(Held(kA), ql2::kTnaMode.offset), 3u);
    EXPECT_EQ(fixed(0), 41u) << "fixed schedules from a copy read before the reader restarted";
    EXPECT_EQ(fixed(1), 42u);
}

void Ql2WholeReads::RunEditLeftBehind(const Ql2Row& row) {
    // Reader A's parameter page: the fault row changes dual authentication of the first mode and
    // leaves it unapplied; reader B is shown, then A again, where only "Mifare 사용 안함" is changed and
    // applied. The control row makes no edit before B is shown.
    Connect(kA);
    PageUnderTest page = Make(Ql2Page::Param);
    ASSERT_EQ(page.form->Refresh(), 1);
    const uint8_t dualHeld = Held(kA)[ql2param::kDualAuth];
    if (!row.control) {
        page.param->OnDualAuthChanged(0, dualHeld != 0 ? 0 : 1);
    }
    Connect(kB);
    ASSERT_EQ(page.form->Refresh(), 1);
    Connect(kA);
    ASSERT_EQ(page.form->Refresh(), 1);
    EXPECT_EQ(page.param->Controls().dual[0], dualHeld != 0 ? 1 : 0)
        << "an edit never applied shows as the reader's value";
    const std::vector<uint8_t> mifare = Mifare(kA);
    page.param->OnMifareOffChanged(1);
    ClearWrites();
    m_status.ids.clear();
    ASSERT_EQ(page.form->OnApply(), 1);
    EXPECT_TRUE(Told(4509));
    ASSERT_TRUE(Written80(kA));
    EXPECT_EQ(Held(kA)[ql2param::kDualAuth], dualHeld) << "an edit never applied was written";
    std::vector<uint8_t> expected = mifare;
    WriteBlockField(expected.data(), 4, 4, 1);
    EXPECT_EQ(Mifare(kA), expected) << "the Mifare words are not what they held plus the edit";
}

void Ql2WholeReads::RunFormatThenParamPage(const Ql2Row& row) {
    NativeFormatA();
    // The page stays shown through the option's write (its 적용 follows with no new visit), or is
    // left and shown again after it.
    const bool stays = row.what == Ql2Case::FormatUnderShownPage;
    PageUnderTest seen = Make(Ql2Page::Param);
    ASSERT_EQ(seen.form->Refresh(), 1);
    if (!row.control) {
        theApp.UseISOTemplate = 1;
        const int written = InSession([] { return g_IsoTemplateOption.WriteDeviceTemplateFormat(); });
        theApp.UseISOTemplate = 0;
        ASSERT_EQ(written, 1);
        ASSERT_EQ(ql2test::U32At(Held(kA), kFormatWord), 1u);
    }
    const uint32_t held = ql2test::U32At(Held(kA), kFormatWord);
    // "적용" with no edit.
    PageUnderTest again = stays ? PageUnderTest{} : Make(Ql2Page::Param);
    PageUnderTest& page = stays ? seen : again;
    if (!stays) {
        ASSERT_EQ(page.form->Refresh(), 1);
    }
    ClearWrites();
    m_status.ids.clear();
    ASSERT_EQ(page.form->OnApply(), 1);
    EXPECT_TRUE(Told(4509));
    ASSERT_TRUE(Written80(kA));
    EXPECT_EQ(ql2test::U32At(Held(kA), kFormatWord), held) << "the page wrote back the format it read before";
}

void Ql2WholeReads::RunShort(const Ql2Row& row) {
    // The command card is a type-16 reader's page; the others are shown for the Mifare model.
    const bool cards = row.page == Ql2Page::CommandCard;
    const bool deletes = row.what == Ql2Case::ShortDelete || row.what == Ql2Case::ShortDeleteAll;
    const bool own = row.what == Ql2Case::ShortOwn || deletes;
    const uint32_t source = cards ? kOwn16 : kA;
    const uint32_t target = own ? source : (cards ? kOther16 : kB);
    if (deletes) {
        // One card listed: 4242 with prefix 1, command 1.
        std::vector<uint8_t> block = Held(source);
        WriteBlockField(block.data(), ql2::kCommandCards.offset, 4, 1);
        WriteBlockField(block.data(), ql2::kCommandCards.offset + 4, 4, 4242);
        block[ql2::kCommandCards.offset + 8] = 1;
        block[ql2::kCommandCards.offset + 9] = 1;
        SetBlock(m_sim, source, 80, block);
    }
    Connect(target);
    Connect(source);
    PageUnderTest page = Make(row.page);
    ASSERT_EQ(page.form->Refresh(), 1) << "the page's reader read whole";
    if (row.what == Ql2Case::ShortDelete) {
        page.cards->OnListClick(0);
    }
    const std::vector<uint8_t> before = Held(target);
    ClearWrites();
    m_status.ids.clear();
    m_status.texts.clear();
    m_prompter.asked.clear();
    if (!row.control) {
        Cut(target);
    }
    if (row.what == Ql2Case::ShortOwn) {
        OwnWrite(page);
    } else if (row.what == Ql2Case::ShortDelete) {
        page.cards->OnDelete();
    } else if (row.what == Ql2Case::ShortDeleteAll) {
        page.cards->OnDeleteAll();
    } else {
        ChooseDevices({target});
        page.form->OnApplyToOthers();
    }
    Restore(target, before);

    if (row.control && deletes) {
        // The count goes to 0; every other byte stays as the reader held it.
        std::vector<uint8_t> expected = before;
        WriteBlockField(expected.data(), ql2::kCommandCards.offset, 4, 0);
        EXPECT_EQ(Held(target), expected) << "the reader lost bytes it held";
        EXPECT_TRUE(Told(4509) || m_prompter.Messages().isEmpty());
        return;
    }
    if (row.control) {
        EXPECT_TRUE(Written80(target)) << "the write of a whole block did not land";
        const std::vector<uint8_t> after = Held(target);
        // Outside the page's own fields the reader keeps what it held (the last byte is its own).
        EXPECT_EQ(after.back(), before.back());
        EXPECT_EQ(after.size(), before.size());
        return;
    }
    EXPECT_FALSE(Written80(target)) << "a block re-read cut short was written back";
    EXPECT_EQ(Held(target), before) << "the reader lost bytes it held";
    // Told why: the read that failed (4511) or the write that was not made (4512), the block named.
    const QString readFailed = QString::asprintf(LoadString(4511).toUtf8().constData(), target);
    const QString notSent = QString::asprintf(LoadString(4512).toUtf8().constData(), target);
    if (own) {
        EXPECT_FALSE(Told(4509)) << "success told where nothing was written";
        QStringList said = m_prompter.Messages();
        for (const QString& text : m_status.texts) {
            said << text;
        }
        EXPECT_TRUE(said.contains(readFailed) || said.contains(notSent) || Told(4512))
            << said.join(QStringLiteral(" | ")).toStdString();
    } else {
        ASSERT_FALSE(m_results.isEmpty());
        EXPECT_FALSE(m_results.back().contains(LoadString(4509))) << m_results.back().toStdString();
        EXPECT_TRUE(m_results.back().contains(QStringLiteral("%1 80").arg(LoadString(47105))))
            << m_results.back().toStdString();
    }
}

void Ql2WholeReads::RunType16ToType17(const Ql2Row& row) {
    // The source: a type-16 reader (no Mifare words), or in the control a type-17 reader whose words
    // (1: Mifare off, 2: templates not on the card) go to the target.
    const uint32_t source = row.control ? kB : kOwn16;
    if (row.control) {
        m_sim.with(kB, [](portavia::sim::SimTerminal& t) {
            auto& mifare = t.state<portavia::sim::MifareStore>().configuration;
            WriteBlockField(mifare.data(), 4, 4, 1);
            WriteBlockField(mifare.data(), 8, 4, 1);
        });
    }
    Connect(kA);
    Connect(source);
    PageUnderTest page = Make(Ql2Page::Param);
    ASSERT_EQ(page.form->Refresh(), 1);
    const std::vector<uint8_t> before = Mifare(kA);
    ClearWrites();
    ChooseDevices({kA});
    page.form->OnApplyToOthers();
    ASSERT_TRUE(Written80(kA)) << "the target's block 80 was not written";
    const std::vector<uint8_t> after = Mifare(kA);
    if (row.control) {
        EXPECT_EQ(ReadBlockField(after.data(), 4, 4, false), 1);
        EXPECT_EQ(ReadBlockField(after.data(), 8, 4, false), 1);
        ASSERT_GT(after.size(), 20u);
        EXPECT_EQ(after[20], before[20]);
        return;
    }
    EXPECT_EQ(after, before) << "the target's Mifare words were not its own: "
                             << ReadBlockField(after.data(), 4, 4, false) << "/"
                             << ReadBlockField(after.data(), 8, 4, false);
}

void Ql2WholeReads::RunOthersThenOwnPage(const Ql2Row& row) {
    // B's own page is seen first: its words (6/1) are in its cache.
    Connect(kB);
    {
        PageUnderTest own = Make(Ql2Page::Param);
        ASSERT_EQ(own.form->Refresh(), 1);
    }
    Connect(kA);
    if (!row.control) {
        PageUnderTest page = Make(Ql2Page::Param);
        ASSERT_EQ(page.form->Refresh(), 1);
        page.param->OnMifareOffChanged(0); // word 1: 6 becomes 0
        ChooseDevices({kB});
        page.form->OnApplyToOthers();
        ASSERT_EQ(ReadBlockField(Mifare(kB).data(), 4, 4, false), 0) << "the target was not written";
    }
    const std::vector<uint8_t> held = Mifare(kB);
    // Back on B (its link kept): its own page, "적용" with no edit.
    Connect(kB);
    PageUnderTest own = Make(Ql2Page::Param);
    ASSERT_EQ(own.form->Refresh(), 1);
    ClearWrites();
    m_status.ids.clear();
    ASSERT_EQ(own.form->OnApply(), 1);
    EXPECT_TRUE(Told(4509));
    EXPECT_EQ(Mifare(kB), held) << "the page wrote back words the reader no longer held: "
                                << ReadBlockField(Mifare(kB).data(), 4, 4, false);
}

void Ql2WholeReads::RunUnknownSchedule(const Ql2Row& row) {
    // Mode 3 (fixed schedules), the first fixed schedule 99 (no schedule of the reader) or 22.
    const uint32_t fixed = row.control ? 22 : 99;
    std::vector<uint8_t> block = Held(kA);
    WriteBlockField(block.data(), ql2::kTnaMode.offset, 4, 3);
    WriteBlockField(block.data(), ql2::kTnaMode.offset + 4, 4, fixed);
    WriteBlockField(block.data(), ql2::kTnaMode.offset + 8, 4, 21);
    SetBlock(m_sim, kA, 80, block);
    Connect(kA);
    PageUnderTest page = Make(Ql2Page::AuthLimit);
    ASSERT_EQ(page.form->Refresh(), 1);
    const auto items = page.limits->FixedScheduleItems(0);
    const int row0 = page.limits->Controls().fixedRows[0];
    ASSERT_TRUE(row0 >= 0 && row0 < static_cast<int>(items.size()));
    EXPECT_EQ(items[static_cast<size_t>(row0)].first, static_cast<int>(fixed));
    if (!row.control) {
        EXPECT_EQ(items[static_cast<size_t>(row0)].second, QStringLiteral("알 수 없음 (99)"));
    }
    ClearWrites();
    ASSERT_EQ(page.form->OnApply(), 1);
    ASSERT_TRUE(Written80(kA));
    EXPECT_EQ(ql2test::U32At(Held(kA), ql2::kTnaMode.offset + 4), fixed) << "the fixed schedule was not kept";
    EXPECT_EQ(ql2test::U32At(Held(kA), ql2::kTnaMode.offset + 8), 21u);
}

void Ql2WholeReads::RunUnknownNetCodes(const Ql2Row& row) {
    const uint32_t mode = row.control ? 3 : 9;
    const uint32_t rate = row.control ? 1 : 7;
    std::vector<uint8_t> block = Held(kA);
    WriteBlockField(block.data(), ql2net::kMode, 4, mode);
    WriteBlockField(block.data(), ql2net::kRate, 4, rate);
    block[ql2net::kDhcp] = 1;
    SetBlock(m_sim, kA, 80, block);
    Connect(kA);
    PageUnderTest page = Make(Ql2Page::Network);
    ASSERT_EQ(page.form->Refresh(), 1);
    EXPECT_EQ(QL2NetModeText(page.net->Controls().mode),
              row.control ? LoadString(QL2NetModeTextId(3)) : QStringLiteral("알 수 없음 (9)"));
    EXPECT_EQ(QL2NetRateText(page.net->Controls().rate),
              row.control ? LoadString(QL2NetRateTextId(1)) : QStringLiteral("알 수 없음 (7)"));
    ClearWrites();
    page.form->OnApply();
    ASSERT_TRUE(Written80(kA));
    EXPECT_EQ(ql2test::U32At(Held(kA), ql2net::kMode), mode);
    EXPECT_EQ(ql2test::U32At(Held(kA), ql2net::kRate), rate);
}

void Ql2WholeReads::RunFactoryDefault(const Ql2Row& row) {
    Connect(kA);
    PageUnderTest page = Make(Ql2Page::Param);
    ASSERT_EQ(page.form->Refresh(), 1);
    CQL2Config* element = FindQL2Config(kA);
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->bConfigLoaded, 0);
    ASSERT_NE(element->bMifareLoaded, 0);
    m_prompter.AnswerMessage(row.control ? IDNO : IDYES);
    EXPECT_EQ(FactoryDefaultDevice(), row.control ? 0 : 1);
    // Defaulted, the reader holds other settings: its cache counts as unread until read again.
    EXPECT_EQ(element->bConfigLoaded != 0, row.control);
    EXPECT_EQ(element->bMifareLoaded != 0, row.control);
}

void Ql2WholeReads::RunUdpSave(const Ql2Row& row) {
    // The reader (or in the control another one) answers on the LAN's UDP link as well.
    const SdkKeys keys = PlaceholderSdkKeys();
    std::array<uint8_t, 32> phrase{};
    std::array<uint8_t, 32> derivation{};
    std::memcpy(phrase.data(), keys.lanPassPhrase, 32);
    std::memcpy(derivation.data(), keys.derivationBlock, 32);
    portavia::sim::LanPeerSimulator lan(portavia::sim::LanCipher::derive(phrase, derivation));
    const uint32_t saved = row.control ? kB : kA;
    portavia::sim::LanDeviceConfig peer;
    peer.terminalId = saved;
    peer.address = "127.0.0.2";
    peer.blocks[80] = Held(saved);
    std::vector<uint8_t> info(0xEC, 0);
    WriteBlockField(info.data(), 32, 4, saved);
    peer.blocks[81] = info;
    lan.addDevice(peer);
    SetLanPort(lan.start());
    SetLanBroadcastAddress(inet_addr("127.255.255.255"));
    int handle = -1;
    ASSERT_EQ(TQ_OpenInternalUDP(&handle), 0);

    Connect(kA);
    PageUnderTest page = Make(Ql2Page::Network);
    ASSERT_EQ(page.form->Refresh(), 1);
    CQL2Config* element = FindQL2Config(kA);
    ASSERT_NE(element->bNetworkLoaded, 0);
    {
        CQLPlusNetworkLogic udp;
        udp.SetTarget(handle, saved, inet_addr("127.0.0.2"));
        udp.OnInitDialog();
        udp.Controls().clockSync = !udp.Controls().clockSync;
        EXPECT_EQ(udp.OnSave(), 1);
    }
    TQ_CloseInternalUDP(handle);
    ResetLanSettings();
    // Written outside its pages, the reader's network part is read again before a page shows or
    // writes it.
    EXPECT_EQ(element->bNetworkLoaded != 0, row.control);
    EXPECT_EQ(element->bConfigLoaded != 0, row.control);
}

TEST_P(Ql2WholeReads, WritesOnlyOverWhatWasReadWhole) {
    const Ql2Row& row = GetParam();
    switch (row.what) {
    case Ql2Case::ShortOwn:
    case Ql2Case::ShortDelete:
    case Ql2Case::ShortDeleteAll:
    case Ql2Case::ShortOthers:
        RunShort(row);
        break;
    case Ql2Case::Type16ToType17:
        RunType16ToType17(row);
        break;
    case Ql2Case::OthersThenOwnPage:
        RunOthersThenOwnPage(row);
        break;
    case Ql2Case::UnknownFixedSchedule:
        RunUnknownSchedule(row);
        break;
    case Ql2Case::UnknownNetCodes:
        RunUnknownNetCodes(row);
        break;
    case Ql2Case::FactoryDefault:
        RunFactoryDefault(row);
        break;
    case Ql2Case::UdpSave:
        RunUdpSave(row);
        break;
    case Ql2Case::TemplateFormatWrite:
        RunTemplateFormatWrite(row);
        break;
    case Ql2Case::FormatThenParamPage:
    case Ql2Case::FormatUnderShownPage:
        RunFormatThenParamPage(row);
        break;
    case Ql2Case::FixedAfterRelink:
        RunFixedAfterRelink(row);
        break;
    case Ql2Case::EditLeftBehind:
        RunEditLeftBehind(row);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(WholeReads, Ql2WholeReads, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Ql2Row>& info) { return info.param.name; });

} // namespace
