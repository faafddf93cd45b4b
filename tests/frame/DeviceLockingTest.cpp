// Locking and unlocking all devices and the lock-password change against simulated terminals and
// Quillet Plus readers.
#include "frame/DeviceLocking.h"

#include "RegistryTestSupport.h"
#include "core/StringTable.h"
#include "frame/DeviceRegistry.h"
#include "terminal/TerminalControlCommands.h"
#include "tests/common/DeviceLockProbe.h"

#include <algorithm>
#include <chrono>
#include <vector>

using namespace registrytest;

namespace {

using portavia::sim::CommunicationLock;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

// Builds a 16-byte value from integers. A shorter list leaves the rest at zero; a longer one would
// write past the array, so the caller must give at most 16 values.
std::array<uint8_t, 16> Bytes16(std::initializer_list<int> values) {
    std::array<uint8_t, 16> bytes{};
    size_t i = 0;
    for (int v : values) {
        bytes[i++] = uint8_t(v);
    }
    return bytes;
}

// The MD5 digest of "1234", worked out by hand from its hexadecimal form.
const std::array<uint8_t, 16> kDigestOf1234 = Bytes16({0x81, 0xdc, 0x9b, 0xdb, 0x52, 0xd0, 0x4d, 0xc2, 0x00,
                                                       0x36, 0xdb, 0xd8, 0x31, 0x3e, 0xd0, 0x55});

// Fixture that scripts the user. Message boxes are answered by m_probing and password entries from
// m_keys, while status texts, result lists and tree refreshes are recorded. Both kinds of waiting
// also probe whether another session could take the device lock, and TearDown checks those probes
// for every test.
class DeviceLockingTest : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        m_port = m_sim.listenTcp();
        // Sets every right bit; tests about missing rights lower it themselves.
        theApp.m_nManageAuthority = -1;
        // Forgets a password remembered by an earlier test, which would otherwise unlock devices
        // here without a question.
        DeviceLocking().Reset();
        // A box for which no answer was queued fails the test.
        m_probing.onUnexpected = [](const QString& question) {
            ADD_FAILURE() << "unexpected: " << question.toStdString();
        };
        // Plays the password dialog. Each call takes the next queued text; an empty queue or the
        // text "<cancel>" answers Cancel, so one question too many ends as a cancelled entry and
        // does not hang the test.
        DeviceLockingHooks().keyEntry = [this](const QString& caption, QString& text) {
            m_captions << caption;
            // Probes for up to half a second whether another session could get the device lock
            // while the user would be typing. The result is judged in TearDown.
            m_keyEntryLockFree.push_back(DeviceLockFreeForOthers(std::chrono::milliseconds(500)));
            if (m_keys.empty()) {
                return int(IDCANCEL);
            }
            text = m_keys.front();
            m_keys.pop_front();
            return text == QStringLiteral("<cancel>") ? int(IDCANCEL) : int(IDOK);
        };
        DeviceLockingHooks().showResults = [this](const QString& text) { m_results << text; };
        DeviceLockingHooks().refreshTree = [this] { ++m_refreshes; };
    }
    void TearDown() override {
        // Every box and password entry waited with the device lock free for the background sessions.
        EXPECT_TRUE(m_probing.Exhausted()) << "answers left unused";
        // Counts the false entries, so a single box that was shown with the lock held fails the
        // test.
        EXPECT_EQ(std::count(m_probing.lockFreeDuringBox.begin(), m_probing.lockFreeDuringBox.end(), false), 0);
        EXPECT_EQ(std::count(m_keyEntryLockFree.begin(), m_keyEntryLockFree.end(), false), 0);
        // The hooks hold a pointer to this fixture and must be gone before it is destroyed.
        DeviceLockingHooks() = CDeviceLockingHooks{};
        DeviceLocking().Reset();
        theApp.m_nManageAuthority = 0;
        // The base class is torn down last, after the state that this class set has been put back.
        RegistryFixture::TearDown();
    }

    // A simulated terminal (type 8) or Quillet Plus reader (type 16) registered by TCP.
    void AddDevice(uint32_t id, int type = 8, int link = kLinkTcp, int family = -1) {
        m_sim.addTerminal(id, uint32_t(type));
        CDeviceRecord record;
        record.nDeviceID = id;
        record.nKeyID = int(id);
        record.nDeviceType = type;
        // Without an explicit family the type decides: 8 gives a terminal and 16 a Plus reader.
        // The explicit family lets a test combine type 8 with a controller's family.
        record.nProtocol = family >= 0 ? family : (type >= 16 ? kFamilyQL2Reader : kFamilyTalonis);
        record.nCommType = link;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = m_port;
        record.bNew = 0;
        RegisterDeviceRecord(&record);
    }
    // A device on the second simulator, whose faults the first one's do not share.
    void AddHealthyDevice(uint32_t id, int type) {
        // The second simulator starts listening at the first device that needs it; port 0 means
        // not yet.
        if (m_healthyPort == 0) {
            m_healthyPort = m_healthy.listenTcp();
        }
        m_healthy.addTerminal(id, uint32_t(type));
        CDeviceRecord record;
        record.nDeviceID = id;
        record.nKeyID = int(id);
        record.nDeviceType = type;
        record.nProtocol = type >= 16 ? kFamilyQL2Reader : kFamilyTalonis;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = m_healthyPort;
        record.bNew = 0;
        RegisterDeviceRecord(&record);
    }
    // Returns a copy of the state, so the value does not change when the device is locked or
    // unlocked afterwards.
    CommunicationLock HealthyLock(uint32_t id) {
        return m_healthy.with(id, [](SimTerminal& t) { return t.state<CommunicationLock>(); });
    }
    CommunicationLock Lock(uint32_t id) {
        return m_sim.with(id, [](SimTerminal& t) { return t.state<CommunicationLock>(); });
    }
    // Sets the lock in the simulated device itself, without any frame, so that a test can start
    // from a device locked with a password the program has not seen.
    void SetLocked(uint32_t id, const std::array<uint8_t, 16>& password) {
        m_sim.with(id, [&](SimTerminal& t) {
            auto& lock = t.state<CommunicationLock>();
            lock.locked = true;
            lock.password = password;
            return 0;
        });
    }

    // Answers the boxes of these tests, noting whether the device lock was free while each was up.
    LockProbingPrompter m_probing;
    // Declared after m_probing so that it is destroyed first; the prompter is uninstalled while
    // the object still exists.
    CScopedPrompter m_probingScope{&m_probing};
    std::vector<bool> m_keyEntryLockFree;
    TerminalSimulator m_sim{SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
    // Faults apply to a whole simulator. A device that must keep working beside a failing one
    // lives here.
    TerminalSimulator m_healthy{SimConfigWithSdkKeys()};
    uint16_t m_healthyPort = 0;
    // Password entries still to be given, first one first.
    std::deque<QString> m_keys;
    QStringList m_captions;
    QStringList m_results;
    int m_refreshes = 0;
};

TEST(DeviceLockPasswords, FormsSentToTheDevices) {
    // Four characters fill the first four bytes and the rest of the array is zero.
    const std::array<uint8_t, 16> terminal{'1', '2', '3', '4'};
    EXPECT_EQ(TerminalLockPassword(QStringLiteral("1234")), terminal);
    // 20 characters are cut to the 16 that fit, so the password ends at "p".
    const auto longText = TerminalLockPassword(QStringLiteral("abcdefghijklmnopqrst"));
    EXPECT_EQ(std::string(longText.begin(), longText.end()), "abcdefghijklmnop");
    EXPECT_EQ(ReaderLockKey(QStringLiteral("1234")), kDigestOf1234);
    EXPECT_EQ(ReaderLockKey(QString()), (std::array<uint8_t, 16>{}));
    const std::array<uint8_t, 12> controller{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'};
    // A controller takes 12 bytes, so a text of 16 characters ends at "l".
    EXPECT_EQ(ControllerLockPassword(QStringLiteral("abcdefghijklmnop")), controller);
}

TEST_F(DeviceLockingTest, LockAllLocksEveryTakingPartDeviceAndSaysSo) {
    AddDevice(1);
    AddDevice(2, 16);
    AddDevice(3, 8, kLinkServer); // through the server program: left alone
    DeviceLocking().LockAllDevices();
    EXPECT_TRUE(Lock(1).locked);
    EXPECT_TRUE(Lock(2).locked);
    // 2172 is shown when the locking starts and 2171 when it has succeeded for each device that
    // takes part.
    EXPECT_EQ(m_status.ids, (std::vector<int>{2172, 2171}));
    EXPECT_TRUE(m_results.isEmpty());
    EXPECT_EQ(m_refreshes, 1);
}

TEST_F(DeviceLockingTest, AtShutDownTheTreeIsLeftAlone) {
    AddDevice(1);
    // While the program closes, devices are still locked and the success is still shown, but the
    // tree is not refreshed.
    DeviceLocking().m_bClosing = 1;
    DeviceLocking().LockAllDevices();
    EXPECT_TRUE(Lock(1).locked);
    EXPECT_EQ(m_status.ids.back(), 2171);
    EXPECT_EQ(m_refreshes, 0);
}

TEST_F(DeviceLockingTest, LockAllWithoutRightOrTakingPartDevicesConnectsNothing) {
    theApp.m_nManageAuthority = 0;
    AddDevice(1);
    DeviceLocking().LockAllDevices();
    // Without the right the command stops before its first status text.
    EXPECT_TRUE(m_status.ids.empty());

    // This single bit is enough to pass the check for the right: 2172 appears below, though
    // nothing is locked.
    theApp.m_nManageAuthority = 64;
    ClearDeviceMaps();
    AddDevice(5, 8, kLinkServer);
    AddDevice(6, 8, kLinkUsbMemory);
    // The type is a terminal's, but the controller family keeps it out. The server and USB-memory
    // links keep out the two devices above.
    AddDevice(7, 8, kLinkTcp, kFamilyQLACon);
    // Empties the frame list so that the check below sees just what the locking sends.
    m_sim.clearFrames();
    DeviceLocking().LockAllDevices();
    EXPECT_TRUE(m_sim.frames().empty());
    // The start is announced but no success, since no device took part.
    EXPECT_EQ(m_status.ids, (std::vector<int>{2172}));
    EXPECT_EQ(m_refreshes, 0);
    EXPECT_EQ(theApp.m_nSaveDepth, 0) << "the saved device is restored";
}

TEST_F(DeviceLockingTest, AnUnreachableDeviceIsListedAndNoSuccessIsClaimed) {
    AddDevice(1);
    CDeviceRecord record;
    record.nDeviceID = record.nKeyID = 9;
    record.nDeviceType = 8;
    record.nProtocol = kFamilyTalonis;
    record.nCommType = kLinkTcp;
    record.nIPAddr = inet_addr("127.0.0.1");
    record.nIPPort = 1; // nothing listens
    record.bNew = 0;
    RegisterDeviceRecord(&record);
    DeviceLocking().LockAllDevices();
    EXPECT_TRUE(Lock(1).locked);
    // Device 1 was locked, but one failure is enough to withhold the success text; the list names
    // device 9 instead.
    EXPECT_EQ(std::count(m_status.ids.begin(), m_status.ids.end(), 2171), 0);
    ASSERT_EQ(m_results.size(), 1);
    EXPECT_TRUE(m_results[0].contains(QStringLiteral("ID:9"))) << m_results[0].toStdString();
}

TEST_F(DeviceLockingTest, UnlockAllAsksAgainOnceThenShowsTheErrorBox) {
    // The form in which a terminal receives "1234", with zeros after the four characters.
    const std::array<uint8_t, 16> padded{'1', '2', '3', '4'};
    struct Case {
        const char* name;
        std::vector<QString> keys;
        std::vector<int> answers; // to the 2168 error boxes
        bool unlocked;
        // Number of password dialogs shown.
        int captions;
        // Whether the device ends up in the results list. Cancelling is no failure, so that case
        // stays unlisted although the device remains locked.
        bool listed;
    } cases[] = {
        {"right after one wrong", {"bad", "1234"}, {}, true, 2, false},
        {"two wrong, ignored", {"bad", "bad2"}, {IDIGNORE}, false, 2, true},
        {"two wrong, retried right", {"bad", "bad2", "1234"}, {IDRETRY}, true, 3, false},
        {"cancelled", {"<cancel>"}, {}, false, 1, false},
    };
    uint32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id keeps each case away from the lock state that the previous one left in the
        // simulator.
        ++id; // a terminal of its own per case
        ClearDeviceMaps();
        // The old link and the remembered password are dropped too; a password that worked in one
        // case would otherwise spare the next one its questions.
        ResetConnection();
        DeviceLocking().Reset();
        m_results.clear();
        m_captions.clear();
        m_status.ids.clear();
        AddDevice(id);
        SetLocked(id, padded);
        m_keys.assign(c.keys.begin(), c.keys.end());
        for (int a : c.answers) {
            m_probing.AnswerMessage(a);
        }
        // The prompter keeps its questions across cases, so only the growth is compared. In the
        // retried case "bad" and "bad2" fail, one error box gets Retry, and "1234" then works:
        // three dialogs and one box.
        const int before = int(m_probing.asked.size());
        DeviceLocking().OnUnlockAllDevices();
        EXPECT_EQ(!Lock(id).locked, c.unlocked);
        EXPECT_EQ(m_captions.size(), c.captions);
        EXPECT_EQ(int(m_probing.asked.size()) - before, int(c.answers.size()));
        EXPECT_EQ(!m_results.isEmpty(), c.listed);
        // 2169 belongs to a complete unlocking and must not appear in the other cases.
        EXPECT_EQ(std::count(m_status.ids.begin(), m_status.ids.end(), 2169), c.unlocked ? 1 : 0);
        // Every scripted password was asked for; a text left over would mean that the dialog came
        // too seldom.
        EXPECT_TRUE(m_keys.empty());
    }
}

TEST_F(DeviceLockingTest, RememberedPasswordUnlocksWithoutAskingAndCancelLeavesTheRestLocked) {
    const std::array<uint8_t, 16> padded{'1', '2', '3', '4'};
    AddDevice(1);
    AddDevice(2);
    // A 20-character password reaches the terminal as its first 16 bytes.
    const auto longKey = TerminalLockPassword(QStringLiteral("abcdefghijklmnopqrst"));
    SetLocked(1, longKey);
    SetLocked(2, longKey);
    // One entry for two devices: a second question would find the queue empty and count as Cancel,
    // leaving device 2 locked.
    m_keys = {QStringLiteral("abcdefghijklmnopqrst")};
    DeviceLocking().UnlockAllDevices();
    EXPECT_FALSE(Lock(1).locked);
    EXPECT_FALSE(Lock(2).locked);
    EXPECT_EQ(m_captions.size(), 1) << "the second device takes the remembered password";

    // Nothing locked: no key dialog, and 2169.
    m_captions.clear();
    m_status.ids.clear();
    DeviceLocking().UnlockAllDevices();
    EXPECT_TRUE(m_captions.isEmpty());
    EXPECT_EQ(m_status.ids, (std::vector<int>{2169}));

    // Cancel at the first device: both stay locked and nothing more is said.
    DeviceLocking().Reset();
    // Both are locked again, now with another password. The remembered one was dropped by the
    // Reset above, so the first device has to ask.
    SetLocked(1, padded);
    SetLocked(2, padded);
    m_status.ids.clear();
    m_keys = {QStringLiteral("<cancel>")};
    // 0 reports the cancelled run. Device 2 is not asked about after the Cancel, and neither 2169
    // nor a results list follows.
    EXPECT_EQ(DeviceLocking().UnlockAllDevices(), 0);
    EXPECT_TRUE(Lock(1).locked);
    EXPECT_TRUE(Lock(2).locked);
    EXPECT_EQ(m_status.ids, (std::vector<int>{}));
    EXPECT_TRUE(m_results.isEmpty());
}

TEST_F(DeviceLockingTest, PlusReaderKeyIsTheWholeDigest) {
    AddDevice(1, 16);
    // The ninth byte of this digest is zero. Code that treated the key as text would stop after
    // the eight bytes from 0x81 to 0xc2 and the unlocking would fail.
    SetLocked(1, kDigestOf1234);
    m_keys = {QStringLiteral("1234")};
    DeviceLocking().UnlockAllDevices();
    EXPECT_FALSE(Lock(1).locked);
}

TEST_F(DeviceLockingTest, PasswordChangeSendsBothDigestsWholeAndUnlockingThenWorks) {
    AddDevice(1, 16);
    AddDevice(2, 8); // terminals take no part in the change
    // The arguments are the old password, the new one and its confirmation. The result is 1
    // because the reader accepted the change; the terminal beside it does not count as a failure.
    EXPECT_EQ(ChangeLockPassword(QString(), QStringLiteral("1234"), QStringLiteral("1234")), 1);
    EXPECT_EQ(Lock(1).password, kDigestOf1234);
    EXPECT_EQ(Lock(2).password, (std::array<uint8_t, 16>{}));
    EXPECT_EQ(m_status.ids.back(), 2208);

    // Locks with the changed password in place, so the unlocking that follows proves that the
    // reader compares with the digest it was sent.
    DeviceLocking().LockAllDevices();
    ASSERT_TRUE(Lock(1).locked);
    // The entries follow the order of the devices: "1234" is for reader 1. It does not fit
    // terminal 2, which therefore needs an entry of its own.
    m_keys = {QStringLiteral("1234"), QString()}; // the terminal has the empty password
    DeviceLocking().UnlockAllDevices();
    EXPECT_FALSE(Lock(1).locked);
}

TEST_F(DeviceLockingTest, PasswordChangeRulesAndOutcomes) {
    // Confirmation differing in letter case: refused, nothing sent.
    AddDevice(1, 16);
    m_sim.clearFrames();
    EXPECT_EQ(ChangeLockPassword(QString(), QStringLiteral("Secret"), QStringLiteral("secret")), 0);
    EXPECT_EQ(m_status.ids, (std::vector<int>{2193}));
    // The refusal comes before any device is contacted.
    EXPECT_TRUE(m_sim.frames().empty());

    // Only terminals: nothing changed, no 2208.
    ClearDeviceMaps();
    AddDevice(2, 8);
    m_status.ids.clear();
    // No device that could take the change counts as no success, so the result is 0 and 2208 is
    // missing.
    EXPECT_EQ(ChangeLockPassword(QString(), QStringLiteral("x"), QStringLiteral("x")), 0);
    EXPECT_EQ(std::count(m_status.ids.begin(), m_status.ids.end(), 2208), 0);

    // A locked reader is reported, listed and skipped.
    ClearDeviceMaps();
    ResetConnection();
    AddDevice(3, 16);
    SetLocked(3, kDigestOf1234);
    // One box for the locked reader; its text must name the device.
    m_probing.AnswerMessage(IDOK);
    m_status.ids.clear();
    EXPECT_EQ(ChangeLockPassword(QString(), QStringLiteral("x"), QStringLiteral("x")), 0);
    EXPECT_TRUE(m_probing.Messages().last().contains(QStringLiteral("ID:3")));
    EXPECT_EQ(m_results.size(), 1);
    EXPECT_EQ(std::count(m_status.ids.begin(), m_status.ids.end(), 2208), 0);
}

TEST_F(DeviceLockingTest, ABusyReaderIsReportedListedAndTheRestLocked) {
    AddDevice(1, 16);
    // On the other simulator, since the reply set below would also reach a second device on the
    // first one.
    AddHealthyDevice(2, 8);
    portavia::sim::Faults faults;
    // The index is the command and the value the code of the reply: command 48 is answered with
    // 203.
    faults.replyCodeFor[48] = 203; // the reader is busy with another job when connected
    m_sim.setFaults(faults);
    m_probing.AnswerMessage(IDOK);
    DeviceLocking().LockAllDevices();
    EXPECT_EQ(m_probing.Messages(), QStringList{LoadString(60189)});
    // The busy reader stays unlocked but does not stop the run: device 2 comes after it and is
    // locked. One failure still withholds 2171.
    EXPECT_FALSE(Lock(1).locked);
    EXPECT_TRUE(HealthyLock(2).locked);
    ASSERT_EQ(m_results.size(), 1);
    EXPECT_TRUE(m_results[0].contains(QStringLiteral("ID:1"))) << m_results[0].toStdString();
    EXPECT_FALSE(m_results[0].contains(QStringLiteral("ID:2")));
    EXPECT_EQ(std::count(m_status.ids.begin(), m_status.ids.end(), 2171), 0);
}

TEST_F(DeviceLockingTest, AbortRetryIgnoreDuringThePasswordChange) {
    struct Case {
        const char* name;
        std::vector<int> answers; // to the 2209 boxes of the refusing reader
        // Grows by one with each Retry.
        int attempts;             // password changes the refusing reader received
        bool secondChanged;
        // Abort also lists the devices that were not reached, so it gives two lines where Ignore
        // gives one.
        int lines; // of the results list
    } cases[] = {
        {"ignored", {IDIGNORE}, 1, true, 1},
        {"retried, then ignored", {IDRETRY, IDIGNORE}, 2, true, 1},
        {"aborted", {IDABORT}, 1, false, 2},
    };
    // Counted up before each use: the cases take 11 and 12, 13 and 14, then 15 and 16.
    uint32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearDeviceMaps();
        ResetConnection();
        m_results.clear();
        m_status.ids.clear();
        const uint32_t refusing = ++id;
        // The higher id puts it behind the refusing reader, so whether it was changed shows if the
        // run went on after the box.
        const uint32_t second = ++id; // after the refusing one in the map's order
        AddDevice(refusing, 16);
        AddHealthyDevice(second, 16);
        portavia::sim::Faults faults;
        // Command 11, the password change, is refused with 102 by every device on this simulator.
        faults.replyCodeFor[11] = 102;
        m_sim.setFaults(faults);
        // Leaves just this case's frames for the count of attempts.
        m_sim.clearFrames();
        for (int a : c.answers) {
            m_probing.AnswerMessage(a);
        }
        const int before = int(m_probing.asked.size());
        // 0 even where the second reader accepted its change, because one reader refused.
        EXPECT_EQ(ChangeLockPassword(QString(), QStringLiteral("1234"), QStringLiteral("1234")), 0);
        EXPECT_EQ(int(m_probing.asked.size()) - before, int(c.answers.size()));
        EXPECT_TRUE(m_probing.Messages().last().startsWith(
            QString::asprintf(LoadString(2209).toUtf8().constData(), unsigned(refusing))));
        int attempts = 0;
        for (const auto& frame : m_sim.frames()) {
            // Counts the change commands sent to the refusing reader; connecting sends other
            // frames, which must not count.
            attempts += frame.header.command == 11 && frame.header.terminalId == refusing ? 1 : 0;
        }
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(HealthyLock(second).password == kDigestOf1234, c.secondChanged);
        ASSERT_EQ(m_results.size(), 1);
        // The list is one text with a line break between devices, so it has one line more than
        // breaks.
        EXPECT_EQ(m_results[0].count(QLatin1Char('\n')) + 1, c.lines) << m_results[0].toStdString();
        EXPECT_EQ(std::count(m_status.ids.begin(), m_status.ids.end(), 2208), 0);
        m_sim.setFaults({});
    }
}

} // namespace
