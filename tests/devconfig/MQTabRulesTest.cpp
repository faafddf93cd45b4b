// The rules the reader tabs share, on a small tab that keeps one system parameter: reading once per
// reader, the Abort/Retry/Ignore box, "apply to others" over mixed devices with its result lines,
// read again, defaults and the rights.
#include "tests/common/ConfigStoreTestAccess.h"
#include "tests/devconfig/MQTabTestSupport.h"

#include "core/StringTable.h"

using namespace devconfigtest;

namespace {

constexpr uint8_t kRulesWriteParam = 1;
constexpr uint8_t kRulesSave = 2;
constexpr uint8_t kRulesReadParam = 3;
constexpr uint8_t kRulesProbe = 4;

// Keeps parameter 98 in the cache's scan-wait field.
class MQRulesProbeTab : public CMQTab {
  public:
    explicit MQRulesProbeTab(MQTabOptions options) : CMQTab(std::move(options)) {}
    int value = 0;
    int defaults = 0;

  protected:
    int ReadArea(bool& loaded) override {
        const int rc = MQ_GetSysParameter(98, &value);
        loaded = rc == 0;
        return rc;
    }
    int WriteArea() override {
        int rc = MQ_SetSysParameter(98, value);
        return rc != 0 ? rc : MQ_Save();
    }
    int ReadTarget() override {
        int held = 0;
        return MQ_GetSysParameter(98, &held);
    }
    void FromCache(const CMQReaderConfig& e) override { value = e.sysParams.nScanWait; }
    void ToCache(CMQReaderConfig& e) const override { e.sysParams.nScanWait = value; }
    void SetDefaults() override {
        ++defaults;
        value = '7';
    }
};

MQTabOptions MQRulesOptions() {
    MQTabOptions o;
    o.loadedFlag = &CMQReaderConfig::bSysParamLoaded;
    o.readAgain = MQTabOptions::ReadAgain::Reconnect;
    return o;
}

class MQTabRulesTest : public MQTabFixture, public ::testing::WithParamInterface<MQLine> {};

TEST_P(MQTabRulesTest, AnAreaIsReadOncePerReaderUntilReadAgain) {
    auto a = AddLine(GetParam(), 3);
    SetModuleParam(*a.sim, 3, 98, '5');
    ASSERT_TRUE(Connect(a.record));
    MQRulesProbeTab tab(MQRulesOptions());
    MQRecordingHost host;
    tab.SetHost(&host);
    a.sim->ClearRequests();

    EXPECT_EQ(tab.Refresh(), 1);
    EXPECT_EQ(tab.value, '5');
    EXPECT_EQ(g_MQReaderConfigCache.FindById(3)->sysParams.nScanWait, '5');
    EXPECT_EQ(g_MQReaderConfigCache.FindById(3)->bSysParamLoaded, 1);
    EXPECT_EQ(m_texts.texts,
              QStringList({QStringLiteral("장치[ID:3]에서 설정값을 읽는중"), QStringLiteral("<hide>")}));
    EXPECT_EQ(host.enabled.back(), 1);

    // Shown again: the cache answers, the reader hears nothing.
    const size_t before = a.sim->Requests().size();
    tab.value = 0;
    EXPECT_EQ(tab.Refresh(), 1);
    EXPECT_EQ(tab.value, '5');
    EXPECT_EQ(a.sim->Requests().size(), before);

    // Read again with a reconnect: the reader is probed, then the area read afresh.
    SetModuleParam(*a.sim, 3, 98, '6');
    a.sim->ClearRequests();
    EXPECT_EQ(tab.OnReadAgain(), 1);
    EXPECT_EQ(tab.value, '6');
    const auto commands = MQCommands(*a.sim, {kRulesProbe, kRulesReadParam});
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), kRulesProbe);
    EXPECT_EQ(commands.back(), kRulesReadParam);

    // A plain read again does not reconnect.
    MQTabOptions plain = MQRulesOptions();
    plain.readAgain = MQTabOptions::ReadAgain::Refresh;
    MQRulesProbeTab other(plain);
    other.Refresh();
    a.sim->ClearRequests();
    other.OnReadAgain();
    EXPECT_EQ(MQCount(*a.sim, kRulesProbe), 0);
    EXPECT_EQ(g_MQReaderConfigCache.FindById(3)->bSysParamLoaded, 1) << "read again";

    // No reader node, or no connection: disabled, nothing read.
    g_SelectedNodeKind = 6;
    a.sim->ClearRequests();
    EXPECT_EQ(tab.Refresh(), 0);
    EXPECT_EQ(host.enabled.back(), 0);
    EXPECT_TRUE(a.sim->Requests().empty());
}

TEST_P(MQTabRulesTest, AFailedReadShowsTheFailureAndLeavesTheFlagClear) {
    auto a = AddLine(GetParam(), 4);
    ASSERT_TRUE(Connect(a.record));
    MQTabOptions keep = MQRulesOptions();
    keep.showAfterFailedRead = false;
    MQRulesProbeTab tab(keep);
    MQRecordingHost host;
    tab.SetHost(&host);
    RefuseNth(*a.sim, kRulesReadParam, 1);
    EXPECT_EQ(tab.Refresh(), 0);
    EXPECT_EQ(m_texts.LastShown(), QStringLiteral("장치[ID:4]에서 설정값을 읽는데 실패하였습니다"));
    EXPECT_EQ(m_texts.times.back(), 2000);
    EXPECT_EQ(g_MQReaderConfigCache.FindById(4)->bSysParamLoaded, 0);
    // Nothing of what the controls showed before stays: this reader's own (blank) values, disabled.
    EXPECT_EQ(host.shown, 1);
    ASSERT_FALSE(host.enabled.empty());
    EXPECT_EQ(host.enabled.back(), 0) << "the controls of a reader not read stay enabled";
}

// The box of a failed write, by the options a tab sets: its text, what Ignore and Abort report,
// and whether the tab refreshes afterwards.
TEST_P(MQTabRulesTest, TheWriteFailureBoxByTabOptions) {
    auto a = AddLine(GetParam(), 5);
    ASSERT_TRUE(Connect(a.record));
    const QString failed = QStringLiteral("장치[ID:5]로 설정값 전송에 실패하였습니다");
    struct Case {
        const char* name;
        bool withSdkText, abortShowsStatus;
        MQTabOptions::AfterApply after;
        std::vector<int> answers;
        int result; // OnApply
        const char* status;
        bool refreshed;
        int saves;
    };
    const QString written = LoadString(4509);
    const Case cases[] = {
        {"retry then written",
         false,
         true,
         MQTabOptions::AfterApply::RefreshUnlessAborted,
         {IDRETRY},
         1,
         "ok",
         true,
         1},
        {"ignore is no success",
         true,
         true,
         MQTabOptions::AfterApply::Nothing,
         {IDIGNORE},
         0,
         "fail",
         false,
         0},
        {"abort with status",
         false,
         true,
         MQTabOptions::AfterApply::RefreshUnlessAborted,
         {IDABORT},
         0,
         "fail",
         false,
         0},
        {"abort only hides",
         true,
         false,
         MQTabOptions::AfterApply::RefreshAlways,
         {IDABORT},
         0,
         "hide",
         true,
         0},
        {"ignore, then refresh",
         false,
         true,
         MQTabOptions::AfterApply::RefreshUnlessAborted,
         {IDIGNORE},
         0,
         "fail",
         true,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MQTabOptions o = MQRulesOptions();
        o.failureTextWithSdkText = c.withSdkText;
        o.abortShowsStatus = c.abortShowsStatus;
        o.afterApply = c.after;
        MQRulesProbeTab tab(o);
        MQRecordingHost host;
        tab.SetHost(&host);
        ASSERT_EQ(tab.Refresh(), 1);
        const int shownBefore = host.shown;
        const int savesBefore = SaveCount(*a.sim, 5);
        tab.value = tab.value == '3' ? '4' : '3';
        RefuseNth(*a.sim, kRulesSave, 1);
        for (int answer : c.answers) {
            m_prompter.AnswerMessage(answer);
        }
        m_prompter.asked.clear();
        m_texts.Clear();
        EXPECT_EQ(tab.OnApply(), c.result);
        StopRefusing(*a.sim);
        ASSERT_EQ(m_prompter.asked.size(), 1u);
        EXPECT_EQ(m_prompter.asked[0].text,
                  c.withSdkText ? failed + QStringLiteral("\r\n") + CMQTab::SdkText(tab.LastFailureCode())
                                : failed);
        EXPECT_EQ(m_prompter.asked[0].style & 0xF, unsigned(MB_ABORTRETRYIGNORE));
        const QString status = std::string(c.status) == "ok"     ? written
                               : std::string(c.status) == "fail" ? failed
                                                                 : QString();
        if (status.isEmpty()) {
            EXPECT_FALSE(m_texts.texts.contains(failed));
            EXPECT_FALSE(m_texts.texts.contains(written));
        } else {
            EXPECT_TRUE(m_texts.texts.contains(status)) << m_texts.texts.join('|').toStdString();
            EXPECT_EQ(m_texts.texts.contains(written), status == written);
        }
        EXPECT_EQ(host.shown > shownBefore, c.refreshed);
        EXPECT_EQ(SaveCount(*a.sim, 5) - savesBefore, c.saves);
        // The cache takes the edit from a confirmed write only; after any other outcome the area
        // counts as not read (its next visit reads the reader), and the tab keeps the edit.
        const CMQReaderConfig* cached = g_MQReaderConfigCache.FindById(5);
        if (c.result == 1) {
            EXPECT_EQ(cached->sysParams.nScanWait, tab.value);
            EXPECT_EQ(cached->bSysParamLoaded, 1);
        } else {
            EXPECT_EQ(cached->bSysParamLoaded, 0);
        }
        ASSERT_TRUE(tab.Form().HasElement());
    }
}

TEST_P(MQTabRulesTest, ApplyToOthersWritesModuleReadersOnlyAndListsEveryDevice) {
    auto a = AddLine(GetParam(), 6);
    auto b = AddLine(GetParam(), 7);
    Add(8, 1, kFamilyModuleReader, 2); // a reader that cannot be reached
    Add(20, 1, kFamilyTalonis, 7);     // a terminal
    Add(21, 1, kFamilyQL2Reader, 17);  // a Quillet Plus reader
    Add(22, 1, kFamilyQLACon, 0);      // an access controller
    ASSERT_TRUE(Connect(a.record));
    MQRulesProbeTab tab(MQRulesOptions());
    ASSERT_EQ(tab.Refresh(), 1);
    tab.value = '9';
    ChooseDevices({7, 8, 20, 21, 22});
    EXPECT_EQ(tab.OnApplyToOthers(), 1);

    EXPECT_EQ(b.sim->With([](auto& m, auto&) { return m.front().saved.at(98); }), '9');
    EXPECT_EQ(SaveCount(*a.sim, 6), 0) << "the reader the tab shows is not written";
    const CMQReaderConfig* target = g_MQReaderConfigCache.FindById(7);
    EXPECT_EQ(target->sysParams.nScanWait, '9');
    // The target held what it confirmed, over its own line; that line closed when the shown
    // reader's opened again, so its next visit reads it again.
    EXPECT_NE(target->bSysParamLoaded.Link().serial, 0u);
    EXPECT_EQ(target->bSysParamLoaded, 0);
    EXPECT_EQ(g_MQReaderConfigCache.FindById(8)->bSysParamLoaded, 0);
    EXPECT_EQ(CurrentDeviceId(), 6u) << "the shown reader is current again";

    ASSERT_EQ(tab.Results().size(), 5u);
    std::map<uint32_t, TargetLine::Kind> kinds;
    for (const TargetLine& line : tab.Results()) {
        kinds[line.deviceId] = line.kind;
    }
    EXPECT_EQ(kinds[7], TargetLine::Written);
    EXPECT_EQ(kinds[8], TargetLine::NotReached);
    EXPECT_EQ(kinds[20], TargetLine::NotTarget);
    EXPECT_EQ(kinds[21], TargetLine::NotTarget);
    EXPECT_EQ(kinds[22], TargetLine::NotTarget);
    ASSERT_EQ(m_results.size(), 1);
    EXPECT_TRUE(m_results[0].contains(QStringLiteral("장치[ID:8] 전송 결과 : 연결 실패")));
    g_DeviceMap.ForEach([](int, CDeviceRecord& r) { EXPECT_EQ(r.bSelected, 0) << r.nDeviceID; });
}

TEST_P(MQTabRulesTest, AbortStopsTheWalkIgnoreGoesOnAndCancelWritesNothing) {
    auto a = AddLine(GetParam(), 6);
    auto b = AddLine(GetParam(), 7);
    auto c = AddLine(GetParam(), 9);
    ASSERT_TRUE(Connect(a.record));
    MQTabOptions o = MQRulesOptions();
    o.targetWritten = MQTabOptions::TargetWritten::ClearFlag;
    o.refreshAfterOthers = true;
    MQRulesProbeTab tab(o);
    MQRecordingHost host;
    tab.SetHost(&host);
    ASSERT_EQ(tab.Refresh(), 1);
    ConfigStoreTestAccess::SetLoaded(g_MQReaderConfigCache.FindById(7)->bSysParamLoaded, 1);
    ConfigStoreTestAccess::SetLoaded(g_MQReaderConfigCache.FindById(9)->bSysParamLoaded, 1);
    tab.value = '2';

    // Cancel: nothing written, the shown reader stays current and the tab refreshes.
    DevConfigHooks().selectDevices = [] { return 0; };
    const int shown = host.shown;
    EXPECT_EQ(tab.OnApplyToOthers(), 0);
    EXPECT_EQ(SaveCount(*b.sim, 7) + SaveCount(*c.sim, 9), 0);
    EXPECT_EQ(CurrentDeviceId(), 6u);
    EXPECT_GT(host.shown, shown);

    // Reader 7's save fails: Ignore goes on to reader 9; its flag goes as the written one's does.
    RefuseNth(*b.sim, kRulesSave, 1);
    ChooseDevices({7, 9});
    m_prompter.AnswerMessage(IDIGNORE);
    EXPECT_EQ(tab.OnApplyToOthers(), 1);
    EXPECT_EQ(SaveCount(*b.sim, 7), 0);
    EXPECT_EQ(SaveCount(*c.sim, 9), 1);
    EXPECT_EQ(g_MQReaderConfigCache.FindById(9)->bSysParamLoaded, 0);
    ASSERT_EQ(tab.Results().size(), 2u);
    EXPECT_EQ(tab.Results()[0].kind, TargetLine::Ignored);
    EXPECT_FALSE(tab.Results()[0].detail.isEmpty());
    EXPECT_EQ(tab.Results()[1].kind, TargetLine::Written);

    // Abort on reader 7: reader 9 is not visited, 4512 shows, the shown reader is current again.
    RefuseNth(*b.sim, kRulesSave, 1);
    ChooseDevices({7, 9});
    m_prompter.AnswerMessage(IDABORT);
    m_texts.Clear();
    EXPECT_EQ(tab.OnApplyToOthers(), 0);
    EXPECT_EQ(SaveCount(*c.sim, 9), 1);
    ASSERT_EQ(tab.Results().size(), 2u);
    EXPECT_EQ(tab.Results()[0].kind, TargetLine::Aborted);
    EXPECT_EQ(tab.Results()[1].kind, TargetLine::NotVisited);
    EXPECT_TRUE(m_texts.texts.contains(QStringLiteral("장치[ID:7]로 설정값 전송에 실패하였습니다")));
    EXPECT_EQ(CurrentDeviceId(), 6u);
    EXPECT_EQ(m_results.size(), 2);
}

TEST_P(MQTabRulesTest, WritesNeedTheManageRight) {
    auto a = AddLine(GetParam(), 6);
    auto b = AddLine(GetParam(), 7);
    ASSERT_TRUE(Connect(a.record));
    MQRulesProbeTab tab(MQRulesOptions());
    ASSERT_EQ(tab.Refresh(), 1);
    theApp.m_nManageAuthority = 0xFFFF & ~kManageDevicesRight;
    bool asked = false;
    DevConfigHooks().selectDevices = [&] {
        asked = true;
        return 1;
    };
    tab.value = '1';
    a.sim->ClearRequests();
    EXPECT_EQ(tab.OnApply(), 0);
    EXPECT_EQ(tab.OnApplyToOthers(), 0);
    EXPECT_EQ(tab.OnDefaults(), 0);
    EXPECT_FALSE(asked);
    EXPECT_EQ(tab.defaults, 0);
    EXPECT_EQ(MQCount(*a.sim, kRulesWriteParam) + MQCount(*a.sim, kRulesSave), 0);

    // With the right, defaults go into the tab without a write; the cache keeps what the reader holds.
    theApp.m_nManageAuthority = kManageDevicesRight;
    const int held = g_MQReaderConfigCache.FindById(6)->sysParams.nScanWait;
    EXPECT_EQ(tab.OnDefaults(), 1);
    EXPECT_EQ(tab.value, '7');
    EXPECT_EQ(g_MQReaderConfigCache.FindById(6)->sysParams.nScanWait, held);
    EXPECT_EQ(g_MQReaderConfigCache.FindById(6)->bSysParamLoaded, 1);
    EXPECT_EQ(MQCount(*a.sim, kRulesWriteParam) + MQCount(*a.sim, kRulesSave), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, MQTabRulesTest, ::testing::Values(MQLine::Tcp, MQLine::Pty),
                         [](const auto& info) { return std::string(MQLineName(info.param)); });

} // namespace
