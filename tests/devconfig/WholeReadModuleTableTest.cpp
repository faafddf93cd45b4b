// What the module-reader tabs and the access controller page write comes from what was read from that
// device, with the user's edits laid over it. Each row sets a device up with a value the program
// does not list, a part the page never read or a read cut short, goes through the page as a user
// would (the connect's own reads as the program does them), and checks that the device keeps every
// value it held but the user's edits, and that no "쓰기 성공" is told where nothing, or something
// else, was written. Each row has a control row: read whole, and the write lands.
#include "tests/devconfig/MQTabTestSupport.h"

#include "core/StringTable.h"
#include "core/app/AppDialogs.h"
#include "devconfig/MQIo.h"
#include "devconfig/MQLed.h"
#include "devconfig/MQSmartCard.h"
#include "devconfig/MQSystem.h"
#include "devconfig/MQWiegand.h"
#include "devconfig/MQWiegandFile.h"
#include "devconfig/QlacInfo.h"
#include "module/QlacSim.h"
#include "tests/common/SessionHelpers.h"
#include "users/IsoTemplateOption.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

using namespace devconfigtest;
using portavia::sim::QlacSim;
using portavia::sim::SimIoState;

namespace {

constexpr uint8_t kSave = 2;
constexpr uint8_t kGetFormat = 193;
constexpr uint8_t kSetOutputEvent = 74;
constexpr uint8_t kSetIo = 198;
constexpr int32_t kWiegandInputOn = 34;
const QString kWritten = QStringLiteral("쓰기 성공");

QString DeviceLine(int textId, uint32_t id) {
    return QString::asprintf(LoadString(textId).toUtf8().constData(), id);
}

// A custom 34-bit format with two fixed-value fields and ABA Track II output.
ReaderWiegandSettings CustomFormat() {
    ReaderWiegandSettings r = CMQReaderConfig().wiegand;
    r.words[0] = 3;
    r.words[1] = 34;
    r.words[2] = 3;
    r.words[3] = 1 << 1;
    const int pairs[3][2] = {{1, 8}, {9, 16}, {25, 8}};
    for (int j = 0; j < 3; ++j) {
        r.words[4 + 2 * j] = pairs[j][0];
        r.words[5 + 2 * j] = pairs[j][1];
    }
    r.words[28] = 2;
    r.words[31] = 0x0001FFFE;
    r.words[33] = 33;
    r.words[34] = 1;
    r.words[35] = static_cast<int32_t>(0xFFFE0000u);
    r.words[36] = 1;
    r.words[61] = 12;
    r.words[73] = 1;
    r.words[63] = 77;
    r.words[75] = 1;
    r.words[86] = 3;
    r.words[87] = 1;
    r.words[88] = 8;
    r.words[89] = 40;
    r.words[90] = 1500;
    return r;
}

enum class MQTabKind { Io, System, Wiegand, Led, SmartCard };

class WholeReadModule;
struct ModuleRow {
    const char* name;
    std::function<void(WholeReadModule&)> run;
};

class WholeReadModule : public MQTabFixture, public ::testing::WithParamInterface<ModuleRow> {
  public:
    // ---- Module readers ----

    // Input 1 holds function 99 (not in the list) or 48 with 77 ms; 적용 with no edit.
    void InputFunction(int32_t function) {
        auto a = AddLine(MQLine::Tcp, 3);
        a.io->With(3, [&](SimIoState& s) {
            s.inputFunction[1] = function;
            s.inputValue[1] = 77;
        });
        ASSERT_TRUE(Connect(a.record));
        CMQIoTab tab;
        ASSERT_EQ(tab.Refresh(), 1);
        m_texts.Clear();
        EXPECT_EQ(tab.OnApply(), 1);
        EXPECT_EQ(m_texts.LastShown(), kWritten);
        a.io->With(3, [&](SimIoState& s) {
            EXPECT_EQ(s.inputFunction[1], function) << "the function went out as another";
            EXPECT_EQ(s.inputValue[1], 77);
        });
        if (MQInputFunctionIndex(function) < 0) {
            EXPECT_EQ(MQUnknownChoiceText(MQInputFunctionCode(tab.Ports()[1].nFunction)),
                      QStringLiteral("알 수 없음 (99)"));
        }
    }

    // The connect reads the reader's module information; the firmware build is not answered (or is).
    // A value not read leaves the information unread: no -1 stands as the reader's firmware.
    void ModuleInfoRead(bool buildAnswered) {
        auto a = AddLine(MQLine::Tcp, 3);
        SetModuleParam(*a.sim, 3, 137, 4321);
        if (!buildAnswered) {
            a.sim->With([&](auto&, auto&) { a.sim->Find(3)->params.erase(137); });
        }
        ASSERT_TRUE(Connect(a.record));
        const CMQReaderConfig* config = g_MQReaderConfigCache.FindById(3);
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->bModuleInfoLoaded != 0, buildAnswered);
        if (buildAnswered) {
            EXPECT_EQ(config->nFirmwareBuild, 4321);
            EXPECT_GT(config->nFirmwareVersion, 0);
        }
    }

    // The I/O tab read input 1 as 48 with 77 ms; the reader's firmware is upgraded (or not) and the
    // new firmware holds 16 with 55 ms; the tab again and 적용 with no edit.
    void AfterFirmwareUpgrade(bool upgraded) {
        auto a = AddLine(MQLine::Tcp, 3);
        a.io->With(3, [&](SimIoState& s) {
            s.inputFunction[1] = 48;
            s.inputValue[1] = 77;
        });
        ASSERT_TRUE(Connect(a.record));
        {
            CMQIoTab tab;
            ASSERT_EQ(tab.Refresh(), 1);
        }
        if (upgraded) {
            AppDialogs().firmwareUpgrade = [&a] {
                a.io->With(3, [](SimIoState& s) {
                    s.inputFunction[1] = 16;
                    s.inputValue[1] = 55;
                });
                return IDOK;
            };
            theApp.m_nSelectedTreeNodeKind = 3; // a device node
            theApp.UpgradeFirmware();
            theApp.m_nSelectedTreeNodeKind = -1;
            AppDialogs().firmwareUpgrade = nullptr;
        }
        CMQIoTab tab;
        ASSERT_EQ(tab.Refresh(), 1);
        m_texts.Clear();
        EXPECT_EQ(tab.OnApply(), 1);
        EXPECT_EQ(m_texts.LastShown(), kWritten);
        a.io->With(3, [&](SimIoState& s) {
            EXPECT_EQ(s.inputFunction[1], upgraded ? 16 : 48)
                << "what was read before the upgrade was written";
            EXPECT_EQ(s.inputValue[1], upgraded ? 55 : 77);
        });
    }

    // The security code is 'Z' (not in the list) or '5'; 적용 with no edit.
    void SecurityCode(int32_t code) {
        auto a = AddLine(MQLine::Tcp, 4);
        SetModuleParam(*a.sim, 4, 102, code);
        ASSERT_TRUE(Connect(a.record));
        CMQSystemTab tab;
        ASSERT_EQ(tab.Refresh(), 1);
        m_texts.Clear();
        EXPECT_EQ(tab.OnApply(), 1);
        EXPECT_EQ(a.sim->With([&](auto&, auto&) { return a.sim->Find(4)->params.at(102); }), code);
    }

    // A reader of the source type's system tab applied to a Quillet Smart whose smart-card mode is 2.
    void SystemToSmart(int sourceType) {
        auto source = AddLine(MQLine::Tcp, 5, sourceType);
        auto target = AddLine(MQLine::Tcp, 6, 2);
        source.rules->With([](auto& r) { r.State(5).smartCardMode = 1; });
        target.rules->With([](auto& r) { r.State(6).smartCardMode = 2; });
        ASSERT_TRUE(Connect(source.record));
        CMQSystemTab tab;
        ASSERT_EQ(tab.Refresh(), 1);
        ChooseDevices({6});
        EXPECT_EQ(tab.OnApplyToOthers(), 1);
        EXPECT_TRUE(m_results.isEmpty()) << m_results.join('|').toStdString();
        const int mode = target.rules->With([](auto& r) { return r.State(6).smartCardMode; });
        // A Quillet Smart's page carries the mode it read; another type's has none to give.
        EXPECT_EQ(mode, sourceType == 2 ? 1 : 2);
    }

    static int32_t TemplateFormat(MQLineUnderTest& line, uint16_t id) {
        return line.sim->With([&](auto&, auto&) { return line.sim->Find(id)->params.at(150); });
    }

    // The target's system tab was seen (its template format '1' read); the reader then restarted in
    // the native format ('0') or not. The system tab of another reader applied to it keeps the
    // format the target holds.
    void SystemToTargetFormat(bool restarted) {
        auto source = AddLine(MQLine::Tcp, 10);
        auto target = AddLine(MQLine::Tcp, 11);
        SetModuleParam(*source.sim, 10, 150, '0');
        SetModuleParam(*target.sim, 11, 150, '1');
        ASSERT_TRUE(Connect(target.record));
        {
            CMQSystemTab seen;
            ASSERT_EQ(seen.Refresh(), 1);
            ASSERT_EQ(seen.Selections().nIsoValue, 1);
        }
        if (restarted) {
            SetModuleParam(*target.sim, 11, 150, '0');
        }
        ASSERT_TRUE(Connect(source.record));
        CMQSystemTab tab;
        ASSERT_EQ(tab.Refresh(), 1);
        ChooseDevices({11});
        EXPECT_EQ(tab.OnApplyToOthers(), 1);
        EXPECT_TRUE(m_results.isEmpty()) << m_results.join('|').toStdString();
        EXPECT_EQ(TemplateFormat(target, 11), restarted ? '0' : '1')
            << "the target got a format it no longer held";
        EXPECT_EQ(TemplateFormat(source, 10), '0');
    }

    // The system tab is shown (format '0' read); the template-format option then writes '1' to the
    // reader, or nothing is changed. 적용 with no edit keeps what the reader holds.
    void SystemAfterFormatOption(bool optionWrites) {
        auto a = AddLine(MQLine::Tcp, 12);
        SetModuleParam(*a.sim, 12, 150, '0');
        ASSERT_TRUE(Connect(a.record));
        CMQSystemTab tab;
        ASSERT_EQ(tab.Refresh(), 1);
        if (optionWrites) {
            theApp.UseISOTemplate = 1;
            const int written = InSession([] { return g_IsoTemplateOption.WriteDeviceTemplateFormat(); });
            theApp.UseISOTemplate = 0;
            ASSERT_EQ(written, 1);
            ASSERT_EQ(TemplateFormat(a, 12), '1');
        }
        m_texts.Clear();
        EXPECT_EQ(tab.OnApply(), 1);
        EXPECT_EQ(m_texts.LastShown(), kWritten);
        EXPECT_EQ(TemplateFormat(a, 12), optionWrites ? '1' : '0')
            << "the tab wrote back the format it read before";
        EXPECT_EQ(SaveCount(*a.sim, 12), 1);
    }

    // The Wiegand tab of a reader whose format read is refused once (answered Ignore) or not.
    struct WiegandUnderTest {
        MQLineUnderTest line;
        bool refused = false;
    };
    WiegandUnderTest WiegandRead(bool refuseFormat, CMQWiegandTab& tab) {
        WiegandUnderTest w{AddLine(MQLine::Tcp, 7), refuseFormat};
        EXPECT_TRUE(Connect(w.line.record));
        if (refuseFormat) {
            RefuseNth(*w.line.sim, kGetFormat, 1);
            m_prompter.AnswerMessage(IDIGNORE);
        }
        EXPECT_EQ(tab.Refresh(), refuseFormat ? 0 : 1);
        return w;
    }
    int WiegandType(WiegandUnderTest& w) {
        return w.line.io->With(7, [](SimIoState& s) { return s.wiegandType; });
    }
    // After the tab's action, 적용: the reader takes the user's format only when its read was
    // whole; otherwise nothing is written and the status line says 4511.
    void ApplyAfter(WiegandUnderTest& w, CMQWiegandTab& tab) {
        m_texts.Clear();
        const int applied = tab.OnApply();
        if (w.refused) {
            EXPECT_EQ(applied, 0);
            EXPECT_FALSE(m_texts.texts.contains(kWritten));
            EXPECT_EQ(m_texts.LastShown(), DeviceLine(4511, 7));
            EXPECT_EQ(WiegandType(w), 1) << "the reader keeps its own format";
        } else {
            EXPECT_EQ(applied, 1);
            EXPECT_EQ(m_texts.LastShown(), kWritten);
            EXPECT_EQ(WiegandType(w), 3) << "the user's format lands";
        }
    }

    void WiegandWizard(bool refuseFormat) {
        CMQWiegandTab tab;
        auto w = WiegandRead(refuseFormat, tab);
        int runs = 0;
        tab.runWizard = [&runs](ReaderWiegandSettings* r) {
            ++runs;
            *r = CustomFormat();
            return 12325; // Finish
        };
        m_texts.Clear();
        tab.OnChangeFormat();
        EXPECT_EQ(runs, refuseFormat ? 0 : 1) << "the wizard's format would be dropped by the next read";
        if (refuseFormat) {
            EXPECT_EQ(m_texts.LastShown(), DeviceLine(4511, 7));
        }
        ApplyAfter(w, tab);
    }

    void WiegandFileLoad(bool refuseFormat) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("format.qwc"));
        {
            std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "wb");
            ASSERT_NE(file, nullptr);
            ASSERT_GT(SaveWiegandFile(file, CustomFormat()), 0u);
            std::fclose(file);
        }
        CMQWiegandTab tab;
        auto w = WiegandRead(refuseFormat, tab);
        m_texts.Clear();
        EXPECT_EQ(tab.LoadFile(path), refuseFormat ? 0 : 1);
        if (refuseFormat) {
            EXPECT_EQ(m_texts.LastShown(), DeviceLine(4511, 7));
        }
        ApplyAfter(w, tab);
    }

    void WiegandFileSave(bool refuseFormat) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("format.qwc"));
        CMQWiegandTab tab;
        auto w = WiegandRead(refuseFormat, tab);
        w.line.io->With(7, [](SimIoState& s) { EXPECT_EQ(s.wiegandType, 1); });
        if (!refuseFormat) {
            m_prompter.AnswerMessage(IDOK); // the saved message
        }
        m_texts.Clear();
        EXPECT_EQ(tab.SaveFile(path), refuseFormat ? 0 : 1);
        if (refuseFormat) {
            EXPECT_FALSE(QFile::exists(path)) << "a format never read was saved as the reader's";
            EXPECT_EQ(m_texts.LastShown(), DeviceLine(4511, 7));
            return;
        }
        std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "rb");
        ASSERT_NE(file, nullptr);
        ReaderWiegandSettings saved = CMQReaderConfig().wiegand;
        EXPECT_TRUE(LoadWiegandFile(file, saved));
        std::fclose(file);
        EXPECT_EQ(saved.words[0], 1);
        EXPECT_EQ(saved.words[1], 26) << "the reader's own standard 26-bit format";
    }

    // The card layout written, then MQ_Save refused (Abort) or served.
    void SmartCardSave(bool refuseSave) {
        auto a = AddLine(MQLine::Tcp, 8);
        ASSERT_TRUE(Connect(a.record));
        CMQSmartCardTab tab;
        ASSERT_EQ(tab.Refresh(), 1);
        if (refuseSave) {
            RefuseNth(*a.sim, kSave, 1);
            m_prompter.AnswerMessage(IDABORT);
        }
        m_texts.Clear();
        EXPECT_EQ(tab.OnApply(), refuseSave ? 0 : 1);
        EXPECT_EQ(m_texts.texts.contains(kWritten), !refuseSave) << m_texts.texts.join('|').toStdString();
        EXPECT_EQ(SaveCount(*a.sim, 8), refuseSave ? 0 : 1);
    }

    // A tab's part of what a reader holds: inputs, output events, the Wiegand format and I/O, the
    // system parameters and the card layout.
    struct Held {
        SimIoState io;
        std::map<int, int32_t> params;
        std::array<uint8_t, 7> layout{};
    };
    static Held HeldBy(MQLineUnderTest& line, uint16_t id) {
        return line.sim->With([&](auto&, auto&) {
            return Held{line.io->State(id), line.sim->Find(id)->params, line.rules->State(id).layout};
        });
    }
    static void ExpectSame(const Held& now, const Held& before, const char* what) {
        EXPECT_EQ(now.io.inputFunction, before.io.inputFunction) << what;
        EXPECT_EQ(now.io.inputValue, before.io.inputValue) << what;
        EXPECT_EQ(now.io.events, before.io.events) << what;
        EXPECT_EQ(now.io.wiegandType, before.io.wiegandType) << what;
        EXPECT_EQ(now.io.pulseWidth, before.io.pulseWidth) << what;
        EXPECT_EQ(now.io.pulseInterval, before.io.pulseInterval) << what;
        EXPECT_EQ(now.io.wiegandBlock, before.io.wiegandBlock) << what;
        EXPECT_EQ(now.io.ioWord, before.io.ioWord) << what;
        EXPECT_EQ(now.io.options, before.io.options) << what;
        EXPECT_EQ(now.io.altValues, before.io.altValues) << what;
        EXPECT_EQ(now.params, before.params) << what;
        EXPECT_EQ(now.layout, before.layout) << what;
    }
    static std::unique_ptr<CMQTab> TabOf(MQTabKind kind) {
        switch (kind) {
        case MQTabKind::Io:
            return std::make_unique<CMQIoTab>();
        case MQTabKind::System:
            return std::make_unique<CMQSystemTab>();
        case MQTabKind::Wiegand:
            return std::make_unique<CMQWiegandTab>();
        case MQTabKind::Led:
            return std::make_unique<CMQLedTab>();
        case MQTabKind::SmartCard:
            return std::make_unique<CMQSmartCardTab>();
        }
        return nullptr;
    }

    // Reader 4's tab was shown; reader 3's tab (holding other values, and for the I/O tab changing
    // input 0) goes to reader 4 by "다른 장치에 적용", where the given write is refused and the box
    // answered 무시 or 중단 (or nothing is refused). Reader 4's own tab then applies with no edit: it
    // holds what it holds. These rows show the write, not what the store kept of reader 4: every
    // connect of a module reader opens its line anew (the walk's own for each target, the restore of
    // reader 3 after it, a click on reader 4), and a read counts only on the line it came over, so
    // reader 4's tab reads its area again whatever the store kept of it after the stopped write.
    void TargetStoppedPartWay(MQTabKind kind, uint8_t refusedCommand, int nth, int answer) {
        auto a = AddLine(MQLine::Tcp, 3);
        auto b = AddLine(MQLine::Tcp, 4);
        const int ledCode = MQLedEventTable()[0].code;
        for (auto* line : {&a, &b}) {
            const uint16_t id = line == &a ? 3 : 4;
            line->sim->With([&](auto&, auto&) {
                SimIoState& s = line->io->State(id);
                s.inputFunction[0] = 16;
                s.inputValue[0] = 10 + id;
                s.inputFunction[1] = 48;
                s.inputValue[1] = 70 + id;
                s.pulseWidth = 40 + id;
                s.ioWord = kWiegandInputOn << 16 | id << 8 | 3;
                s.options = 2;
                s.altValues[255] = 1000 + id;
                // The green LED's first event on reader 3, the red LED's on reader 4.
                s.events[{id == 3 ? 3 : 4, ledCode}] = {ledCode | 1 << 8 | id << 16, 700 | 300 << 16};
                line->sim->Find(id)->params[98] = '0' + id;
                line->sim->Find(id)->params[136] = '0' + id + 2;
                line->rules->State(id).layout = {0x5E, 0x01, 4, uint8_t(id + 2), 22, 34, 22};
            });
        }
        ASSERT_TRUE(Connect(b.record));
        ASSERT_EQ(TabOf(kind)->Refresh(), 1);
        ASSERT_TRUE(Connect(a.record));
        const auto tab = TabOf(kind);
        ASSERT_EQ(tab->Refresh(), 1);
        if (kind == MQTabKind::Io) {
            auto& io = static_cast<CMQIoTab&>(*tab);
            MQIoControls controls;
            for (int i = 0; i < 2; ++i) {
                controls.function[size_t(i)] = io.Ports()[size_t(i)].nFunction;
                controls.minTime[size_t(i)] = io.Ports()[size_t(i)].nMinTime;
                controls.edits[size_t(i)] = io.Output(i).Edits();
            }
            controls.function[0] = MQInputFunctionIndex(64);
            ASSERT_TRUE(io.CommitEdits(controls));
        }
        if (answer != 0) {
            RefuseNth(*b.sim, refusedCommand, nth);
            m_prompter.AnswerMessage(answer);
        }
        ChooseDevices({4});
        tab->OnApplyToOthers();
        ASSERT_EQ(tab->Results().size(), 1u);
        EXPECT_EQ(tab->Results()[0].kind, answer == IDIGNORE  ? TargetLine::Ignored
                                          : answer == IDABORT ? TargetLine::Aborted
                                                              : TargetLine::Written);
        StopRefusing(*b.sim);
        const Held held = HeldBy(b, 4);
        if (kind == MQTabKind::Io) {
            ASSERT_EQ(held.io.inputFunction.at(0), 64) << "the input did not reach reader 4";
        }
        // Reader 4's own tab, "적용" with no edit.
        ASSERT_TRUE(Connect(b.record));
        const auto own = TabOf(kind);
        ASSERT_EQ(own->Refresh(), 1);
        m_texts.Clear();
        EXPECT_EQ(own->OnApply(), 1);
        EXPECT_EQ(m_texts.LastShown(), kWritten);
        ExpectSame(HeldBy(b, 4), held, "the tab wrote back what it showed before");
    }

    // ---- The access controller ----

    CDeviceRecord* AddController(uint32_t id, int port) {
        CDeviceRecord record;
        record.nKeyID = int(id);
        record.nDeviceID = id;
        record.nProtocol = kFamilyQLACon;
        record.nDeviceType = 6;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port;
        record.strBaudrate = QStringLiteral("115200");
        record.bNew = 1;
        EXPECT_EQ(InsertLocalDevice(&record), 1);
        RegisterDeviceRecord(&record);
        return g_DeviceMap.Lookup(int(id));
    }

    // Controller 31 at 57600 is shown first, then controller 30 at the rate given; 적용 with no edit.
    void ControllerRate(int rate) {
        g_SelectedNodeKind = 2;
        auto before = QlacSim::Create();
        auto sim = QlacSim::Create();
        before->With([](auto& s, auto&) { return s.baud = 57600; });
        sim->With([rate](auto& s, auto&) { return s.baud = rate; });
        CQlacInfoLogic page;
        ASSERT_EQ(ConnectInSession(AddController(31, before->Port())), kConnectOk);
        page.Refresh();
        ASSERT_EQ(page.Shown().rate, 57600);
        CDeviceRecord* record = AddController(30, sim->Port());
        ASSERT_EQ(ConnectInSession(record), kConnectOk);
        page.Refresh();
        EXPECT_EQ(page.Shown().rate, rate);
        EXPECT_EQ(page.Shown().rateIndex, QlacRateIndex(rate));
        EXPECT_EQ(page.OnApply(), 1);
        EXPECT_EQ(sim->With([](auto& s, auto&) { return s.baud; }), rate) << "another controller's rate";
        EXPECT_EQ(g_DeviceMap.Lookup(30)->strBaudrate, QStringLiteral("115200")) << "the record was changed";
    }

    // A controller read in one mode, written in the other: the parts the new mode adds keep the
    // controller's values. The control row writes in the mode it read.
    void ControllerModeChange(int readMode, int writeMode) {
        g_SelectedNodeKind = 2;
        const std::tuple<int, int, int> relay3{3, 0, 1}; // relay 3, group 0, event 1
        const std::tuple<int, int, int> relay4{4, 0, 2};
        auto sim = QlacSim::Create();
        sim->With([&](auto& s, auto&) {
            s.relayCount = 5;
            s.opmode = readMode;
            s.unlock[1] = 3000;
            s.unlock[2] = 4000; // door 2
            s.status[6] = {1, 1500, 60000};
            s.status[7] = {1, 2500, 7000}; // switch 7
            s.rte[8] = {1, 300};
            s.rte[9] = {1, 700};               // switch 9
            s.alarmOn[relay3] = {100, 200, 3}; // relay 3's event list
            s.alarmOn[relay4] = {110, 210, 4};
            return 0;
        });
        CQlacInfoLogic page;
        ASSERT_EQ(ConnectInSession(AddController(30, sim->Port())), kConnectOk);
        page.Refresh();
        ASSERT_EQ(page.Shown().mode, readMode);
        page.OnModeChanged(writeMode);
        m_texts.Clear();
        EXPECT_EQ(page.OnApply(), 1);
        sim->With([&](auto& s, auto&) {
            EXPECT_EQ(s.opmode, writeMode);
            EXPECT_EQ(s.unlock[1], 3000u);
            EXPECT_EQ(s.status[6], (std::array<uint32_t, 3>{1, 1500, 60000}));
            EXPECT_EQ(s.rte[8], (std::array<uint32_t, 2>{1, 300}));
            EXPECT_EQ(s.alarmOn.count(relay4), 1u);
            if (writeMode == 1) {
                EXPECT_EQ(s.unlock[2], 4000u) << "door 2 written as a blank";
                EXPECT_EQ(s.status[7], (std::array<uint32_t, 3>{1, 2500, 7000})) << "switch 7";
                EXPECT_EQ(s.rte[9], (std::array<uint32_t, 2>{1, 700})) << "switch 9";
            } else {
                EXPECT_EQ(s.alarmOn.count(relay3), 1u) << "relay 3's event list written as a blank";
                EXPECT_EQ(s.alarmOn[relay3].on, 100u);
                EXPECT_EQ(s.alarmOn[relay3].repeat, 3u);
            }
            return 0;
        });
    }
};

TEST_P(WholeReadModule, TheDeviceKeepsWhatThePageDidNotRead) {
    GetParam().run(*this);
}

INSTANTIATE_TEST_SUITE_P(
    WholeReads, WholeReadModule,
    ::testing::Values(
        ModuleRow{"ModuleInfoBuildNotAnswered", [](WholeReadModule& t) { t.ModuleInfoRead(false); }},
        ModuleRow{"ModuleInfoReadWholeControl", [](WholeReadModule& t) { t.ModuleInfoRead(true); }},
        ModuleRow{"InputFunction99", [](WholeReadModule& t) { t.InputFunction(99); }},
        ModuleRow{"InputFunction48Control", [](WholeReadModule& t) { t.InputFunction(48); }},
        ModuleRow{"IoTabAfterFirmwareUpgrade", [](WholeReadModule& t) { t.AfterFirmwareUpgrade(true); }},
        ModuleRow{"IoTabWithoutUpgradeControl", [](WholeReadModule& t) { t.AfterFirmwareUpgrade(false); }},
        ModuleRow{"SecurityCodeZ", [](WholeReadModule& t) { t.SecurityCode('Z'); }},
        ModuleRow{"SecurityCode5Control", [](WholeReadModule& t) { t.SecurityCode('5'); }},
        ModuleRow{"PassSystemAppliedToSmart", [](WholeReadModule& t) { t.SystemToSmart(3); }},
        ModuleRow{"SmartSystemAppliedToSmartControl", [](WholeReadModule& t) { t.SystemToSmart(2); }},
        ModuleRow{"SystemAppliedToReaderRestartedInAnotherTemplateFormat",
                  [](WholeReadModule& t) { t.SystemToTargetFormat(true); }},
        ModuleRow{"SystemAppliedToReaderOfTheSameTemplateFormatControl",
                  [](WholeReadModule& t) { t.SystemToTargetFormat(false); }},
        ModuleRow{"SystemApplyAfterTemplateFormatOption",
                  [](WholeReadModule& t) { t.SystemAfterFormatOption(true); }},
        ModuleRow{"SystemApplyWithoutTemplateFormatOptionControl",
                  [](WholeReadModule& t) { t.SystemAfterFormatOption(false); }},
        ModuleRow{"WiegandWizardAfterFailedFormatRead", [](WholeReadModule& t) { t.WiegandWizard(true); }},
        ModuleRow{"WiegandWizardControl", [](WholeReadModule& t) { t.WiegandWizard(false); }},
        ModuleRow{"WiegandFileLoadAfterFailedFormatRead",
                  [](WholeReadModule& t) { t.WiegandFileLoad(true); }},
        ModuleRow{"WiegandFileLoadControl", [](WholeReadModule& t) { t.WiegandFileLoad(false); }},
        ModuleRow{"WiegandFileSaveAfterFailedFormatRead",
                  [](WholeReadModule& t) { t.WiegandFileSave(true); }},
        ModuleRow{"WiegandFileSaveControl", [](WholeReadModule& t) { t.WiegandFileSave(false); }},
        ModuleRow{"SmartCardSaveRefused", [](WholeReadModule& t) { t.SmartCardSave(true); }},
        ModuleRow{"SmartCardSaveControl", [](WholeReadModule& t) { t.SmartCardSave(false); }},
        ModuleRow{
            "IoTargetIgnoredPartWayThenOwnTab",
            [](WholeReadModule& t) { t.TargetStoppedPartWay(MQTabKind::Io, kSetOutputEvent, 1, IDIGNORE); }},
        ModuleRow{"IoTargetWrittenThenOwnTabControl",
                  [](WholeReadModule& t) { t.TargetStoppedPartWay(MQTabKind::Io, kSetOutputEvent, 1, 0); }},
        ModuleRow{"SystemTargetIgnoredPartWayThenOwnTab",
                  [](WholeReadModule& t) { t.TargetStoppedPartWay(MQTabKind::System, kSetIo, 1, IDIGNORE); }},
        ModuleRow{"SystemTargetWrittenThenOwnTabControl",
                  [](WholeReadModule& t) { t.TargetStoppedPartWay(MQTabKind::System, kSetIo, 1, 0); }},
        ModuleRow{"WiegandTargetStoppedPartWayThenOwnTab",
                  [](WholeReadModule& t) { t.TargetStoppedPartWay(MQTabKind::Wiegand, kSetIo, 1, IDABORT); }},
        ModuleRow{"WiegandTargetWrittenThenOwnTabControl",
                  [](WholeReadModule& t) { t.TargetStoppedPartWay(MQTabKind::Wiegand, kSetIo, 1, 0); }},
        ModuleRow{
            "LedTargetStoppedPartWayThenOwnTab",
            [](WholeReadModule& t) { t.TargetStoppedPartWay(MQTabKind::Led, kSetOutputEvent, 2, IDABORT); }},
        ModuleRow{"LedTargetWrittenThenOwnTabControl",
                  [](WholeReadModule& t) { t.TargetStoppedPartWay(MQTabKind::Led, kSetOutputEvent, 2, 0); }},
        ModuleRow{
            "SmartCardTargetIgnoredPartWayThenOwnTab",
            [](WholeReadModule& t) { t.TargetStoppedPartWay(MQTabKind::SmartCard, kSave, 1, IDIGNORE); }},
        ModuleRow{"SmartCardTargetWrittenThenOwnTabControl",
                  [](WholeReadModule& t) { t.TargetStoppedPartWay(MQTabKind::SmartCard, kSave, 1, 0); }},
        ModuleRow{"ControllerRate4800", [](WholeReadModule& t) { t.ControllerRate(4800); }},
        ModuleRow{"ControllerRate57600Control", [](WholeReadModule& t) { t.ControllerRate(57600); }},
        ModuleRow{"ControllerOneDoorWrittenAsTwoDoors",
                  [](WholeReadModule& t) { t.ControllerModeChange(0, 1); }},
        ModuleRow{"ControllerTwoDoorsWrittenAsOneDoor",
                  [](WholeReadModule& t) { t.ControllerModeChange(1, 0); }},
        ModuleRow{"ControllerTwoDoorsControl", [](WholeReadModule& t) { t.ControllerModeChange(1, 1); }},
        ModuleRow{"ControllerOneDoorControl", [](WholeReadModule& t) { t.ControllerModeChange(0, 0); }}),
    [](const ::testing::TestParamInfo<ModuleRow>& info) { return std::string(info.param.name); });

} // namespace
