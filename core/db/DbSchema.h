// Tables, versions and upgrades of the three databases.
#pragma once

#include <QString>

struct sqlite3;

constexpr int kMainSchemaVersion = 20070920;  // PortaviaData.mdb and PortaviaUserImage.MDB
constexpr int kLocalSchemaVersion = 20070813; // Client.mdb

// Table numbers taken by DbDelete, DbExecute, DbQuery and DbQueryImage.
enum TableId {
    TABLE_NONE = 0,
    TABLE_ADMIN = 1,
    TABLE_COMPANYCODE = 2,
    TABLE_DEPARTMENTCODE = 3,
    TABLE_TITLECODE = 4,
    TABLE_USERINFO = 5,
    TABLE_TEMPLATE = 6,
    TABLE_TEMPLATEKEY = 7,
    TABLE_CUSTOMFIELD = 8,
    TABLE_DEVICE = 9,
    TABLE_SMARTCARDLIST = 10,
    TABLE_TIMECODE = 11,
    TABLE_HOLIDAYS = 12,
    TABLE_HOLIDAY_CODELIST = 13,
    TABLE_TIMEZONE = 14,
    TABLE_DOORZONE = 15,
    TABLE_DOORZONE_SET = 16,
    TABLE_ACCESSGROUPCODE = 17,
    TABLE_PREPAREREPORT = 18,
    TABLE_RULECODE = 19,
    TABLE_USEREVENT = 20,
    TABLE_BASETIME = 21,
    TABLE_LOGROWDATA = 22,
    TABLE_MONTHLYSCHEDULE = 23,
    TABLE_REPORTSLIST = 24,
    TABLE_RULEGROUP = 25,
    TABLE_DATABASEVERSION = 26,
    TABLE_ADMINPROFILE = 27,
    TABLE_LATESTLOG = 28,
    TABLE_LOGMANAGEMENT = 29,
    TABLE_USERIMAGE = 30,
    TABLE_DEVICEGROUP = 31,
    TABLE_DEVICEZONE = 32,
    TABLE_SERVEROPTION = 33,
    TABLE_ACCESSGROUPCODEEX = 34,
    TABLE_HOLIDAYEX = 35,
    TABLE_TIMEZONEEX = 36,
    TABLE_COUNT = 37
};

// The table name of a number: "" for 0, nullptr outside 0-36.
const char* GetTableName(int tableId);

struct TableDef {
    const char* name;
    const char* createSql;
};

// Tables in creation order.
extern const TableDef kMainTables[33];
extern const TableDef kImageTable;   // tb_userimage
extern const TableDef kVersionTable; // tb_databaseversion
extern const TableDef kLocalTables[4];

// Outcome of bringing a file to the program's schema.
enum class SchemaResult {
    Current,        // already at the program's version
    Upgraded,       // created or upgraded and now at the program's version
    NewerThanKnown, // written by a newer program: refused, nothing changed
    Failed          // a step failed: nothing changed
};

// Each runs in one transaction: on failure the file keeps its old tables and version. Every step is
// repeatable, so a file left half-upgraded by an older program is completed. version receives the
// version found in the file.
SchemaResult RunMainSchemaStep(sqlite3* db, int* version, QString* error);
SchemaResult RunImageSchemaStep(sqlite3* db, int* version, QString* error);
SchemaResult RunLocalSchemaStep(sqlite3* db, int version, QString* error);

// The version in tb_databaseversion (the highest row), 0 when there is none.
int ReadMainVersion(sqlite3* db);

