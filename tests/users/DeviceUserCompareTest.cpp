// The device-user comparisons, the security-level tables, the firmware gates and the device date and
// text forms, on records worked by hand.
#include "core/GlobalMaps.h"
#include "users/DeviceUserCompare.h"
#include "users/SecurityLevels.h"
#include "users/UserData.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

namespace {

// Conversion and range are separate rules and neither can be derived from the other: level 10
// converts to 260 yet its range accepts 261, while level 2 converts to 261 and accepts 261 and
// 263. Level 12 converts to 0 and accepts none of the scanned codes.
TEST(SecurityLevelTables, ReaderLevelsConvertAndFallInRangeAsWorked) {
    struct Row {
        int level;
        int code;
        std::set<int> inRange;
    };
    const Row rows[] = {
        {0, 260, {260}},      {1, 261, {261}},      {2, 261, {261, 263}}, {3, 261, {261, 263}},
        {4, 261, {261, 264}}, {5, 261, {261, 264}}, {6, 261, {261, 265}}, {7, 261, {261, 265}},
        {8, 261, {261}},      {9, 261, {261}},      {11, 261, {261}},     {10, 260, {261}},
        {12, 0, {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ReaderToTQSecurityLevel(row.level), row.code) << row.level;
        std::set<int> inRange;
        // Collecting the whole accepted set, with a margin on both sides of 260 to 265, makes a
        // code accepted by mistake fail the row just as a missing one does.
        for (int code = 255; code <= 270; ++code) {
            if (TQSecurityLevelInRange(row.level, code)) {
                inRange.insert(code);
            }
        }
        EXPECT_EQ(inRange, row.inRange) << row.level;
    }
    // The way back is lossy. Level 2 becomes 261, which returns as 11, and 265 returns as 7
    // although level 6 accepts it too. Codes without a level, such as 266, give 0, the same answer
    // as 260.
    const std::pair<int, int> toReader[] = {{260, 0}, {261, 11}, {262, 1}, {263, 3},
                                            {264, 5}, {265, 7},  {0, 0},   {266, 0}};
    for (auto [code, level] : toReader) {
        EXPECT_EQ(TQSecurityLevelToReader(code), level) << code;
    }
}

TEST(SecurityLevelTables, ReaderCodesAndLevels) {
    // Thirteen entries make 0 to 12 the valid codes, which is why 13 and -1 below must give -1
    // rather than read outside the table.
    EXPECT_EQ(ReaderLevelByCode.size(), 13u);
    EXPECT_EQ(ReaderLevelOfCode(2), 12);
    EXPECT_EQ(ReaderLevelOfCode(12), 10);
    for (int code : {13, 14, 15, -1}) {
        EXPECT_EQ(ReaderLevelOfCode(code), -1) << code;
    }
    // The reader sender's codes: 1 -> 3, always-pass -> 0, 11 -> 1; 12 stands at code 2.
    const std::pair<int, int> toCode[] = {{1, 3}, {10, 0}, {11, 1}, {12, 2}, {9, 11}, {0, 0}, {13, 0}};
    // The two directions are not inverses for always-pass: code 12 reads as level 10, but level 10
    // is sent as code 0. Level 13 has no code of its own and also falls back to 0.
    for (auto [level, code] : toCode) {
        EXPECT_EQ(ReaderCodeOfLevel(level), code) << level;
    }
}

// Each pair of neighbouring rows brackets a gate: the extended header starts above 1.2 and by
// 1.201, expiry after 1.21 and by 1.3, the start date after 1.399 and by 1.4. The comparison tests
// below pass versions in the same thousandths, for example 1210 and 1300.
TEST(DeviceUserGates, FirmwareThousandthsReproduceTheTerminalGates) {
    struct Row {
        const char* text;
        bool extended, expiry, start;
    };
    const Row rows[] = {{"1.1", false, false, false},  {"1.2", false, false, false},
                        {"1.201", true, false, false}, {"1.21", true, false, false},
                        {"1.3", true, true, false},    {"1.399", true, true, false},
                        {"1.4", true, true, true},     {"2.0", true, true, true}};
    for (const Row& r : rows) {
        const int v = ParseFirmwareVersion(std::string_view(r.text));
        EXPECT_EQ(TalonisHasExtendedHeader(v), r.extended) << r.text;
        EXPECT_EQ(TalonisHasExpiryAndCard(v), r.expiry) << r.text;
        EXPECT_EQ(TalonisHasStartDateAndBatch(v), r.start) << r.text;
        EXPECT_EQ(RecordAllowsMultipleEnroll(v), r.start) << r.text;
    }
}

// The device word is read from its highest byte down and the PC word from its lowest byte up.
// 0x0507FFFF gives 5, 7 and 0xFFFF0705 also gives 5, 7, so they match; 0xFFFF0507 gives 7, 5 and
// fails because order counts. 0xFF0705FF starts with a gap, and skipping it leaves 5, 7 again.
TEST(DeviceUserGates, AccessGroupNotationsCompareInOrder) {
    struct Row {
        uint32_t device, pc;
        int same;
    };
    const Row rows[] = {
        {0x0507FFFFu, 0xFFFF0705u, 1}, // reader [5, 7], PC [5, 7, none, none]
        {0x0507FFFFu, 0xFFFF0507u, 0}, // PC [7, 5]
        {0x00FFFFFFu, 0xFFFFFFFEu, 1}, // PC 0xFE matches device group 0
        {0xFEFFFFFFu, 0xFFFFFF00u, 1}, {0xFFFFFFFFu, 0xFFFFFFFFu, 1},
        {0x05FFFFFFu, 0xFFFF0705u, 0}, {0x0507FFFFu, 0xFF0705FFu, 1}, // gaps of 0xFF are skipped
    };
    for (const Row& r : rows) {
        EXPECT_EQ(SameAccessGroups(r.device, r.pc), r.same) << std::hex << r.device << " " << r.pc;
    }
}

// Sets TZ for one test and restores it.
class ScopedZone {
  public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            // The value is copied because the pointer from getenv may no longer be valid once
            // setenv changes the variable.
            m_old = old;
            m_had = true;
        }
        setenv("TZ", zone, 1);
        // The C library takes over the changed TZ here; the destructor needs the same call after
        // putting the old value back.
        tzset();
    }
    ~ScopedZone() {
        // The flag keeps a TZ that was unset apart from one set to an empty text, so that the
        // former is removed again instead of being left empty.
        if (m_had) {
            setenv("TZ", m_old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::string m_old;
    bool m_had = false;
};

QDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// The wall-clock fields are counted as if they were UTC. Noon on 1 July 2026 gives 1782907200,
// whereas the real instant in Berlin, two hours ahead of UTC, would be 1782900000. A zone with
// daylight saving is set so that a conversion through local time would show.
TEST(DeviceUserDates, CalendarSecondsIgnoreTheZoneAndDaylightSaving) {
    ScopedZone zone("Europe/Berlin");
    EXPECT_EQ(DeviceTimeValue(At(2026, 7, 1, 12)), 1782907200);
    // Across the spring change: three wall-clock hours stay three hours.
    EXPECT_EQ(DeviceTimeValue(At(2026, 3, 29, 1)), 1774746000);
    // 1774756800 - 1774746000 = 10800, three hours, although only two really pass between 01:00
    // and 04:00 on that night.
    EXPECT_EQ(DeviceTimeValue(At(2026, 3, 29, 4)), 1774756800);
    // The value is midnight on 31 December 2030, the date that stands for "no date" in the records
    // below.
    EXPECT_EQ(DeviceTimeValue(NoDateReference()), 1924905600);
    EXPECT_EQ(DeviceTimeValue(At(1970, 1, 1)), 0);
    // Failed conversions give -1 and an empty field.
    EXPECT_EQ(DeviceTimeValue(At(1969, 12, 31, 23, 59, 59)), -1);
    EXPECT_EQ(DeviceTimeValue(QDateTime()), -1);
    // This date would need 4323283200 seconds, more than the 4294967295 an unsigned 32-bit field
    // can hold.
    EXPECT_EQ(DeviceTimeValue(At(2107, 1, 1)), -1);
    EXPECT_EQ(DeviceTimeField(At(1960, 5, 5)), 0u);
    // 1 January 2040 is 2208988800 seconds: it fits the unsigned field but exceeds the signed
    // maximum of 2147483647, so the signed form falls back to 0.
    EXPECT_EQ(DeviceTimeField(At(2040, 1, 1)), uint32_t(DeviceTimeValue(At(2040, 1, 1))));
    EXPECT_EQ(DeviceTimeFieldSigned(At(2040, 1, 1)), 0);
}

TEST(DeviceUserTexts, CutOnWholeCharactersWithinTheField) {
    const QString korean = QString(12, QChar(0xAC00)); // 36 bytes in UTF-8
    // Each of these characters takes 3 bytes, so ten fill 30 of the 32 bytes; an eleventh would
    // need 33 and is dropped whole.
    EXPECT_EQ(DeviceTextOf(korean, 32), QString(10, QChar(0xAC00)).toUtf8());
    EXPECT_EQ(DeviceTextOf(QStringLiteral("abc"), 16), QByteArray("abc"));
    // The first zero byte ends the text and what follows it is ignored; a field without a zero
    // byte, as below, is read to its full size.
    const char field[5] = {'a', 'b', 0, 'x', 'y'};
    EXPECT_EQ(DeviceFieldBytes(field, 5), QByteArray("ab"));
    const char full[3] = {'a', 'b', 'c'};
    EXPECT_EQ(DeviceFieldBytes(full, 3), QByteArray("abc"));
}

// Clearing the field first keeps the tail of a longer earlier text from surviving. A text that
// fills the field leaves no terminating zero, and a longer one is cut by bytes, so callers cut
// multi-byte texts on a character boundary beforehand.
void PutText(char* field, size_t size, const QByteArray& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.constData(), std::min(size, size_t(text.size())));
}

// A PC user and a terminal header holding the same user, worked from the header layout.
class DeviceUserCompareTest : public ::testing::Test {
  protected:
    // Tests also call this in mid-run to get back to a matching pair, so a field that a test
    // changes beforehand has to be set again here.
    void SetUp() override {
        g_DepartmentCodeMap.RemoveAll();
        // The record holds department code 4 while the header holds the name, so the comparison
        // needs this entry to bring the two together.
        g_DepartmentCodeMap.SetAt(4, std::make_unique<CCodeItem>(4, QStringLiteral("Sales")));
        u.nUserID = 77;
        u.strUserName = QStringLiteral("Kim");
        u.nDepartment = 4;
        u.strUserPassword = QStringLiteral("1234");
        u.nAdminLevel = kAdminLevelUser;
        u.nTQSecurityLevel = 263;
        u.nSecurityLevel = 3;
        u.nAccessGroup = 0xFFFF0705u;
        u.nAuthLimit = 3;
        u.nAuthMinTerm = 10;
        u.nRFID = 9001;
        u.nBypassID = 0;
        u.bActive = 1;
        u.nCardCustomID = 5;
        u.nCardVersion = 0;
        u.dtIssuingdate = At(2025, 1, 2, 3, 4, 5);
        u.dtExpiredate = NoDateReference();
        u.nTemplateNum = 2;
        u.bDuress[1] = 1;
        u.nChecksum[0] = 0x1111;
        u.nChecksum[1] = 0x2222;
        u.strUserMessage.clear();
        u.nMsgDuration = 0;
        u.bSendPrivateInfo = 1;

        std::memset(&h, 0, sizeof h);
        h.base.userId = 77;
        h.base.adminLevel = 241;
        h.base.securityLevel = 263;
        h.base.accessGroups = 0xFFFF0705u;
        PutText(h.base.name, sizeof h.base.name, "Kim");
        PutText(h.base.department, sizeof h.base.department, "Sales");
        PutText(h.base.password, sizeof h.base.password, "1234");
        h.base.fingerCount = 2;
        // Bit 1 of the mask corresponds to bDuress[1] on the PC side.
        h.base.duressMask = 0x2;
        h.base.checksums[0] = 0x1111;
        h.base.checksums[1] = 0x2222;
        h.authLimit = 3;
        h.minAuthInterval = 10;
        h.rfId = 9001;
        h.expiryTime = 0;
        h.cardCustomId = 5;
        h.cardVersion = 21;
        // This is 2025-01-02 03:04:05 in calendar seconds, the same moment as dtIssuingdate above.
        h.startTime = 1735787045;
    }
    void TearDown() override { g_DepartmentCodeMap.RemoveAll(); }

    // Compares without private information from the device. A caller not interested in the flag
    // gets a local one, so the comparison is always handed a valid pointer.
    int Compare(int firmware, int* flag = nullptr) {
        int dummy = -1;
        return CompareTalonisUser(&u, &h, nullptr, firmware, flag ? flag : &dummy);
    }

    CUserData u;
    TQUserHeaderEx h;
};

TEST_F(DeviceUserCompareTest, ExtendedHeaderMatchesAndEachFieldCounts) {
    int flag = -1;
    EXPECT_EQ(Compare(1400, &flag), 1);
    // No private information marks the private part for sending although the user has none.
    EXPECT_EQ(flag, 1);

    struct Case {
        const char* what;
        void (*change)(CUserData&, TQUserHeaderEx&);
    };
    const Case cases[] = {
        {"name", [](CUserData&, TQUserHeaderEx& x) { PutText(x.base.name, sizeof x.base.name, "Kin"); }},
        {"department", [](CUserData& p, TQUserHeaderEx&) { p.nDepartment = 9; }},
        {"password", [](CUserData& p, TQUserHeaderEx&) { p.strUserPassword = QStringLiteral("12345"); }},
        {"checksum", [](CUserData&, TQUserHeaderEx& x) { x.base.checksums[1] = 1; }},
        {"duress", [](CUserData& p, TQUserHeaderEx&) { p.bDuress[1] = 0; }},
        {"finger count", [](CUserData& p, TQUserHeaderEx&) { p.nTemplateNum = 1; }},
        {"admin", [](CUserData& p, TQUserHeaderEx&) { p.nAdminLevel = kAdminLevelAdministrator; }},
        {"groups", [](CUserData& p, TQUserHeaderEx&) { p.nAccessGroup = 0xFFFF0507u; }},
        {"auth limit", [](CUserData& p, TQUserHeaderEx&) { p.nAuthLimit = 4; }},
        {"auth interval", [](CUserData& p, TQUserHeaderEx&) { p.nAuthMinTerm = 0; }},
        {"bypass", [](CUserData& p, TQUserHeaderEx&) { p.nBypassID = 3; }},
        {"inactive", [](CUserData& p, TQUserHeaderEx&) { p.bActive = 0; }},
        {"rf id", [](CUserData& p, TQUserHeaderEx&) { p.nRFID = 1; }},
        {"message", [](CUserData& p, TQUserHeaderEx&) { p.strUserMessage = QStringLiteral("hi"); }},
        {"expiry", [](CUserData& p, TQUserHeaderEx&) { p.dtExpiredate = At(2029, 1, 1); }},
        {"start", [](CUserData&, TQUserHeaderEx& x) { x.startTime += 1; }},
        {"level", [](CUserData&, TQUserHeaderEx& x) { x.base.securityLevel = 264; }},
    };
    for (const Case& c : cases) {
        // Undoes the previous change, so that exactly one difference is present; otherwise every
        // later case would fail on the first one and prove nothing about its own field.
        SetUp();
        c.change(u, h);
        EXPECT_EQ(Compare(1400), 0) << c.what;
    }
}

TEST_F(DeviceUserCompareTest, FirmwareDecidesWhatIsCompared) {
    // Below 1.3 only the RF ID of the card part counts; the flag stays as it was.
    u.dtExpiredate = At(2029, 1, 1);
    u.strUserMessage = QStringLiteral("hi");
    h.startTime = 5;
    // A value other than the 0 and 1 seen elsewhere shows that the flag was left untouched rather
    // than set again.
    int flag = 7;
    EXPECT_EQ(Compare(1210, &flag), 1);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(Compare(1300), 0);

    // At 1.3 the start date is not compared; at 1.4 a start of 0 passes for any date up to the reference.
    SetUp();
    h.startTime = 0;
    EXPECT_EQ(Compare(1300), 1);
    EXPECT_EQ(Compare(1400), 1);
    u.dtIssuingdate = NoDateReference();
    EXPECT_EQ(Compare(1400), 1);
    u.dtIssuingdate = At(2031, 1, 1);
    EXPECT_EQ(Compare(1400), 0);
    // A start after the reference must be held as the converted date.
    h.startTime = DeviceTimeField(u.dtIssuingdate);
    EXPECT_EQ(Compare(1400), 1);
}

TEST_F(DeviceUserCompareTest, CardVersionsExpiryAndLevels) {
    // Card version 21 on the device, 0 on the PC: the RF IDs decide.
    h.cardCustomId = 99;
    EXPECT_EQ(Compare(1300), 1);
    // Equal versions compare the custom ID too.
    h.cardVersion = 0;
    EXPECT_EQ(Compare(1300), 0);
    h.cardCustomId = 5;
    EXPECT_EQ(Compare(1300), 1);

    // Expiry "none" tolerates 0 or the converted date; a real expiry must be the converted date.
    h.expiryTime = DeviceTimeField(NoDateReference());
    EXPECT_EQ(Compare(1300), 1);
    u.dtExpiredate = At(2028, 6, 30, 23, 59, 59);
    h.expiryTime = 0;
    EXPECT_EQ(Compare(1300), 0);
    h.expiryTime = DeviceTimeField(u.dtExpiredate);
    EXPECT_EQ(Compare(1300), 1);
    u.dtExpiredate = At(1960, 1, 1); // no conversion: the device holds 0
    h.expiryTime = 0;
    EXPECT_EQ(Compare(1300), 1);

    // Levels: an explicit code must be held exactly, a device 0 reads as 260.
    h.base.securityLevel = 0;
    EXPECT_EQ(Compare(1300), 0);
    u.nTQSecurityLevel = 260;
    EXPECT_EQ(Compare(1300), 1);
    // No code: the device level must stand for reader level 3.
    u.nTQSecurityLevel = 0;
    // Reader level 3 accepts 261 and 263 in the range table, so these two pass while 262 and 264
    // fail.
    for (auto [level, same] : {std::pair{263, 1}, {261, 1}, {262, 0}, {264, 0}}) {
        h.base.securityLevel = uint16_t(level);
        EXPECT_EQ(Compare(1300), same) << level;
    }
}

TEST_F(DeviceUserCompareTest, CutTextsAndPrivateInformation) {
    // A Korean name cut at 32 bytes on a character boundary (30 bytes) equals the longer PC name.
    u.strUserName = QString(12, QChar(0xAC00));
    PutText(h.base.name, sizeof h.base.name, QString(10, QChar(0xAC00)).toUtf8());
    EXPECT_EQ(Compare(1400), 1);
    // Nine characters are 27 bytes. The PC name cut to the field gives 30, so a device name
    // shorter than what would fit still counts as different.
    PutText(h.base.name, sizeof h.base.name, QString(9, QChar(0xAC00)).toUtf8());
    EXPECT_EQ(Compare(1400), 0);
    u.strUserName = QString(40, QChar('a'));
    PutText(h.base.name, sizeof h.base.name, QByteArray(32, 'a'));
    EXPECT_EQ(Compare(1400), 1);

    TQPrivateInfo p;
    std::memset(&p, 0, sizeof p);
    u.strUserMessage = QString(70, QChar('m'));
    u.nMsgDuration = 5;
    p.messageDuration = 5;
    PutText(p.message, sizeof p.message, QByteArray(64, 'm'));
    // The PC message of 70 bytes is cut to the 64 of the field before comparing. SetUp left
    // bSendPrivateInfo at 1, so the 0 below proves that this variant writes its finding into the
    // record.
    EXPECT_EQ(SameTalonisUser(&u, &h, &p, 1400), 1);
    EXPECT_EQ(u.bSendPrivateInfo, 0);
    p.messageDuration = 6;
    EXPECT_EQ(SameTalonisUser(&u, &h, &p, 1400), 0);
    EXPECT_EQ(u.bSendPrivateInfo, 1);
    // The comparison for a worker leaves the record alone.
    u.bSendPrivateInfo = 0;
    int flag = -1;
    EXPECT_EQ(CompareTalonisUser(&u, &h, nullptr, 1400, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(u.bSendPrivateInfo, 0);
    EXPECT_EQ(CompareTalonisUser(nullptr, &h, nullptr, 1400, &flag), 0);
}

TEST_F(DeviceUserCompareTest, BasicHeaderReadsLevelsAndAdministrators) {
    EXPECT_EQ(SameTalonisUserBasic(&u, &h.base), 1);
    u.nAdminLevel = 0; // an old record without a level matches a device user
    EXPECT_EQ(SameTalonisUserBasic(&u, &h.base), 1);
    u.nTQSecurityLevel = 0;
    h.base.securityLevel = 0; // read as 260: in range for reader level 0 only
    u.nSecurityLevel = 0;
    EXPECT_EQ(SameTalonisUserBasic(&u, &h.base), 1);
    // Level 3 accepts 261 and 263 but not the 260 that a device level of 0 is read as.
    u.nSecurityLevel = 3;
    EXPECT_EQ(SameTalonisUserBasic(&u, &h.base), 0);
    EXPECT_EQ(SameTalonisUserBasic(nullptr, &h.base), 0);
}

// The user keeps its name, department and password from SetUp while this header is given none, so
// the first match also shows that those texts do not count here. The later steps build on each
// other: a device field is changed, the mismatch checked, then the record is brought into line,
// which leaves each following 0 with a single cause.
TEST_F(DeviceUserCompareTest, QuilletPlusHeader) {
    TQUserHeaderQLPlus q;
    std::memset(&q, 0, sizeof q);
    q.userId = 77;
    q.startTime = 1735787045;
    q.rfId = 9001;
    q.cardCustomId = 5;
    q.cardVersion = 21;
    q.admin = 0;
    q.securityLevel = 3;
    q.accessGroups = 0xFFFF0705u;
    q.fingerCount = 2;
    q.checksums[0] = 0x1111;
    q.checksums[1] = 0x2222;
    q.duress[1] = 1;
    EXPECT_EQ(SameQLPlusUser(&u, &q), 1);
    // No start-date tolerance; a failed conversion must be held as 0.
    q.startTime = 0;
    EXPECT_EQ(SameQLPlusUser(&u, &q), 0);
    u.dtIssuingdate = At(1965, 1, 1);
    EXPECT_EQ(SameQLPlusUser(&u, &q), 1);
    q.disabled = 1;
    EXPECT_EQ(SameQLPlusUser(&u, &q), 0);
    u.bActive = 0;
    EXPECT_EQ(SameQLPlusUser(&u, &q), 1);
    q.admin = 1;
    EXPECT_EQ(SameQLPlusUser(&u, &q), 0);
    u.nAdminLevel = kAdminLevelAdministrator;
    EXPECT_EQ(SameQLPlusUser(&u, &q), 1);
    // The level is held against nSecurityLevel, which is 3. Level 2 fails although its range would
    // also accept the record's code 263.
    q.securityLevel = 2;
    EXPECT_EQ(SameQLPlusUser(&u, &q), 0);
    EXPECT_EQ(SameQLPlusUser(&u, nullptr), 0);
}

// The reader stores level codes, so code 3 stands for the record's level 1. Code 4 is a mismatch
// from module version 6 on, but version 5 still reports a match because the level is not compared
// there.
TEST(DeviceUserReader, TemplatesAndLevelFromModuleVersionSix) {
    CUserData u;
    u.nChecksum[0] = 10;
    u.nChecksum[1] = 20;
    u.bDuress[1] = 1;
    u.nSecurityLevel = 1;
    MQUserInfoEx r;
    std::memset(&r, 0, sizeof r);
    r.checksum[0] = 10;
    r.checksum[1] = 10; // the second entry of template 1
    r.checksum[2] = 20;
    r.subIndex[2] = 2;
    r.securityLevel = 3;
    EXPECT_EQ(SameReaderUser(u, r, 6), 1);
    r.securityLevel = 4;
    EXPECT_EQ(SameReaderUser(u, r, 5), 1);
    EXPECT_EQ(SameReaderUser(u, r, 6), 0);
    u.nSecurityLevel = 10;
    r.securityLevel = 0; // always pass stored as the device setting
    EXPECT_EQ(SameReaderUser(u, r, 6), 1);
    r.securityLevel = 12;
    EXPECT_EQ(SameReaderUser(u, r, 6), 1);
    r.securityLevel = 13; // no entry: matches no level
    EXPECT_EQ(SameReaderUser(u, r, 6), 0);
    // Back to a code that matches level 10, so that the next two failures come from the sub index
    // and the checksum alone.
    r.securityLevel = 0;
    r.subIndex[2] = 0;
    EXPECT_EQ(SameReaderUser(u, r, 6), 0);
    r.subIndex[2] = 2;
    r.checksum[2] = 21;
    EXPECT_EQ(SameReaderUser(u, r, 6), 0);
}

} // namespace
