// Challenge and reset codes, and the terminal firmware upgrade, against the terminal simulator.
#include "frame/FirmwareUpgradeDlgLogic.h"
#include "frame/ResetCodes.h"
#include "frame/DeviceLocking.h"
#include "core/app/DeviceSession.h"

#include "RegistryTestSupport.h"
#include "core/StringTable.h"
#include "frame/DeviceRegistry.h"
#include "frame/FrameFiles.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimUsers.h"
#include "module/QlacSim.h"
#include "terminal/TerminalControlCommands.h"
#include "tests/common/SessionHelpers.h"

#include <QDir>

using namespace registrytest;

namespace {

using portavia::sim::CommunicationLock;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalControlState;
using portavia::sim::TerminalSimulator;

// Runs the reset and upgrade code against a simulator that listens on the loopback address. The
// simulator and the device registry are separate, and a terminal has to exist in both under the
// same id.
class ResetAndFirmware : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    // Adds the terminal to the simulator and registers a matching record that points at the
    // simulator's port, so SetUp must have filled m_port. The returned pointer is the device map's
    // entry, not the local record, which ends with this function.
    CDeviceRecord* AddTerminal(uint32_t id) {
        m_sim.addTerminal(id, 8);
        CDeviceRecord record;
        record.nDeviceID = id;
        record.nKeyID = int(id);
        record.nDeviceType = 8;
        record.nProtocol = kFamilyTalonis;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = m_port;
        record.bNew = 0;
        RegisterDeviceRecord(&record);
        return g_DeviceMap.Lookup(int(id));
    }

    // Built from the same keys that the base SetUp hands to the SDK, so both ends of the link
    // agree on them.
    TerminalSimulator m_sim{SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST(ResetCodeFiles, FileLengthsAndDisplay) {
    QTemporaryDir dir;
    ResetCode code{};
    for (size_t i = 0; i < code.size(); ++i) {
        // Thirty-two different bytes, from 0xF0 down to 0xD1, so a shifted, repeated or missing
        // byte shows up both in the comparison and in the hex text below.
        code[i] = uint8_t(0xF0 - i);
    }
    const QString longFile = dir.filePath(QStringLiteral("long.dat"));
    ASSERT_TRUE(WriteCodeFile(longFile, code));
    QFile extend(longFile);
    ASSERT_TRUE(extend.open(QIODevice::Append));
    extend.write("EXTRA-EIGHT"); // a 43-byte file: its first 32 bytes count
    // Closing writes out the buffered bytes; the file is opened again by name in the next step.
    extend.close();
    ResetCode read{};
    EXPECT_EQ(ReadCodeFile(longFile, read), CodeFileRead::Whole);
    EXPECT_EQ(read, code);

    const QString shortFile = dir.filePath(QStringLiteral("short.dat"));
    QFile f(shortFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(10, char(0x7F)));
    f.close();
    // Ten bytes of 0x7F and then 22 zeros. The variable read still holds the full code of the long
    // file, so equality also proves that the rest of the buffer is cleared and not left over.
    ResetCode expected{};
    std::fill_n(expected.begin(), 10, uint8_t(0x7F));
    // A file shorter than a code is no code; what it held is still laid out as read.
    EXPECT_EQ(ReadCodeFile(shortFile, read), CodeFileRead::Short);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(ReadCodeFile(dir.filePath(QStringLiteral("missing.dat")), read), CodeFileRead::NotOpened);
    // A file that cannot be opened clears the result as well, so no caller keeps the code of an
    // earlier read.
    EXPECT_EQ(read, ResetCode{});

    // Lower-case hex, sixteen bytes to a line, with a CRLF between the two lines and none at the
    // end.
    EXPECT_EQ(CodeDisplayText(code), QStringLiteral("f0efeeedecebeae9e8e7e6e5e4e3e2e1\r\n"
                                                    "e0dfdedddcdbdad9d8d7d6d5d4d3d2d1"));
}

TEST_F(ResetAndFirmware, ChallengeReadLeavesNoFileAndTheResetCodeUnlocks) {
    CDeviceRecord* record = AddTerminal(4);
    // The lock is set straight in the simulator's state, so the test needs no locking command to
    // get there.
    m_sim.with(4, [](SimTerminal& t) {
        t.state<CommunicationLock>().locked = true;
        return 0;
    });
    ResetCode challenge{};
    ASSERT_EQ(ReadChallengeCode(record, challenge), 0);
    EXPECT_NE(challenge, ResetCode{});
    // Takes the challenge from the terminal's own state, so the comparison does not rest on what
    // the read returned.
    const auto simChallenge = m_sim.with(4, [](SimTerminal& t) { return t.state<CommunicationLock>().challenge; });
    EXPECT_EQ(challenge, simChallenge);
    EXPECT_TRUE(QDir(ProgramTempFolder()).entryList(QDir::Files).isEmpty()) << "the challenge file is removed";
    EXPECT_EQ(m_status.ids.back(), 4505);

    QTemporaryDir dir;
    const QString resetFile = dir.filePath(QStringLiteral("reset.dat"));
    // The reset code is computed from the terminal's challenge by the simulator's own rule, then
    // handed over as a file, the way the user supplies it.
    ASSERT_TRUE(WriteCodeFile(resetFile, CommunicationLock::resetCodeFor(simChallenge)));
    EXPECT_EQ(WriteResetCode(g_DeviceMap.Lookup(4), resetFile, ResetCode{}), 0);
    // Message 4503 goes with success and 4504, below, with failure. The terminal's lock is checked
    // too, because the message alone would not show that the code arrived.
    EXPECT_EQ(m_status.ids.back(), 4503);
    EXPECT_FALSE(m_sim.with(4, [](SimTerminal& t) { return t.state<CommunicationLock>().locked; }));

    // No file chosen: a failure, nothing sent.
    EXPECT_NE(WriteResetCode(g_DeviceMap.Lookup(4), QString(), ResetCode{}), 0);
    EXPECT_EQ(m_status.ids.back(), 4504);
}

// The dialog's side, as recorded calls; posted functions run when Drain is called.
class FirmwareRecordingView : public IFirmwareUpgradeView {
  public:
    // Keeps the last text for the final state and the whole series for texts that are replaced
    // while an upgrade runs.
    void SetStatusText(const QString& text) override {
        status = text;
        statuses.push_back(text);
    }
    void SetProgress(int percent) override { progress = percent; }
    void SetButtons(bool choose, bool upgrade, bool close) override {
        buttons = {choose, upgrade, close};
    }
    void SetWaitCursor(bool on) override { waitCursor = on; }
    // Notes the delay and closes nothing. The initial -1 therefore means that closing was not
    // requested.
    void CloseAfter(int milliseconds) override { closeAfter = milliseconds; }

    QString status;
    QStringList statuses; // every text shown, in order
    int progress = -1;
    // In the order of SetButtons: choose, upgrade, close.
    std::array<bool, 3> buttons{};
    bool waitCursor = false;
    int closeAfter = -1;
};

TEST_F(ResetAndFirmware, TerminalUpgradeSucceedsOrGivesItsButtonsBack) {
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("fw.bin"));
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Four bytes of header text and 4996 of filling make the 5000 bytes that the terminal is
    // expected to hold at the end.
    f.write(QByteArray("TQFW") + QByteArray(4996, 'F'));
    f.close();
    CDeviceRecord* record = AddTerminal(6);
    ASSERT_EQ(ConnectInSession(record), kConnectOk);

    struct {
        const char* name;
        bool refuseDisable;
    } cases[] = {{"upgraded", false}, {"refuses to be disabled", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both passes use the same terminal. Without the clearing, the second would still find the
        // image of the first and could not show that nothing was sent.
        m_sim.with(6, [](SimTerminal& t) {
            t.state<TerminalControlState>().firmware.clear();
            return 0;
        });
        portavia::sim::Faults faults;
        if (c.refuseDisable) {
            // Makes the terminal answer command 6, the disabling that comes before the transfer,
            // with code 102 instead of carrying it out.
            faults.replyCodeFor[6] = 102;
        }
        // Set on every pass, also when empty, so the faults are exactly those of the current case.
        m_sim.setFaults(faults);
        FirmwareRecordingView view;
        // This poster runs each function at once on the calling thread, so what the logic posts
        // has already reached the view when it is checked.
        CFirmwareUpgradeLogic logic(view, [](std::function<void()> f) { f(); });
        logic.Open();
        // Upgrade stays off until a file is chosen; choosing and closing are possible from the
        // start.
        EXPECT_EQ(view.buttons, (std::array<bool, 3>{true, false, true}));
        logic.ChooseFile(image);
        EXPECT_EQ(view.buttons, (std::array<bool, 3>{true, true, true}));
        logic.Upgrade();
        const auto received = m_sim.with(6, [](SimTerminal& t) { return t.state<TerminalControlState>().firmware; });
        if (c.refuseDisable) {
            // A refused disabling must end the upgrade before any of the image goes out, and the
            // dialog must be usable again for another try.
            EXPECT_TRUE(received.empty());
            EXPECT_NE(view.status, LoadString(2114));
            EXPECT_EQ(view.buttons, (std::array<bool, 3>{true, true, true}));
            EXPECT_TRUE(logic.CanClose());
        } else {
            EXPECT_EQ(received.size(), 5000u);
            EXPECT_EQ(view.status, LoadString(2114));
            // Success asks for the dialog to close after 2000 ms, and the status pop-up 2553 is
            // shown as well.
            EXPECT_EQ(view.closeAfter, 2000);
            EXPECT_EQ(m_status.ids.back(), 2553);
        }
    }
}

// What reaches the terminal of a file chosen for its upgrade, and what the dialog then says: an empty
// file is refused before anything is sent; an image the terminal refuses is told as its refusal with
// the code of its answer; an image it takes shows the transfer's progress before "업그레이드 성공".
TEST_F(ResetAndFirmware, TerminalUpgradeTellsWhatTheFileAndTheDeviceCameTo) {
    QTemporaryDir dir;
    auto write = [&dir](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        // The file object goes out of scope when the lambda returns, which closes it. The bytes
        // are therefore on disk before the logic opens the path.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    };
    QByteArray noise(64 * 1024, '\0');
    for (int i = 0; i < noise.size(); ++i) {
        // Fixed arithmetic, so each run sees the same bytes. The first is 13 >> 3 = 1 and the
        // second the low byte of 7932 >> 3 = 991, which is 0xDF, so the image does not begin with
        // "TQFW". The largest product, 65535 * 7919, still fits an int.
        noise[i] = char((i * 7919 + 13) >> 3);
    }
    const QByteArray firmware = QByteArray("TQFW") + QByteArray(9000, 'F');
    CDeviceRecord* record = AddTerminal(6);
    ASSERT_EQ(ConnectInSession(record), kConnectOk);

    enum Outcome { RefusedHere, RefusedByDevice, Taken };
    const struct {
        const char* name;
        QByteArray bytes;
        Outcome outcome;
    } cases[] = {
        {"empty.bin", QByteArray(), RefusedHere},
        {"noise.bin", noise, RefusedByDevice},
        {"firmware.bin", firmware, Taken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.name, c.bytes);
        m_sim.with(6, [](SimTerminal& t) {
            t.state<TerminalControlState>().firmware.clear();
            // The refusals are counted in the terminal's state, so the counter goes back to 0 or
            // the next case would add to it.
            t.state<TerminalControlState>().refusedImages = 0;
            return 0;
        });
        // Drops the frames of the connecting and of earlier cases; the counts below then belong to
        // this upgrade alone.
        m_sim.clearFrames();
        FirmwareRecordingView view;
        CFirmwareUpgradeLogic logic(view, [](std::function<void()> f) { f(); });
        logic.Open();
        logic.ChooseFile(path);
        logic.Upgrade();

        int upgradeRequests = 0;
        int disables = 0;
        // Counts what arrived at the simulator: command 9 carries the upgrade, command 6 the
        // disabling.
        for (const auto& frame : m_sim.frames()) {
            upgradeRequests += frame.header.command == 9 ? 1 : 0;
            disables += frame.header.command == 6 ? 1 : 0;
        }
        // The lambda returns the state by value, so the checks below work on a copy and not on the
        // live terminal.
        const auto state = m_sim.with(6, [](SimTerminal& t) { return t.state<TerminalControlState>(); });
        switch (c.outcome) {
        case RefusedHere:
            EXPECT_EQ(upgradeRequests, 0) << "nothing is sent";
            // The empty file has to be noticed before the terminal is disabled, not merely before
            // the transfer starts.
            EXPECT_EQ(disables, 0);
            EXPECT_EQ(view.status, LoadString(74610).arg(QDir::toNativeSeparators(path)));
            EXPECT_EQ(view.buttons, (std::array<bool, 3>{true, true, true}));
            break;
        case RefusedByDevice:
            EXPECT_GT(upgradeRequests, 0);
            // The image was offered and turned down once, and none of it was kept.
            EXPECT_EQ(state.refusedImages, 1);
            EXPECT_TRUE(state.firmware.empty());
            // The text is nested: string 60119 fills the first place of string 74611 and the code
            // -303 the second.
            EXPECT_EQ(view.status, LoadString(74611).arg(LoadString(60119)).arg(-303));
            EXPECT_NE(view.statuses.back(), LoadString(2114));
            // No closing was requested, so the refusal stays on show and another file can be
            // chosen.
            EXPECT_EQ(view.closeAfter, -1);
            EXPECT_EQ(view.buttons, (std::array<bool, 3>{true, true, true}));
            break;
        case Taken:
            EXPECT_EQ(state.firmware.size(), size_t(firmware.size()));
            // This text is replaced before the upgrade ends, so it is looked for in the history
            // and not in the last status.
            EXPECT_TRUE(view.statuses.contains(QStringLiteral("Waiting for reply")))
                << view.statuses.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(view.progress, 100);
            EXPECT_EQ(view.status, LoadString(2114));
            break;
        }
    }
}

} // namespace

namespace {

// Posted functions of the worker, run by the test on its own thread.
class PostQueue {
  public:
    // The returned function may be called from the worker's thread, hence the lock. It holds a
    // pointer to this queue, so the queue must outlive the logic that posts to it; the tests
    // declare it first for that reason.
    CFirmwareUpgradeLogic::Post Poster() {
        return [this](std::function<void()> f) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_queue.push_back(std::move(f));
        };
    }
    // Takes the waiting functions out under the lock and runs them after releasing it. A function
    // that posts again would otherwise block on the mutex it already holds. What is posted during
    // the run waits for the next Drain.
    void Drain() {
        std::deque<std::function<void()>> queue;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            queue.swap(m_queue);
        }
        for (auto& f : queue) {
            f();
        }
    }

  private:
    std::mutex m_lock;
    std::deque<std::function<void()>> m_queue;
};

// Records every status text in order.
class FirmwareTextLog : public FirmwareRecordingView {
  public:
    void SetStatusText(const QString& text) override {
        FirmwareRecordingView::SetStatusText(text);
        texts << text;
    }
    QStringList texts;
};

// Drives upgrades and locking over real TCP links to simulated readers and controllers. Upgrades
// run on a worker thread here, so a test waits for the worker and then drains the posted view
// changes itself.
class ModuleUpgrade : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        SetSleeper(nullptr); // the worker and the simulator run in real time
    }
    // Registers the reader only. The simulator has to be created and given a module with the same
    // id separately, which lets a test point a record at a port where nobody listens.
    CDeviceRecord* AddReader(uint32_t id, int port) {
        CDeviceRecord record;
        record.nDeviceID = id;
        record.nKeyID = int(id);
        record.nDeviceType = 1;
        record.nProtocol = kFamilyModuleReader;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port;
        record.bNew = 0;
        RegisterDeviceRecord(&record);
        return g_DeviceMap.Lookup(int(id));
    }
    // Polls for at most 1000 times 10 ms, about ten seconds, and then returns in any case; a
    // worker that hangs shows up in the checks that follow. The posts run after the loop, so the
    // worker must be able to finish without any of them having run.
    static void WaitForWorker(CFirmwareUpgradeLogic& logic, PostQueue& posts) {
        for (int i = 0; i < 1000 && logic.WorkerBusy(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        posts.Drain();
    }
};

TEST_F(ModuleUpgrade, OnePacketImageThroughTheWorker) {
    auto sim = portavia::sim::ModuleSim::CreateTcp(false);
    // Attached to the simulator to serve the firmware transfer; the received image is read back
    // from its state at the end.
    portavia::sim::ModuleUsersSim users(*sim);
    sim->AddModule(9, true);
    ASSERT_EQ(ConnectInSession(AddReader(9, sim->Port())), kConnectOk);
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("fw.bin"));
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(100, 'M'));
    f.close();

    FirmwareTextLog view;
    PostQueue posts;
    CFirmwareUpgradeLogic logic(view, posts.Poster());
    logic.Open();
    logic.ChooseFile(image);
    logic.Upgrade();
    // Checked before the wait, while the posted functions have not yet been drained.
    EXPECT_FALSE(logic.CanClose()) << "close requests are ignored while the worker runs";
    WaitForWorker(logic, posts);
    EXPECT_TRUE(view.texts.contains(QStringLiteral("Waiting for reply")));
    EXPECT_EQ(view.progress, 100);
    EXPECT_EQ(view.status, LoadString(2114));
    // Closing is allowed again once the worker has ended and its posts have run.
    EXPECT_TRUE(logic.CanClose());
    const size_t received = users.With([](portavia::sim::ModuleUsersSim& u) { return u.State(9).firmware.size(); });
    EXPECT_EQ(received, 100u);
}

TEST_F(ModuleUpgrade, ALinkThatCannotBeReopenedShowsBothErrors) {
    int freePort = 0;
    {
        // A short-lived simulator provides a port number. It is destroyed at the end of this
        // block, so nothing listens there when the upgrade tries to connect.
        auto gone = portavia::sim::ModuleSim::CreateTcp(false);
        freePort = gone->Port();
    }
    AddReader(9, freePort);
    // Writes the link's description by hand, inside a session, because a real connect to the
    // closed port could not succeed. The upgrade then finds a link that it must open again.
    InSession([freePort] {
        theApp.m_Connection->nLinkType = kLinkTcp;
        theApp.m_Connection->nFamily = kFamilyModuleReader;
        theApp.m_Connection->nIPAddr = inet_addr("127.0.0.1");
        theApp.m_Connection->nIPPort = freePort;
    });
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("fw.bin"));
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(100, 'M'));
    f.close();

    FirmwareTextLog view;
    PostQueue posts;
    CFirmwareUpgradeLogic logic(view, posts.Poster());
    logic.Open();
    logic.ChooseFile(image);
    // Removes the texts of opening the dialog and choosing the file, so the three expected below
    // all come from the upgrade.
    view.texts.clear();
    logic.Upgrade();
    WaitForWorker(logic, posts);
    // An assertion, because the lines below index into the list.
    ASSERT_EQ(view.texts.size(), 3) << view.texts.join(u'|').toStdString();
    EXPECT_EQ(view.texts[0], LoadString(2115));
    EXPECT_NE(view.texts[1], LoadString(2114)); // the link error
    EXPECT_NE(view.texts[2], LoadString(2114)); // then the upgrade's
    // Two errors in a row still have to end with every button usable.
    EXPECT_EQ(view.buttons, (std::array<bool, 3>{true, true, true}));
}

} // namespace

namespace {

constexpr uint8_t kModuleSaveCommand = 2;

TEST_F(ModuleUpgrade, ModuleReaderPasswordChangeLockAndUnlock) {
    auto sim = portavia::sim::ModuleSim::CreateTcp(false);
    sim->AddModule(9, true);
    AddReader(9, sim->Port());
    // The module keeps a key derived from the password, so the comparison uses the derived form
    // and not the typed text.
    const auto digest = ReaderLockKey(QStringLiteral("1234"));

    // Empties the request log, so that the last entry checked below belongs to the password
    // change.
    sim->ClearRequests();
    EXPECT_EQ(ChangeLockPassword(QString(), QStringLiteral("1234"), QStringLiteral("1234")), 1);
    EXPECT_EQ(sim->With([](auto& modules, auto&) { return modules.front().password; }), digest)
        << "the new key first, then the old";
    const auto requests = sim->Requests();
    ASSERT_FALSE(requests.empty());
    // The saving must come last; a save sent before the new key would not include it.
    EXPECT_EQ(requests.back().command, kModuleSaveCommand) << "the change is saved";

    // Manage right 64 is the one the locking commands ask for. It is taken away again at the end
    // of the test, since the setting is global.
    theApp.m_nManageAuthority = 64;
    DeviceLocking().LockAllDevices();
    EXPECT_TRUE(sim->With([](auto& modules, auto&) { return modules.front().locked; }));
    // Takes the place of the password dialog: it fills in the text and returns 1 for a confirmed
    // entry.
    DeviceLockingHooks().keyEntry = [](const QString&, QString& text) {
        text = QStringLiteral("1234");
        return 1;
    };
    DeviceLocking().Reset();
    // Puts the link back to its default and marks it as not connected, so the unlocking has to
    // reach the reader by itself and cannot lean on the link used for locking.
    ResetConnection();
    EXPECT_EQ(DeviceLocking().UnlockAllDevices(), 1);
    EXPECT_FALSE(sim->With([](auto& modules, auto&) { return modules.front().locked; }));
    // The hooks are global and would otherwise go on answering password questions in later tests.
    DeviceLockingHooks() = CDeviceLockingHooks{};
    DeviceLocking().Reset();
    theApp.m_nManageAuthority = 0;
}

} // namespace

namespace {

// A controller uses the first twelve bytes of the typed password as its lock block. The test
// follows one controller through a missing right, a lock, a wrong password and an unlock.
TEST_F(ModuleUpgrade, ControllerLockAndUnlockWithItsTwelveBytes) {
    auto controller = portavia::sim::QlacSim::Create();
    CDeviceRecord record;
    record.nDeviceID = record.nKeyID = 30;
    record.nDeviceType = 6;
    record.nProtocol = kFamilyQLACon;
    record.nCommType = kLinkTcp;
    record.nIPAddr = inet_addr("127.0.0.1");
    record.nIPPort = controller->Port();
    record.bNew = 0;
    RegisterDeviceRecord(&record);
    ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(30)), kConnectOk);

    QString typed = QStringLiteral("abcdefghijklmnop");
    // The typed text is captured by reference, so changing the variable later changes what the
    // next question is answered with.
    DeviceLockingHooks().keyEntry = [&](const QString& caption, QString& text) {
        EXPECT_EQ(caption, LoadString(2207));
        text = typed;
        return 1;
    };
    int refreshed = 0;
    DeviceLockingHooks().refreshSelectedNode = [&] { ++refreshed; };
    // Without manage right 64 neither command asks for the password or reaches the controller.
    theApp.m_nManageAuthority = 128;
    // The connecting has already produced requests, so the check compares the count before and
    // after and does not expect an empty log.
    const size_t before = controller->Requests().size();
    DeviceLocking().LockController(1);
    DeviceLocking().LockController(0);
    EXPECT_EQ(controller->Requests().size(), before);
    EXPECT_TRUE(m_status.ids.empty());

    theApp.m_nManageAuthority = 64;
    DeviceLocking().LockController(1);
    // Reads the lock and its block in one visit, so the two values belong to the same moment.
    const auto state = controller->With([](auto& s, auto&) { return std::make_pair(s.locked, s.lockBlock); });
    EXPECT_TRUE(state.first);
    // Sixteen characters were typed; "m" to "p" are cut off and take no part in the lock.
    const std::array<uint8_t, 12> twelve{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'};
    EXPECT_EQ(state.second, twelve);
    EXPECT_EQ(m_status.ids.back(), 2143);

    typed = QStringLiteral("wrong");
    DeviceLocking().LockController(0);
    // A wrong password must leave the lock in place.
    EXPECT_TRUE(controller->With([](auto& s, auto&) { return s.locked; }));
    typed = QStringLiteral("abcdefghijklXYZ"); // the same first 12 bytes
    DeviceLocking().LockController(0);
    EXPECT_FALSE(controller->With([](auto& s, auto&) { return s.locked; }));
    // Five commands were given, two without the right and one with a wrong password. The count
    // matches the two that changed the lock.
    EXPECT_EQ(refreshed, 2);
    DeviceLockingHooks() = CDeviceLockingHooks{};
    theApp.m_nManageAuthority = 0;
}

} // namespace

namespace {

// An upgrade and a monitoring loop compete for the one device link. The upgrade's packets must all
// go to reader 9, whatever reader the link served before or is wanted for meanwhile.
TEST_F(ModuleUpgrade, AMonitoringPassOnAnotherReaderWaitsForTheUpgrade) {
    auto simA = portavia::sim::ModuleSim::CreateTcp(false);
    auto simB = portavia::sim::ModuleSim::CreateTcp(false);
    portavia::sim::ModuleUsersSim usersA(*simA);
    simA->AddModule(9, true);
    simB->AddModule(10, true);
    ASSERT_EQ(ConnectInSession(AddReader(9, simA->Port())), kConnectOk);
    CDeviceRecord* other = AddReader(10, simB->Port());
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("fw.bin"));
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Far more than the 100-byte image of the one-packet test, so the transfer takes many packets
    // and leaves time for the passes to compete with it.
    f.write(QByteArray(64 * 1024, 'M'));
    f.close();

    FirmwareTextLog view;
    PostQueue posts;
    CFirmwareUpgradeLogic logic(view, posts.Poster());
    logic.Open();
    logic.ChooseFile(image);
    // First a pass on the other reader moves the link, as the monitoring worker may between two
    // upgrades; then passes run while the upgrade does.
    {
        // The session ends with this block, which gives the link back before the upgrade starts
        // while leaving it pointed at reader 10.
        CDeviceSession session(CDeviceSession::Background);
        ASSERT_EQ(ConnectInSession(other), kConnectOk);
    }
    // Cleared after the connecting, so the requests examined from here on come from the upgrade
    // and from whatever strays into it.
    simA->ClearRequests();
    logic.Upgrade();
    // A request with command 98 at the first simulator is taken as the sign that the upgrade is
    // under way.
    const auto upgradeSeen = [&] {
        for (const auto& request : simA->Requests()) {
            if (request.command == 98) {
                return true;
            }
        }
        return false;
    };
    // Waits up to about two seconds so that the monitoring thread starts during the upgrade.
    // Running out of time is not a failure here; the checks at the end decide.
    for (int i = 0; i < 2000 && !upgradeSeen(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The monitoring pass's shape: a background session per device read, on the other reader.
    std::atomic<int> passes{0};
    std::thread monitor([&] {
        // Each round opens its own session and closes it before the next, so the link is offered
        // back between the rounds. The loop ends by itself when the worker does.
        while (logic.WorkerBusy()) {
            CDeviceSession session(CDeviceSession::Background);
            if (ConnectInSession(other) == kConnectOk) {
                ++passes;
            }
        }
    });
    WaitForWorker(logic, posts);
    // The thread uses locals of this test by reference and must end before they do. Destroying a
    // thread that was not joined would also terminate the program.
    monitor.join();
    EXPECT_EQ(view.status, LoadString(2114));
    // The size shows that the whole image arrived in spite of the competing passes.
    EXPECT_EQ(usersA.With([](portavia::sim::ModuleUsersSim& u) { return u.State(9).firmware.size(); }),
              size_t(64 * 1024));
    // A request for module 10 in the first simulator's log would mean that a pass had used the
    // link while it was connected to the reader being upgraded.
    for (const auto& request : simA->Requests()) {
        EXPECT_NE(request.moduleId, 10) << "a packet of the other reader reached the upgraded one";
    }
}

} // namespace
