/*
 * Tests two owning record maps: CIdMap, keyed by a number that the record itself supplies, and
 * CRecordMap, keyed by a text passed in. A small record type counts its destructions in a static
 * counter, which shows when a map deletes what it owns. The counter is shared by the whole
 * program, so the fixture resets it before a test and some tests reset it again just before the
 * step they measure. Lookups, positions, refused keys and a long pseudo-random run against a
 * std::map are covered too.
 */
#include "core/CodeItem.h"
#include "core/DeviceRecord.h"
#include "core/IdMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// A record that counts how often records of its kind are destroyed.
class CountedRecord {
  public:
    // Shared by all instances: temporaries and local records raise it as well as those a map
    // deletes, so expected values have to include them.
    static inline int destroyed = 0;

    CountedRecord() = default;
    CountedRecord(int id, const QString& name, int deviceId = 0)
        : nIndex(id), nDeviceID(deviceId), strName(name) {}
    virtual ~CountedRecord() { ++destroyed; }
    CountedRecord& CopyFrom(const CountedRecord& source) {
        nIndex = source.nIndex;
        nDeviceID = source.nDeviceID;
        strName = source.strName;
        return *this;
    }
    // The ID a record is stored under; Lookup, LookupName and Remove go by it.
    int MapKeyId() const { return nIndex; }
    // The second ID, which FindById compares. It need not equal the key.
    int MatchId() const { return nDeviceID; }
    QString MapName() const { return strName; }

    int nIndex = 0;
    int nDeviceID = 0;
    QString strName;
};

class IdMapTest : public ::testing::Test {
  protected:
    // Without this the count would carry over from the test that ran before.
    void SetUp() override { CountedRecord::destroyed = 0; }
};

TEST_F(IdMapTest, EmptyMap) {
    CIdMap<CountedRecord> map;
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.GetAt(0), nullptr);
    EXPECT_EQ(map.GetAt(-1), nullptr);
    EXPECT_EQ(map.FindById(5), nullptr);
    EXPECT_EQ(map.Lookup(5), nullptr);
    EXPECT_EQ(map.LookupName(5), QString());
    EXPECT_EQ(map.FindIdByName(QStringLiteral("x")), -1);
    map.Remove(3);
    map.Remove(-1);
    EXPECT_EQ(map.GetCount(), 0);
}

TEST_F(IdMapTest, KeysPositionsAndLookups) {
    EXPECT_EQ(CIdMap<CountedRecord>::MakeKey(7), QStringLiteral("7"));
    EXPECT_EQ(CIdMap<CountedRecord>::MakeKey(-12), QStringLiteral("-12"));

    CIdMap<CountedRecord> map;
    for (int id : {30, -5, 10, 20}) {
        // The device ID is a hundred times the key (30 gives 3000), so no number serves as both
        // and a search by the wrong one fails.
        EXPECT_EQ(map.AddCopy(CountedRecord(id, QStringLiteral("Name%1").arg(id), id * 100)), 1);
    }
    ASSERT_EQ(map.GetCount(), 4);
    // Positions follow the ID order, lowest first.
    EXPECT_EQ(map.GetAt(0)->nIndex, -5);
    EXPECT_EQ(map.GetAt(1)->nIndex, 10);
    EXPECT_EQ(map.GetAt(map.GetCount() - 1)->nIndex, 30);
    EXPECT_EQ(map.GetAt(map.GetCount()), nullptr);

    EXPECT_EQ(map.Lookup(20)->strName, QStringLiteral("Name20"));
    EXPECT_EQ(map.LookupName(10), QStringLiteral("Name10"));
    EXPECT_EQ(map.FindById(2000)->nIndex, 20);
    EXPECT_EQ(map.FindById(1), nullptr);
    EXPECT_EQ(map.FindIdByName(QStringLiteral("name30")), 30);
    EXPECT_EQ(map.FindIdByName(QStringLiteral("NAME-5")), -5);
    EXPECT_EQ(map.FindIdByName(QStringLiteral("missing")), -1);
    EXPECT_EQ(map.FindIdByName(QString()), -1);

    // Positions are rebuilt after a change.
    map.Remove(10);
    // Left are -5, 20 and 30, so position 1 moves from 10 to 20. Adding 0 below makes it -5, 0,
    // 20, 30.
    EXPECT_EQ(map.GetAt(1)->nIndex, 20);
    map.AddCopy(CountedRecord(0, QStringLiteral("zero")));
    EXPECT_EQ(map.GetAt(1)->nIndex, 0);
}

TEST_F(IdMapTest, FindByIdIgnoresZeroAndNamesCompareWithoutCaseInKorean) {
    CIdMap<CountedRecord> map;
    map.AddCopy(CountedRecord(1, QStringLiteral("출입그룹 A"), 0));
    map.AddCopy(CountedRecord(2, QStringLiteral("Ärger"), 0));
    // Both records carry device ID 0, yet neither is found: zero stands for no ID here.
    EXPECT_EQ(map.FindById(0), nullptr);
    EXPECT_EQ(map.FindIdByName(QStringLiteral("출입그룹 a")), 1);
    // Ä and ä match only if case is folded for Unicode letters, not just for ASCII.
    EXPECT_EQ(map.FindIdByName(QStringLiteral("ärger")), 2);
}

TEST_F(IdMapTest, OwnershipDeletesEachRecordOnce) {
    {
        CIdMap<CountedRecord> map;
        CountedRecord source(1, QStringLiteral("a"));
        map.AddCopy(source);
        source.strName = QStringLiteral("changed");
        EXPECT_EQ(map.LookupName(1), QStringLiteral("a")); // the map keeps a separate copy
        map.AddCopy(CountedRecord(2, QStringLiteral("b")));
        map.AddCopy(CountedRecord(3, QStringLiteral("c")));
        // Drops the temporaries destroyed while filling the map, so that the next counts belong to
        // Remove alone.
        CountedRecord::destroyed = 0;

        map.Remove(2);
        EXPECT_EQ(CountedRecord::destroyed, 1);
        // An unknown ID deletes nothing.
        map.Remove(99);
        EXPECT_EQ(CountedRecord::destroyed, 1);
        // Storing under a used ID replaces and deletes the old record.
        map.AddCopy(CountedRecord(3, QStringLiteral("c2")));
        EXPECT_EQ(CountedRecord::destroyed, 3); // the temporary and the replaced record
        EXPECT_EQ(map.LookupName(3), QStringLiteral("c2"));
        CountedRecord::destroyed = 0;
        // The map now holds 1, 3 and 4, since 2 was removed and 3 replaced.
        map.AddCopy(CountedRecord(4, QStringLiteral("d"))); // one temporary
    }
    // The temporary, the local source record and the three records the map held.
    EXPECT_EQ(CountedRecord::destroyed, 1 + 1 + 3);
}

TEST_F(IdMapTest, RemoveAllAndTheReservedId) {
    CIdMap<CountedRecord> map;
    for (int id = 1; id <= 5; ++id) {
        map.AddCopy(CountedRecord(id, QString()));
    }
    // Each AddCopy above destroyed a temporary; from here on only the five stored records count.
    CountedRecord::destroyed = 0;
    map.Remove(-1);
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(CountedRecord::destroyed, 5);
    // -1 is never a key: it means "every record" to Remove.
    EXPECT_EQ(map.AddCopy(CountedRecord(-1, QStringLiteral("x"))), 0);
    EXPECT_FALSE(map.SetAt(-1, std::make_unique<CountedRecord>()));
    EXPECT_EQ(map.GetCount(), 0);
}

TEST_F(IdMapTest, RecordMapOwnsByTextKey) {
    {
        CRecordMap<CountedRecord> map;
        EXPECT_TRUE(map.SetAt(QStringLiteral("k1"), std::make_unique<CountedRecord>(1, QString())));
        EXPECT_TRUE(map.SetAt(QStringLiteral("k2"), std::make_unique<CountedRecord>(2, QString())));
        EXPECT_FALSE(map.SetAt(QString(), std::make_unique<CountedRecord>(3, QString())));
        // The empty key is refused, and the record handed over with it is destroyed rather than
        // leaked.
        EXPECT_EQ(CountedRecord::destroyed, 1);
        EXPECT_EQ(map.Lookup(QStringLiteral("k2"))->nIndex, 2);
        map.Remove(QStringLiteral("k1"));
        EXPECT_EQ(CountedRecord::destroyed, 2);
        EXPECT_EQ(map.GetCount(), 1);
        map.SetAt(QStringLiteral("k3"), std::make_unique<CountedRecord>(3, QString()));
        map.Remove(QString()); // empty key: everything
        EXPECT_EQ(map.GetCount(), 0);
        // Two from before plus k2 and k3. The map's own destructor then adds k4, which makes five.
        EXPECT_EQ(CountedRecord::destroyed, 4);
        map.SetAt(QStringLiteral("k4"), std::make_unique<CountedRecord>(4, QString()));
    }
    EXPECT_EQ(CountedRecord::destroyed, 5);
}

// Keys in ascending runs (as the day records come), runs that go back, repeats and removals in between:
// each key is found again under the record first added for it, and no key is stored twice.
TEST_F(IdMapTest, RecordMapFindOrAddKeepsOneRecordPerKeyWhateverTheOrder) {
    CRecordMap<CountedRecord> map;
    // The reference: for each key, the number of the record first made for it.
    std::map<QString, int> expected;
    // A fixed seed repeats the same steps in each run, so a failure can be reproduced. The
    // unsigned product wraps without undefined behaviour.
    uint32_t seed = 7;
    int made = 0;
    int last = 0;
    int previous = 0;
    // Padding to five digits makes text order equal to number order, so a rising number is also a
    // rising key.
    auto keyOf = [](int n) { return QString::asprintf("%05d", n); };
    for (int step = 0; step < 4000; ++step) {
        seed = seed * 1103515245u + 12345u;
        // A pick from 0 to 9. The value 6 matches no branch below, leaves last as it is and so
        // asks for the same key again.
        const int pick = int(seed >> 16) % 10;
        // Mostly the next key up from the last, sometimes the same, a lower or a random one.
        if (pick < 6) {
            last += 1 + pick % 3;
        } else if (pick == 7) {
            last = std::max(last - 5, 0);
        } else if (pick > 7) {
            last = int(seed >> 8) % 900;
        }
        // Wrapping at 900 keeps the keys within 00000 to 00899, so 4000 steps meet many of them
        // repeatedly.
        const QString key = keyOf(last % 900);
        if (pick == 9 && step % 3 == 0) {
            // The key found last, or another one.
            const QString gone = step % 2 ? keyOf(previous % 900) : key;
            map.Remove(gone);
            expected.erase(gone);
            continue;
        }
        previous = last;
        // The counter rises only when the map calls the factory, that is, when it finds no record
        // for the key.
        CountedRecord* record = map.FindOrAdd(key, [&] { return std::make_unique<CountedRecord>(++made, key); });
        // emplace leaves an existing entry alone. For a new key it stores the number just given;
        // for a known one the old number stays, so a second record made for the same key fails the
        // next check.
        const auto at = expected.emplace(key, made).first;
        ASSERT_EQ(record->nIndex, at->second) << key.toStdString();
        ASSERT_EQ(record->strName, key);
    }
    ASSERT_EQ(map.GetCount(), int(expected.size()));
    auto it = expected.begin();
    // ForEach must visit in ascending key order, as std::map does, because both sides advance
    // together. The count checked above keeps the iterator in range.
    map.ForEach([&](const QString& key, const CountedRecord& record) {
        EXPECT_EQ(key, it->first);
        EXPECT_EQ(record.nIndex, it->second);
        ++it;
    });
    map.RemoveAll();
    // Earlier records were numbered from 1, so -1 can only come from this factory: after RemoveAll
    // no old record may be returned.
    EXPECT_EQ(map.FindOrAdd(keyOf(3), [] { return std::make_unique<CountedRecord>(-1, QString()); })->nIndex, -1);
}

TEST_F(IdMapTest, DeviceAndCodeMapsUseTheirIds) {
    CIdMap<CDeviceRecord> devices;
    CDeviceRecord device;
    device.nDeviceID = 1001;
    device.strName = QStringLiteral("정문");
    device.hSdk = 4;
    ASSERT_EQ(devices.AddCopy(device), 1);
    EXPECT_EQ(devices.FindById(1001)->strName, QStringLiteral("정문"));
    // The source had handle 4, but the stored copy starts with none.
    EXPECT_EQ(devices.Lookup(1001)->hSdk, -1);
    EXPECT_EQ(devices.LookupName(1001), QStringLiteral("정문"));
    CDeviceRecord unset; // device ID not set yet (all bits)
    // All bits set reads as -1 in a signed int, which is the reserved ID.
    EXPECT_EQ(devices.AddCopy(unset), 0);

    CIdMap<CCodeItem> codes;
    codes.AddCopy(CCodeItem(3, QStringLiteral("영업부")));
    EXPECT_EQ(codes.LookupName(3), QStringLiteral("영업부"));
    EXPECT_EQ(codes.FindIdByName(QStringLiteral("영업부")), 3);
}

} // namespace
