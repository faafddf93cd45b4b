// User commands against the terminal simulator: over TCP plain and encrypted, on one RS-485 line
// with two terminals, and on a Quillet Plus reader.
#include "../packet/PacketTestSupport.h"

#include "terminal/TerminalUserStore.h"
#include "terminal/TerminalUsers.h"

#include <chrono>
#include <cstring>

using namespace portavia::test;
using portavia::sim::QLPlusUserStore;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;
using portavia::sim::UserStore;
using Clock = std::chrono::steady_clock;

namespace {

// Fields not set here are zero, which lets the tests compare whole records byte by byte. The name
// is multi-byte text, so a name cut or converted on the way would show.
TQUserHeader User(uint32_t id, uint16_t fingers) {
    TQUserHeader u{};
    u.userId = id;
    u.adminLevel = 241;
    u.fingerCount = fingers;
    std::strcpy(u.name, "김철수");
    return u;
}
TQUserHeaderEx UserEx(uint32_t id, uint16_t fingers, uint32_t card) {
    TQUserHeaderEx u{};
    u.base = User(id, fingers);
    u.rfId = card;
    return u;
}
// The card number follows from the ID, so user 40 must come back with 5040.
TQUserHeaderQLPlus UserQL(uint32_t id, uint16_t fingers) {
    TQUserHeaderQLPlus u{};
    u.userId = id;
    u.fingerCount = fingers;
    u.rfId = 5000 + id;
    return u;
}
// Copies the object's bytes for comparison, so T must be trivially copyable.
template <class T> Bytes raw(const T& value) {
    Bytes b(sizeof value);
    std::memcpy(b.data(), &value, sizeof value);
    return b;
}

// Each test gets its own simulator, with one terminal of ID 1 and a TCP handle that talks to it in
// plain. Tests change the terminal or the encryption by calling TQ_SetDeviceID again.
struct UserSim : ::testing::Test {
    TerminalSimulator sim{TestSimConfig()};
    int h = -1;

    void SetUp() override {
        StartSdk();
        // The terminal is added before the socket is opened, so it is there when the first command
        // comes.
        sim.addTerminal(1);
        ASSERT_EQ(TQ_OpenSocket("127.0.0.1", sim.listenTcp(), &h), TQ_OK);
        ASSERT_EQ(TQ_SetDeviceID(h, 1, 0), TQ_OK);
    }
    void TearDown() override { TQ_CloseSocket(h); }

    // Data lengths of the packets of one command that carried data.
    std::vector<uint32_t> dataPackets(uint16_t command) const {
        std::vector<uint32_t> out;
        for (const auto& f : sim.frames()) {
            // The length test leaves out packets such as the announcement of an enrolment, which
            // carries its sizes in the header words and no data.
            if (f.header.command == command && f.header.length > 0) {
                out.push_back(f.header.length);
            }
        }
        return out;
    }
    // Looks into the simulated terminal itself, so the result does not depend on the SDK's own
    // read calls.
    size_t storedUsers(uint32_t terminal = 1) {
        return sim.with(terminal, [](SimTerminal& t) { return t.state<UserStore>().users.size(); });
    }
};

TEST_F(UserSim, FiveFingerUserRoundTripPlainAndEncrypted) {
    // The second pass needs the empty terminal that the deletion at the end of the first pass
    // leaves behind.
    for (int encrypted : {0, 1}) {
        SCOPED_TRACE(encrypted);
        ASSERT_EQ(TQ_SetDeviceID(h, 1, encrypted), TQ_OK);
        // Without this the encrypted pass would also count the 3956-byte packet of the plain pass.
        sim.clearFrames();
        const TQUserHeader u = User(1234, 5);
        // The seed differs between the passes (3, then 4), so templates left over from the plain
        // pass could not be taken for the encrypted ones.
        const Bytes templates = pattern(5 * 768, static_cast<uint8_t>(3 + encrypted));
        ASSERT_EQ(TQ_EnrollUser(h, &u, templates.data()), TQ_OK);
        // 116 + 5 x 768 = 3956 bytes: one packet plain, 2048 + 1908 encrypted.
        EXPECT_EQ(dataPackets(32),
                  encrypted ? (std::vector<uint32_t>{2048, 1908}) : std::vector<uint32_t>{3956});

        TQUserHeader back{};
        Bytes backTemplates(TQ_USER_TEMPLATES_MAX);
        ASSERT_EQ(TQ_GetUser(h, 1234, &back, backTemplates.data()), TQ_OK);
        EXPECT_EQ(raw(back), raw(u));
        EXPECT_EQ(backTemplates, templates);
        TQUserHeader info{};
        ASSERT_EQ(TQ_GetUserInfo(h, 1234, &info), TQ_OK);
        EXPECT_STREQ(info.name, "김철수");
        int users = -1, stored = -1;
        ASSERT_EQ(TQ_GetUserDBInfo(h, &users, &stored), TQ_OK);
        EXPECT_EQ(users, 1);
        // Each finger counts as two templates: 5 fingers give 10.
        EXPECT_EQ(stored, 10);

        EXPECT_EQ(TQ_DeleteUser(h, 1234), TQ_OK);
        // Once the user is gone, reading the user, reading the header and deleting again all
        // report the missing ID, rather than success with empty data.
        EXPECT_EQ(TQ_GetUser(h, 1234, &back, backTemplates.data()), TQ_ERR_NOT_FOUND);
        EXPECT_EQ(TQ_GetUserInfo(h, 1234, &info), TQ_ERR_NOT_FOUND);
        EXPECT_EQ(TQ_DeleteUser(h, 1234), TQ_ERR_NOT_FOUND);
        EXPECT_EQ(storedUsers(), 0u);
    }
}

TEST_F(UserSim, SeveralExtendedUsersInOneTransferAndTheLists) {
    ASSERT_EQ(TQ_SetDeviceID(h, 1, 1), TQ_OK);
    // The IDs are out of order and the finger counts differ (0, 1 and 5), so both the sorting of
    // the list and the splitting of the template block are put to the test.
    const TQUserHeaderEx users[3] = {UserEx(30, 0, 0), UserEx(10, 1, 777), UserEx(20, 5, 888)};
    const Bytes templates = pattern(6 * 768, 11); // user 10: the first 768 bytes, user 20: the rest
    ASSERT_EQ(TQ_EnrollMultipleUserEx(h, 3, users, templates.data()), TQ_OK);
    sim.with(1, [&](SimTerminal& t) {
        const auto& stored = t.state<UserStore>().users;
        // A failed ASSERT inside the lambda leaves only the lambda, and the test goes on after it.
        ASSERT_EQ(stored.size(), 3u);
        // A user without fingers takes no bytes from the template block, so the next user's
        // templates start at the same offset.
        EXPECT_TRUE(stored.at(30).templates.empty());
        EXPECT_EQ(stored.at(10).templates, Bytes(templates.begin(), templates.begin() + 768));
        EXPECT_EQ(stored.at(20).templates, Bytes(templates.begin() + 768, templates.end()));
        EXPECT_EQ(stored.at(10).cardId(), 777u);
    });

    std::vector<TQUserHeaderEx> list(TQ_USER_LIST_MAX);
    int count = 0;
    ASSERT_EQ(TQ_GetAllUserInfoEx(h, list.data(), &count), TQ_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(raw(list[0]), raw(users[1])); // the terminal lists by ID
    EXPECT_EQ(raw(list[2]), raw(users[0]));
    // The call takes no capacity, so the array must have room for every user on the terminal, here
    // exactly three.
    TQUserHeader shortList[3];
    ASSERT_EQ(TQ_GetAllUserInfo(h, shortList, &count), TQ_OK);
    EXPECT_EQ(shortList[1].userId, 20u);
    EXPECT_EQ(shortList[1].fingerCount, 5);

    TQUserHeaderEx one{};
    Bytes back(TQ_USER_TEMPLATES_MAX);
    ASSERT_EQ(TQ_GetUserEx(h, 20, &one, back.data()), TQ_OK);
    EXPECT_EQ(one.rfId, 888u);
    // User 20 has the full 5 fingers, 3840 bytes, which fill the template buffer completely.
    EXPECT_EQ(back, Bytes(templates.begin() + 768, templates.end()));
    ASSERT_EQ(TQ_GetUserInfoEx(h, 10, &one), TQ_OK);
    EXPECT_EQ(one.rfId, 777u);

    // Replacing a user with fewer fingers lowers the template count.
    const TQUserHeaderEx fewer = UserEx(20, 2, 888);
    ASSERT_EQ(TQ_EnrollUserEx(h, &fewer, templates.data()), TQ_OK);
    int userCount = 0, templateCount = 0;
    ASSERT_EQ(TQ_GetUserDBInfo(h, &userCount, &templateCount), TQ_OK);
    EXPECT_EQ(userCount, 3);
    // User 30 has none, user 10 has 2 and user 20 now has 4 instead of 10, which gives 6. The user
    // count stays at 3 because the same ID is replaced.
    EXPECT_EQ(templateCount, 6);
}

TEST_F(UserSim, EmptyTerminalListsNothingAndLeavesTheCountAlone) {
    TQUserHeader headers[2];
    TQUserHeaderEx headersEx[2];
    TQPrivateInfo records[2];
    // 99 is a marker: the three list calls must report the empty terminal by their status and not
    // write 0 here.
    int count = 99;
    EXPECT_EQ(TQ_GetAllUserInfo(h, headers, &count), TQ_ERR_NOT_FOUND);
    EXPECT_EQ(TQ_GetAllUserInfoEx(h, headersEx, &count), TQ_ERR_NOT_FOUND);
    EXPECT_EQ(TQ_GetAllPrivateInfo(h, records, &count), TQ_ERR_NOT_FOUND);
    EXPECT_EQ(count, 99);
    int users = -1, templates = -1;
    ASSERT_EQ(TQ_GetUserDBInfo(h, &users, &templates), TQ_OK);
    EXPECT_EQ(users, 0);
    EXPECT_EQ(templates, 0);
    // Deleting everyone from an empty terminal succeeds, whereas deleting one missing user gives
    // TQ_ERR_NOT_FOUND.
    EXPECT_EQ(TQ_DeleteAllUser(h), TQ_OK);
}

TEST_F(UserSim, FullTerminalRefusesNewUsersButTakesReplacements) {
    sim.with(1, [](SimTerminal& t) {
        // Room for two users and 12 templates. User 1 takes 10 templates and user 2 none, so the
        // user limit and the template limit can be reached separately.
        t.state<UserStore>().userCapacity = 2;
        t.state<UserStore>().templateCapacity = 12;
    });
    const Bytes templates = pattern(5 * 768);
    const TQUserHeader a = User(1, 5), b = User(2, 0), c = User(3, 0), bigger = User(2, 2);
    ASSERT_EQ(TQ_EnrollUser(h, &a, templates.data()), TQ_OK);
    ASSERT_EQ(TQ_EnrollUser(h, &b, nullptr), TQ_OK);
    EXPECT_EQ(TQ_EnrollUser(h, &c, nullptr), TQ_ERR_DB_FULL);
    // The terminal is full, but user 2 is already on it, so no new place is needed.
    EXPECT_EQ(TQ_EnrollUser(h, &b, nullptr), TQ_OK);
    EXPECT_EQ(TQ_EnrollUser(h, &bigger, templates.data()), TQ_ERR_DB_FULL); // 10 + 4 templates > 12
    const TQUserHeader zero = User(0, 0);
    // The ID is judged before the room: the full terminal answers with the invalid ID and not with
    // a full database.
    EXPECT_EQ(TQ_EnrollUser(h, &zero, nullptr), TQ_ERR_INVALID_ID);
    EXPECT_EQ(storedUsers(), 2u);
}

TEST_F(UserSim, DeletingEveryoneWaitsForASlowTerminal) {
    const TQUserHeader u0 = User(1, 0);
    for (uint32_t id = 1; id <= 10; ++id) {
        TQUserHeader u = u0;
        u.userId = id;
        ASSERT_EQ(TQ_EnrollUser(h, &u, nullptr), TQ_OK);
    }
    // 100 ms per user on the terminal: one second, well past the default time-out; 10 users are
    // given 10 x 200 + 5000 ms.
    sim.with(1, [](SimTerminal& t) { t.state<UserStore>().deleteAllPerUserMs = 100; });
    // Set after the enrolments. If the deletion used this value, it would give up after 300 ms,
    // long before the terminal is done.
    TQ_SetDefaultTimeout(h, 300);
    const auto start = Clock::now();
    EXPECT_EQ(TQ_DeleteAllUser(h), TQ_OK);
    // The lower bound shows that the call returned only after the terminal had worked through all
    // 10 users.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(storedUsers(), 0u);
}

TEST_F(UserSim, PrivateInformationWithAnImage) {
    // Private information belongs to an enrolled user, so the user has to be there first. ID 8
    // below shows the refusal without one.
    const TQUserHeader u = User(7, 0);
    ASSERT_EQ(TQ_EnrollUser(h, &u, nullptr), TQ_OK);
    TQPrivateInfo info{};
    info.userId = 7;
    std::strcpy(info.message, "생일 축하합니다");
    info.imageFlag = 1;
    info.messageDuration = 5;
    const Bytes image = pattern(5000, 21);
    ASSERT_EQ(TQ_SetPrivateInfo(h, 0, &info, image.data(), static_cast<uint32_t>(image.size())), TQ_OK);
    sim.with(1, [&](SimTerminal& t) { EXPECT_EQ(t.state<UserStore>().privateInfo.at(7).image, image); });

    // The second record is a guard. It must stay zero when the first one is read, although the
    // terminal's answer is far longer than one record.
    TQPrivateInfo back[2] = {};
    ASSERT_EQ(TQ_GetPrivateInfo(h, 7, &back[0]), TQ_OK); // the 5000-byte image comes along
    EXPECT_EQ(raw(back[0]), raw(info));
    EXPECT_EQ(raw(back[1]), raw(TQPrivateInfo{}));
    int count = 0;
    ASSERT_EQ(TQ_GetAllPrivateInfo(h, back, &count), TQ_OK);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(back[0].message, "생일 축하합니다");

    // An image over the terminal's room is refused at the announcement.
    const Bytes huge = pattern(65537);
    EXPECT_EQ(TQ_SetPrivateInfo(h, 0, &info, huge.data(), static_cast<uint32_t>(huge.size())),
              TQ_ERR_OUT_OF_RANGE);
    // The refused transfer leaves the earlier 5000-byte image in place.
    sim.with(1, [&](SimTerminal& t) { EXPECT_EQ(t.state<UserStore>().privateInfo.at(7).image, image); });

    info.userId = 8; // not on the terminal
    // The image flag is still set and no image is given, but mode 1 does not ask for one. The call
    // therefore reaches the terminal, which reports the unknown user.
    EXPECT_EQ(TQ_SetPrivateInfo(h, 1, &info, nullptr, 0), TQ_ERR_NOT_FOUND);
    EXPECT_EQ(TQ_GetPrivateInfo(h, 8, &back[0]), TQ_ERR_NOT_FOUND);
    ASSERT_EQ(TQ_DeleteUser(h, 7), TQ_OK);
    // Deleting the user has removed the private information as well.
    EXPECT_EQ(TQ_GetPrivateInfo(h, 7, &back[0]), TQ_ERR_NOT_FOUND);
}

TEST_F(UserSim, QuilletPlusReaderTakes64UsersAtOnce) {
    sim.addTerminal(2, 16);
    ASSERT_EQ(TQ_SetDeviceID(h, 2, 1), TQ_OK);
    std::vector<TQUserHeaderQLPlus> users;
    // One user more than a single call accepts, so the same arrays serve both the accepted and the
    // refused enrolment.
    for (uint32_t i = 1; i <= 65; ++i) {
        users.push_back(UserQL(i, 2));
    }
    // Two fingers of 768 bytes make 1536 bytes for each user.
    const Bytes templates = pattern(65 * 1536, 4);
    ASSERT_EQ(TQ_EnrollMultipleUserQLPlus(h, 64, users.data(), templates.data()), TQ_OK);
    // Cleared so that the check below proves the refusal came before any packet was sent.
    sim.clearFrames();
    EXPECT_EQ(TQ_EnrollMultipleUserQLPlus(h, 65, users.data(), templates.data()), TQ_ERR_OUT_OF_RANGE);
    EXPECT_TRUE(sim.frames().empty());

    std::vector<TQUserHeaderQLPlus> list(TQ_USER_LIST_MAX);
    int count = 0;
    ASSERT_EQ(TQ_GetAllUserInfoQLPlus(h, list.data(), &count), TQ_OK);
    ASSERT_EQ(count, 64);
    EXPECT_EQ(raw(list[63]), raw(users[63]));
    int userCount = 0, templateCount = 0;
    ASSERT_EQ(TQ_GetUserDBInfo(h, &userCount, &templateCount), TQ_OK);
    EXPECT_EQ(userCount, 64);
    // 64 users x 2 fingers x 2 templates.
    EXPECT_EQ(templateCount, 256);

    TQUserHeaderQLPlus one{};
    Bytes back(TQ_USER_TEMPLATES_MAX_QLPLUS);
    ASSERT_EQ(TQ_GetUserQLPlus(h, 40, &one, back.data()), TQ_OK);
    EXPECT_EQ(one.rfId, 5040u);
    // User 40 is the 40th record, so its templates are bytes 59904 up to 61440 of the block.
    EXPECT_EQ(back, Bytes(templates.begin() + 39 * 1536, templates.begin() + 40 * 1536));
    ASSERT_EQ(TQ_GetUserInfoQLPlus(h, 64, &one), TQ_OK);
    EXPECT_EQ(TQ_GetUserInfoQLPlus(h, 65, &one), TQ_ERR_NOT_FOUND);

    ASSERT_EQ(TQ_DeleteUser(h, 40), TQ_OK);
    // The reader keeps its users in a store type of its own, so the storedUsers helper, which
    // reads UserStore, does not apply here.
    EXPECT_EQ(sim.with(2, [](SimTerminal& t) { return t.state<QLPlusUserStore>().users.size(); }), 63u);
    // The reader knows no terminal user commands.
    const TQUserHeader u = User(1, 0);
    EXPECT_EQ(TQ_EnrollUser(h, &u, nullptr), TQ_ERR_NOT_SUPPORTED);
    ASSERT_EQ(TQ_DeleteAllUser(h), TQ_OK);
    EXPECT_EQ(TQ_GetAllUserInfoQLPlus(h, list.data(), &count), TQ_ERR_NOT_FOUND);
}

TEST(UserSimRs485, TwoTerminalsOnOneLineKeepTheirOwnUsers) {
    StartSdk();
    TerminalSimulator sim(TestSimConfig());
    sim.addTerminal(1);
    sim.addTerminal(2);
    int h = -1;
    ASSERT_EQ(TQ_OpenSerial485(sim.openPty().c_str(), 115200, &h), TQ_OK);
    const Bytes templates = pattern(5 * 768, 8);
    // Terminal 1 gets user 101, terminal 2 gets users 201 and 202. The different numbers and IDs
    // show at once if a command reaches the wrong terminal.
    for (uint32_t id : {1u, 2u}) {
        // Both terminals share one handle, and this call chooses which of them the following
        // commands address. It must be repeated at each change.
        ASSERT_EQ(TQ_SetDeviceID(h, id, 0), TQ_OK);
        for (uint32_t user = 1; user <= id; ++user) {
            const TQUserHeader u = User(id * 100 + user, 5);
            ASSERT_EQ(TQ_EnrollUser(h, &u, templates.data()), TQ_OK);
        }
    }
    // Everything is read back only after both terminals were filled, so an enrolment that had
    // spilled over to the other terminal would be seen.
    for (uint32_t id : {1u, 2u}) {
        SCOPED_TRACE(id);
        ASSERT_EQ(TQ_SetDeviceID(h, id, 0), TQ_OK);
        TQUserHeader list[4];
        int count = 0;
        ASSERT_EQ(TQ_GetAllUserInfo(h, list, &count), TQ_OK);
        ASSERT_EQ(count, static_cast<int>(id));
        EXPECT_EQ(list[0].userId, id * 100 + 1);
        TQUserHeader one{};
        Bytes back(TQ_USER_TEMPLATES_MAX);
        ASSERT_EQ(TQ_GetUser(h, id * 100 + 1, &one, back.data()), TQ_OK);
        EXPECT_EQ(back, templates);
    }
    ASSERT_EQ(TQ_SetDeviceID(h, 1, 0), TQ_OK);
    EXPECT_EQ(TQ_DeleteAllUser(h), TQ_OK);
    int users = -1;
    // The template count may be left out by passing null.
    EXPECT_EQ(TQ_GetUserDBInfo(h, &users, nullptr), TQ_OK);
    EXPECT_EQ(users, 0);
    ASSERT_EQ(TQ_SetDeviceID(h, 2, 0), TQ_OK);
    EXPECT_EQ(TQ_GetUserDBInfo(h, &users, nullptr), TQ_OK);
    // Deleting everyone on terminal 1 has not touched the two users of terminal 2 on the same
    // line.
    EXPECT_EQ(users, 2);
    EXPECT_EQ(TQ_CloseSerial485(h), TQ_OK);
}

} // namespace
