// Access rules, logs, user levels, blacklist and smart cards against the simulated reader.
#include <cstring>

#include "guard/WriteGuard.h"
#include "module/ModuleRules.h"
#include "module/ModuleStatus.h"
#include "rules_test_support.h"

using namespace rulestest;
using mqtest::Hex;
using portavia::sim::LogRecord;
using portavia::sim::RulesModule;

namespace {

class MqRulesSimTest : public RulesSimFixture {};

LogRecord Event(uint8_t code, uint32_t user) {
    // Builds a raw record as the simulated reader stores it: the event code in byte 0, the year in
    // byte 2 and the user ID in bytes 8 to 11, low byte first. User 1000 (0x3E8) becomes E8 03 00
    // 00. Bytes not set here stay 0.
    LogRecord r{};
    r[0] = code;
    r[1] = 1;
    r[2] = 26;
    r[3] = 12;
    r[4] = 14;
    for (int i = 0; i < 4; ++i) {
        r[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(user >> (8 * i));
    }
    return r;
}

void AddEvents(RulesModule& m, int n) {
    // Record i gets user 1000 + i and code i. The code is one byte and wraps after 255, so tests
    // with many records check the user ID instead.
    for (int i = 0; i < n; ++i) {
        m.AddLog(Event(static_cast<uint8_t>(i), 1000u + static_cast<uint32_t>(i)));
    }
}

TEST_F(MqRulesSimTest, SchedulesHolidaysAndGroupsRoundTrip) {
    MQTimeSchedule s{};
    s.index = 3;
    std::memset(s.body, 0xA5, sizeof s.body);
    MQHoliday h{};
    h.index = 4;
    // A value far back in the body shows that the late bytes travel as well.
    h.body[87] = 0x7E;
    MQAccessGroup g{};
    g.index = 5;
    g.body[0] = 0x33;
    ASSERT_EQ(MQ_AddTimeSchedule(&s), 0);
    ASSERT_EQ(MQ_AddHoliday(&h), 0);
    ASSERT_EQ(MQ_AddAccessGroup(&g), 0);

    MQTimeSchedule s2{};
    MQHoliday h2{};
    MQAccessGroup g2{};
    EXPECT_EQ(MQ_GetTimeSchedule(3, &s2), 0);
    EXPECT_EQ(MQ_GetHoliday(4, &h2), 0);
    EXPECT_EQ(MQ_GetAccessGroup(5, &g2), 0);
    // The comparison covers the index too, so a record returned under another number would fail.
    EXPECT_EQ(std::memcmp(&s, &s2, sizeof s), 0);
    EXPECT_EQ(std::memcmp(&h, &h2, sizeof h), 0);
    EXPECT_EQ(std::memcmp(&g, &g2, sizeof g), 0);

    EXPECT_EQ(MQ_DeleteHoliday(4), 0);
    // A deleted record is reported as kNotFound and not as an empty record.
    EXPECT_EQ(MQ_GetHoliday(4, &h2), mq::kNotFound);
    EXPECT_EQ(MQ_DeleteAllTimeSchedule(), 0);
    EXPECT_EQ(MQ_GetTimeSchedule(3, &s2), mq::kNotFound);
    EXPECT_EQ(MQ_DeleteAccessGroup(5), 0);
    // The only group has just been deleted, so this also shows that deleting all of nothing
    // succeeds. The same holds for the holidays.
    EXPECT_EQ(MQ_DeleteAllAccessGroup(), 0);
    EXPECT_EQ(MQ_DeleteAllHoliday(), 0);
    With([](RulesModule& m) {
        EXPECT_TRUE(m.schedules.empty());
        EXPECT_TRUE(m.holidays.empty());
        EXPECT_TRUE(m.groups.empty());
    });
}

TEST_F(MqRulesSimTest, ScheduleWithABadSumGivesDataErrorWithTheBytesInTheRecord) {
    MQTimeSchedule s{};
    s.index = 1;
    s.body[10] = 0x42;
    ASSERT_EQ(MQ_AddTimeSchedule(&s), 0);
    // The simulator sends a record sum that is off by one, while the record itself stays as it was
    // stored.
    With([](RulesModule& m) { m.faults.recordSumDelta = 1; });
    MQTimeSchedule out{};
    // The sum is checked after the record has been copied, so the caller gets the bytes together
    // with the error and must go by the status.
    EXPECT_EQ(MQ_GetTimeSchedule(1, &out), mq::kDataError);
    EXPECT_EQ(out.index, 1u);
    EXPECT_EQ(out.body[10], 0x42);
}

// A record reply must announce exactly the record's size; nothing is read into the caller's
// record otherwise.
TEST_F(MqRulesSimTest, RecordOfAnotherSizeIsRefusedUntouched) {
    struct Case {
        uint8_t command;
        int32_t size;
    };
    // The true sizes are 92 for a holiday, 148 for a schedule and 72 for a group. The cases
    // announce a little more, a little less, nothing, another record's size and a negative number.
    for (Case c : {Case{228, 96}, Case{228, 91}, Case{225, 0}, Case{231, 148}, Case{231, -1}}) {
        SCOPED_TRACE(c.size);
        With([&](RulesModule& m) {
            // All three records exist, so a refusal cannot be mistaken for kNotFound.
            m.holidays[4] = std::vector<uint8_t>(92, 1);
            m.schedules[4] = std::vector<uint8_t>(148, 1);
            m.groups[4] = std::vector<uint8_t>(72, 1);
            m.faults.replySize = {{c.command, c.size}};
        });
        // At 200 bytes the buffer is larger than any size announced here, so a copy that went by
        // the announced size would be seen as changed bytes and would not run past the array.
        uint8_t buffer[200];
        std::memset(buffer, 0xEE, sizeof buffer);
        int r = c.command == 228   ? MQ_GetHoliday(4, reinterpret_cast<MQHoliday*>(buffer))
                : c.command == 225 ? MQ_GetTimeSchedule(4, reinterpret_cast<MQTimeSchedule*>(buffer))
                                   : MQ_GetAccessGroup(4, reinterpret_cast<MQAccessGroup*>(buffer));
        EXPECT_EQ(r, mq::kDataError);
        for (uint8_t b : buffer) {
            ASSERT_EQ(b, 0xEE);
        }
    }
}

TEST_F(MqRulesSimTest, UserAccessGroupsRoundTrip) {
    // The groups are not in rising order, so the checks below also show that they are kept as
    // given.
    const uint8_t groups[] = {3, 7, 1};
    ASSERT_EQ(MQ_SetUserAccessGroup(77, 3, groups), 0);
    int count = 0;
    uint8_t out[4] = {};
    ASSERT_EQ(MQ_GetUserAccessGroup(77, &count, out), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(out[2], 1);
    // A user without groups is no error: the call succeeds with a count of 0.
    ASSERT_EQ(MQ_GetUserAccessGroup(78, &count, out), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(MqRulesSimTest, LatestLogReadsTheNewestOrAllRecords) {
    struct Case {
        int records;
        int first;
        int expected;
    };
    // With 25 records and room for 10, reading starts at 25 - 10 = 15. With 10 or fewer it starts
    // at 0 and gives them all.
    for (Case c : {Case{4, 0, 4}, Case{25, 15, 10}, Case{10, 0, 10}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.records);
        With([&](RulesModule& m) {
            m.log.clear();
            AddEvents(m, c.records);
        });
        // The requests are cleared for each case, so the number checked below belongs to one call.
        sim->ClearRequests();
        MQLogRecord records[10];
        int n = -1;
        ASSERT_EQ(MQ_ReadLatestLog(10, records, &n), 0);
        ASSERT_EQ(n, c.expected);
        for (int i = 0; i < n; ++i) {
            // The codes here are below 256, so each equals the record's position. Records come
            // oldest first even though the newest ones were asked for.
            EXPECT_EQ(records[i].event, c.first + i);
            EXPECT_EQ(records[i].userId, 1000u + static_cast<uint32_t>(c.first + i));
            EXPECT_EQ(records[i].year, 26);
        }
        auto requests = sim->Requests();
        ASSERT_EQ(requests.size(), c.records == 0 ? 1u : 2u); // an empty log: only the count
        // The number of stored records is asked for first, because the start position is worked
        // out from it. With none stored there is nothing to read, and the second request is left
        // out.
        EXPECT_EQ(requests[0].command, 60);
    }
}

TEST_F(MqRulesSimTest, ReadLogPastTheEndGivesNoRecords) {
    With([](RulesModule& m) { AddEvents(m, 3); });
    MQLogRecord records[4];
    int n = -1;
    // Position 3 is just behind the last of three records. That counts as an empty result and not
    // as an error.
    ASSERT_EQ(MQ_ReadLog(3, 4, records, &n), 0);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(MQ_ReadLog(1, 4, records, &n), 0);
    // Four were asked for from position 1 but only records 1 and 2 exist, so the returned number
    // may be smaller than the one wanted.
    EXPECT_EQ(n, 2);
}

TEST_F(MqRulesSimTest, DeleteOldestAndAllLogs) {
    With([](RulesModule& m) { AddEvents(m, 12); });
    int deleted = 0;
    ASSERT_EQ(MQ_DeleteOldestLog(5, &deleted), 0);
    // The number really deleted is reported back, and 12 - 5 leaves the 7 counted below.
    EXPECT_EQ(deleted, 5);
    int count = 0;
    int second = -1;
    ASSERT_EQ(MQ_GetNumOfLog(&count, &second), 0);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(second, 0);
    ASSERT_EQ(MQ_DeleteAllLog(), 0);
    // The second output is optional and may be null.
    ASSERT_EQ(MQ_GetNumOfLog(&count, nullptr), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(MqRulesSimTest, LogCacheEmptyIsOneExchange) {
    sim->ClearRequests();
    int count = -1;
    MQLogRecord records[4];
    ASSERT_EQ(MQ_ReadLogCache(MQ_GetDefaultPacketSize(), &count, records), 0);
    EXPECT_EQ(count, 0);
    // An empty cache is fully answered by the first reply, so no data packets may be waited for.
    EXPECT_EQ(sim->Requests().size(), 1u);
}

TEST_F(MqRulesSimTest, LogCacheFullArrivesInDataPacketsAndEmptiesTheCache) {
    With([](RulesModule& m) { AddEvents(m, MQ_LOG_CACHE_MAX_RECORDS + 5); }); // the oldest 5 dropped
    std::vector<MQLogRecord> records(MQ_LOG_CACHE_MAX_RECORDS);
    int count = 0;
    ASSERT_EQ(MQ_ReadLogCache(MQ_GetDefaultPacketSize(), &count, records.data()), 0);
    ASSERT_EQ(count, MQ_LOG_CACHE_MAX_RECORDS);
    // Users 1000 to 1004 were pushed out by the five extra records, so the first one left is 1005
    // and the last is 1000 + the maximum + 4.
    EXPECT_EQ(records[0].userId, 1005u);
    EXPECT_EQ(records[MQ_LOG_CACHE_MAX_RECORDS - 1].userId, 1000u + MQ_LOG_CACHE_MAX_RECORDS + 4);
    ASSERT_EQ(MQ_ReadLogCache(MQ_GetDefaultPacketSize(), &count, records.data()), 0);
    // Reading takes the records out of the cache, so a second read finds none.
    EXPECT_EQ(count, 0);

    With([](RulesModule& m) { AddEvents(m, 2); });
    // Two new records are added first, so the 0 below comes from the clear and not from the
    // earlier read.
    ASSERT_EQ(MQ_ClearLogCache(), 0);
    ASSERT_EQ(MQ_ReadLogCache(MQ_GetDefaultPacketSize(), &count, records.data()), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(MqRulesSimTest, LogCacheReplyBeyondTheCapacityIsRefused) {
    struct Case {
        int32_t count;
        int32_t size;
        int capacity;
    };
    // Beyond the exported bound, beyond a small caller capacity, and a size that is not 16 per
    // record.
    for (Case c :
         {Case{MQ_LOG_CACHE_MAX_RECORDS + 1, (MQ_LOG_CACHE_MAX_RECORDS + 1) * 16, MQ_LOG_CACHE_MAX_RECORDS},
          Case{3, 48, 2}, Case{2, 48, 4}, Case{-1, 16, 4}}) {
        SCOPED_TRACE(c.count);
        With([&](RulesModule& m) {
            AddEvents(m, 1);
            m.faults.replyCount = {{236, c.count}};
            m.faults.replySize = {{236, c.size}};
        });
        // One spare record behind the capacity gives a slight overrun somewhere to land inside the
        // vector.
        std::vector<MQLogRecord> records(static_cast<size_t>(c.capacity) + 1);
        std::memset(records.data(), 0xEE, records.size() * sizeof(MQLogRecord));
        int count = -7;
        // The inner function is called directly because it takes a capacity, which the exported
        // one does not.
        EXPECT_EQ(mq::ReadLogCache(4096, &count, records.data(), c.capacity), mq::kDataError);
        EXPECT_EQ(count, -7);
        EXPECT_EQ(records[0].event, 0xEE);
    }
}

TEST_F(MqRulesSimTest, CustomLogFieldsTravelUnderTheirNumbers) {
    ASSERT_EQ(MQ_SetCustomLogField(15, 7), 0);
    ASSERT_EQ(MQ_SetCustomLogField(4, 11), 0);
    ASSERT_EQ(MQ_SetCustomLogField(6, 13), 0);
    With([](RulesModule& m) {
        // The field numbers are not positions: 15 is kept in slot 0, 4 in slot 1 and 6 in slot 3.
        EXPECT_EQ(m.customFields[0], 7);
        EXPECT_EQ(m.customFields[1], 11);
        EXPECT_EQ(m.customFields[3], 13);
    });
    int value = 0;
    ASSERT_EQ(MQ_GetCustomLogField(4, &value), 0);
    EXPECT_EQ(value, 11);
}

TEST_F(MqRulesSimTest, LevelsAuthTypesAndEntranceLimits) {
    ASSERT_EQ(MQ_SetAdminLevel(5, 240), 0);
    ASSERT_EQ(MQ_SetSecurityLevel(5, 4), 0);
    // Users 5 and 9 share type 1 and user 7 has type 2, so the list by type must pick out two of
    // three.
    ASSERT_EQ(MQ_SetAuthType(5, 1), 0);
    ASSERT_EQ(MQ_SetAuthType(9, 1), 0);
    ASSERT_EQ(MQ_SetAuthType(7, 2), 0);
    ASSERT_EQ(MQ_SetEntranceLimit(5, 3), 0);
    // The entrances already made are set in the simulator, since no call here writes them. They
    // come back as the second value beside the limit of 3.
    With([](RulesModule& m) { m.entrancesToday[5] = 2; });
    int v = 0;
    ASSERT_EQ(MQ_GetAdminLevel(5, &v), 0);
    EXPECT_EQ(v, 240);
    ASSERT_EQ(MQ_GetSecurityLevel(5, &v), 0);
    EXPECT_EQ(v, 4);
    ASSERT_EQ(MQ_GetAuthType(7, &v), 0);
    EXPECT_EQ(v, 2);
    int first = 0;
    int second = 0;
    ASSERT_EQ(MQ_GetEntranceLimit(5, &first, &second), 0);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 2);

    uint32_t ids[4] = {};
    int count = 0;
    ASSERT_EQ(MQ_GetUserIDByAuthType(1, &count, ids), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(ids[0], 5u);
    EXPECT_EQ(ids[1], 9u);
    sim->ClearRequests();
    ASSERT_EQ(MQ_GetUserIDByAuthType(3, &count, ids), 0);
    // A type that no user has gives success with a count of 0.
    EXPECT_EQ(count, 0);
    // More IDs than the caller has room for: refused, nothing written.
    ids[0] = 0;
    // Two users match but there is room for one. The whole list is refused, and no shortened one
    // is returned.
    EXPECT_EQ(mq::GetUserIDByAuthType(1, &count, ids, 1), mq::kDataError);
    EXPECT_EQ(ids[0], 0u);

    ASSERT_EQ(MQ_ClearAllAdminLevel(), 0);
    ASSERT_EQ(MQ_ResetAllAuthType(), 0);
    ASSERT_EQ(MQ_ClearAllEntranceLimit(), 0);
    With([](RulesModule& m) {
        EXPECT_TRUE(m.adminLevel.empty());
        EXPECT_TRUE(m.authType.empty());
        EXPECT_TRUE(m.entranceLimit.empty());
        // The three clearing calls leave the security level alone, which shows that each works on
        // its own table.
        EXPECT_EQ(m.securityLevel.size(), 1u);
    });
}

TEST_F(MqRulesSimTest, BlacklistEmpty) {
    int count = -1;
    uint8_t list[16];
    sim->ClearRequests();
    ASSERT_EQ(MQ_GetBlacklist(&count, list), 0);
    EXPECT_EQ(count, 0);
    // The count alone ends the exchange when the list is empty.
    EXPECT_EQ(sim->Requests().size(), 1u);
}

TEST_F(MqRulesSimTest, BlacklistFull) {
    With([](RulesModule& m) {
        // The loop stops at 1021 entries, one below the limit, so the next add fills the list
        // exactly and the one after it fails.
        for (uint32_t i = 1; i < 1022; ++i) {
            m.blacklist.push_back(0x10000 + i);
        }
    });
    int count = 0;
    ASSERT_EQ(MQ_AddBlacklist(0xCAFE, &count), 0);
    EXPECT_EQ(count, 1022);
    EXPECT_EQ(MQ_AddBlacklist(0xBEEF, &count), mq::kModuleMemory);

    // 1022 entries of 4 bytes each are 4088 bytes.
    std::vector<uint8_t> list(MQ_BLACKLIST_MAX_BYTES);
    ASSERT_EQ(MQ_GetBlacklist(&count, list.data()), 0);
    ASSERT_EQ(count, 1022);
    // Entries are stored low byte first: 01 00 01 gives 0x10001, the first one pushed.
    EXPECT_EQ(list[0] | list[1] << 8 | list[2] << 16, 0x10001);
    // The last entry starts at 4088 - 4 = 4084, so the added card is found at the end of the list.
    EXPECT_EQ(list[4088 - 4] | list[4088 - 3] << 8, 0xCAFE);

    ASSERT_EQ(MQ_DeleteBlacklist(0xCAFE, &count), 0);
    EXPECT_EQ(count, 1021);
    // A second delete of the same card finds nothing and must not lower the count again.
    EXPECT_EQ(MQ_DeleteBlacklist(0xCAFE, &count), mq::kNotFound);
    ASSERT_EQ(MQ_DeleteAllBlacklist(), 0);
    ASSERT_EQ(MQ_GetBlacklist(&count, list.data()), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(MqRulesSimTest, BlacklistReplyThatDoesNotFitIsRefused) {
    struct Case {
        int32_t count;
        int32_t size;
    };
    // 1023 * 4 is 4092, so that case agrees with itself but exceeds the limit. Three entries need
    // 12 bytes and not 8, and two entries cannot come with no data.
    for (Case c : {Case{1023, 4092}, Case{3, 8}, Case{2, 0}}) {
        SCOPED_TRACE(c.size);
        With([&](RulesModule& m) {
            m.faults.replyCount = {{245, c.count}};
            m.faults.replySize = {{245, c.size}};
        });
        // The 8 spare bytes leave room for the one entry too many, so copying it would stay inside
        // the vector.
        std::vector<uint8_t> list(MQ_BLACKLIST_MAX_BYTES + 8, 0xEE);
        int count = -7;
        EXPECT_EQ(MQ_GetBlacklist(&count, list.data()), mq::kDataError);
        EXPECT_EQ(count, -7);
        EXPECT_EQ(list[0], 0xEE);
    }
}

class MqSmartCardSimTest : public RulesSimFixture {
  protected:
    // The SDK's own calls write values of the test's making: the write guard is for the program.
    portavia::sim::UnreadWritesAllowed allowed_;
    // A test that leaves this out has no card on the reader, and its card commands run into the
    // time-out.
    void Present() {
        With([](RulesModule& m) { m.card.present = true; });
    }
};

TEST_F(MqSmartCardSimTest, WriteWithGroupsThenReadBack) {
    Present();
    // The two patterns start at different values, so swapped templates would be noticed. 384 bytes
    // is the largest size accepted for a template.
    Bytes t1 = Pattern(384, 1);
    Bytes t2 = Pattern(384, 50);
    const uint8_t groups[] = {4, 1};
    // The two templates together are 768 bytes, so at least three packets of 256 are needed in
    // each direction.
    MQ_SetDefaultPacketSize(256); // several data packets each way
    ASSERT_EQ(MQ_WriteSmartCardWithAG(321, 3, 2, 384, t1.data(), 1, t2.data(), 0, 2, groups), 0);
    With([](RulesModule& m) {
        EXPECT_EQ(m.card.writes, 1);
        EXPECT_EQ(m.card.groups[0], 4);
        // Slots without a group are filled with 0xFF, which is how reading tells them from used
        // ones.
        EXPECT_EQ(m.card.groups[2], 0xFF);
    });

    MQSmartCardHeader header{};
    uint8_t r1[MQ_SMARTCARD_TEMPLATE_MAX] = {};
    uint8_t r2[MQ_SMARTCARD_TEMPLATE_MAX] = {};
    int count = 0;
    uint8_t readGroups[4] = {};
    ASSERT_EQ(MQ_ReadSmartCardWithAG(&header, r1, r2, &count, readGroups), 0);
    // Byte 15 holds the number of templates and bytes 8 and 9 the user ID, low byte first: 321 is
    // 0x141, stored as 41 01.
    EXPECT_EQ(header.bytes[15], 2);
    EXPECT_EQ(header.bytes[14], 3);
    EXPECT_EQ(header.bytes[8] | header.bytes[9] << 8, 321);
    EXPECT_EQ(Bytes(r1, r1 + 384), t1);
    EXPECT_EQ(Bytes(r2, r2 + 384), t2);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(readGroups[0], 4);
    EXPECT_EQ(readGroups[1], 1);

    // The buffer is cleared first, so the template left by the read above cannot make the next
    // check pass.
    std::memset(r1, 0, sizeof r1);
    ASSERT_EQ(MQ_ReadSmartCard(&header, r1, r2), 0);
    EXPECT_EQ(Bytes(r1, r1 + 384), t1);
}

TEST_F(MqSmartCardSimTest, GroupsBetweenEmptySlotsAreReadInOrder) {
    With([](RulesModule& m) {
        m.card.present = true;
        m.card.header[15] = 1;
        // One template of 10 bytes: byte 15 is the number of templates and byte 17 the low byte of
        // the first one's size.
        m.card.header[17] = 10;
        m.card.template1 = Pattern(10, 0);
        m.card.groups = {0xFF, 0x04, 0xFF, 0x01};
    });
    MQSmartCardHeader header{};
    uint8_t r1[MQ_SMARTCARD_TEMPLATE_MAX];
    uint8_t r2[MQ_SMARTCARD_TEMPLATE_MAX];
    int count = 0;
    uint8_t groups[4] = {};
    ASSERT_EQ(MQ_ReadSmartCardWithAG(&header, r1, r2, &count, groups), 0);
    // The 0xFF slots are skipped and the others closed up in order, so the slots FF 04 FF 01 give
    // the groups 4 and 1.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(groups[0], 4);
    EXPECT_EQ(groups[1], 1);
}

TEST_F(MqSmartCardSimTest, WriteWithEntranceLimitAndFormat) {
    Present();
    Bytes t1 = Pattern(300, 7);
    ASSERT_EQ(MQ_WriteSmartCardWithEntranceLimit(11, 2, 7, 1, 300, t1.data(), 0, nullptr, 0, 0, nullptr), 0);
    With([](RulesModule& m) {
        // The entrance limit 7 goes into the upper half of byte 14 and the 2 into the lower half,
        // which gives 0x72.
        EXPECT_EQ(m.card.header[14], 0x72);
        EXPECT_EQ(m.card.template1.size(), 300u);
    });
    ASSERT_EQ(MQ_FormatSmartCard(0), 0);
    With([](RulesModule& m) {
        EXPECT_EQ(m.card.formats, 1);
        EXPECT_TRUE(m.card.template1.empty());
    });
}

TEST_F(MqSmartCardSimTest, AbsentCardRunsIntoTheInputTimeOut) {
    MQSmartCardHeader header{};
    uint8_t r1[MQ_SMARTCARD_TEMPLATE_MAX];
    uint8_t r2[MQ_SMARTCARD_TEMPLATE_MAX];
    // No card was presented, so the awaited reply does not come and the read on the socket times
    // out.
    EXPECT_EQ(MQ_ReadSmartCard(&header, r1, r2), mq::kSocketRead);
    Bytes t1 = Pattern(16, 0);
    EXPECT_EQ(MQ_WriteSmartCard(1, 1, 1, 16, t1.data(), 0, nullptr, 0), mq::kSocketRead);
    // The failed write must not have touched the card.
    With([](RulesModule& m) { EXPECT_EQ(m.card.writes, 0); });
}

// Card data must hold the header, the templates the header announces and (with groups) the 4
// group bytes, each template within its buffer; nothing is copied otherwise.
TEST_F(MqSmartCardSimTest, CardDataThatDoesNotHoldItsTemplatesIsRefused) {
    struct Case {
        const char* name;
        int count;
        size_t size1;   // announced
        size_t size2;   // announced
        size_t stored1; // bytes on the card
        size_t stored2;
    };
    // The first two cases announce more bytes than the card holds. In the last two the card holds
    // everything announced, but 385 and 400 are above the 384 that a template buffer takes.
    const Case cases[] = {
        {"template1_short", 1, 300, 0, 200, 0},
        {"template2_short", 2, 100, 100, 100, 50},
        {"template1_too_big", 1, 385, 0, 385, 0},
        {"template2_too_big", 2, 10, 400, 10, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        With([&](RulesModule& m) {
            m.card.present = true;
            m.card.header.fill(0);
            m.card.header[15] = static_cast<uint8_t>(c.count);
            // The announced sizes are stored low byte first in bytes 17 and 18 and in bytes 20 and
            // 21. For example, 300 is 0x12C and becomes 2C 01.
            m.card.header[17] = static_cast<uint8_t>(c.size1);
            m.card.header[18] = static_cast<uint8_t>(c.size1 >> 8);
            m.card.header[20] = static_cast<uint8_t>(c.size2);
            m.card.header[21] = static_cast<uint8_t>(c.size2 >> 8);
            m.card.template1 = Pattern(c.stored1, 1);
            m.card.template2 = Pattern(c.stored2, 2);
        });
        MQSmartCardHeader header;
        std::memset(&header, 0xEE, sizeof header);
        // The 32 bytes behind each template area are a guard; the first of them is checked to
        // catch a write past the end.
        uint8_t r1[MQ_SMARTCARD_TEMPLATE_MAX + 32];
        uint8_t r2[MQ_SMARTCARD_TEMPLATE_MAX + 32];
        std::memset(r1, 0xEE, sizeof r1);
        std::memset(r2, 0xEE, sizeof r2);
        int count = -7;
        uint8_t groups[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        // Both reads use the same buffers, so the checks below cover the two calls together.
        EXPECT_EQ(MQ_ReadSmartCard(&header, r1, r2), mq::kDataError);
        EXPECT_EQ(MQ_ReadSmartCardWithAG(&header, r1, r2, &count, groups), mq::kDataError);
        EXPECT_EQ(header.bytes[0], 0xEE);
        EXPECT_EQ(r1[0], 0xEE);
        EXPECT_EQ(r1[MQ_SMARTCARD_TEMPLATE_MAX], 0xEE);
        EXPECT_EQ(r2[MQ_SMARTCARD_TEMPLATE_MAX], 0xEE);
        EXPECT_EQ(count, -7);
    }
}

TEST_F(MqSmartCardSimTest, ParsingWantsTheGroupBytesBehindTheTemplates) {
    // The header takes 22 bytes; it announces one template of 4 bytes, which is followed by the
    // group bytes.
    Bytes data(22, 0);
    data[15] = 1;
    data[17] = 4;
    data = Cat(data, H("01 02 03 04 05 FF 06")); // one group byte short
    MQSmartCardHeader header;
    uint8_t t1[4];
    int count = -7;
    uint8_t groups[4];
    // The second template has a null buffer and capacity 0, which is allowed because the header
    // announces only one. 22 + 4 + 3 bytes are one short of the four group slots.
    EXPECT_EQ(
        mq::ParseSmartCardData(data.data(), data.size(), true, &header, t1, 4, nullptr, 0, &count, groups),
        mq::kDataError);
    data.push_back(0x07);
    EXPECT_EQ(
        mq::ParseSmartCardData(data.data(), data.size(), true, &header, t1, 4, nullptr, 0, &count, groups),
        0);
    // All four slots 05 FF 06 07 are there now. The 0xFF one is passed over, so three groups
    // remain.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Hex(Bytes(groups, groups + 3)), "05 06 07");
}

TEST_F(MqSmartCardSimTest, KeysAndKeyOption) {
    const uint8_t factory[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t site[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t second[6] = {9, 9, 9, 9, 9, 9};
    // The first argument has to match the primary key in force. The simulated reader starts with
    // all bytes 0xFF, so this first change is accepted.
    ASSERT_EQ(MQ_ChangePrimaryKey(factory, site), 0);
    EXPECT_EQ(MQ_ChangePrimaryKey(factory, site), mq::kMismatch); // no longer the primary key
    // Changing the secondary key is also authorised by the primary key, which by now is the new
    // one.
    ASSERT_EQ(MQ_ChangeSecondaryKey(site, second), 0);
    ASSERT_EQ(MQ_SetKeyOption(site, 1, 1), 0);
    EXPECT_EQ(MQ_SetKeyOption(factory, 0, 0), mq::kMismatch);
    int a = 0;
    int b = 0;
    ASSERT_EQ(MQ_GetKeyOption(&a, &b), 0);
    // Still 1 and 1, because the attempt with the old key changed nothing.
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    With([&](RulesModule& m) {
        EXPECT_EQ(std::memcmp(m.primaryKey.data(), site, 6), 0);
        EXPECT_EQ(std::memcmp(m.secondaryKey.data(), second, 6), 0);
    });
}

TEST_F(MqSmartCardSimTest, LayoutAndMode) {
    // Exactly 7 bytes, the full length of a layout.
    uint8_t layout[7] = {};
    ASSERT_EQ(MQ_GetCardLayout(layout), 0);
    EXPECT_EQ(Hex(Bytes(layout, layout + 7)), "5E 01 04 05 16 22 16");
    const uint8_t custom[7] = {0x7E, 0x01, 4, 5, 24, 30, 24};
    ASSERT_EQ(MQ_SetCardLayout(custom), 0);
    ASSERT_EQ(MQ_GetCardLayout(layout), 0);
    EXPECT_EQ(std::memcmp(layout, custom, 7), 0);

    ASSERT_EQ(MQ_SetSmartCardMode(2), 0);
    int mode = 0;
    ASSERT_EQ(MQ_GetSmartCardMode(&mode), 0);
    EXPECT_EQ(mode, 2);

    // The simulator now announces 8 bytes for a 7-byte layout. The caller's array is larger than
    // that, so an untouched first byte shows that the size was compared and nothing copied.
    With([](RulesModule& m) { m.faults.replySize = {{172, 8}}; });
    uint8_t big[16];
    std::memset(big, 0xEE, sizeof big);
    EXPECT_EQ(MQ_GetCardLayout(big), mq::kDataError);
    EXPECT_EQ(big[0], 0xEE);
}

} // namespace

namespace {

// The data-packet transfers in network packets: both directions carry the module id.
TEST_F(MqRulesSimTest, NetworkPacketsCarryTheCacheAndTheCard) {
    // Protocol 1 switches to network packets on the link that the fixture has already opened.
    MQ_SetProtocol(1, 1);
    With([](RulesModule& m) {
        AddEvents(m, 300);
        m.card.present = true;
    });
    std::vector<MQLogRecord> records(300);
    int count = 0;
    // 300 records of 16 bytes are 4800 bytes, so at a packet size of 1024 the cache needs five
    // data packets.
    ASSERT_EQ(MQ_ReadLogCache(1024, &count, records.data()), 0);
    ASSERT_EQ(count, 300);
    EXPECT_EQ(records[299].userId, 1299u);

    Bytes t1 = Pattern(200, 3);
    const uint8_t groups[] = {9};
    ASSERT_EQ(MQ_WriteSmartCardWithAG(5, 1, 1, 200, t1.data(), 0, nullptr, 0, 1, groups), 0);
    MQSmartCardHeader header{};
    uint8_t r1[MQ_SMARTCARD_TEMPLATE_MAX];
    uint8_t r2[MQ_SMARTCARD_TEMPLATE_MAX];
    uint8_t readGroups[4];
    ASSERT_EQ(MQ_ReadSmartCardWithAG(&header, r1, r2, &count, readGroups), 0);
    EXPECT_EQ(Bytes(r1, r1 + 200), t1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(readGroups[0], 9);
    // This covers every request recorded so far, so a single one sent in the short form would fail
    // the test.
    for (const auto& r : sim->Requests()) {
        EXPECT_TRUE(r.network);
    }
}

} // namespace

namespace {

// Records, raw blocks and data packets on a line in ASCII-hex mode.
TEST(MqRulesAsciiTest, RecordsBlacklistAndLayoutOverAnAsciiLine) {
    // There is no fixture here, so the test clears the link and sets short time-outs itself.
    mq::ResetLink();
    MQ_SetGenericCommandTimeout(400);
    MQ_SetInputCommandTimeout(400);
    MQ_SetNetworkDelay(0);
    // The simulator is created in ASCII mode and MQ_InitSocket is given 1 as its last argument:
    // both ends must agree on the mode or neither understands the other.
    auto sim = portavia::sim::ModuleSim::CreateTcp(true);
    ASSERT_TRUE(sim);
    sim->AddModule(1);
    // Built on the simulator and declared after it, so it is destroyed first and does not outlive
    // it.
    portavia::sim::ModuleRulesSim rules(*sim);
    ASSERT_EQ(MQ_InitSocket("127.0.0.1", sim->Port(), 1), 0);

    MQAccessGroup g{};
    g.index = 2;
    g.body[5] = 0x0A; // an end byte inside the record is only data
    ASSERT_EQ(MQ_AddAccessGroup(&g), 0);
    MQAccessGroup back{};
    ASSERT_EQ(MQ_GetAccessGroup(2, &back), 0);
    EXPECT_EQ(std::memcmp(&g, &back, sizeof g), 0);

    int count = 0;
    ASSERT_EQ(MQ_AddBlacklist(0xA5A5, &count), 0);
    uint8_t list[MQ_BLACKLIST_MAX_BYTES];
    ASSERT_EQ(MQ_GetBlacklist(&count, list), 0);
    ASSERT_EQ(count, 1);
    // A card is stored as four bytes, low byte first, so 0xA5A5 ends in two zero bytes.
    EXPECT_EQ(Hex(Bytes(list, list + 4)), "A5 A5 00 00");

    uint8_t layout[7];
    ASSERT_EQ(MQ_GetCardLayout(layout), 0);
    EXPECT_EQ(layout[0], 0x5E);
    // The link is shared by the whole test program, so it is reset again to keep later tests from
    // inheriting this connection and its ASCII mode.
    mq::ResetLink();
}

} // namespace
