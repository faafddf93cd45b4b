// What a terminal page writes was read whole from that terminal on this connection. Each row is a
// place where a page writes settings: the terminal simulator is given a block shorter than the
// program knows at the read before the write, a language the page never read, or a restart with other
// values; its control row reads whole and the write lands. In every row each terminal keeps every
// byte it held except the user's edits, and nothing is told as written where nothing was.
#include "DevConfigTestSupport.h"

#include "core/ConfigStore.h"
#include "core/app/DeviceStep.h"
#include "core/app/TemplateOptions.h"
#include "devconfig/BlockModel.h"
#include "devconfig/EmergencyIO.h"
#include "devconfig/FunctionKeyForm.h"
#include "devconfig/IoForm.h"
#include "devconfig/MediaForm.h"
#include "devconfig/NetworkForm.h"
#include "devconfig/ParamForm.h"
#include "devconfig/SetupForm.h"
#include "terminal/TerminalConfig.h"
#include "terminal/TerminalConfigCommands.h"
#include "tests/common/SessionHelpers.h"
#include "users/IsoTemplateOption.h"
#include "users/TemplateEncryption.h"

#include "common/HandleTable.h"

#include <QImage>
#include <QTemporaryDir>

#include <functional>
#include <tuple>

using namespace devconfigtest;

namespace {

constexpr uint32_t kA = 1; // the terminal the page shows
constexpr uint32_t kC = 3; // the target of "다른 장치에 적용"
constexpr uint16_t kCmdWriteMifareConfiguration = 176;

enum class Place {
    NetworkTargetAddress, // NetworkForm: the target's own IP block, read before its write
    SetupFormatWord,      // SetupForm: the fingerprint block read again for the template-format word
    KeySchedules,         // FunctionKeyForm: the type-50 block read again shorter than the page's 72 bytes
    MediaRestartQuestion, // MediaForm: the restart question asked from the target's own language
    RestartedTerminal,    // any page: the link came back to a terminal restarted with other values
    ParamTargetPage, // ParamForm: a target's Mifare words, changed by "다른 장치에 적용", then its own page
    EmergencyTable,        // the emergency I/O table: shown only from the output block read whole, then saved
    TemplateFormat,        // the template-format option writes its word into the fingerprint block
    KeysOpModeThenParam,   // FunctionKeyForm reads the op-mode block, then ParamForm's "적용" with no edit
    EncryptionFingerprint, // template encryption on: the fingerprint block read again to clear its byte 24
    ParamEditWalkClosed,   // ParamForm: an edit, "다른 장치에 적용" closed with 닫기, then "적용"
    ParamEditLeftBehind,   // ParamForm: an edit left unapplied, another terminal shown, back, another edit
    ParamType7ToMifare,    // ParamForm: the page of a terminal without Mifare applied to a Mifare terminal
    // "다른 장치에 적용" stopped part-way at the target (a later part refused, 무시), then the target's own
    // page on the same link (StoppedPartWay): the I/O, parameter, network, set-up, function-key and
    // media pages. The door and Wiegand pages write one block each: a refused block is the only part,
    // and the target holds it as read.
    IoWalkStoppedPartWay,
    ParamWalkStoppedPartWay,
    NetworkWalkStoppedPartWay,
    SetupWalkStoppedPartWay,
    KeysWalkStoppedPartWay,
    MediaWalkStoppedPartWay,
};

struct TerminalWholeReadRow {
    const char* name;
    Place place;
    bool fault;           // false: the control row (read whole, the write lands)
    bool oneEdit = false; // the part-way rows: the target's own page sets one field back (no edit: false)
};

class WholeReadTerminalTable : public DevConfigFixture,
                               public ::testing::WithParamInterface<TerminalWholeReadRow> {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
        m_prompter.onUnexpected = [](const QString& q) {
            ADD_FAILURE() << "unexpected: " << q.toStdString();
        };
    }
    // A terminal whose blocks are told apart by fill; the template-format word is 17,1.
    void Terminal(uint32_t id, uint8_t fill) {
        CDeviceRecord* record = Connected(m_sim, m_port, id);
        record->nFirmwareVersion = 1310;
        for (uint16_t type : {1, 2, 3, 16, 17, 18, 19, 32, 49, 50}) {
            SetBlock(m_sim, id, type, std::vector<uint8_t>(ConfigBlockSize(type), uint8_t(fill + type)));
        }
        std::vector<uint8_t> fingerprint(kFingerprintBlockSize, fill);
        fingerprint[40] = 17;
        fingerprint[41] = 1;
        SetBlock(m_sim, id, 1, fingerprint);
        std::vector<uint8_t> keys(kTnaEventBlockSize, 0);
        keys[0] = 1;
        std::memcpy(keys.data() + 64, "IN", 2);
        SetBlock(m_sim, id, 49, keys);
        std::vector<uint8_t> ip(kNetworkBlockSize, 0);
        WriteBlockField(ip.data(), kIpTypeOffset, 4, 1);
        WriteBlockField(ip.data(), kIpPortOffset, 4, 1470);
        std::memcpy(ip.data() + kIpAddressOffset, id == kA ? "10.0.0.1" : "10.0.0.3", 8);
        std::memcpy(ip.data() + kIpMaskOffset, "255.255.0.0", 11);
        std::memcpy(ip.data() + kIpGatewayOffset, id == kA ? "10.0.0.254" : "10.0.1.254", 10);
        ip[kIpServerUseOffset] = 1;
        WriteBlockField(ip.data(), kIpServerPortOffset, 4, id == kA ? 7000 : 7003);
        SetBlock(m_sim, id, 16, ip);
    }
    void Language(uint32_t id, int language) {
        std::vector<uint8_t> display = Blocks(id).at(32);
        WriteBlockField(display.data(), 0, 4, language);
        SetBlock(m_sim, id, 32, display);
    }
    void Cut(uint32_t id, uint16_t type, int size) {
        std::vector<uint8_t> block = Blocks(id).at(type);
        block.resize(static_cast<size_t>(size));
        SetBlock(m_sim, id, type, block);
    }
    // The network page's blocks of a terminal, every field one the page lists (it writes back what it
    // shows): A and C differ in the wireless block the page does not show, and in the RS-232 speed.
    void NetworkBlocks(uint32_t id) {
        std::vector<uint8_t> ip = Blocks(id).at(16);
        std::memset(ip.data() + kIpMaskOffset, 0, 32);
        std::memcpy(ip.data() + kIpMaskOffset, "255.255.255.0", 13);
        std::memcpy(ip.data() + kIpServerOffset, "10.0.0.9", 8);
        WriteBlockField(ip.data(), kIpAllowedOffset, 4, 4);
        SetBlock(m_sim, id, 16, ip);
        std::vector<uint8_t> serial(kSerialBlockSize, uint8_t(id));
        WriteBlockField(serial.data(), kSerial485Speed, 4, 115200);
        WriteBlockField(serial.data(), kSerial232Speed, 4, id == kA ? 57600 : 38400);
        WriteBlockField(serial.data(), kSerialNetwork, 4, 1);
        std::memset(serial.data() + kSerialSio, 0, 4);
        WriteBlockField(serial.data(), kSerialSlave, 4, 0);
        WriteBlockField(serial.data(), kSerialRole, 4, 1);
        SetBlock(m_sim, id, 18, serial);
        std::vector<uint8_t> usb(kUsbBlockSize, uint8_t(0x30 + id));
        usb[0] = 1;
        SetBlock(m_sim, id, 19, usb);
    }
    // A Mifare terminal of firmware 1.42 whose configuration bytes are fill, words 1 and 2 given.
    void MifareTerminal(uint32_t id, uint8_t fill, int word1, int word2) {
        CDeviceRecord* record = g_DeviceMap.Lookup(int(id));
        record->nDeviceType = 8;
        record->nFirmwareVersion = 1420;
        std::vector<uint8_t> config(kMifareConfigurationSize, fill);
        WriteBlockField(config.data(), 4, 4, word1);
        WriteBlockField(config.data(), 8, 4, word2);
        m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::MifareStore>().configuration = config;
        });
    }
    std::vector<uint8_t> MifareOf(uint32_t id) {
        return m_sim.with(id, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::MifareStore>().configuration;
        });
    }
    std::map<uint16_t, std::vector<uint8_t>> Blocks(uint32_t id) { return StoreOf(m_sim, id).blocks; }
    // The op-mode block as a terminal holds it (every field one the page lists): 1:N mode 1040, T&A key
    // 1061, T&A mode 1070, the Mifare-mode word given.
    void OpMode(uint32_t id, int mifareMode) {
        std::vector<uint8_t> opMode(kOpModeBlockSize, 0);
        WriteBlockField(opMode.data(), 0, 4, 1022);
        WriteBlockField(opMode.data(), 4, 4, 1040);
        WriteBlockField(opMode.data(), 8, 4, 1061);
        WriteBlockField(opMode.data(), 12, 4, 1070);
        const uint8_t methods[] = {253, 253, 254, 253, 254, 0, 253};
        std::memcpy(opMode.data() + 16, methods, sizeof methods);
        WriteBlockField(opMode.data(), 24, 4, mifareMode);
        SetBlock(m_sim, id, TQ_CONFIG_OPMODE, opMode);
    }
    std::vector<uint8_t> OpModeOf(uint32_t id) { return Blocks(id).at(TQ_CONFIG_OPMODE); }
    void Show(uint32_t id) { ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(id))), kConnectOk); }

    // How a page goes to terminal C by "다른 장치에 적용" and stops there part-way.
    template <class Page> struct PartWay {
        std::function<void()> prepare;   // what A and C hold
        std::function<void(Page&)> edit; // on A's page before the walk (none: the page as read)
        int preAnswer = 0;               // the page's question before the device choice (0: none)
        // The fault: C refuses a later part of the write and the box is answered 무시.
        std::function<void()> refuse;
        std::vector<uint16_t> reached; // blocks C confirmed before the refusal: A's part is in them
        uint16_t refused = 0;          // the block C refused (0: a part that is no block)
        // One edit on C's own page at the end that sets a field the walk changed back to what C held
        // before it: made from C's page as first shown (null: none), and the bytes it covers
        // (type, offset, size).
        std::function<std::function<void(Page&)>(Page&)> setBack{};
        std::vector<std::tuple<uint16_t, int, int>> setBackBytes{};
    };
    void StopRefusing(uint32_t id) {
        m_sim.with(id, [](portavia::sim::SimTerminal& t) {
            t.state<ConfigStore>().refuseWriteOf.clear();
            t.state<portavia::sim::FileStore>().refuseSlides.clear();
            t.replyCodeFor.clear();
        });
    }
    // C's page was shown on C's link; A's page goes to C, which refuses a later part (fault) or takes
    // everything. C's own page, shown again on the link the walk wrote over, shows what C holds now,
    // and its "적용" with no edit leaves every byte as C holds it (oneEdit: with the one edit of setBack,
    // only that edit's bytes change).
    template <class Page> void StoppedPartWay(bool fault, bool oneEdit, PartWay<Page> how) {
        if (!oneEdit) {
            how.setBack = nullptr;
        }
        how.prepare();
        CDeviceRecord* c = g_DeviceMap.Lookup(int(kC));
        Show(kC);
        std::function<void(Page&)> setBack;
        {
            Page own;
            ASSERT_EQ(own.Form().Refresh(), 1);
            if (how.setBack) {
                setBack = how.setBack(own);
            }
        }
        const uint64_t link = HandleLinkSerial(c->hSdk);
        const auto before = Blocks(kC);
        Show(kA);
        Page page;
        ASSERT_EQ(page.Form().Refresh(), 1);
        if (how.edit) {
            how.edit(page);
        }
        if (how.preAnswer != 0) {
            m_prompter.AnswerMessage(how.preAnswer);
        }
        if (fault) {
            how.refuse();
        }
        ChooseDevices({kC});
        page.Form().OnApplyToOthers();
        ASSERT_EQ(page.Form().Results().size(), 1u);
        EXPECT_EQ(page.Form().Results()[0].kind, fault ? TargetLine::Ignored : TargetLine::Written);
        StopRefusing(kC);
        const auto held = Blocks(kC);
        const std::vector<uint8_t> mifare = MifareOf(kC);
        for (uint16_t type : how.reached) {
            ASSERT_NE(held.at(type), before.at(type)) << "block " << type << " did not reach C";
        }
        if (fault && how.refused != 0) {
            ASSERT_EQ(held.at(how.refused), before.at(how.refused)) << "C took the block it refused";
        }
        Show(kC);
        ASSERT_EQ(HandleLinkSerial(c->hSdk), link) << "C's page is shown over another link";
        Page own;
        ASSERT_EQ(own.Form().Refresh(), 1);
        for (size_t i = 0; i < own.Form().Plan().areas.size(); ++i) {
            const ConfigArea& area = own.Form().Plan().areas[i];
            const uint8_t* shown = own.Form().Shown(static_cast<int>(i));
            ASSERT_NE(shown, nullptr);
            const std::vector<uint8_t>& device = held.at(static_cast<uint16_t>(area.type));
            ASSERT_LE(static_cast<size_t>(area.offset + area.size), device.size());
            EXPECT_EQ(
                std::vector<uint8_t>(shown, shown + area.size),
                std::vector<uint8_t>(device.begin() + area.offset, device.begin() + area.offset + area.size))
                << "C's page shows block " << area.type << " other than C holds it";
        }
        if (!setBack) {
            EXPECT_EQ(own.Form().OnApply(), 1);
            EXPECT_EQ(Blocks(kC), held) << "C's page with no edit wrote over what C holds";
            EXPECT_EQ(MifareOf(kC), mifare);
            return;
        }
        // The one edit: only its bytes go back to what C held before the walk.
        auto expected = held;
        for (const auto& [type, offset, size] : how.setBackBytes) {
            const auto from = [&](const std::vector<uint8_t>& block) {
                return std::vector<uint8_t>(block.begin() + offset, block.begin() + offset + size);
            };
            ASSERT_NE(from(held.at(type)), from(before.at(type)))
                << "the walk did not change the field set back";
            std::copy_n(before.at(type).begin() + offset, size, expected.at(type).begin() + offset);
        }
        setBack(own);
        EXPECT_EQ(own.Form().OnApply(), 1);
        EXPECT_EQ(Blocks(kC), expected) << "the field set back to what C held before is not what C holds now";
        EXPECT_EQ(MifareOf(kC), mifare);
    }
    // Two slide pictures for the media page.
    QStringList Pictures() {
        QStringList paths;
        for (int i = 0; i < 2; ++i) {
            QImage picture(40 + i, 30, QImage::Format_RGB32);
            picture.fill(QColor(i * 90, 0, 0));
            const QString path = m_dir.filePath(QStringLiteral("slide%1.png").arg(i));
            picture.save(path);
            paths << path;
        }
        return paths;
    }
    QTemporaryDir m_dir;
    bool Asked(int textId) const { return m_prompter.Messages().contains(LoadString(textId)); }

    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_P(WholeReadTerminalTable, EachTerminalKeepsWhatItHeldButTheEdits) {
    const TerminalWholeReadRow& row = GetParam();
    Terminal(kC, 0x40);
    Terminal(kA, 0x10);
    switch (row.place) {
    case Place::NetworkTargetAddress: {
        // The target's own IP block answers 10 bytes: nothing goes to it, and its line says why.
        if (row.fault) {
            Cut(kC, 16, 10);
        }
        const auto heldByC = Blocks(kC);
        CNetworkForm net;
        ASSERT_EQ(net.Form().Refresh(), 1);
        m_prompter.AnswerMessage(IDOK); // 40206
        if (row.fault) {
            m_prompter.AnswerMessage(IDABORT); // the failure's box, after the silent retry
        }
        ChooseDevices({kC});
        net.Form().OnApplyToOthers();
        ASSERT_EQ(net.Form().Results().size(), 1u);
        const TargetLine& line = net.Form().Results()[0];
        if (row.fault) {
            EXPECT_EQ(Blocks(kC), heldByC) << "the target lost what it holds";
            EXPECT_NE(line.kind, TargetLine::Written);
            EXPECT_FALSE(line.detail.isEmpty());
        } else {
            EXPECT_EQ(line.kind, TargetLine::Written);
            EXPECT_EQ(Blocks(kC).at(16), heldByC.at(16)) << "the target keeps its own address and server";
        }
        break;
    }
    case Place::SetupFormatWord: {
        CSetupForm setup;
        ASSERT_EQ(setup.Form().Refresh(), 1);
        if (row.fault) {
            Cut(kA, 1, 20); // the block read again for the template-format word ends early
            m_prompter.AnswerMessage(IDABORT);
        }
        const auto held = Blocks(kA);
        m_status.ids.clear();
        EXPECT_EQ(setup.Form().OnApply(), row.fault ? 0 : 1);
        EXPECT_EQ(Blocks(kA), held) << "the terminal lost what it holds";
        EXPECT_EQ(std::count(m_status.ids.begin(), m_status.ids.end(), 4509), row.fault ? 0 : 1);
        if (row.fault) {
            EXPECT_EQ(setup.Form().LastFailureCode(), kBlockSizeMismatch);
        }
        break;
    }
    case Place::KeySchedules: {
        CFunctionKeyForm keys;
        ASSERT_EQ(keys.Form().Refresh(), 1);
        if (row.fault) {
            Cut(kA, 50, 40); // the block read again comes shorter than the page's 72 bytes
            m_prompter.AnswerMessage(IDABORT);
        }
        const auto held = Blocks(kA);
        m_status.ids.clear();
        EXPECT_EQ(keys.Form().OnApply(), row.fault ? 0 : 1);
        EXPECT_EQ(Blocks(kA), held) << "the terminal lost what it holds";
        EXPECT_EQ(std::count(m_status.ids.begin(), m_status.ids.end(), 4509), row.fault ? 0 : 1);
        if (row.fault) {
            EXPECT_EQ(keys.Form().LastFailureCode(), kBlockSizeMismatch);
        }
        break;
    }
    case Place::MediaRestartQuestion: {
        // The target already shows the language the page sends: it is not asked about, nor restarted.
        // The control's target holds another language: it is asked (and here declines).
        Language(kA, 1220);
        Language(kC, row.fault ? 1221 : 1220);
        CMediaForm media;
        ASSERT_EQ(media.Form().Refresh(), 1);
        media.SetDisplayValue(0, 1221);
        if (!row.fault) {
            m_prompter.AnswerMessage(IDNO);
        }
        ChooseDevices({kC});
        media.Form().OnApplyToOthers();
        ASSERT_EQ(media.Form().Results().size(), 1u);
        EXPECT_EQ(media.Form().Results()[0].kind, TargetLine::Written);
        EXPECT_EQ(Asked(2555), !row.fault);
        EXPECT_EQ(ReadBlockField(Blocks(kC).at(32).data(), 0, 4, true), 1221);
        break;
    }
    case Place::RestartedTerminal: {
        CSetupForm setup;
        ASSERT_EQ(setup.Form().Refresh(), 1);
        if (row.fault) {
            // The link is lost; the terminal restarts with other values; the link comes back.
            CDeviceRecord* record = g_DeviceMap.Lookup(int(kA));
            {
                const CStepDevice noDevice(0);
                RunDeviceStep([record] { theApp.CloseDeviceHandle(record); });
            }
            SetBlock(m_sim, kA, 2, std::vector<uint8_t>(kIoBlockSize, 0x77));
            SetBlock(m_sim, kA, 3, std::vector<uint8_t>(kRelayBlockSize, 0x66));
            ASSERT_EQ(ConnectInSession(record), kConnectOk);
            ASSERT_EQ(setup.Form().Refresh(), 1);
        }
        const auto held = Blocks(kA);
        // One other field: the relay's open time.
        ASSERT_TRUE(setup.SetOpenTimeText(QStringLiteral("5")));
        EXPECT_EQ(setup.Form().OnApply(), 1);
        EXPECT_EQ(Blocks(kA).at(1), held.at(1));
        EXPECT_EQ(Blocks(kA).at(2), held.at(2)) << "the I/O block the terminal holds was written over";
        // The relay block differs from what it held in the open-time field alone.
        const std::vector<uint8_t> relay = Blocks(kA).at(3);
        ASSERT_EQ(relay.size(), held.at(3).size());
        int changed = 0;
        for (size_t i = 0; i < relay.size(); ++i) {
            changed += relay[i] != held.at(3)[i] ? 1 : 0;
        }
        EXPECT_GE(changed, 1);
        EXPECT_LE(changed, 4) << "the relay block the terminal holds was written over";
        break;
    }
    case Place::ParamTargetPage: {
        // The target's page was shown first (its words cached), then the page of A sends "Mifare not
        // used" to it; the target's own page then writes back what the target holds now.
        MifareTerminal(kA, 0x21, 0, 1);
        MifareTerminal(kC, 0x52, 0, 1);
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(kC))), kConnectOk);
        {
            CParamForm target;
            ASSERT_EQ(target.Form().Refresh(), 1);
        }
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(kA))), kConnectOk);
        CParamForm source;
        ASSERT_EQ(source.Form().Refresh(), 1);
        source.OnMifareNotUsed(1);
        if (row.fault) {
            ChooseDevices({kC});
            ASSERT_EQ(source.Form().OnApplyToOthers(), 1);
            ASSERT_EQ(source.Form().Results().size(), 1u);
            EXPECT_EQ(source.Form().Results()[0].kind, TargetLine::Written);
            EXPECT_EQ(ReadBlockField(MifareOf(kC).data(), 4, 4, false), 1);
        }
        const std::vector<uint8_t> heldByC = MifareOf(kC);
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(kC))), kConnectOk);
        CParamForm target;
        ASSERT_EQ(target.Form().Refresh(), 1);
        EXPECT_EQ(target.Form().OnApply(), 1);
        EXPECT_EQ(MifareOf(kC), heldByC) << "the target's page wrote back the words it showed before";
        break;
    }
    case Place::EmergencyTable: {
        std::vector<uint8_t> output(kOutputBlockSize);
        for (size_t i = 0; i < output.size(); ++i) {
            output[i] = uint8_t(i * 7 + 3);
        }
        SetBlock(m_sim, kA, 98, output);
        if (row.fault) {
            // The answer holds the table but ends before the block does.
            Cut(kA, 98, kTerminalEmergencyOffset + kEmergencyTableSize + 40);
            m_prompter.AnswerMessage(IDOK); // 4511
        }
        const auto held = Blocks(kA);
        const EmergencySource source = TerminalEmergencySource(kA);
        ASSERT_NE(source.cachedTable, nullptr);
        const int loaded = LoadEmergencyTable(source);
        if (row.fault) {
            EXPECT_EQ(loaded, 0) << "a table taken from a block of another size was shown";
            EXPECT_EQ(m_prompter.Messages().value(0),
                      QString::asprintf(LoadString(4511).toUtf8().constData(), kA));
            EXPECT_EQ(Blocks(kA), held);
            break;
        }
        ASSERT_EQ(loaded, 1);
        CEmergencyIOLogic logic;
        std::memcpy(logic.m_Table.data(), source.cachedTable, kEmergencyTableSize);
        EXPECT_EQ(std::memcmp(logic.m_Table.data(), held.at(98).data() + kTerminalEmergencyOffset,
                              kEmergencyTableSize),
                  0);
        logic.SetField(kEmRepeat, 9);
        EXPECT_EQ(logic.Save(), 1);
        std::vector<uint8_t> expected = held.at(98);
        WriteBlockField(expected.data() + kTerminalEmergencyOffset, kEmRepeat, 2, 9);
        EXPECT_EQ(Blocks(kA).at(98), expected) << "the terminal lost what it holds";
        break;
    }
    case Place::TemplateFormat: {
        // A terminal of firmware 1.41 in the native format (word 0); the option asks for ISO.
        std::vector<uint8_t> info(kSysInfoBlockSize, 0);
        std::memcpy(info.data() + kSysInfoFirmwareOffset, "1.41", 4);
        SetBlock(m_sim, kA, TQ_CONFIG_SYSINFO, info);
        std::vector<uint8_t> fingerprint = Blocks(kA).at(1);
        fingerprint[40] = 0;
        fingerprint[41] = 0;
        SetBlock(m_sim, kA, 1, fingerprint);
        if (row.fault) {
            Cut(kA, 1, 20);                    // the block read for the write ends early
            m_prompter.AnswerMessage(IDABORT); // the failure's box after the rounds
        }
        const auto held = Blocks(kA);
        CDeviceRecord* record = g_DeviceMap.Lookup(int(kA));
        theApp.UseISOTemplate = 1;
        const int outcome = InSession([&] { return g_IsoTemplateOption.SetDeviceTemplateFormat(record); });
        theApp.UseISOTemplate = 0;
        if (row.fault) {
            EXPECT_EQ(outcome, IDABORT);
            EXPECT_EQ(Blocks(kA).at(1), held.at(1)) << "a fingerprint block read short was written back";
            ASSERT_FALSE(m_prompter.Messages().isEmpty());
            EXPECT_TRUE(m_prompter.Messages().back().contains(QStringLiteral("ID:1")))
                << m_prompter.Messages().back().toStdString();
        } else {
            EXPECT_EQ(outcome, 0);
            std::vector<uint8_t> expected = held.at(1);
            expected[40] = 1;
            EXPECT_EQ(Blocks(kA).at(1), expected) << "the terminal lost what it holds";
        }
        break;
    }
    case Place::KeysOpModeThenParam: {
        // The op-mode block as the terminal holds it: T&A mode 1, Mifare mode 1073.
        std::vector<uint8_t> opMode(kOpModeBlockSize, 0);
        WriteBlockField(opMode.data(), 0, 4, 1022);
        WriteBlockField(opMode.data(), 4, 4, 1040);
        WriteBlockField(opMode.data(), 8, 4, 1061);
        WriteBlockField(opMode.data(), 12, 4, 1);
        const uint8_t methods[] = {253, 253, 254, 253, 254, 0, 253};
        std::memcpy(opMode.data() + 16, methods, sizeof methods);
        WriteBlockField(opMode.data(), 24, 4, 1073);
        SetBlock(m_sim, kA, TQ_CONFIG_OPMODE, opMode);
        if (row.fault) {
            Cut(kA, TQ_CONFIG_OPMODE, 12); // the key page's read ends before the T&A mode word
        }
        {
            CFunctionKeyForm keys;
            ASSERT_EQ(keys.Form().Refresh(), 1);
        }
        SetBlock(m_sim, kA, TQ_CONFIG_OPMODE, opMode);
        const auto held = Blocks(kA);
        CParamForm param;
        ASSERT_EQ(param.Form().Refresh(), 1);
        m_status.ids.clear();
        EXPECT_EQ(param.Form().OnApply(), 1);
        EXPECT_EQ(std::count(m_status.ids.begin(), m_status.ids.end(), 4509), 1);
        const std::vector<uint8_t> after = Blocks(kA).at(TQ_CONFIG_OPMODE);
        EXPECT_EQ(ReadBlockField(after.data(), 12, 4, true), 1) << "T&A mode written from a short read";
        EXPECT_EQ(ReadBlockField(after.data(), 24, 4, true), 1073) << "Mifare mode written from a short read";
        EXPECT_EQ(after, held.at(TQ_CONFIG_OPMODE)) << "the terminal lost what it holds";
        break;
    }
    case Place::EncryptionFingerprint: {
        std::vector<uint8_t> fingerprint = Blocks(kA).at(TQ_CONFIG_FINGERPRINT);
        fingerprint[TQ_FINGERPRINT_PROTECTED_BYTE] = 1;
        SetBlock(m_sim, kA, TQ_CONFIG_FINGERPRINT, fingerprint);
        if (row.fault) {
            Cut(kA, TQ_CONFIG_FINGERPRINT, 20); // the re-read ends before byte 24
        }
        const auto held = Blocks(kA);
        CTemplateOptions& options = TemplateOptions();
        options.bTemplateEncryption = 1;
        options.pendingTemplateKey.fill(0x5A);
        CTemplateEncryptionOps ops;
        InSession([&] { return ops.WriteDeviceEncryption(); });
        options.bTemplateEncryption = 0;
        options.pendingTemplateKey.fill(0);
        std::vector<uint8_t> expected = held.at(TQ_CONFIG_FINGERPRINT);
        if (!row.fault) {
            expected[TQ_FINGERPRINT_PROTECTED_BYTE] = 0;
        }
        EXPECT_EQ(Blocks(kA).at(TQ_CONFIG_FINGERPRINT), expected)
            << (row.fault ? "a fingerprint block read short was written back"
                          : "the terminal lost what it holds");
        break;
    }
    case Place::ParamEditWalkClosed: {
        // "템플릿 온 카드 사용" ticked: the Mifare-mode word and the Mifare word 2 change together. The
        // fault row closes the device choice of "다른 장치에 적용" first; the control applies at once.
        MifareTerminal(kA, 0x21, 0, 1);
        OpMode(kA, 1073);
        Show(kA);
        const std::vector<uint8_t> heldOpMode = OpModeOf(kA);
        const std::vector<uint8_t> heldMifare = MifareOf(kA);
        CParamForm param;
        ASSERT_EQ(param.Form().Refresh(), 1);
        param.OnTemplateOnCard(1);
        if (row.fault) {
            DevConfigHooks().selectDevices = [] { return 0; }; // 닫기
            EXPECT_EQ(param.Form().OnApplyToOthers(), 0);
        }
        m_status.ids.clear();
        EXPECT_EQ(param.Form().OnApply(), 1);
        EXPECT_EQ(std::count(m_status.ids.begin(), m_status.ids.end(), 4509), 1);
        std::vector<uint8_t> opMode = heldOpMode;
        WriteBlockField(opMode.data(), 24, 4, 1074);
        std::vector<uint8_t> mifare = heldMifare;
        WriteBlockField(mifare.data(), 8, 4, 0);
        EXPECT_EQ(OpModeOf(kA), opMode) << "the op-mode block is not what it held plus the edit";
        EXPECT_EQ(MifareOf(kA), mifare) << "the Mifare words are not what they held plus the edit";
        break;
    }
    case Place::ParamEditLeftBehind: {
        // The fault row leaves "근태 모드" at "고정" unapplied and shows terminal C; back on A, only
        // the 1:N mode is changed and applied. The control row makes no edit before C is shown.
        OpMode(kA, 1073);
        OpMode(kC, 1073);
        Show(kA);
        CParamForm param;
        ASSERT_EQ(param.Form().Refresh(), 1);
        if (row.fault) {
            param.OnTnaMode(3); // 고정
        }
        Show(kC);
        ASSERT_EQ(param.Form().Refresh(), 1);
        Show(kA);
        ASSERT_EQ(param.Form().Refresh(), 1);
        EXPECT_EQ(param.Controls().tnaMode, 1) << "an edit never applied shows as the terminal's value";
        const std::vector<uint8_t> held = OpModeOf(kA);
        param.OnOneToNMode(1); // 1041
        EXPECT_EQ(param.Form().OnApply(), 1);
        std::vector<uint8_t> expected = held;
        WriteBlockField(expected.data(), 4, 4, 1041);
        EXPECT_EQ(OpModeOf(kA), expected) << "more than the one edit was written";
        break;
    }
    case Place::ParamType7ToMifare: {
        // Target C is a Mifare terminal with Mifare not used (135); the source A is a terminal without
        // Mifare (fault row) or a Mifare terminal too (control), holding 1073.
        OpMode(kA, 1073);
        OpMode(kC, 135);
        MifareTerminal(kC, 0x52, 1, 1);
        if (!row.fault) {
            MifareTerminal(kA, 0x21, 0, 1);
        }
        Show(kC);
        Show(kA);
        const std::vector<uint8_t> mifareOfC = MifareOf(kC);
        CParamForm param;
        ASSERT_EQ(param.Form().Refresh(), 1);
        ChooseDevices({kC});
        ASSERT_EQ(param.Form().OnApplyToOthers(), 1);
        ASSERT_EQ(param.Form().Results().size(), 1u);
        EXPECT_EQ(param.Form().Results()[0].kind, TargetLine::Written);
        const std::vector<uint8_t> after = OpModeOf(kC);
        EXPECT_EQ(ReadBlockField(after.data(), 24, 4, true), row.fault ? 135 : 1073)
            << "the target's Mifare-mode word";
        EXPECT_EQ(ReadBlockField(after.data(), 12, 4, true), 1070);
        if (row.fault) {
            EXPECT_EQ(MifareOf(kC), mifareOfC) << "the target's Mifare words";
        }
        break;
    }
    case Place::IoWalkStoppedPartWay: {
        // Inputs and outputs of their own on each terminal; A's page changes the first input; C
        // refuses its output block.
        StoppedPartWay<CIoForm>(row.fault, row.oneEdit,
                                {.prepare =
                                     [&] {
                                         for (uint32_t id : {kA, kC}) {
                                             SetBlock(m_sim, id, TQ_CONFIG_INPUT,
                                                      std::vector<uint8_t>(kInputBlockSize, uint8_t(id)));
                                             std::vector<uint8_t> output(kOutputBlockSize, 0);
                                             WriteBlockField(output.data(), 0, 4, 1);
                                             output[kOutputBlockSize - 1] = static_cast<uint8_t>(id);
                                             SetBlock(m_sim, id, TQ_CONFIG_OUTPUT, output);
                                         }
                                     },
                                 .edit =
                                     [](CIoForm& io) {
                                         io.Editor().StoreInput({1, 50, 1, 254}, 5);
                                     },
                                 .refuse =
                                     [&] {
                                         RefuseWrite(m_sim, kC, TQ_CONFIG_OUTPUT);
                                         m_prompter.AnswerMessage(IDIGNORE); // after the silent retry
                                     },
                                 .reached = {TQ_CONFIG_INPUT},
                                 .refused = TQ_CONFIG_OUTPUT,
                                 // The first input of the terminal itself and its tamper, as C held them.
                                 .setBack =
                                     [](CIoForm& first) {
                                         const InputEntry entry = first.Editor().Entry();
                                         const int tamper = first.Editor().Tamper();
                                         return std::function<void(CIoForm&)>([entry, tamper](CIoForm& io) {
                                             io.Editor().StoreInput(entry, tamper);
                                         });
                                     },
                                 .setBackBytes = {{TQ_CONFIG_INPUT, 0, 4}, {TQ_CONFIG_INPUT, 32, 12}}});
        break;
    }
    case Place::ParamWalkStoppedPartWay: {
        // Mifare terminals: the op-mode block goes first (A's page changes "근태 모드"), then the Mifare
        // configuration, which C refuses.
        StoppedPartWay<CParamForm>(row.fault, row.oneEdit,
                                   {.prepare =
                                        [&] {
                                            MifareTerminal(kA, 0x21, 0, 1);
                                            MifareTerminal(kC, 0x52, 0, 1);
                                            OpMode(kA, 1073);
                                            OpMode(kC, 1073);
                                        },
                                    .edit = [](CParamForm& param) { param.OnTnaMode(3); },
                                    .refuse =
                                        [&] {
                                            m_sim.with(kC, [](portavia::sim::SimTerminal& t) {
                                                t.replyCodeFor[kCmdWriteMifareConfiguration] = 100;
                                            });
                                            m_prompter.AnswerMessage(IDIGNORE);
                                        },
                                    .reached = {TQ_CONFIG_OPMODE},
                                    // "근태 모드" as C held it.
                                    .setBack =
                                        [](CParamForm& first) {
                                            const int index = first.Controls().tnaMode;
                                            return std::function<void(CParamForm&)>(
                                                [index](CParamForm& param) { param.OnTnaMode(index); });
                                        },
                                    .setBackBytes = {{TQ_CONFIG_OPMODE, 12, 4}}});
        break;
    }
    case Place::NetworkWalkStoppedPartWay: {
        // Stage one sends the IP, wireless and USB blocks, stage two the serial block. Every field the
        // page shows is one it lists; the wireless and serial blocks differ between A and C. C refuses
        // its USB block.
        StoppedPartWay<CNetworkForm>(row.fault, row.oneEdit,
                                     {.prepare =
                                          [&] {
                                              NetworkBlocks(kA);
                                              NetworkBlocks(kC);
                                          },
                                      .preAnswer = IDOK, // 40206
                                      .refuse =
                                          [&] {
                                              RefuseWrite(m_sim, kC, TQ_CONFIG_USB);
                                              m_prompter.AnswerMessage(IDIGNORE);
                                          },
                                      .reached = {TQ_CONFIG_WLAN, TQ_CONFIG_SERIAL},
                                      .refused = TQ_CONFIG_USB});
        break;
    }
    case Place::SetupWalkStoppedPartWay: {
        // Fingerprint, I/O, then relay, which C refuses. C's template-format word is its own.
        StoppedPartWay<CSetupForm>(row.fault, row.oneEdit,
                                   {.prepare =
                                        [&] {
                                            std::vector<uint8_t> fingerprint = Blocks(kC).at(1);
                                            fingerprint[40] = 0;
                                            fingerprint[41] = 0;
                                            SetBlock(m_sim, kC, 1, fingerprint);
                                        },
                                    .refuse =
                                        [&] {
                                            RefuseWrite(m_sim, kC, TQ_CONFIG_RELAY);
                                            m_prompter.AnswerMessage(IDIGNORE);
                                        },
                                    .reached = {TQ_CONFIG_FINGERPRINT, TQ_CONFIG_IO},
                                    .refused = TQ_CONFIG_RELAY});
        break;
    }
    case Place::KeysWalkStoppedPartWay: {
        // The key block, then the schedules (type 50), which C refuses (asked at once).
        StoppedPartWay<CFunctionKeyForm>(row.fault, row.oneEdit,
                                         {.prepare =
                                              [&] {
                                                  std::vector<uint8_t> keys = Blocks(kC).at(49);
                                                  std::memcpy(keys.data() + 64, "OUT", 3);
                                                  SetBlock(m_sim, kC, 49, keys);
                                              },
                                          .refuse =
                                              [&] {
                                                  RefuseWrite(m_sim, kC, 50);
                                                  m_prompter.AnswerMessage(IDIGNORE);
                                              },
                                          .reached = {49},
                                          .refused = 50});
        break;
    }
    case Place::MediaWalkStoppedPartWay: {
        // Two slides, then the display block; C refuses the second slide. Both terminals show one
        // language: no restart question.
        StoppedPartWay<CMediaForm>(
            row.fault, row.oneEdit,
            {.prepare =
                 [&] {
                     Language(kA, 1220);
                     Language(kC, 1220);
                 },
             .edit =
                 [&](CMediaForm& media) {
                     ASSERT_EQ(media.ChoosePictures(kMediaSlides, Pictures()), 2);
                     media.sendPictures = true;
                 },
             .refuse =
                 [&] {
                     m_sim.with(kC, [](portavia::sim::SimTerminal& t) {
                         t.state<portavia::sim::FileStore>().refuseSlides.insert(1);
                     });
                     m_prompter.AnswerMessage(IDIGNORE);
                 },
             .reached = {TQ_CONFIG_DISPLAY},
             // The display word at +8 as C held it.
             .setBack =
                 [](CMediaForm& first) {
                     const int value = first.DisplayValue(8);
                     return std::function<void(CMediaForm&)>(
                         [value](CMediaForm& media) { media.SetDisplayValue(8, value); });
                 },
             .setBackBytes = {{TQ_CONFIG_DISPLAY, 8, 4}}});
        break;
    }
    }
    EXPECT_TRUE(m_prompter.Exhausted());
}

INSTANTIATE_TEST_SUITE_P(
    WholeReads, WholeReadTerminalTable,
    ::testing::Values(
        TerminalWholeReadRow{"network_target_address_short", Place::NetworkTargetAddress, true},
        TerminalWholeReadRow{"network_target_address_whole", Place::NetworkTargetAddress, false},
        TerminalWholeReadRow{"setup_format_word_short", Place::SetupFormatWord, true},
        TerminalWholeReadRow{"setup_format_word_whole", Place::SetupFormatWord, false},
        TerminalWholeReadRow{"keys_schedules_short", Place::KeySchedules, true},
        TerminalWholeReadRow{"keys_schedules_whole", Place::KeySchedules, false},
        TerminalWholeReadRow{"media_target_at_that_language", Place::MediaRestartQuestion, true},
        TerminalWholeReadRow{"media_target_at_another_language", Place::MediaRestartQuestion, false},
        TerminalWholeReadRow{"restarted_with_other_values", Place::RestartedTerminal, true},
        TerminalWholeReadRow{"same_link_same_values", Place::RestartedTerminal, false},
        TerminalWholeReadRow{"param_target_page_after_apply_to_others", Place::ParamTargetPage, true},
        TerminalWholeReadRow{"param_target_page_alone", Place::ParamTargetPage, false},
        TerminalWholeReadRow{"emergency_table_output_block_short", Place::EmergencyTable, true},
        TerminalWholeReadRow{"emergency_table_output_block_whole", Place::EmergencyTable, false},
        TerminalWholeReadRow{"template_format_fingerprint_short", Place::TemplateFormat, true},
        TerminalWholeReadRow{"template_format_fingerprint_whole", Place::TemplateFormat, false},
        TerminalWholeReadRow{"keys_opmode_short_then_param_apply", Place::KeysOpModeThenParam, true},
        TerminalWholeReadRow{"keys_opmode_whole_then_param_apply", Place::KeysOpModeThenParam, false},
        TerminalWholeReadRow{"encryption_fingerprint_short", Place::EncryptionFingerprint, true},
        TerminalWholeReadRow{"encryption_fingerprint_whole", Place::EncryptionFingerprint, false},
        TerminalWholeReadRow{"param_edit_then_walk_closed_then_apply", Place::ParamEditWalkClosed, true},
        TerminalWholeReadRow{"param_edit_then_apply", Place::ParamEditWalkClosed, false},
        TerminalWholeReadRow{"param_edit_left_unapplied_then_other_field", Place::ParamEditLeftBehind, true},
        TerminalWholeReadRow{"param_other_terminal_shown_then_one_field", Place::ParamEditLeftBehind, false},
        TerminalWholeReadRow{"param_type7_applied_to_mifare_terminal", Place::ParamType7ToMifare, true},
        TerminalWholeReadRow{"param_mifare_applied_to_mifare_terminal", Place::ParamType7ToMifare, false},
        TerminalWholeReadRow{"io_target_ignored_part_way_then_own_page", Place::IoWalkStoppedPartWay, true},
        TerminalWholeReadRow{"io_target_written_then_own_page", Place::IoWalkStoppedPartWay, false},
        TerminalWholeReadRow{"param_target_ignored_part_way_then_own_page", Place::ParamWalkStoppedPartWay,
                             true},
        TerminalWholeReadRow{"param_target_written_then_own_page", Place::ParamWalkStoppedPartWay, false},
        TerminalWholeReadRow{"network_target_ignored_part_way_then_own_page",
                             Place::NetworkWalkStoppedPartWay, true},
        TerminalWholeReadRow{"network_target_written_then_own_page", Place::NetworkWalkStoppedPartWay, false},
        TerminalWholeReadRow{"setup_target_ignored_part_way_then_own_page", Place::SetupWalkStoppedPartWay,
                             true},
        TerminalWholeReadRow{"setup_target_written_then_own_page", Place::SetupWalkStoppedPartWay, false},
        TerminalWholeReadRow{"keys_target_ignored_part_way_then_own_page", Place::KeysWalkStoppedPartWay,
                             true},
        TerminalWholeReadRow{"keys_target_written_then_own_page", Place::KeysWalkStoppedPartWay, false},
        TerminalWholeReadRow{"media_target_ignored_part_way_then_own_page", Place::MediaWalkStoppedPartWay,
                             true},
        TerminalWholeReadRow{"media_target_written_then_own_page", Place::MediaWalkStoppedPartWay, false},
        TerminalWholeReadRow{"io_target_ignored_part_way_then_own_page_one_edit", Place::IoWalkStoppedPartWay,
                             true, true},
        TerminalWholeReadRow{"io_target_written_then_own_page_one_edit", Place::IoWalkStoppedPartWay, false,
                             true},
        TerminalWholeReadRow{"param_target_ignored_part_way_then_own_page_one_edit",
                             Place::ParamWalkStoppedPartWay, true, true},
        TerminalWholeReadRow{"param_target_written_then_own_page_one_edit", Place::ParamWalkStoppedPartWay,
                             false, true},
        TerminalWholeReadRow{"media_target_ignored_part_way_then_own_page_one_edit",
                             Place::MediaWalkStoppedPartWay, true, true},
        TerminalWholeReadRow{"media_target_written_then_own_page_one_edit", Place::MediaWalkStoppedPartWay,
                             false, true}),
    [](const ::testing::TestParamInfo<TerminalWholeReadRow>& info) { return info.param.name; });

} // namespace
