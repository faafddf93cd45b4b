/*
 * Creates the tables and indexes of the program's SQLite files and brings older files up to the
 * current schema. The main and image steps open a transaction, read the version stored in the file
 * and refuse a newer one. They then pass their tables through TableStep, which creates a table or
 * adds columns by version, and sets the indexes. The main step also turns old per-user rule lists
 * into rule groups. The new version is written last, in the same transaction. The local file has
 * its own step, which gets the version from the caller and creates its tables by that number.
 */
#include "core/db/DbSchema.h"
#include "core/Utilities.h"

#include "core/db/DbDate.h"
#include "core/db/SqliteUtil.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Column types: LONG INTEGER (a 32-bit integer with integer affinity), VARCHAR(n) and CHAR(n) (text,
// compared without regard to case as the old engine did), MEMO TEXT (long text: a digits-only
// template stays text), DATETIME TEXT ('YYYY-MM-DD HH:MM:SS'), IMAGE BLOB. The declared names tell the
// row reader each column's slot. Automatic numbers are INTEGER PRIMARY KEY AUTOINCREMENT: numbers are
// never reused, also not after the last rows were deleted; no table relies on reuse, and references
// from other tables (rule codes, groups, zones) must not point at a new row by accident.
const TableDef kMainTables[33] = {
    {"tb_admin", "CREATE TABLE IF NOT EXISTS tb_admin (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, strUserID "
                 "VARCHAR(255) COLLATE NOCASE, strPassword VARCHAR(255) COLLATE NOCASE, bAdmin LONG INTEGER, "
                 "bActive LONG INTEGER, nAuthority LONG INTEGER)"},
    {"tb_adminprofile",
     "CREATE TABLE IF NOT EXISTS tb_adminprofile (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
     "strAdminProfile VARCHAR(255) COLLATE NOCASE, nViewAuthority LONG INTEGER, nManageAuthority "
     "LONG INTEGER, bMaster LONG INTEGER)"},
    {"tb_companycode", "CREATE TABLE IF NOT EXISTS tb_companycode (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "strName VARCHAR(255) COLLATE NOCASE)"},
    {"tb_departmentcode",
     "CREATE TABLE IF NOT EXISTS tb_departmentcode (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
     "strName VARCHAR(255) COLLATE NOCASE)"},
    {"tb_titlecode",
     "CREATE TABLE IF NOT EXISTS tb_titlecode (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, strName "
     "VARCHAR(255) COLLATE NOCASE)"},
    {"tb_customfield",
     "CREATE TABLE IF NOT EXISTS tb_customfield (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
     "strCustom1Name VARCHAR(255) COLLATE NOCASE, strCustom2Name VARCHAR(255) COLLATE NOCASE, "
     "strCustom3Name VARCHAR(255) COLLATE NOCASE, strCustom4Name VARCHAR(255) COLLATE NOCASE, "
     "strCustom5Name VARCHAR(255) COLLATE NOCASE, strCustom6Name VARCHAR(255) COLLATE NOCASE, "
     "strCustom7Name VARCHAR(255) COLLATE NOCASE, strCustom8Name VARCHAR(255) COLLATE NOCASE, "
     "nCustom1Name VARCHAR(255) COLLATE NOCASE, nCustom2Name VARCHAR(255) COLLATE NOCASE, "
     "nCustom3Name VARCHAR(255) COLLATE NOCASE, nCustom4Name VARCHAR(255) COLLATE NOCASE, "
     "dtCustom1Name VARCHAR(255) COLLATE NOCASE, dtCustom2Name VARCHAR(255) COLLATE NOCASE, "
     "dtCustom3Name VARCHAR(255) COLLATE NOCASE, dtCustom4Name VARCHAR(255) COLLATE NOCASE, "
     "bCustom1Name VARCHAR(255) COLLATE NOCASE, bCustom2Name VARCHAR(255) COLLATE NOCASE, "
     "bCustom3Name VARCHAR(255) COLLATE NOCASE, bCustom4Name VARCHAR(255) COLLATE NOCASE, "
     "bstrCustom1 LONG INTEGER, bstrCustom2 LONG INTEGER, bstrCustom3 LONG INTEGER, bstrCustom4 "
     "LONG INTEGER, bstrCustom5 LONG INTEGER, bstrCustom6 LONG INTEGER, bstrCustom7 LONG "
     "INTEGER, bstrCustom8 LONG INTEGER, bnCustom1 LONG INTEGER, bnCustom2 LONG INTEGER, "
     "bnCustom3 LONG INTEGER, bnCustom4 LONG INTEGER, bdtCustom1 LONG INTEGER, bdtCustom2 LONG "
     "INTEGER, bdtCustom3 LONG INTEGER, bdtCustom4 LONG INTEGER, bUseCustom1 LONG INTEGER, "
     "bUseCustom2 LONG INTEGER, bUseCustom3 LONG INTEGER, bUseCustom4 LONG INTEGER)"},
    {"tb_userinfo",
     "CREATE TABLE IF NOT EXISTS tb_userinfo (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, nUserID "
     "LONG INTEGER UNIQUE NOT NULL, bUseWiegandStr LONG INTEGER, strWiegandStr VARCHAR(255) "
     "COLLATE NOCASE, strUserName VARCHAR(255) COLLATE NOCASE, nCompany LONG INTEGER, "
     "nDepartment LONG INTEGER, nTitle LONG INTEGER, dtBirthday DATETIME TEXT, bGender LONG "
     "INTEGER, strEMail VARCHAR(255) COLLATE NOCASE, strPhone VARCHAR(255) COLLATE NOCASE, "
     "strMobile VARCHAR(255) COLLATE NOCASE, strAddress VARCHAR(255) COLLATE NOCASE, "
     "dtIssuingdate DATETIME TEXT, dtExpiredate DATETIME TEXT, bAutoDelete LONG INTEGER, "
     "nAccessGroup1 LONG INTEGER, nAccessGroup2 LONG INTEGER, nAccessGroup3 LONG INTEGER, "
     "nAccessGroup4 LONG INTEGER, nCardNo LONG INTEGER, nTemplateNum LONG INTEGER, "
     "nSecurityLevel LONG INTEGER, strCustom1 VARCHAR(255) COLLATE NOCASE, strCustom2 "
     "VARCHAR(255) COLLATE NOCASE, strCustom3 VARCHAR(255) COLLATE NOCASE, strCustom4 "
     "VARCHAR(255) COLLATE NOCASE, strCustom5 VARCHAR(255) COLLATE NOCASE, strCustom6 "
     "VARCHAR(255) COLLATE NOCASE, strCustom7 VARCHAR(255) COLLATE NOCASE, strCustom8 "
     "VARCHAR(255) COLLATE NOCASE, nCustom1 LONG INTEGER, nCustom2 LONG INTEGER, nCustom3 LONG "
     "INTEGER, nCustom4 LONG INTEGER, dtCustom1 DATETIME TEXT, dtCustom2 DATETIME TEXT, "
     "dtCustom3 DATETIME TEXT, dtCustom4 DATETIME TEXT, bCustom1 LONG INTEGER, bCustom2 LONG "
     "INTEGER, bCustom3 LONG INTEGER, bCustom4 LONG INTEGER, bActive LONG INTEGER, strTNACode "
     "VARCHAR(255) COLLATE NOCASE, strUserPassword VARCHAR(255) COLLATE NOCASE, nAdminLevel LONG "
     "INTEGER, nAuthLimit LONG INTEGER, nAuthMinTerm LONG INTEGER, nTQSecurityLevel LONG "
     "INTEGER, nRFID LONG INTEGER, nBypassID LONG INTEGER, strUserMessage VARCHAR(255) COLLATE "
     "NOCASE, nMsgDuration LONG INTEGER, nCountPerDay LONG INTEGER, nImgChecksum LONG INTEGER, "
     "bUseImage LONG INTEGER, nTNAGroup LONG INTEGER, nCardCustomID LONG INTEGER, nCardVersion "
     "LONG INTEGER)"},
    {"tb_template",
     "CREATE TABLE IF NOT EXISTS tb_template (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, nUserID "
     "LONG INTEGER, template1 MEMO TEXT, template1duress LONG INTEGER, template1cs LONG INTEGER, "
     "template2 MEMO TEXT, template2duress LONG INTEGER, template2cs LONG INTEGER, template3 "
     "MEMO TEXT, template3duress LONG INTEGER, template3cs LONG INTEGER, template4 MEMO TEXT, "
     "template4duress LONG INTEGER, template4cs LONG INTEGER, template5 MEMO TEXT, "
     "template5duress LONG INTEGER, template5cs LONG INTEGER, bUsingEncryption LONG INTEGER, "
     "template1sub MEMO TEXT, template2sub MEMO TEXT, template3sub MEMO TEXT, template4sub MEMO "
     "TEXT, template5sub MEMO TEXT)"},
    {"tb_templatekey",
     "CREATE TABLE IF NOT EXISTS tb_templatekey (strEncryptKey VARCHAR(255) COLLATE NOCASE, "
     "bUsingEncryption LONG INTEGER)"},
    {"tb_smartcardlist",
     "CREATE TABLE IF NOT EXISTS tb_smartcardlist (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
     "nUserID LONG INTEGER, nCommand LONG INTEGER, strUserName VARCHAR(255) COLLATE NOCASE, "
     "nCardNo LONG INTEGER, dtIssuingDate DATETIME TEXT, dtExpireDate DATETIME TEXT, bActive "
     "LONG INTEGER)"},
    {"tb_accessgroupcode",
     "CREATE TABLE IF NOT EXISTS tb_accessgroupcode (nIndex LONG INTEGER NOT NULL, strName "
     "VARCHAR(255) COLLATE NOCASE, nTimeZone VARCHAR(255) COLLATE NOCASE, nDoorZone VARCHAR(255) "
     "COLLATE NOCASE, bActive LONG INTEGER, PRIMARY KEY (nIndex))"},
    {"tb_timecode",
     "CREATE TABLE IF NOT EXISTS tb_timecode (nIndex LONG INTEGER NOT NULL, strName VARCHAR(255) "
     "COLLATE NOCASE, nStart1 LONG INTEGER, nEnd1 LONG INTEGER, nStart2 LONG INTEGER, nEnd2 LONG "
     "INTEGER, nStart3 LONG INTEGER, nEnd3 LONG INTEGER, nStart4 LONG INTEGER, nEnd4 LONG "
     "INTEGER, nStart5 LONG INTEGER, nEnd5 LONG INTEGER, bActive LONG INTEGER, PRIMARY KEY "
     "(nIndex))"},
    {"tb_holidays",
     "CREATE TABLE IF NOT EXISTS tb_holidays (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, strName "
     "VARCHAR(255) COLLATE NOCASE, dtDate LONG INTEGER)"},
    {"tb_holiday_codelist",
     "CREATE TABLE IF NOT EXISTS tb_holiday_codelist (nIndex LONG INTEGER NOT NULL, strName "
     "VARCHAR(255) COLLATE NOCASE, nHolidayCodes VARCHAR(255) COLLATE NOCASE, nTimeCode LONG "
     "INTEGER, PRIMARY KEY (nIndex))"},
    {"tb_timezone",
     "CREATE TABLE IF NOT EXISTS tb_timezone (nIndex LONG INTEGER NOT NULL, strName VARCHAR(255) "
     "COLLATE NOCASE, tCodeSun LONG INTEGER, tCodeMon LONG INTEGER, tCodeTue LONG INTEGER, "
     "tCodeWed LONG INTEGER, tCodeThu LONG INTEGER, tCodeFri LONG INTEGER, tCodeSat LONG "
     "INTEGER, tCodeHol LONG INTEGER, bActive LONG INTEGER, PRIMARY KEY (nIndex))"},
    {"tb_doorzone",
     "CREATE TABLE IF NOT EXISTS tb_doorzone (nIndex LONG INTEGER NOT NULL, strName VARCHAR(255) "
     "COLLATE NOCASE, bActive LONG INTEGER, PRIMARY KEY (nIndex))"},
    {"tb_doorzone_set",
     "CREATE TABLE IF NOT EXISTS tb_doorzone_set (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
     "nDeviceID LONG INTEGER, nDoorZone LONG INTEGER)"},
    {"tb_basetime", "CREATE TABLE IF NOT EXISTS tb_basetime (BaseTime DATETIME TEXT)"},
    {"tb_reportslist",
     "CREATE TABLE IF NOT EXISTS tb_reportslist (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
     "dtDateTime DATETIME TEXT, m_Date LONG INTEGER, m_Time LONG INTEGER, nDeviceID LONG "
     "INTEGER, nEvent LONG INTEGER, nUserID LONG INTEGER, sUserName VARCHAR(255) COLLATE NOCASE, "
     "nSource LONG INTEGER, bAdminCheck LONG INTEGER, nTNAEvent LONG INTEGER, strUniqueKey "
     "CHAR(38) UNIQUE NOT NULL COLLATE NOCASE)"},
    {"tb_logrowdata",
     "CREATE TABLE IF NOT EXISTS tb_logrowdata (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
     "nLogIndex LONG INTEGER NOT NULL, nUserID LONG INTEGER, strUserName VARCHAR(255) COLLATE "
     "NOCASE, nCompany LONG INTEGER, nDepartment LONG INTEGER, nTitle LONG INTEGER, nDeviceID "
     "LONG INTEGER, dtLogDateTime DATETIME TEXT, dtTNADate DATETIME TEXT, dtTNATime DATETIME "
     "TEXT, nEvent LONG INTEGER, nUserEvent LONG INTEGER, nUserEvent2 LONG INTEGER, bAdminCheck "
     "LONG INTEGER)"},
    {"tb_userevent",
     "CREATE TABLE IF NOT EXISTS tb_userevent (nKeyIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
     "nIndex LONG INTEGER, strName VARCHAR(255) COLLATE NOCASE, nTNAEvent LONG INTEGER, bNoWork "
     "LONG INTEGER, bUseLateEarly LONG INTEGER, bUseCalculateWorkTime LONG INTEGER)"},
    {"tb_rulecode",
     "CREATE TABLE IF NOT EXISTS tb_rulecode (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, strName "
     "VARCHAR(255) COLLATE NOCASE, nDayStart LONG INTEGER, nMinWT LONG INTEGER, nAbsentEvent "
     "LONG INTEGER, nReaderType LONG INTEGER, nCheckIn1 LONG INTEGER, nCheckOut1 LONG INTEGER, "
     "nLateInEvent1 LONG INTEGER, nEarlyOutEvent1 LONG INTEGER, nCheckIn2 LONG INTEGER, "
     "nCheckOut2 LONG INTEGER, nLateInEvent2 LONG INTEGER, nEarlyOutEvent2 LONG INTEGER, "
     "nCheckIn3 LONG INTEGER, nCheckOut3 LONG INTEGER, nLateInEvent3 LONG INTEGER, "
     "nEarlyOutEvent3 LONG INTEGER, nCheckIn4 LONG INTEGER, nCheckOut4 LONG INTEGER, "
     "nLateInEvent4 LONG INTEGER, nEarlyOutEvent4 LONG INTEGER, nCheckIn5 LONG INTEGER, "
     "nCheckOut5 LONG INTEGER, nLateInEvent5 LONG INTEGER, nEarlyOutEvent5 LONG INTEGER, "
     "nTermDays LONG INTEGER, nOTStart LONG INTEGER, nOTEnd LONG INTEGER, nMinOT LONG INTEGER, "
     "bIsDefault LONG INTEGER, strReaderSet1 VARCHAR(255) COLLATE NOCASE, strReaderSet2 "
     "VARCHAR(255) COLLATE NOCASE)"},
    {"tb_monthlyschedule",
     "CREATE TABLE IF NOT EXISTS tb_monthlyschedule (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
     "field00 LONG INTEGER, field01 LONG INTEGER, field02 LONG INTEGER, field03 LONG INTEGER, "
     "field04 LONG INTEGER, field05 LONG INTEGER, field06 LONG INTEGER, field07 LONG INTEGER, "
     "field08 LONG INTEGER, field09 LONG INTEGER, field10 LONG INTEGER, field11 LONG INTEGER, "
     "field12 LONG INTEGER, field13 LONG INTEGER, field14 LONG INTEGER, field15 LONG INTEGER, "
     "field16 LONG INTEGER, field17 LONG INTEGER, field18 LONG INTEGER, field19 LONG INTEGER, "
     "field20 LONG INTEGER, field21 LONG INTEGER, field22 LONG INTEGER, field23 LONG INTEGER, "
     "field24 LONG INTEGER, field25 LONG INTEGER, field26 LONG INTEGER, field27 LONG INTEGER, "
     "field28 LONG INTEGER, field29 LONG INTEGER, field30 LONG INTEGER, field31 LONG INTEGER, "
     "field32 LONG INTEGER, field33 LONG INTEGER, field34 LONG INTEGER, field35 LONG INTEGER, "
     "field36 LONG INTEGER, field37 LONG INTEGER, field38 LONG INTEGER, field39 LONG INTEGER, "
     "field40 LONG INTEGER, field41 LONG INTEGER, strName VARCHAR(255) COLLATE NOCASE)"},
    {"tb_rulegroup",
     "CREATE TABLE IF NOT EXISTS tb_rulegroup (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, strName "
     "VARCHAR(255) COLLATE NOCASE, nSunRuleCode LONG INTEGER, nMonRuleCode LONG INTEGER, "
     "nTueRuleCode LONG INTEGER, nWedRuleCode LONG INTEGER, nThuRuleCode LONG INTEGER, "
     "nFriRuleCode LONG INTEGER, nSatRuleCode LONG INTEGER, nHolRuleCode LONG INTEGER, "
     "nMonthlyScheduleCode LONG INTEGER, bIsDefault LONG INTEGER, nHolGroup1 LONG INTEGER, "
     "nHolGroup2 LONG INTEGER)"},
    {"tb_device", "CREATE TABLE IF NOT EXISTS tb_device (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, strName "
                  "VARCHAR(255) COLLATE NOCASE, nDeviceType LONG INTEGER, nDeviceID LONG INTEGER, strComPort "
                  "VARCHAR(255) COLLATE NOCASE, strBaudrate VARCHAR(255) COLLATE NOCASE, nIPAddr LONG "
                  "INTEGER, nIPPort LONG INTEGER, nCommType LONG INTEGER, nProtocol LONG INTEGER, bHasParent "
                  "LONG INTEGER, nReader1ID LONG INTEGER, nReader2ID LONG INTEGER, nStatus LONG INTEGER, "
                  "bDefaultDevice LONG INTEGER, strDoor1Name VARCHAR(255) COLLATE NOCASE, strDoor2Name "
                  "VARCHAR(255) COLLATE NOCASE)"},
    {"tb_devicegroup",
     "CREATE TABLE IF NOT EXISTS tb_devicegroup (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
     "strGroupName VARCHAR(255) COLLATE NOCASE, nGroupID LONG INTEGER, nMasterID LONG INTEGER, "
     "nTreeOrder LONG INTEGER, bGroup LONG INTEGER, nDeviceID LONG INTEGER)"},
    {"tb_devicezone",
     "CREATE TABLE IF NOT EXISTS tb_devicezone (nKeyIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
     "nIndex LONG INTEGER, strZoneName VARCHAR(255) COLLATE NOCASE, nGroupID LONG INTEGER, nType "
     "LONG INTEGER)"},
    {"tb_serveroption",
     "CREATE TABLE IF NOT EXISTS tb_serveroption (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
     "strOptionName CHAR(255) UNIQUE NOT NULL COLLATE NOCASE, strOptionValue VARCHAR(255) "
     "COLLATE NOCASE)"},
    {"tb_accessgroupcodeex",
     "CREATE TABLE IF NOT EXISTS tb_accessgroupcodeex (nKeyIndex INTEGER PRIMARY KEY "
     "AUTOINCREMENT, nIndex LONG INTEGER, strName VARCHAR(255) COLLATE NOCASE, nTimeZone LONG "
     "INTEGER, nDoorZone LONG INTEGER, bActive LONG INTEGER)"},
    {"tb_holidayex",
     "CREATE TABLE IF NOT EXISTS tb_holidayex (nKeyIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
     "nIndex LONG INTEGER, strName VARCHAR(255) COLLATE NOCASE, nDate LONG INTEGER, nDuration "
     "LONG INTEGER, bOnce LONG INTEGER)"},
    {"tb_timezoneex",
     "CREATE TABLE IF NOT EXISTS tb_timezoneex (nIndex LONG INTEGER NOT NULL, strName "
     "VARCHAR(255) COLLATE NOCASE, tCodeSun LONG INTEGER, tCodeMon LONG INTEGER, tCodeTue LONG "
     "INTEGER, tCodeWed LONG INTEGER, tCodeThu LONG INTEGER, tCodeFri LONG INTEGER, tCodeSat "
     "LONG INTEGER, Holiday1ID LONG INTEGER, Holiday2ID LONG INTEGER, tCodeHol1 LONG INTEGER, "
     "tCodeHol2 LONG INTEGER, bActive LONG INTEGER, PRIMARY KEY (nIndex))"},
    {"tb_latestlog",
     "CREATE TABLE IF NOT EXISTS tb_latestlog (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
     "dtDateTime DATETIME TEXT, m_Date LONG INTEGER, m_Time LONG INTEGER, nDeviceID LONG "
     "INTEGER, nEvent LONG INTEGER, nUserID LONG INTEGER, sUserName VARCHAR(255) COLLATE NOCASE, "
     "nSource LONG INTEGER, bAdminCheck LONG INTEGER, nTNAEvent LONG INTEGER, strUniqueKey "
     "CHAR(38) UNIQUE NOT NULL COLLATE NOCASE)"},
    {"tb_logmanagement",
     "CREATE TABLE IF NOT EXISTS tb_logmanagement (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
     "nDeviceID LONG INTEGER, strLogTable VARCHAR(255) COLLATE NOCASE, dtStartDate DATETIME "
     "TEXT, dtLastDate DATETIME TEXT)"},
};

// Belongs to the image file and not to kMainTables; RunImageSchemaStep creates it. A column added
// here later also needs an entry in kMainColumnSteps, the list TableStep uses for this file too.
const TableDef kImageTable = {
    "tb_userimage",
    "CREATE TABLE IF NOT EXISTS tb_userimage (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, nUserID "
    "LONG INTEGER, nFileSize LONG INTEGER, strImgPath VARCHAR(255) COLLATE NOCASE, pImage IMAGE "
    "BLOB)"};

// Shared by the main and the image file. LONG INTEGER is not SQLite's plain INTEGER, so this key
// is no alias of the row number: an insert has to give the version, and NOT NULL refuses a row
// without one.
const TableDef kVersionTable = {
    "tb_databaseversion",
    "CREATE TABLE IF NOT EXISTS tb_databaseversion (nVersion LONG INTEGER NOT NULL, PRIMARY KEY "
    "(nVersion))"};

// RunLocalSchemaStep picks these by position: the first three for a version below 20061201, the
// last for one below 20070105. A table put in the middle would shift them into the wrong branch.
// The door name columns of tb_localdevice are not in its statement; they come from
// kLocalColumnSteps.
const TableDef kLocalTables[4] = {
    {"tb_preparereport",
     "CREATE TABLE IF NOT EXISTS tb_preparereport (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
     "field_Date VARCHAR(255) COLLATE NOCASE, field_UserID LONG INTEGER, field_Name VARCHAR(255) "
     "COLLATE NOCASE, field1 VARCHAR(255) COLLATE NOCASE, field2 VARCHAR(255) COLLATE NOCASE, "
     "field3 VARCHAR(255) COLLATE NOCASE, field4 VARCHAR(255) COLLATE NOCASE, field5 "
     "VARCHAR(255) COLLATE NOCASE, field6 VARCHAR(255) COLLATE NOCASE, field7 VARCHAR(255) "
     "COLLATE NOCASE, field8 VARCHAR(255) COLLATE NOCASE, field9 VARCHAR(255) COLLATE NOCASE, "
     "field10 VARCHAR(255) COLLATE NOCASE, field11 VARCHAR(255) COLLATE NOCASE, field12 "
     "VARCHAR(255) COLLATE NOCASE, field13 VARCHAR(255) COLLATE NOCASE, field14 VARCHAR(255) "
     "COLLATE NOCASE)"},
    {"tb_localdevice",
     "CREATE TABLE IF NOT EXISTS tb_localdevice (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
     "strName VARCHAR(255) COLLATE NOCASE, nDeviceType LONG INTEGER, nDeviceID LONG INTEGER, "
     "strComPort VARCHAR(255) COLLATE NOCASE, strBaudrate VARCHAR(255) COLLATE NOCASE, nIPAddr "
     "LONG INTEGER, nIPPort LONG INTEGER, nCommType LONG INTEGER, nProtocol LONG INTEGER, "
     "bHasParent LONG INTEGER, nReader1ID LONG INTEGER, nReader2ID LONG INTEGER, nStatus LONG "
     "INTEGER, bDefaultDevice LONG INTEGER)"},
    {"tb_localversion",
     "CREATE TABLE IF NOT EXISTS tb_localversion (nVersion LONG INTEGER NOT NULL, PRIMARY KEY "
     "(nVersion))"},
    {"tb_templatebackup",
     "CREATE TABLE IF NOT EXISTS tb_templatebackup (nUserID LONG INTEGER, template1 MEMO TEXT, "
     "template1duress LONG INTEGER, template1cs LONG INTEGER, template2 MEMO TEXT, "
     "template2duress LONG INTEGER, template2cs LONG INTEGER, template3 MEMO TEXT, "
     "template3duress LONG INTEGER, template3cs LONG INTEGER, template4 MEMO TEXT, "
     "template4duress LONG INTEGER, template4cs LONG INTEGER, template5 MEMO TEXT, "
     "template5duress LONG INTEGER, template5cs LONG INTEGER, bUsingEncryption LONG INTEGER, "
     "template1sub MEMO TEXT, template2sub MEMO TEXT, template3sub MEMO TEXT, template4sub MEMO "
     "TEXT, template5sub MEMO TEXT)"},
};

namespace {

// Indexed by table id, so the order has to follow the ids and not the order of kMainTables. The
// list mixes the files: tb_userimage is in the image file and tb_preparereport in the local one.
// With fewer names than TABLE_COUNT the last slots would be null pointers.
const char* const kTableNames[TABLE_COUNT] = {
    "",
    "tb_admin",
    "tb_companycode",
    "tb_departmentcode",
    "tb_titlecode",
    "tb_userinfo",
    "tb_template",
    "tb_templatekey",
    "tb_customfield",
    "tb_device",
    "tb_smartcardlist",
    "tb_timecode",
    "tb_holidays",
    "tb_holiday_codelist",
    "tb_timezone",
    "tb_doorzone",
    "tb_doorzone_set",
    "tb_accessgroupcode",
    "tb_preparereport",
    "tb_rulecode",
    "tb_userevent",
    "tb_basetime",
    "tb_logrowdata",
    "tb_monthlyschedule",
    "tb_reportslist",
    "tb_rulegroup",
    "tb_databaseversion",
    "tb_adminprofile",
    "tb_latestlog",
    "tb_logmanagement",
    "tb_userimage",
    "tb_devicegroup",
    "tb_devicezone",
    "tb_serveroption",
    "tb_accessgroupcodeex",
    "tb_holidayex",
    "tb_timezoneex",
};

// A column added to an existing table of a file whose version is at most maxVersion.
struct ColumnStep {
    const char* table;
    // Inclusive: a file of exactly this version still gets the column, so this is the last version
    // without it and not the first one with it.
    int maxVersion;
    const char* column;
    // Goes into the ALTER TABLE statement as it stands, collation included; without COLLATE NOCASE
    // an added text column would compare by case, unlike the same column from the CREATE
    // statement.
    const char* type;
};

// A table that TableStep has just created skips this list, so each column here also stands in the
// CREATE statement of its table, and a new column has to go into both places. By this list a
// tb_userinfo of version 20070110 gets nine columns, from nBypassID to nCardVersion; those with a
// lower limit are passed over.
const ColumnStep kMainColumnSteps[] = {
    {"tb_userinfo", 20061201, "nAuthLimit", "LONG INTEGER"},
    {"tb_userinfo", 20061201, "nAuthMinTerm", "LONG INTEGER"},
    {"tb_userinfo", 20061201, "nTQSecurityLevel", "LONG INTEGER"},
    {"tb_userinfo", 20070105, "nRFID", "LONG INTEGER"},
    {"tb_userinfo", 20070110, "nBypassID", "LONG INTEGER"},
    {"tb_userinfo", 20070116, "strUserMessage", "VARCHAR(255) COLLATE NOCASE"},
    {"tb_userinfo", 20070116, "nMsgDuration", "LONG INTEGER"},
    {"tb_userinfo", 20070116, "nCountPerDay", "LONG INTEGER"},
    {"tb_userinfo", 20070116, "nImgChecksum", "LONG INTEGER"},
    {"tb_userinfo", 20070116, "bUseImage", "LONG INTEGER"},
    {"tb_userinfo", 20070310, "nTNAGroup", "LONG INTEGER"},
    {"tb_userinfo", 20070314, "nCardCustomID", "LONG INTEGER"},
    {"tb_userinfo", 20070314, "nCardVersion", "LONG INTEGER"},
    {"tb_templatekey", 20061226, "bUsingEncryption", "LONG INTEGER"},
    {"tb_monthlyschedule", 20070305, "strName", "VARCHAR(255) COLLATE NOCASE"},
    {"tb_rulegroup", 20070828, "nHolGroup1", "LONG INTEGER"},
    {"tb_rulegroup", 20070828, "nHolGroup2", "LONG INTEGER"},
    {"tb_device", 20070712, "strDoor1Name", "VARCHAR(255) COLLATE NOCASE"},
    {"tb_device", 20070712, "strDoor2Name", "VARCHAR(255) COLLATE NOCASE"},
};

// Unlike those of the main list, these columns are not in the CREATE statement. A tb_localdevice
// created a moment earlier gets them from here as well, since its file was below 20061201 and so
// below this limit.
const ColumnStep kLocalColumnSteps[] = {
    {"tb_localdevice", 20070625, "strDoor1Name", "VARCHAR(255) COLLATE NOCASE"},
    {"tb_localdevice", 20070625, "strDoor2Name", "VARCHAR(255) COLLATE NOCASE"},
};

// Indexes the program's queries need; they leave the columns as they are.
struct IndexDef {
    const char* table;
    const char* createSql;
};

// Run at each main or image step, also on a file of the current version, hence IF NOT EXISTS.
// SQLite then goes by the index name alone: an index whose columns change needs a new name, with
// the old one put in kRetiredIndexes, or existing files keep the old columns.
const IndexDef kIndexes[] = {
    {"tb_userinfo", "CREATE INDEX IF NOT EXISTS ix_userinfo_user ON tb_userinfo(nUserID)"},
    {"tb_template", "CREATE INDEX IF NOT EXISTS ix_template_user ON tb_template(nUserID)"},
    // The user load reads only these columns of a template row: the index spares it the templates.
    {"tb_template",
     "CREATE INDEX IF NOT EXISTS ix_template_sums ON tb_template(nUserID, template1cs, template2cs, "
     "template3cs, template4cs, template5cs, template1duress, template2duress, template3duress, "
     "template4duress, template5duress)"},
    {"tb_reportslist",
     "CREATE INDEX IF NOT EXISTS ix_reportslist_device_time ON tb_reportslist(nDeviceID, m_Date, m_Time)"},
    {"tb_userimage", "CREATE INDEX IF NOT EXISTS ix_userimage_user ON tb_userimage(nUserID)"},
    // The T&A calculation: a batch's logs of a period, a user's rows of a period or of the user's window,
    // and the row of a log.
    {"tb_reportslist",
     "CREATE INDEX IF NOT EXISTS ix_reportslist_user_date ON tb_reportslist(nUserID, m_Date)"},
    {"tb_logrowdata",
     "CREATE INDEX IF NOT EXISTS ix_logrowdata_user_time ON tb_logrowdata(nUserID, dtLogDateTime)"},
    {"tb_logrowdata", "CREATE INDEX IF NOT EXISTS ix_logrowdata_log ON tb_logrowdata(nLogIndex)"},
};

template <size_t N>
bool AddColumns(sqlite3* db, const ColumnStep (&steps)[N], const char* table, int version, QString* error) {
    for (const ColumnStep& step : steps) {
        if (std::strcmp(step.table, table) != 0 || version > step.maxVersion) {
            continue;
        }
        bool exists = false;
        if (!dbutil::ColumnExists(db, table, step.column, &exists, error)) {
            return false;
        }
        // SQLite's ADD COLUMN has no IF NOT EXISTS and fails on a column that is already there.
        // That case can arise when the version reads as 0 for a file that has its tables but no
        // version row.
        if (exists) {
            continue;
        }
        // Names and types cannot be bound as parameters, so they are joined into the text from the
        // program's own constants. Rows already in the table read NULL in the new column, as no
        // default is given.
        const std::string sql =
            std::string("ALTER TABLE ") + table + " ADD COLUMN " + step.column + " " + step.type;
        if (!dbutil::Run(db, sql, {}, error)) {
            return false;
        }
    }
    return true;
}

// Indexes that earlier versions made and no query uses any more: each one only slowed the writes.
struct RetiredIndex {
    const char* table;
    const char* dropSql;
};

const RetiredIndex kRetiredIndexes[] = {
    // The T&A rows by time alone: the calculation reads a period's rows user by user.
    {"tb_logrowdata", "DROP INDEX IF EXISTS ix_logrowdata_time"},
};

// Retired indexes go first, then the wanted ones are made. The name test stands before the call in
// each condition, so a statement for another table is not run: that table may not exist yet, and
// CREATE INDEX would fail.
bool AddIndexes(sqlite3* db, const char* table, QString* error) {
    for (const RetiredIndex& index : kRetiredIndexes) {
        if (std::strcmp(index.table, table) == 0 && !dbutil::RunScript(db, index.dropSql, error)) {
            return false;
        }
    }
    for (const IndexDef& index : kIndexes) {
        if (std::strcmp(index.table, table) == 0 && !dbutil::RunScript(db, index.createSql, error)) {
            return false;
        }
    }
    return true;
}

// Creates a missing table, or brings an existing one up from the file's version.
bool TableStep(sqlite3* db, const TableDef& table, int version, QString* error) {
    // The version matters only for a table that was there before, as a new one has its columns
    // from the CREATE statement. Nothing is committed here; the caller's transaction covers the
    // table, its columns and its indexes together.
    bool exists = false;
    if (!dbutil::TableExists(db, table.name, &exists, error)) {
        return false;
    }
    if (!exists) {
        // Another object of the same name would make the statement a silent no-op.
        if (!dbutil::RunScript(db, table.createSql, error) ||
            !dbutil::TableExists(db, table.name, &exists, error)) {
            return false;
        }
        if (!exists) {
            if (error) {
                *error = QStringLiteral("cannot create table %1: the name is taken")
                             .arg(QString::fromLatin1(table.name));
            }
            return false;
        }
    } else if (!AddColumns(db, kMainColumnSteps, table.name, version, error)) {
        return false;
    }
    // Comes after the columns, so that an index may use one that was just added. It runs for new
    // and existing tables alike, which lets a current file pick up a new index without a new
    // version number.
    if (!AddIndexes(db, table.name, error)) {
        if (error) {
            *error = QStringLiteral("%1: %2").arg(QString::fromLatin1(table.name), *error);
        }
        return false;
    }
    return true;
}

// Called last by the main and the image step, so the version is stored only when the steps before
// it have succeeded. A current file stops after the table step: rewriting the row would count as a
// change and make RunMainSchemaStep report an upgrade at each run.
bool VersionStep(sqlite3* db, int version, QString* error) {
    if (!TableStep(db, kVersionTable, version, error)) {
        return false;
    }
    if (version == kMainSchemaVersion) {
        return true;
    }
    // The old rows go first, so that one row is left. The caller's transaction keeps the file from
    // being left between the two statements with no version at all.
    return dbutil::Run(db, "DELETE FROM tb_databaseversion", {}, error) &&
           dbutil::Run(db, "INSERT INTO tb_databaseversion (nVersion) VALUES (?)", {kMainSchemaVersion},
                       error);
}

// Turns the old per-user lists of eight rule indexes (strTNACode) into rule groups.
bool MigrateTnaCodes(sqlite3* db, QString* error) {
    // Each distinct text becomes one group, and the users with that text are pointed to it through
    // nTNAGroup. A second run would add the groups again, so the caller goes by the stored
    // version. The highest schedule number read here goes into each new group, or 0 when nothing
    // is found.
    bool found = false;
    int64_t value = 0;
    if (!dbutil::QueryInt(db, "SELECT MAX(nIndex) FROM tb_monthlyschedule", {}, &found, &value, error)) {
        return false;
    }
    const int monthly = found ? int(value) : 0;

    // The rule that stands in for -1 in the lists: the flagged rule with the lowest number, else
    // the lowest-numbered rule, else -1 for none. With rules 2, 5 and 7 and the flag on 5 and 7 it
    // is 5; with no flag it is 2.
    int defaultRule = -1;
    if (!dbutil::QueryInt(db, "SELECT nIndex FROM tb_rulecode WHERE bIsDefault = 1 ORDER BY nIndex", {},
                          &found, &value, error)) {
        return false;
    }
    if (found && value != -1) {
        defaultRule = int(value);
    } else {
        if (!dbutil::QueryInt(db, "SELECT nIndex FROM tb_rulecode ORDER BY nIndex", {}, &found, &value,
                              error)) {
            return false;
        }
        defaultRule = found ? int(value) : -1;
    }

    // The codes are read whole before the users are changed.
    std::vector<std::string> codes;
    {
        sqlite3_stmt* stmt = nullptr;
        // The order is fixed because the group names and the choice of the default group follow
        // it. SQLite sorts NULL first, then the empty text.
        if (!dbutil::Prepare(db, "SELECT DISTINCT strTNACode FROM tb_userinfo ORDER BY strTNACode", &stmt,
                             error)) {
            return false;
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            // A NULL column gives a null pointer, which std::string must not be built from. The
            // pointer is good only until the next step, so the text is copied at once.
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            codes.emplace_back(text ? text : "");
        }
        // Finalized before the result is looked at, so that both ways out release the statement. A
        // loop that ended with anything but SQLITE_DONE may have read only part of the codes, and
        // the users of the others would be left without a group.
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) {
            if (error) {
                *error = dbutil::LastError(db);
            }
            return false;
        }
    }

    // Marks the first group inserted as the default one; it is cleared right after that insert.
    int isDefault = 1;
    for (size_t k = 0; k < codes.size(); ++k) {
        const std::string& code = codes[k];
        // Users without a list keep their nTNAGroup. The skipped entry still uses up a number:
        // when NULL and the empty text both occur they hold 0 and 1, and the first group is called
        // Rule Group 2.
        if (code.empty()) {
            continue;
        }
        int rules[8];
        // ParseIntToken gets the address of the cursor, so the eight calls read the list one after
        // the other: Sunday to Saturday, then the holiday rule, as the INSERT below has them.
        const char* cursor = code.c_str();
        for (int& rule : rules) {
            int ended = 0;
            const int v = ParseIntToken(&cursor, &ended);
            // A token for which ended stays 0 counts as rule 0, whatever number came back.
            // Otherwise -1 takes the default rule: with default 5, a list that starts with -1 and
            // 3 gives 5 for Sunday and 3 for Monday. When there is no rule at all, the -1 is
            // stored as it is.
            rule = ended ? v : 0;
            if (ended && v == -1 && defaultRule != -1) {
                rule = defaultRule;
            }
        }
        // The order has to match the columns of the INSERT: the name, eight rules, the schedule
        // and the default flag make eleven values for eleven marks. The two holiday groups are not
        // given and stay NULL.
        DbParams params{QStringLiteral("Rule Group %1").arg(k)};
        for (int rule : rules) {
            params.emplace_back(rule);
        }
        params.emplace_back(monthly);
        params.emplace_back(isDefault);
        if (!dbutil::Run(db,
                         "INSERT INTO tb_rulegroup (strName, nSunRuleCode, nMonRuleCode, nTueRuleCode, "
                         "nWedRuleCode, nThuRuleCode, nFriRuleCode, nSatRuleCode, nHolRuleCode, "
                         "nMonthlyScheduleCode, bIsDefault) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         params, error)) {
            return false;
        }
        isDefault = 0;
        // AUTOINCREMENT gives a new row a number above all earlier ones, so the highest number is
        // the group just inserted. The open transaction keeps other connections from adding one in
        // between.
        if (!dbutil::QueryInt(db, "SELECT MAX(nIndex) FROM tb_rulegroup", {}, &found, &value, error)) {
            return false;
        }
        const int group = found ? int(value) : 0;

        // The start of the day is kept as hours * 100 + minutes. The table is read again for each
        // code, but nothing here writes to it, so each pass gets the same value.
        QString baseTime;
        bool hasBaseTime = false;
        if (!dbutil::QueryText(db, "SELECT BaseTime FROM tb_basetime", {}, &hasBaseTime, &baseTime, error)) {
            return false;
        }
        int dayStart = 500; // 05:00 when the table has no row
        if (hasBaseTime) {
            const QByteArray text = baseTime.toUtf8();
            double date = 0;
            if (!DbTextToOleDate(text.constData(), size_t(text.size()), &date)) {
                date = baseTime.toDouble();
            }
            // Only the time of day counts. The cast cuts towards zero, so a date before the epoch
            // leaves a negative fraction whose size is the time: -1.25 leaves -0.25, which is
            // 06:00.
            double frac = date - double(int64_t(date));
            if (frac < 0) {
                frac = -frac;
            }
            // Half a second is added because a double seldom holds a time exactly: 0.354166666 is
            // 30599.99994 seconds and would be cut to 08:29, but becomes 30600 and so 830. The %
            // 24 turns a time that rounds up to 24:00 into 0.
            const int seconds = int(frac * 86400.0 + 0.5);
            dayStart = (seconds / 3600 % 24) * 100 + seconds / 60 % 60;
        } else {
            // A row whose value is NULL reads as 00:00; no row keeps 05:00.
            bool anyRow = false;
            int64_t count = 0;
            if (!dbutil::QueryInt(db, "SELECT COUNT(*) FROM tb_basetime", {}, &anyRow, &count, error)) {
                return false;
            }
            if (count > 0) {
                dayStart = 0;
            }
        }
        // The day start goes to all rules, not just those of this group, while the group goes to
        // the users with this text. If no user has a list neither statement runs, and the rules
        // keep the day start they had.
        if (!dbutil::Run(db, "UPDATE tb_rulecode SET nDayStart=?", {dayStart}, error) ||
            !dbutil::Run(db, "UPDATE tb_userinfo SET nTNAGroup=? WHERE strTNACode=?", {group, code}, error)) {
            return false;
        }
    }
    return true;
}

// Counts every change of the file's tables and indexes.
int64_t SchemaCookie(sqlite3* db) {
    // SQLite raises this number itself when the schema changes. An error is not reported, as the
    // number only helps to choose between two successful results.
    bool found = false;
    int64_t value = 0;
    dbutil::QueryInt(db, "PRAGMA schema_version", {}, &found, &value, nullptr);
    return value;
}

// Gives Upgraded for a successful commit even when nothing was written; the main and image steps
// turn that into Current themselves, and the local step has returned earlier for a current file.
SchemaResult Finish(dbutil::Transaction& tx, QString* error) {
    return tx.Commit(error) ? SchemaResult::Upgraded : SchemaResult::Failed;
}

QString NewerText(const char* file, int version, int known) {
    return QStringLiteral(
               "%1 has schema version %2, which is newer than this program knows (%3); it was left "
               "unchanged")
        .arg(QString::fromLatin1(file))
        .arg(version)
        .arg(known);
}

} // namespace

// Null means an id out of range and an empty text means id 0, so a caller that builds SQL from the
// name has two cases to rule out.
const char* GetTableName(int tableId) {
    if (tableId < 0 || tableId >= TABLE_COUNT) {
        return nullptr;
    }
    return kTableNames[tableId];
}

// Serves the image file too, as both keep their version in the same table. Gives 0 for a file
// without the table or without a row, and when a query fails. The file then counts as the oldest:
// each column step applies to it, and AddColumns passes over the columns that are there.
int ReadMainVersion(sqlite3* db) {
    bool exists = false;
    if (!dbutil::TableExists(db, "tb_databaseversion", &exists, nullptr) || !exists) {
        return 0;
    }
    bool found = false;
    int64_t value = 0;
    if (!dbutil::QueryInt(db, "SELECT MAX(nVersion) FROM tb_databaseversion", {}, &found, &value, nullptr)) {
        return 0;
    }
    return found ? int(value) : 0;
}

namespace {

// Starts a step on the main or the image file: opens its transaction and reads the file's version into
// *v (and *version). Gives the result to return at once when the transaction cannot start or the file
// is newer than this program knows; nothing when the step goes on.
std::optional<SchemaResult> BeginMainFileStep(dbutil::Transaction& tx, sqlite3* db, const char* file, int* v,
                                              int* version, QString* error) {
    // Begins before the version is read, so that the version and the steps chosen by it belong to
    // one state of the file, with no write of another connection in between.
    if (!tx.Begin(error)) {
        return SchemaResult::Failed;
    }
    *v = ReadMainVersion(db);
    if (version) {
        *version = *v;
    }
    // Refused before any write: these steps know nothing of a newer schema, and VersionStep would
    // replace its number with a lower one. The caller still learns the number, as *version is
    // already set.
    if (*v > kMainSchemaVersion) {
        if (error) {
            *error = NewerText(file, *v, kMainSchemaVersion);
        }
        return SchemaResult::NewerThanKnown;
    }
    return std::nullopt;
}

} // namespace

// Goes through the tables even when the version is current, because a lost table or index is made
// again and a retired index dropped in any case. version may be null. A failed step returns before
// Finish, so a half-done upgrade is not committed.
SchemaResult RunMainSchemaStep(sqlite3* db, int* version, QString* error) {
    dbutil::Transaction tx(db);
    int v = 0;
    if (const auto stop = BeginMainFileStep(tx, db, "PortaviaData.mdb", &v, version, error)) {
        return *stop;
    }
    // Both numbers are kept for the comparison at the end. The change count runs from the opening
    // of the connection, so only the difference tells something, and it covers rows; new tables,
    // columns and indexes show in the schema number.
    const int64_t schemaBefore = SchemaCookie(db);
    const int changesBefore = sqlite3_total_changes(db);
    for (const TableDef& table : kMainTables) {
        if (!TableStep(db, table, v, error)) {
            return SchemaResult::Failed;
        }
    }
    // Has to follow the tables, which give it tb_rulegroup and the nTNAGroup column, and to come
    // before the new version number, which keeps it from running again. The limit is the one
    // nTNAGroup has in kMainColumnSteps. A new file has no users yet, so nothing is added there.
    if (v <= 20070310 && !MigrateTnaCodes(db, error)) {
        return SchemaResult::Failed;
    }
    if (!VersionStep(db, v, error)) {
        return SchemaResult::Failed;
    }
    // The version alone is not enough: a current file that got a lost table back, or had a retired
    // index dropped, has changed too and is reported as Upgraded.
    const bool changed = v != kMainSchemaVersion || sqlite3_total_changes(db) != changesBefore ||
                         SchemaCookie(db) != schemaBefore;
    const SchemaResult result = Finish(tx, error);
    return result == SchemaResult::Upgraded && !changed ? SchemaResult::Current : result;
}

// Does the work of the main step for one table, with no rule groups to make. It shares
// kMainSchemaVersion with the main file, so raising that number upgrades this file too, even if
// only main tables changed.
SchemaResult RunImageSchemaStep(sqlite3* db, int* version, QString* error) {
    dbutil::Transaction tx(db);
    int v = 0;
    if (const auto stop = BeginMainFileStep(tx, db, "PortaviaUserImage.MDB", &v, version, error)) {
        return *stop;
    }
    if (!TableStep(db, kImageTable, v, error) || !VersionStep(db, v, error)) {
        return SchemaResult::Failed;
    }
    const SchemaResult result = Finish(tx, error);
    return result == SchemaResult::Upgraded && v == kMainSchemaVersion ? SchemaResult::Current : result;
}

// Takes the version from the caller instead of reading it. A current file returns before a
// transaction is opened or a table looked at, so a lost table is not noticed here.
SchemaResult RunLocalSchemaStep(sqlite3* db, int version, QString* error) {
    if (version == kLocalSchemaVersion) {
        return SchemaResult::Current;
    }
    if (version > kLocalSchemaVersion) {
        if (error) {
            *error = NewerText("Client.mdb", version, kLocalSchemaVersion);
        }
        return SchemaResult::NewerThanKnown;
    }
    dbutil::Transaction tx(db);
    if (!tx.Begin(error)) {
        return SchemaResult::Failed;
    }
    // Tables are created by version, not by what exists: below 20061201 the first three and then
    // the fourth, from there to below 20070105 the fourth alone, and after that none.
    if (version < 20061201) {
        for (int i = 0; i < 3; ++i) { // tb_preparereport, tb_localdevice, tb_localversion
            if (!dbutil::RunScript(db, kLocalTables[i].createSql, error)) {
                return SchemaResult::Failed;
            }
        }
    }
    if (version < 20070105 && !dbutil::RunScript(db, kLocalTables[3].createSql, error)) {
        return SchemaResult::Failed;
    }
    // A file can carry a version without having its tables, and CREATE TABLE IF NOT EXISTS can
    // succeed without making one. Both cases end here, before the columns are added and the new
    // version is written.
    for (const TableDef& table : kLocalTables) {
        bool exists = false;
        if (!dbutil::TableExists(db, table.name, &exists, error)) {
            return SchemaResult::Failed;
        }
        if (!exists) {
            if (error) {
                *error = QStringLiteral("table %1 is missing").arg(QString::fromLatin1(table.name));
            }
            return SchemaResult::Failed;
        }
    }
    // Applies to files up to version 20070625, with tables made above in this same step included.
    // No index step follows, as kIndexes has no entry for a local table.
    if (!AddColumns(db, kLocalColumnSteps, "tb_localdevice", version, error)) {
        return SchemaResult::Failed;
    }
    // Replaced within the transaction of the table changes, so the new number and the new columns
    // reach the file together or not at all.
    if (!dbutil::Run(db, "DELETE FROM tb_localversion", {}, error) ||
        !dbutil::Run(db, "INSERT INTO tb_localversion (nVersion) VALUES (?)", {kLocalSchemaVersion}, error)) {
        return SchemaResult::Failed;
    }
    return Finish(tx, error);
}
