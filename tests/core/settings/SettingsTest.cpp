// Profile values, periods, the add-device memory, the Mifare option and the switch to the
// extended access model.
#include "tests/core/settings/SettingsTestSupport.h"

#include "core/StringTable.h"
#include "core/app/AdminRights.h"

#include <QLocale>

#include <cstring>

namespace {

// The length is capped at the field size, so a text that fills its whole array without a
// terminator is still read without running into the next field.
QString Text(const char* field, size_t size) {
    return QString::fromUtf8(field, qsizetype(strnlen(field, size)));
}
QString Port(const ConnectionInfo& c) {
    return Text(c.szPort, sizeof c.szPort);
}
QString Baud(const ConnectionInfo& c) {
    return Text(c.szBaudrate, sizeof c.szBaudrate);
}

// Midnight local time, the form in which the tests expect both ends of a period, the last day
// included.
QDateTime Day(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

// Builds the stored form of AddDeviceTQ: the four bytes of the kind, then the raw bytes of the
// structure, with nothing between them. Both parts are in memory layout, so the value depends on
// the structure's size and field order.
QByteArray AddDeviceValue(int32_t kind, const ConnectionInfo& connection) {
    QByteArray value(reinterpret_cast<const char*>(&kind), sizeof kind);
    value.append(reinterpret_cast<const char*>(&connection), sizeof connection);
    return value;
}

// Changes the default locale for one scope. m_previous is constructed before the constructor body
// runs, and a default-constructed QLocale takes the default in force at that moment, so it holds
// the old locale by the time setDefault replaces it.
class ScopedLocale {
  public:
    explicit ScopedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(m_previous); }

  private:
    QLocale m_previous;
};

} // namespace

TEST_F(SettingsTest, FreshProfileGivesTheDefaults) {
    ASSERT_TRUE(OpenMain());
    // These values differ from the defaults, so the checks below fail if loading from an empty
    // profile merely leaves the fields alone.
    theApp.SyncTime = 1;
    theApp.UseAutoBackup = 1;
    theApp.AutoBackupDir = QStringLiteral("/elsewhere/");
    theApp.MifareType = 1;
    theApp.LoadSettings();

    EXPECT_EQ(theApp.SyncTime, 0);
    EXPECT_EQ(theApp.LockDevice, 0);
    EXPECT_EQ(theApp.UseAutoBackup, 0);
    EXPECT_EQ(theApp.AutoBackupOption, 0);
    EXPECT_EQ(theApp.UserBackupDir, GetProgramFilePath());
    EXPECT_EQ(theApp.AutoBackupDir, GetProgramFilePath());
    EXPECT_TRUE(theApp.AutoBackupDir.endsWith(QLatin1Char('/')));
    EXPECT_EQ(theApp.MifareType, 0);
    EXPECT_EQ(theApp.UseISOTemplate, 0);
    // The fixture's clock stands at 15 February 2024, a leap year, so the default period runs from
    // the 1st to the 29th.
    EXPECT_EQ(theApp.ReportStart, Day(2024, 2, 1));
    EXPECT_EQ(theApp.ReportEnd, Day(2024, 2, 29));
    EXPECT_EQ(theApp.LogStart, Day(2024, 2, 1));
    EXPECT_EQ(theApp.LogEnd, Day(2024, 2, 29));

    EXPECT_EQ(theApp.AddDeviceKind, 1);
    // Both connections share these defaults; they differ in the port text, which is checked
    // separately after the loop.
    for (const ConnectionInfo* c : {&theApp.AddDeviceConnection, &theApp.AddControllerConnection}) {
        EXPECT_EQ(c->nLinkType, 0);
        EXPECT_EQ(Baud(*c), QStringLiteral("115200"));
        EXPECT_EQ(c->nIPAddr, 0u);
        EXPECT_EQ(c->nIPPort, 1470);
        EXPECT_EQ(c->nFamily, 1);
        EXPECT_EQ(c->bAsciiMode, 0);
        EXPECT_EQ(c->nDeviceID, 0u);
    }
    EXPECT_EQ(Port(theApp.AddDeviceConnection), QStringLiteral("모든 포트"));
    EXPECT_EQ(Port(theApp.AddControllerConnection), QStringLiteral("COM1"));
}

TEST_F(SettingsTest, StoredValuesComeBack) {
    ASSERT_TRUE(OpenMain());
    theApp.SyncTime = 1;
    theApp.LockDevice = 1;
    theApp.UseAutoBackup = 1;
    theApp.AutoBackupOption = 1;
    theApp.AutoBackupDir = QStringLiteral("/srv/백업/auto");
    theApp.UserBackupDir = QStringLiteral("/srv/백업/manual/");
    theApp.SaveSyncTime();
    theApp.SaveLockDevice();
    theApp.SaveBackupSettings();
    theApp.AddDeviceKind = 2;
    theApp.AddDeviceConnection.nLinkType = 8;
    theApp.AddDeviceConnection.nIPAddr = 0x0100007f;
    // Larger than 2147483647, so the ID comes back right only if it is kept as an unsigned 32-bit
    // number.
    theApp.AddDeviceConnection.nDeviceID = 4000000000u;
    theApp.SaveAddDeviceSettings();
    std::strcpy(theApp.AddControllerConnection.szPort, "COM7");
    std::strcpy(theApp.AddControllerConnection.szBaudrate, "38400");
    theApp.SaveAddControllerSettings();
    // Lies outside the clock's month, so a period that was not read back would show up as February
    // 2024.
    theApp.SaveReportPeriod(Day(2023, 12, 1), Day(2024, 1, 15));
    theApp.ServerIP = int(0xC0A80001);
    theApp.ServerPort = 3001;
    EXPECT_EQ(theApp.SaveServerAddress(), 1);

    // Resets just the settings part of the application object, through its base class. Whatever
    // the checks below find must therefore have come from storage and not from memory.
    static_cast<CAppSettings&>(theApp) = CAppSettings();
    theApp.LoadSettings();
    EXPECT_EQ(theApp.SyncTime, 1);
    EXPECT_EQ(theApp.LockDevice, 1);
    EXPECT_EQ(theApp.UseAutoBackup, 1);
    EXPECT_EQ(theApp.AutoBackupOption, 1);
    EXPECT_EQ(theApp.AutoBackupDir, QStringLiteral("/srv/백업/auto"));
    EXPECT_EQ(theApp.UserBackupDir, QStringLiteral("/srv/백업/manual/"));
    EXPECT_EQ(theApp.AddDeviceKind, 2);
    EXPECT_EQ(theApp.AddDeviceConnection.nLinkType, 8);
    EXPECT_EQ(theApp.AddDeviceConnection.nIPAddr, 0x0100007fu);
    EXPECT_EQ(theApp.AddDeviceConnection.nDeviceID, 4000000000u);
    // The port text was not touched before saving, so the default text has to survive the trip
    // through the raw structure. Being Korean, it also covers multi-byte characters.
    EXPECT_EQ(Port(theApp.AddDeviceConnection), QStringLiteral("모든 포트"));
    EXPECT_EQ(Port(theApp.AddControllerConnection), QStringLiteral("COM7"));
    EXPECT_EQ(Baud(theApp.AddControllerConnection), QStringLiteral("38400"));
    EXPECT_EQ(theApp.ReportStart, Day(2023, 12, 1));
    EXPECT_EQ(theApp.ReportEnd, Day(2024, 1, 15));
    // The server program's address as written, and read back (an address above 127.255.255.255 is a
    // negative number).
    EXPECT_EQ(ProfileValue("ServerIP").toString(), QString::number(int(0xC0A80001)));
    EXPECT_EQ(ProfileValue("ServerPort").toInt(), 3001);
    // 0xC0A80001 is 192.168.0.1. As a signed int it is -1062731775, and that is the text the
    // profile holds.
    EXPECT_EQ(theApp.ServerIP, int(0xC0A80001));
    EXPECT_EQ(theApp.ServerPort, 3001);
    // Sizes as stored.
    EXPECT_EQ(ProfileValue("AddDeviceTQ").toByteArray().size(), 1068);
    // Four bytes less than AddDeviceTQ, which puts the kind in front: 4 + 1064 = 1068. Values are
    // accepted by exact size, so a change to the structure's size would make existing profiles
    // fall back to the defaults.
    EXPECT_EQ(ProfileValue("AddDeviceQC").toByteArray().size(), 1064);
}

TEST_F(SettingsTest, ProfileValuesThatAreEmptyOrNotNumbersKeepTheDefaults) {
    ASSERT_TRUE(OpenMain());
    SetProfileValue("SyncTime", QStringLiteral("yes"));
    SetProfileValue("UseAutoBackup", QString());
    SetProfileValue("AutoBackupDir", QString());
    // Blanks around a number are tolerated, so this counts as 1, whereas "yes" above is no number
    // and leaves the default 0.
    SetProfileValue("LockDevice", QStringLiteral(" 1 "));
    theApp.LoadSettings();
    EXPECT_EQ(theApp.SyncTime, 0);
    EXPECT_EQ(theApp.UseAutoBackup, 0);
    EXPECT_EQ(theApp.AutoBackupDir, GetProgramFilePath());
    EXPECT_EQ(theApp.LockDevice, 1);
}

TEST_F(SettingsTest, AddDeviceValuesAreTakenOnlyAtTheirSize) {
    ASSERT_TRUE(OpenMain());
    // Port text, IP port and, for AddDeviceTQ, kind 0 all differ from the defaults, so each check
    // can tell an accepted value from a rejected one.
    ConnectionInfo stored = DefaultAddDeviceConnection();
    std::strcpy(stored.szPort, "COM4");
    stored.nIPPort = 5005;
    const QByteArray tq = AddDeviceValue(0, stored);
    const QByteArray qc(reinterpret_cast<const char*>(&stored), sizeof stored);
    struct Case {
        const char* name;
        QByteArray value;
        bool taken;
    };
    // The wrong sizes sit close to the right ones: 1064 is the structure without its kind, 1067
    // and 1069 are one byte off, and 1064 + 4 gives the controller value the length of the other
    // one. Padding or cutting to fit would be caught here.
    const Case cases[] = {
        {"AddDeviceTQ", tq, true},
        {"AddDeviceTQ", tq.left(1064), false},
        {"AddDeviceTQ", tq.left(1067), false},
        {"AddDeviceTQ", tq + QByteArray(1, 0), false},
        {"AddDeviceTQ", QByteArray(), false},
        {"AddDeviceQC", qc, true},
        {"AddDeviceQC", qc + QByteArray(4, 0), false},
        {"AddDeviceQC", qc.left(1000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " of " << c.value.size() << " bytes");
        // Both the settings and the profile are emptied for each case. Otherwise the 5005 and COM4
        // of an accepted case would still be there when a rejected one is checked.
        static_cast<CAppSettings&>(theApp) = CAppSettings();
        OpenSettingsFile()->clear();
        SetProfileValue(c.name, c.value);
        theApp.LoadSettings();
        const bool tqCase = std::strcmp(c.name, "AddDeviceTQ") == 0;
        const ConnectionInfo& loaded = tqCase ? theApp.AddDeviceConnection : theApp.AddControllerConnection;
        EXPECT_EQ(loaded.nIPPort, c.taken ? 5005 : 1470);
        // A rejected value is dropped whole: the port text falls back along with the IP port, to
        // string 1800 for a device and to COM1 for a controller.
        EXPECT_EQ(Port(loaded), c.taken  ? QStringLiteral("COM4")
                                : tqCase ? LoadString(1800)
                                         : QStringLiteral("COM1"));
        if (tqCase) {
            EXPECT_EQ(theApp.AddDeviceKind, c.taken ? 0 : 1);
        }
    }
}

TEST_F(SettingsTest, UnterminatedPortAndBaudTextsEndInsideTheirFields) {
    ConnectionInfo stored = DefaultAddDeviceConnection();
    // Fills both arrays to the last byte, leaving no terminator, as a damaged profile value could.
    std::memset(stored.szPort, 'P', sizeof stored.szPort);
    std::memset(stored.szBaudrate, '9', sizeof stored.szBaudrate);
    stored.nIPAddr = 0x11223344;
    stored.nIPPort = 4001;
    // Not a kind that is stored here, so the 2 expected below can come only from the call.
    int kind = -1;
    ConnectionInfo loaded;
    ASSERT_TRUE(TakeAddDeviceValue(AddDeviceValue(2, stored), kind, loaded));
    EXPECT_EQ(kind, 2);
    // A length of size minus one means that the last byte became the terminator and the characters
    // before it were kept. The numbers checked next show that the other fields were not disturbed.
    EXPECT_EQ(std::strlen(loaded.szPort), sizeof loaded.szPort - 1);
    EXPECT_EQ(std::strlen(loaded.szBaudrate), sizeof loaded.szBaudrate - 1);
    EXPECT_EQ(loaded.nIPAddr, 0x11223344u);
    EXPECT_EQ(loaded.nIPPort, 4001);

    // The controller value has no leading kind and its own reading function, so the same
    // termination is checked there too.
    ConnectionInfo controller;
    ASSERT_TRUE(TakeAddControllerValue(QByteArray(reinterpret_cast<const char*>(&stored), sizeof stored),
                                       controller));
    EXPECT_EQ(std::strlen(controller.szPort), sizeof controller.szPort - 1);
    EXPECT_EQ(std::strlen(controller.szBaudrate), sizeof controller.szBaudrate - 1);
}

TEST_F(SettingsTest, CurrentMonthPeriodRunsFromTheFirstToTheLastDay) {
    struct Case {
        QDate today;
        QDate first;
        QDate last;
    };
    const Case cases[] = {
        {QDate(2025, 1, 31), QDate(2025, 1, 1), QDate(2025, 1, 31)},
        {QDate(2024, 2, 1), QDate(2024, 2, 1), QDate(2024, 2, 29)}, // leap year
        {QDate(2023, 2, 28), QDate(2023, 2, 1), QDate(2023, 2, 28)},
        {QDate(2024, 12, 31), QDate(2024, 12, 1), QDate(2024, 12, 31)}, // next month is January
        {QDate(2024, 4, 15), QDate(2024, 4, 1), QDate(2024, 4, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString());
        QDateTime start;
        QDateTime end;
        CurrentMonthPeriod(c.today, start, end);
        EXPECT_EQ(start, QDateTime(c.first, QTime(0, 0)));
        // The end is the start of the last day, not its final moment: for February 2024 it is 29
        // February at 00:00.
        EXPECT_EQ(end, QDateTime(c.last, QTime(0, 0)));
    }
    // The application takes the month of its clock.
    SetClock([] { return QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)); });
    // The constructor itself reads the clock, so the clock has to be set before this object is
    // made. One second before the new year must still give December 2024.
    const CAppSettings settings;
    EXPECT_EQ(settings.ReportStart, Day(2024, 12, 1));
    EXPECT_EQ(settings.LogEnd, Day(2024, 12, 31));
}

// The same text is read under two rules. The report period is taken only when both halves are
// dates, while the log period takes each half by itself. For "2024-03-01," the report keeps 1 to
// 29 February, but the log start moves to 1 March and its end stays at 29 February.
TEST_F(SettingsTest, StoredPeriodTextsAsTheReportAndLogViewsRead) {
    ASSERT_TRUE(OpenMain());
    struct Case {
        const char* text;
        QDateTime reportStart, reportEnd; // after LoadSettings
        QDateTime logStart, logEnd;       // after LoadLogPeriod
    };
    const QDateTime s = Day(2024, 2, 1);
    const QDateTime e = Day(2024, 2, 29);
    // In the last case the second half is "2024-03-31,x", since the text is split once. That is
    // not a date, so the report rejects the pair and the log takes just its start.
    const Case cases[] = {
        {"2024-03-01,2024-03-31", Day(2024, 3, 1), Day(2024, 3, 31), Day(2024, 3, 1), Day(2024, 3, 31)},
        {"2024-03-01", s, e, s, e},                            // no comma
        {"2024-03-01,", s, e, Day(2024, 3, 1), e},             // end empty
        {",2024-03-31", s, e, s, Day(2024, 3, 31)},            // start empty
        {"", s, e, s, e},                                      //
        {"soon,later", s, e, s, e},                            // not dates
        {"2024-03-01,2024-03-31,x", s, e, Day(2024, 3, 1), e}, // split at the first comma only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A half that cannot be read keeps the value already in the field, so each case has to
        // start from the clock's month and not from the previous result.
        static_cast<CAppSettings&>(theApp) = CAppSettings();
        SetProfileValue("ReportTime", QString::fromUtf8(c.text));
        SetProfileValue("LogTime", QString::fromUtf8(c.text));
        theApp.LoadSettings();
        theApp.LoadLogPeriod();
        EXPECT_EQ(theApp.ReportStart, c.reportStart);
        EXPECT_EQ(theApp.ReportEnd, c.reportEnd);
        EXPECT_EQ(theApp.LogStart, c.logStart);
        EXPECT_EQ(theApp.LogEnd, c.logEnd);
    }
}

TEST_F(SettingsTest, PeriodsAreWrittenAsIsoDates) {
    // The 13:00 on the end date must disappear, as only dates are written. The report period is
    // passed in as arguments, whereas SaveLogPeriod below writes the LogStart and LogEnd fields.
    theApp.SaveReportPeriod(Day(2024, 2, 1), QDateTime(QDate(2024, 2, 29), QTime(13, 0)));
    EXPECT_EQ(ProfileValue("ReportTime").toString(), QStringLiteral("2024-02-01,2024-02-29"));
    theApp.LogStart = Day(1999, 12, 31);
    theApp.LogEnd = Day(2000, 1, 1);
    theApp.SaveLogPeriod();
    EXPECT_EQ(ProfileValue("LogTime").toString(), QStringLiteral("1999-12-31,2000-01-01"));
}

TEST_F(SettingsTest, ProfileDatesReadInIsoOrTheLocaleForm) {
    struct Case {
        QLocale locale;
        QString text;
        QDate expected;
    };
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    const QLocale american(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // Two-digit years land in either century: "2/29/24" is 2024 but "12/31/99" is 1999. A day that
    // does not exist, such as 2/30/2024, gives a null date and is not moved on to March.
    const Case cases[] = {
        {korean, QStringLiteral("2024-02-29"), QDate(2024, 2, 29)},
        {korean, korean.toString(QDate(2024, 2, 29), QLocale::ShortFormat), QDate(2024, 2, 29)},
        {korean, QStringLiteral("2024. 2. 29."), QDate(2024, 2, 29)},
        {american, QStringLiteral("2/29/24"), QDate(2024, 2, 29)},
        {american, QStringLiteral("2/29/2024"), QDate(2024, 2, 29)},
        {american, QStringLiteral("12/31/99"), QDate(1999, 12, 31)},
        {german, QStringLiteral("29.02.24"), QDate(2024, 2, 29)},
        {american, QStringLiteral("2/30/2024"), QDate()},
        {american, QStringLiteral("someday"), QDate()},
        {american, QStringLiteral(""), QDate()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale.name().toStdString() << " " << c.text.toStdString());
        // ParseProfileDate is given no locale and works from the default one, so the default is
        // switched for each case and put back at the end of the loop body.
        ScopedLocale scoped(c.locale);
        EXPECT_EQ(ParseProfileDate(c.text), c.expected);
    }
}

TEST_F(SettingsTest, MifareTypeIsReadFromTheOptionTable) {
    ASSERT_TRUE(OpenMain());
    // Reaches the database file directly, so rows can be set up and inspected without going
    // through the settings code under test.
    RawDb raw(MainPath());
    struct Case {
        const char* stored; // null: no row
        int expected;
    };
    // The value is read as a leading number: " 1x" skips the blank and stops at the x, giving 1,
    // while "abc" has no digits and gives 0.
    const Case cases[] = {{nullptr, 0}, {"1", 1}, {"0", 0}, {" 1x", 1}, {"abc", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "no row");
        raw.Exec("DELETE FROM tb_serveroption");
        if (c.stored) {
            raw.Exec(std::string("INSERT INTO tb_serveroption (strOptionName, strOptionValue) VALUES "
                                 "('MifareType', '") +
                     c.stored + "')");
        }
        // 7 is none of the expected results, so a read that leaves the field alone fails in every
        // case, including the one without a row.
        theApp.MifareType = 7;
        // A missing row still counts as a successful read and sets 0. That differs from a failed
        // query, which returns 0 and keeps the old value.
        EXPECT_EQ(theApp.ReadMifareType(), 1);
        EXPECT_EQ(theApp.MifareType, c.expected);
    }
}

TEST_F(SettingsTest, MifareTypeReadFailureKeepsTheValueAfterThreeTries) {
    theApp.MifareType = 1; // no database open: every query fails
    // Queued before the call, because the prompter fails the test on a message it has no answer
    // for. The user sees one message, however often the query is tried.
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(theApp.ReadMifareType(), 0);
    EXPECT_EQ(theApp.MifareType, 1);
    EXPECT_EQ(m_prompter.Messages(), QStringList{QStringLiteral("Mifare 설정을 읽을 수 없습니다.")});
}

TEST_F(SettingsTest, MifareTypeIsInsertedThenUpdated) {
    ASSERT_TRUE(OpenMain());
    RawDb raw(MainPath());
    theApp.MifareType = 1;
    EXPECT_EQ(theApp.SaveMifareType(), 1);
    EXPECT_EQ(raw.Value("SELECT strOptionValue FROM tb_serveroption WHERE strOptionName='MifareType'"), "1");
    theApp.MifareType = 0;
    EXPECT_EQ(theApp.SaveMifareType(), 1);
    // Joins the row count and the value, so "1:0" proves two things at once: the second save
    // changed the value, and it did so without adding another row.
    EXPECT_EQ(raw.Value("SELECT count(*) || ':' || strOptionValue FROM tb_serveroption WHERE "
                        "strOptionName='MifareType'"),
              "1:0");

    // With the database released the save cannot succeed; it must return 0 and tell the user once.
    g_MainDatabase.Release();
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(theApp.SaveMifareType(), 0);
    EXPECT_EQ(m_prompter.Messages().size(), 1);
}

// Starts each test with two users in classic groups, an open database, the access-manage right and
// a counter in place of the in-memory clearing, so a test can see whether the switch touched the
// tables, the memory or both.
class AccessModelSwitchTest : public SettingsTest {
  protected:
    void SetUp() override {
        // Must come first: the base set-up resets the template options and the authority, and
        // would wipe out the hook and the right set below.
        SettingsTest::SetUp();
        ASSERT_TRUE(OpenMain());
        m_raw = std::make_unique<RawDb>(MainPath());
        m_raw->Exec(
            "INSERT INTO tb_userinfo (nUserID, nAccessGroup1, nAccessGroup2, nAccessGroup3, nAccessGroup4) "
            "VALUES (1, 3, 4, 5, 6), (2, 7, 0, 0, 8)");
        // The hook captures this fixture. The base TearDown replaces the template options, so the
        // hook does not outlive the object it points to.
        TemplateOptions().ClearClassicAccessGroups = [this] { ++m_clearedInMemory; };
        theApp.m_nManageAuthority = kManageAccess;
    }
    void TearDown() override {
        theApp.m_nManageAuthority = 0;
        m_raw.reset();
        SettingsTest::TearDown();
    }
    // Writes each user's four groups as digits, with a blank between users, so the starting rows
    // read "3456 7008". This stays unambiguous only while the group numbers have one digit.
    std::string Groups() {
        return m_raw->Value("SELECT group_concat(nAccessGroup1 || nAccessGroup2 || nAccessGroup3 || "
                            "nAccessGroup4, ' ') FROM tb_userinfo");
    }
    // Sorted by name, so the result does not depend on the order of insertion. Over an empty table
    // group_concat gives NULL, which ifnull turns into an empty text.
    std::string Options() {
        return m_raw->Value(
            "SELECT ifnull(group_concat(strOptionName || '=' || strOptionValue, ' '), '') FROM "
            "(SELECT * FROM tb_serveroption ORDER BY strOptionName)");
    }

    std::unique_ptr<RawDb> m_raw;
    int m_clearedInMemory = 0;
};

TEST_F(AccessModelSwitchTest, ClearsTheClassicGroupsAndStoresBothOptions) {
    // One option already has a row and the other has none, so a single switch has to both update
    // and insert.
    m_raw->Exec(
        "INSERT INTO tb_serveroption (strOptionName, strOptionValue) VALUES ('UseAccessGroupExAsk', '0')");
    EXPECT_TRUE(theApp.SwitchToExtendedAccessModel());
    EXPECT_EQ(Groups(), "0000 0000");
    EXPECT_EQ(Options(), "UseAccessGroupEx=1 UseAccessGroupExAsk=1");
    EXPECT_EQ(theApp.UseAccessGroupEx, 1);
    EXPECT_EQ(theApp.UseAccessGroupExAsk, 1);
    // The groups held in memory are cleared exactly once, and the tests below expect no call at
    // all when the switch is refused or fails.
    EXPECT_EQ(m_clearedInMemory, 1);
}

// The switch itself checks the right, whoever calls it: without the access-manage right nothing
// is cleared or stored.
TEST_F(AccessModelSwitchTest, WithoutTheAccessManageRightNothingChanges) {
    // The second value holds every right except the needed one, which shows that no other right
    // can stand in for it. No answer is queued either, so the refusal must come without a message.
    for (const int manage : {kReadOnlyManageRights, kAllRights & ~kManageAccess}) {
        SCOPED_TRACE(manage);
        theApp.m_nManageAuthority = manage;
        EXPECT_FALSE(theApp.SwitchToExtendedAccessModel());
        EXPECT_EQ(Groups(), "3456 7008");
        EXPECT_EQ(Options(), "");
        EXPECT_EQ(theApp.UseAccessGroupEx, 0);
        EXPECT_EQ(theApp.UseAccessGroupExAsk, 0);
        EXPECT_EQ(m_clearedInMemory, 0);
    }
}

TEST_F(AccessModelSwitchTest, AFailingStoreLeavesEverythingAsItWas) {
    // Refuses the insert of this one option, while UseAccessGroupEx could still be inserted. The
    // untouched groups and empty option table below therefore show that the steps succeed or fail
    // together.
    m_raw->Exec("CREATE TRIGGER refuse_ask BEFORE INSERT ON tb_serveroption WHEN NEW.strOptionName = "
                "'UseAccessGroupExAsk' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Blocks updates as well, so the store cannot get through by changing an existing row instead.
    m_raw->Exec("CREATE TRIGGER refuse_ask_update BEFORE UPDATE ON tb_serveroption BEGIN SELECT RAISE(ABORT, "
                "'refused'); END");
    m_prompter.AnswerMessage(IDOK);
    EXPECT_FALSE(theApp.SwitchToExtendedAccessModel());
    EXPECT_EQ(Groups(), "3456 7008");
    EXPECT_EQ(Options(), "");
    EXPECT_EQ(theApp.UseAccessGroupEx, 0);
    EXPECT_EQ(theApp.UseAccessGroupExAsk, 0);
    EXPECT_EQ(m_clearedInMemory, 0);
    EXPECT_EQ(m_prompter.Messages().size(), 1); // 2204
    // The database is usable afterwards: no transaction was left open.
    theApp.MifareType = 1;
    // Works with both triggers still in place: MifareType has no row yet, so there is nothing to
    // update, and the insert trigger looks for another name.
    EXPECT_EQ(theApp.SaveMifareType(), 1);
}

TEST_F(AccessModelSwitchTest, AFailingUserUpdateStoresNothing) {
    // Fails the clearing of the users rather than the options. Neither option may then be stored,
    // and the memory must keep its groups. No answer is queued, so unlike the failing store this
    // path must end without a message.
    m_raw->Exec(
        "CREATE TRIGGER refuse_users BEFORE UPDATE ON tb_userinfo BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(theApp.SwitchToExtendedAccessModel());
    EXPECT_EQ(Groups(), "3456 7008");
    EXPECT_EQ(Options(), "");
    EXPECT_EQ(theApp.UseAccessGroupEx, 0);
    EXPECT_EQ(m_clearedInMemory, 0);
}
