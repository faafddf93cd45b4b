// The rules the five reader forms share, checked form by form over one registry: which selected
// devices "apply to others" writes (readers of types 16 and 17, a type-8 terminal, a module reader
// and an access controller beside them) and which cache flags it clears; the write loop's answers
// against forced replies; the administrator's rights.
#include "tests/common/ConfigStoreTestAccess.h"
#include "QL2ReaderSupport.h"

#include "core/StringTable.h"
#include "devconfig/BlacklistForm.h"
#include "devconfig/OutputEvent.h"
#include "devconfig/QL2AuthLimit.h"
#include "devconfig/QL2CommandCard.h"
#include "devconfig/QL2DoorSetup.h"
#include "devconfig/QL2IO.h"
#include "tests/common/SessionHelpers.h"

#include <map>
#include <memory>
#include <set>

using namespace ql2test;

namespace {

constexpr uint16_t kBlacklistAddCmd = 182;
constexpr uint16_t kBlacklistDeleteAllCmd = 183;

// One of the five forms, driven through what all of them have.
struct N1Form {
    std::function<int()> refresh;
    std::function<int()> apply; // null: the form writes each change at once
    std::function<int()> applyToOthers;
    std::function<int()> defaults;
    std::function<int()> change; // one change of a form without "적용" (null otherwise)
    std::function<const std::vector<TargetLine>&()> results;
    std::shared_ptr<CQL2DoorForm> door; // the door form's own members (names)
};

class QL2ReaderRulesTest : public ReaderFixture {
  protected:
    // Readers 5 (type 16), 6 and 7 (type 17), terminal 8, module reader 10 and controller 11; every
    // reader connected once, so that its cache element exists; reader `current` current.
    void Everyone(uint32_t current = 5) {
        Registry();
        Add(10, m_port, kFamilyModuleReader, 2);
        Add(11, m_port, kFamilyQLACon, 0);
        for (uint32_t id : {6u, 7u}) {
            Connect(id);
            g_DeviceMap.Lookup(static_cast<int>(id))->nFirmwareVersion = 1090;
        }
        Connect(current);
    }
    void AllFlags(uint32_t id) {
        CQL2Config* e = FindQL2Config(id);
        ConfigStoreTestAccess::SetLoaded(e->bConfigLoaded, 1);
        ConfigStoreTestAccess::SetLoaded(e->bIoLoaded, 1);
        ConfigStoreTestAccess::SetLoaded(e->bAuthLimitLoaded, 1);
        ConfigStoreTestAccess::SetLoaded(e->bDoorLoaded, 1);
    }

    // The form of each name, made on this fixture's current reader.
    N1Form Make(const std::string& name) {
        N1Form f;
        if (name == "authentication limits") {
            auto form = std::make_shared<CQL2AuthLimitForm>();
            f.refresh = [form] { return form->Form().Refresh(); };
            f.apply = [form] { return form->Form().OnApply(); };
            f.applyToOthers = [form] { return form->Form().OnApplyToOthers(); };
            f.defaults = [form] { return form->Form().OnDefaults(); };
            f.results = [form]() -> const std::vector<TargetLine>& { return form->Form().Results(); };
        } else if (name == "door") {
            auto form = std::make_shared<CQL2DoorForm>();
            f.door = form;
            f.refresh = [form] { return form->Form().Refresh(); };
            f.apply = [form] { return form->Form().OnApply(); };
            f.applyToOthers = [form] { return form->Form().OnApplyToOthers(); };
            f.defaults = [form] { return form->Form().OnDefaults(); };
            f.results = [form]() -> const std::vector<TargetLine>& { return form->Form().Results(); };
        } else if (name == "inputs and outputs") {
            auto form = std::make_shared<CQL2IoForm>();
            f.refresh = [form] { return form->Form().Refresh(); };
            f.apply = [form] { return form->Form().OnApply(); };
            f.applyToOthers = [form] { return form->Form().OnApplyToOthers(); };
            f.defaults = [form] { return form->Form().OnDefaults(); };
            f.change = [form] {
                OutputEvent e;
                e.code = 0x01;
                return form->Editor().AddEvent(e.ToRecord(), true) >= 0 ? 1 : 0;
            };
            f.results = [form]() -> const std::vector<TargetLine>& { return form->Form().Results(); };
        } else if (name == "command cards") {
            auto form = std::make_shared<CQL2CommandCardForm>();
            f.refresh = [form] { return form->Refresh(); };
            f.applyToOthers = [form] { return form->OnApplyToOthers(); };
            f.change = [form] {
                form->edits = {4321, 1, 0, false};
                return form->OnDeleteAll() + form->OnAdd();
            };
            f.results = [form]() -> const std::vector<TargetLine>& { return form->Form().Results(); };
        } else {
            auto form = std::make_shared<CBlacklistForm>();
            form->UseReaderRule();
            form->onCollect = [] { return true; };
            f.refresh = [form] { return form->Refresh(); };
            f.applyToOthers = [form] { return form->OnApplyToOthers(); };
            f.change = [form] {
                form->m_nKindRadio = 0;
                form->m_nUserId = 99;
                return form->OnAdd() + form->OnDeleteAll();
            };
            f.results = [form]() -> const std::vector<TargetLine>& { return form->Results(); };
        }
        return f;
    }
    void FallSilentMidway(const std::string& name);

    std::set<uint32_t> Written(const std::vector<TargetLine>& lines) {
        std::set<uint32_t> ids;
        for (const TargetLine& l : lines) {
            if (l.kind == TargetLine::Written) {
                ids.insert(l.deviceId);
            }
        }
        return ids;
    }
    // Devices that were sent a configuration or blacklist change.
    std::set<uint32_t> Changed() {
        std::set<uint32_t> ids;
        for (const auto& f : m_sim.frames()) {
            const uint16_t c = f.header.command;
            if (c == kCmdWriteConfig || c == kBlacklistAddCmd || c == kBlacklistDeleteAllCmd) {
                ids.insert(f.header.terminalId);
            }
        }
        return ids;
    }
};

QString N1Text(int id, uint32_t deviceId) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), deviceId);
}

TEST_F(QL2ReaderRulesTest, ApplyToOthersWritesEachFormsTargetsAndClearsItsFlags) {
    struct Case {
        std::string form;
        uint32_t current;
        std::vector<uint32_t> chosen;
        std::set<uint32_t> written;
        // The flag of each reader after the walk (every flag was set before it).
        LoadedFlag CQL2Config::*flag;
        std::map<uint32_t, int> flagAfter;
        bool ownBlockRead; // the refresh after the walk reads the current reader's block
    };
    const std::vector<uint32_t> others{6, 7, 8, 10, 11};
    const Case cases[] = {
        {"authentication limits",
         5,
         others,
         {6, 7},
         &CQL2Config::bAuthLimitLoaded,
         {{5, 1}, {6, 0}, {7, 0}},
         false},
        {"command cards", 5, others, {6, 7}, &CQL2Config::bAuthLimitLoaded, {{5, 1}, {6, 0}, {7, 0}}, true},
        // The door form clears its own reader's door flag, so the refresh after the walk reads the
        // door part again; the readers written keep theirs.
        {"door", 5, others, {6, 7}, &CQL2Config::bDoorLoaded, {{5, 1}, {6, 1}, {7, 1}}, true},
        {"inputs and outputs",
         5,
         others,
         {6, 7},
         &CQL2Config::bConfigLoaded,
         {{5, 1}, {6, 0}, {7, 0}},
         false},
        // The blacklist goes to type-17 readers and type-8 terminals; no flag is touched.
        {"blacklist",
         6,
         {5, 7, 8, 10, 11},
         {7, 8},
         &CQL2Config::bConfigLoaded,
         {{5, 1}, {6, 1}, {7, 1}},
         false},
    };
    Everyone();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        Connect(c.current);
        N1Form form = Make(c.form);
        ASSERT_EQ(form.refresh(), 1);
        for (uint32_t id : {5u, 6u, 7u}) {
            AllFlags(id);
        }
        ChooseDevices(c.chosen);
        m_results.clear();
        m_sim.clearFrames();
        ASSERT_EQ(form.applyToOthers(), 1);
        EXPECT_EQ(Written(form.results()), c.written);
        // Nothing is sent to a device that is not a target; the others are listed as such.
        std::set<uint32_t> changed = Changed();
        changed.erase(c.current);
        EXPECT_EQ(changed, c.written);
        ASSERT_EQ(form.results().size(), c.chosen.size());
        for (const TargetLine& line : form.results()) {
            if (c.written.count(line.deviceId) == 0) {
                EXPECT_EQ(line.kind, TargetLine::NotTarget) << line.deviceId;
            }
        }
        for (uint32_t id : {10u, 11u}) {
            const auto frames = m_sim.frames();
            EXPECT_TRUE(std::none_of(frames.begin(), frames.end(), [id](const auto& f) {
                return f.header.terminalId == id;
            })) << id;
        }
        for (const auto& [id, value] : c.flagAfter) {
            EXPECT_EQ(FindQL2Config(id)->*c.flag, value) << id;
        }
        EXPECT_EQ(!ReadTypes(m_sim, c.current).empty(), c.ownBlockRead);
        EXPECT_EQ(CurrentDeviceId(), c.current);
        // Some devices were not targets: the lines are shown.
        EXPECT_EQ(m_results.size(), 1);
    }
}

TEST_F(QL2ReaderRulesTest, WriteLoopAnswersOfTheCachedForms) {
    struct Case {
        const char* name;
        int refusedWrites; // -1: every write refused
        std::vector<int> answers;
        int result;
        size_t writes;
    };
    const Case cases[] = {
        {"one failure is repeated without a word", 1, {}, 1, 2},
        {"two failures ask, Abort", -1, {IDABORT}, 0, 2},
        {"Retry asks again", -1, {IDRETRY, IDABORT}, 0, 3},
        {"Ignore is no success", -1, {IDIGNORE}, 0, 2},
        {"Retry until written", 3, {IDRETRY, IDRETRY}, 1, 4},
    };
    Registry();
    for (const std::string name : {"authentication limits", "door", "inputs and outputs"}) {
        N1Form form = Make(name);
        ASSERT_EQ(form.refresh(), 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(name + ": " + c.name);
            m_sim.with(5, [&](portavia::sim::SimTerminal& t) {
                auto& store = t.state<ConfigStore>();
                store.refuseWriteOf.clear();
                if (c.refusedWrites < 0) {
                    store.refuseWriteOf.insert(80);
                } else {
                    store.refuseNextWrites = c.refusedWrites;
                }
            });
            // The door form shows a plain box with every failed write before the loop goes on.
            const bool door = name == "door";
            const size_t failed = c.refusedWrites < 0 ? c.writes : size_t(c.refusedWrites);
            for (size_t i = 0; i < failed; ++i) {
                if (door) {
                    m_prompter.AnswerMessage(IDOK);
                }
                if (i > 0) {
                    m_prompter.AnswerMessage(c.answers[i - 1]);
                }
            }
            const size_t successes = std::count(m_status.ids.begin(), m_status.ids.end(), 4509);
            m_sim.clearFrames();
            EXPECT_EQ(form.apply(), c.result);
            const std::vector<uint16_t> exchanges = Exchanges(5);
            EXPECT_EQ(size_t(std::count(exchanges.begin(), exchanges.end(), kCmdWriteConfig)), c.writes);
            EXPECT_EQ(size_t(std::count(exchanges.begin(), exchanges.end(), kCmdReadConfig)), c.writes);
            EXPECT_TRUE(m_prompter.Exhausted());
            EXPECT_EQ(size_t(std::count(m_status.ids.begin(), m_status.ids.end(), 4509)),
                      successes + (c.result == 1 ? 1 : 0));
            if (c.result == 0) {
                EXPECT_EQ(m_status.texts.back(), N1Text(4512, 5));
            }
        }
    }
    m_sim.with(5, [](portavia::sim::SimTerminal& t) { t.state<ConfigStore>().refuseWriteOf.clear(); });
}

TEST_F(QL2ReaderRulesTest, AFailedRereadEndsTheLimitsWriteAndIsAnAttemptOfTheOthers) {
    struct Case {
        std::string form;
        std::vector<int> answers;
        size_t reads;
    };
    const Case cases[] = {
        {"authentication limits", {}, 1},
        {"door", {IDRETRY, IDABORT}, 3},
        {"inputs and outputs", {IDRETRY, IDABORT}, 3},
    };
    Registry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        N1Form form = Make(c.form);
        ASSERT_EQ(form.refresh(), 1);
        portavia::sim::Faults faults;
        faults.replyCodeFor[kCmdReadConfig] = 100;
        m_sim.setFaults(faults);
        for (int answer : c.answers) {
            m_prompter.AnswerMessage(answer);
        }
        m_prompter.asked.clear();
        m_sim.clearFrames();
        EXPECT_EQ(form.apply(), 0);
        m_sim.setFaults({});
        EXPECT_EQ(Commands(m_sim, 5, {kCmdReadConfig}).size(), c.reads);
        EXPECT_TRUE(Commands(m_sim, 5, {kCmdWriteConfig}).empty());
        EXPECT_TRUE(m_prompter.Exhausted());
        // No plain box for a failed read, not even in the door form.
        EXPECT_EQ(m_prompter.asked.size(), c.answers.size());
        for (const auto& asked : m_prompter.asked) {
            EXPECT_EQ(asked.style & MB_BUTTONMASK, unsigned(MB_ABORTRETRYIGNORE));
        }
        EXPECT_EQ(m_status.texts.back(), N1Text(4512, 5));
    }
}

TEST_F(QL2ReaderRulesTest, RightsMasksAgainstEveryFormsWrites) {
    struct Mask {
        const char* name;
        int view, manage;
        bool writes;
    };
    const Mask masks[] = {
        {"manage right 64 alone", 0, 64, true},
        {"every right but 64", 0x7FFFFFFF, 0x7FFFFFFF & ~64, false},
        {"view only", 0x7FFFFFFF, 0, false},
        {"user-table login", 0x70000, 0, false},
    };
    Everyone();
    for (const std::string name :
         {"authentication limits", "door", "inputs and outputs", "command cards", "blacklist"}) {
        for (const Mask& m : masks) {
            SCOPED_TRACE(name + ": " + m.name);
            const bool blacklist = name == "blacklist";
            Connect(blacklist ? 6 : 5);
            theApp.m_nViewAuthority = m.view;
            theApp.m_nManageAuthority = m.manage;
            N1Form form = Make(name);
            // Every mask sees the form filled.
            ASSERT_EQ(form.refresh(), 1);
            ChooseDevices({7});
            if (blacklist && m.writes) {
                m_prompter.AnswerMessage(IDYES); // "모두 삭제"
            }
            m_sim.clearFrames();
            int done = 0;
            if (form.apply) {
                done += form.apply();
                done += form.defaults();
            }
            if (form.change) {
                done += form.change();
            }
            done += form.applyToOthers();
            EXPECT_EQ(done > 0, m.writes);
            EXPECT_EQ(!Changed().empty(), m.writes);
            EXPECT_TRUE(m_prompter.Exhausted());
        }
    }
}

// Readers 6, 7 and 9 chosen for "apply to others"; 7 answers its connection and the read of its
// block, then nothing; Abort is answered.
void QL2ReaderRulesTest::FallSilentMidway(const std::string& name) {
    Registry();
    Reader(9, 16, ReaderBlock(9));
    for (uint32_t id : {6u, 9u}) {
        Connect(id);
    }
    // What a connection of a known reader asks, counted on one made now.
    Connect(7);
    m_sim.clearFrames();
    Connect(7);
    const auto before = m_sim.frames();
    const int connectRequests = static_cast<int>(
        std::count_if(before.begin(), before.end(), [](const auto& f) { return f.header.terminalId == 7; }));
    InSession([&] { TQ_SetDefaultTimeout(theApp.m_hSdk, 300); });
    Connect(5);
    N1Form form = Make(name);
    ASSERT_EQ(form.refresh(), 1);
    if (form.door) {
        form.door->names = {QStringLiteral("N0"), QStringLiteral("N1")};
    }
    const std::vector<uint8_t> old6 = Held(6);
    const std::vector<uint8_t> old7 = Held(7);
    const std::vector<uint8_t> old9 = Held(9);
    const std::string names7 = StoredNames(7);
    const std::string names9 = StoredNames(9);
    // The walk first asks each reader on a link of its own whether it answers (one request).
    m_sim.with(7, [&](portavia::sim::SimTerminal& t) { t.answersLeft = 1 + connectRequests + 1; });
    ChooseDevices({6, 7, 9});
    if (form.door) {
        m_prompter.AnswerMessage(IDOK); // the plain box of the failed write (not of the failed re-read)
    }
    m_prompter.AnswerMessage(IDABORT);
    m_sim.clearFrames();
    EXPECT_EQ(form.applyToOthers(), 0);
    m_sim.with(7, [](portavia::sim::SimTerminal& t) { t.answersLeft = -1; });
    EXPECT_TRUE(m_prompter.Exhausted());
    // Reader 7 gave its block and got the write, which it never answered.
    EXPECT_FALSE(Commands(m_sim, 7, {kCmdWriteConfig}).empty());
    // The first holds the new parts, the second its old block, the third was asked whether it
    // answers and nothing more.
    EXPECT_NE(Held(6), old6);
    EXPECT_EQ(Held(7), old7);
    EXPECT_EQ(Held(9), old9);
    EXPECT_TRUE(Commands(m_sim, 9, {kCmdReadConfig, kCmdWriteConfig}).empty());
    const auto& lines = form.results();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].kind, TargetLine::Written);
    EXPECT_EQ(lines[1].kind, TargetLine::Aborted);
    EXPECT_EQ(lines[2].kind, TargetLine::NotVisited);
    ASSERT_EQ(m_results.size(), 1);
    EXPECT_EQ(CurrentDeviceId(), 5u);
    if (form.door) {
        // The door names reach the device table only for the reader written.
        EXPECT_EQ(StoredNames(6), "N0/N1");
        EXPECT_EQ(StoredNames(7), names7);
        EXPECT_EQ(StoredNames(9), names9);
    }
}

TEST_F(QL2ReaderRulesTest, AReaderFallingSilentMidwayStopsTheInputOutputWalk) {
    FallSilentMidway("inputs and outputs");
}

TEST_F(QL2ReaderRulesTest, AReaderFallingSilentMidwayStopsTheDoorWalk) {
    FallSilentMidway("door");
}

} // namespace
