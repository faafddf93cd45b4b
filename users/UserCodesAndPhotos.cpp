/*
 * Loads the code names and custom field settings from the database, and moves a user's photo
 * between a file, the image database, a temporary file and a device. The three code tables share
 * LoadCodes, and each edit call reloads its map after the dialog. ReadUserImage serves both uses
 * of a stored photo: WriteUserImageToTemp puts it in a file and notes the path in the record,
 * while SendPrivateInfo sends it along with the record built by FillPrivateInfo. The image
 * database is opened through CImageDatabaseScope for each piece of work.
 */
#include "users/UserCodesAndPhotos.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "users/UserData.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr int kIdsCompanyCaption = 2015;
constexpr int kIdsDepartmentCaption = 2016;
constexpr int kIdsTitleCaption = 2017;
constexpr int kIdsSaveFailed = 2204;
constexpr int kIdsPhotoReadFailed = 2592;
// Reads made in a row before the user is asked what to do.
constexpr int kSilentTries = 3;

// A static inside a function is built at its first use, so a provider can be set at any point of
// program start.
std::function<QString()>& TempFolderProvider() {
    static std::function<QString()> provider;
    return provider;
}

// Returns 1 on success and 0 when the query fails. The map is emptied before the query, so a
// failed load with `clear` set leaves it empty; with `clear` 0 the rows are added to what it
// holds.
int LoadCodes(CIdMap<CCodeItem>& map, int tableId, const char* table, int clear) {
    if (clear != 0) {
        map.RemoveAll();
    }
    const std::string sql = std::string("SELECT nIndex, strName FROM ") + table + " ORDER BY nIndex DESC";
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    if (DbQuery(tableId, sql.data(), int(sql.size()), &buffer, &rows, &bytes) != kDbOk) {
        std::free(buffer);
        return 0;
    }
    for (int i = 0; i < rows; ++i) {
        // The rows lie end to end at equal length: 3 rows in 300 bytes start at 0, 100 and 200.
        // With no rows the loop is not entered, so nothing is divided by zero.
        CRowReader reader(buffer + size_t(i) * size_t(bytes / rows), bytes / rows);
        CCodeItem item;
        // The reads must follow the column order of the SELECT, since the reader walks through the
        // row.
        reader.ReadInt(item.nIndex);
        reader.ReadString(item.strName);
        map.AddCopy(item);
    }
    std::free(buffer);
    return 1;
}

// Opens the image database for one piece of work and closes it afterwards.
class CImageDatabaseScope {
  public:
    CImageDatabaseScope() { theApp.OpenImageDatabase(); }
    ~CImageDatabaseScope() { theApp.CloseImageDatabase(); }
    // A copy would close the database a second time when it is destroyed.
    CImageDatabaseScope(const CImageDatabaseScope&) = delete;
    CImageDatabaseScope& operator=(const CImageDatabaseScope&) = delete;
};

} // namespace

// A provider, when set, takes precedence. Otherwise one folder is made at the first call and kept
// for the life of the process; the lock keeps two threads from each making one. If it cannot be
// made the result is empty, and the next call tries again.
QString UserImageTempFolder() {
    if (TempFolderProvider()) {
        return TempFolderProvider()();
    }
    static std::mutex lock;
    static QString folder;
    std::lock_guard<std::mutex> guard(lock);
    if (folder.isEmpty()) {
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/Portavia40-XXXXXX";
        // mkdtemp replaces the X characters in place, so `pattern` then holds the real folder
        // name.
        if (mkdtemp(pattern.data()) != nullptr) { // made with mode 0700
            folder = QString::fromLocal8Bit(pattern);
        }
    }
    return folder;
}

// An empty function brings back the folder made here.
void SetUserImageTempFolderProvider(std::function<QString()> provider) {
    TempFolderProvider() = std::move(provider);
}

void FillPrivateInfo(const CUserData& user, TQPrivateInfo* record) {
    // Fields not set below must reach the device as zero, including the one of the two message
    // limits that is not used.
    std::memset(record, 0, sizeof *record);
    record->userId = user.nUserID;
    const QByteArray message = user.strUserMessage.toUtf8();
    // The field keeps the leading whole characters that fit; the rest of it stays zero.
    TQ_ConvertToUTF8(message.constData(), record->message, int(sizeof record->message));
    record->imageFlag = uint32_t(user.bUseImage);
    // Only one of the two limits is sent, and the duration wins: a duration of 5 with a count of 3
    // sends 5 and leaves messagesPerDay 0.
    if (user.nMsgDuration != 0) {
        record->messageDuration = uint32_t(user.nMsgDuration);
    } else {
        record->messagesPerDay = uint32_t(user.nCountPerDay);
    }
    record->imageChecksum = uint32_t(user.nImgChecksum);
}

// All four loads run before the results are combined, so one failed table does not keep the others
// from loading. The result is 1 only when all succeed.
int CUserCodesAndPhotos::LoadCodeTables() {
    const int company = LoadCompanyCodes(1);
    const int department = LoadDepartmentCodes(1);
    const int title = LoadTitleCodes(1);
    const int custom = LoadCustomFields();
    return company && department && title && custom ? 1 : 0;
}

int CUserCodesAndPhotos::LoadCompanyCodes(int clear) {
    return LoadCodes(g_CompanyCodeMap, TABLE_COMPANYCODE, "tb_companycode", clear);
}

int CUserCodesAndPhotos::LoadDepartmentCodes(int clear) {
    return LoadCodes(g_DepartmentCodeMap, TABLE_DEPARTMENTCODE, "tb_departmentcode", clear);
}

int CUserCodesAndPhotos::LoadTitleCodes(int clear) {
    return LoadCodes(g_TitleCodeMap, TABLE_TITLECODE, "tb_titlecode", clear);
}

void CUserCodesAndPhotos::EditCompanyCodes() {
    if (runCodeListDialog) {
        runCodeListDialog(QStringLiteral("tb_companycode"), LoadString(kIdsCompanyCaption));
    }
    // The dialog reports no outcome here, so the map is reloaded in any case, and before the
    // filter is refilled so that the filter can use the new names.
    LoadCompanyCodes(1);
    if (refillReportCodeFilter) {
        refillReportCodeFilter(TABLE_COMPANYCODE);
    }
}

void CUserCodesAndPhotos::EditDepartmentCodes() {
    if (runCodeListDialog) {
        runCodeListDialog(QStringLiteral("tb_departmentcode"), LoadString(kIdsDepartmentCaption));
    }
    LoadDepartmentCodes(1);
    if (refillReportCodeFilter) {
        refillReportCodeFilter(TABLE_DEPARTMENTCODE);
    }
}

void CUserCodesAndPhotos::EditTitleCodes() {
    if (runCodeListDialog) {
        runCodeListDialog(QStringLiteral("tb_titlecode"), LoadString(kIdsTitleCaption));
    }
    LoadTitleCodes(1);
}

int CUserCodesAndPhotos::LoadCustomFields() {
    CustomFieldSettings& settings = m_customFields;
    // The position k decides the column names, in runs of 8 texts, then 4 numbers, 4 dates and 4
    // flags. For example, k = 9 gives nCustom2Name and bnCustom2, and k = 12 gives dtCustom1Name
    // and bdtCustom1.
    for (int k = 0; k < CustomFieldSettings::kFields; ++k) {
        QString label;
        QString onOff;
        if (k < 8) {
            label = QStringLiteral("strCustom%1Name").arg(k + 1);
            onOff = QStringLiteral("bstrCustom%1").arg(k + 1);
        } else if (k < 12) {
            label = QStringLiteral("nCustom%1Name").arg(k - 7);
            onOff = QStringLiteral("bnCustom%1").arg(k - 7);
        } else if (k < 16) {
            label = QStringLiteral("dtCustom%1Name").arg(k - 11);
            onOff = QStringLiteral("bdtCustom%1").arg(k - 11);
        } else {
            label = QStringLiteral("bCustom%1Name").arg(k - 15);
            onOff = QStringLiteral("bUseCustom%1").arg(k - 15);
        }
        settings.labelColumns[size_t(k)] = label;
        settings.switchColumns[size_t(k)] = onOff;
    }
    // All labels come first, then all switches, which is why the row is read below in two passes
    // over the fields.
    std::string sql = "SELECT nIndex";
    for (const QString& column : settings.labelColumns) {
        sql += ", " + column.toStdString();
    }
    for (const QString& column : settings.switchColumns) {
        sql += ", " + column.toStdString();
    }
    sql += " FROM tb_customfield";
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    if (DbQuery(TABLE_CUSTOMFIELD, sql.data(), int(sql.size()), &buffer, &rows, &bytes) != kDbOk) {
        std::free(buffer);
        return 0;
    }
    // An empty table is no failure: the settings keep their earlier values, and the callback still
    // runs.
    if (rows > 0) {
        CRowReader reader(buffer, bytes / rows);
        reader.ReadInt(settings.nIndex);
        for (CustomFieldEntry& entry : settings.fields) {
            reader.ReadString(entry.label);
            entry.label.truncate(CustomFieldSettings::kLabelLength);
        }
        for (CustomFieldEntry& entry : settings.fields) {
            reader.ReadInt(entry.bUse);
        }
    }
    std::free(buffer);
    if (customFieldsChanged) {
        customFieldsChanged(settings.fields);
    }
    return 1;
}

int CUserCodesAndPhotos::SaveUserImage(uint32_t userId, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const qint64 size = file.size();
    const QByteArray bytes = file.readAll();
    // A size that differs from the bytes read means a short read or a file that changed meanwhile.
    // The upper limit keeps the length within a signed 32-bit number.
    if (bytes.size() != size || size > qint64(INT32_MAX) - 1) {
        return 0;
    }
    CImageDatabaseScope images;
    return g_ImageDatabase.SaveUserImage(userId, bytes.constData(), uint32_t(bytes.size())) ? 1 : 0;
}

// Returns kDbOk with the photo, or a database code with `image` empty. kDbNoSuchUser covers a user
// without a photo as well as a missing one: the image flag is off, there is no image row, or the
// stored size is 0.
int CUserCodesAndPhotos::ReadUserImage(uint32_t userId, QByteArray& image) {
    image.clear();
    TQPrivateInfo info{};
    const int rc = g_MainDatabase.ReadUserMessage(userId, &info);
    if (rc != kDbOk) {
        return rc;
    }
    if (info.imageFlag == 0) {
        return kDbNoSuchUser;
    }
    CImageDatabaseScope images;
    static constexpr char kSql[] = "SELECT nFileSize, pImage FROM tb_userimage WHERE nUserID = ?";
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    const int query =
        DbQueryImage(TABLE_USERIMAGE, kSql, int(sizeof kSql - 1), &buffer, &rows, &bytes, {userId});
    if (query != kDbOk) {
        std::free(buffer);
        return query;
    }
    int result = kDbNoSuchUser;
    if (rows > 0) {
        CRowReader reader(buffer, bytes); // an image query returns its one row alone here
        int32_t fileSize = 0;
        QByteArray stored;
        reader.ReadInt(fileSize);
        reader.ReadSizedBlock(stored);
        if (fileSize > 0) {
            // Never more than the row holds, whatever nFileSize claims.
            image = stored.left(std::min<qsizetype>(fileSize, stored.size()));
            result = kDbOk;
        }
    }
    std::free(buffer);
    return result;
}

// Returns 1 when the caller can go on: the photo is in a file, there is none, or the user chose
// Ignore. Returns 0 on Abort, for a null user or when the file cannot be written. strImageTempPath
// is set only after a complete write and is cleared on the other ways out once there is a user.
int CUserCodesAndPhotos::WriteUserImageToTemp(CUserData* user) {
    if (user == nullptr) {
        return 0;
    }
    QByteArray image;
    int rc = kDbOk;
    for (;;) {
        for (int attempt = 0; attempt < kSilentTries; ++attempt) {
            rc = ReadUserImage(user->nUserID, image);
            // Having no photo is an answer and not an error, so it is not tried again.
            if (rc == kDbOk || rc == kDbNoSuchUser) {
                break;
            }
        }
        if (rc == kDbOk || rc == kDbNoSuchUser) {
            break;
        }
        const int answer = AfxMessageBox(kIdsPhotoReadFailed, MB_ABORTRETRYIGNORE | MB_ICONERROR);
        if (answer == IDRETRY) {
            // Starts another round of three silent reads.
            continue;
        }
        user->strImageTempPath.clear();
        if (answer == IDABORT) {
            return 0;
        }
        // Ignore: no file; saving the record keeps the stored photo.
        user->bKeepStoredImage = 1;
        return 1;
    }
    if (rc == kDbNoSuchUser) {
        user->strImageTempPath.clear();
        return 1;
    }
    const QString folder = UserImageTempFolder();
    if (folder.isEmpty()) {
        user->strImageTempPath.clear();
        return 0;
    }
    // The ID is padded to ten digits, enough for the largest 32-bit number: user 42 gives
    // 0000000042_temp.png.
    const QString path =
        QDir(folder).filePath(QStringLiteral("%1_temp.png").arg(user->nUserID, 10, 10, QLatin1Char('0')));
    // NewOnly refuses an existing file, so the one from an earlier call for this user has to go
    // first.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(image) != image.size()) {
        user->strImageTempPath.clear();
        return 0;
    }
    user->strImageTempPath = path;
    return 1;
}

// Returns 0 on success and also when there is nothing to send. Otherwise the code comes from the
// database if the photo could not be read, or from the device step.
int CUserCodesAndPhotos::SendPrivateInfo(CUserData* user,
                                         const std::function<int(const std::function<int()>& box)>& showBox) {
    if (user == nullptr || user->bSendPrivateInfo == 0) {
        return 0;
    }
    TQPrivateInfo record;
    FillPrivateInfo(*user, &record);
    QByteArray image;
    if (user->bUseImage != 0) {
        // A record that announces a photo is not sent without it: any failure, a missing photo
        // included, ends here before the device is called.
        const int rc = ReadUserImage(user->nUserID, image);
        if (rc != kDbOk) {
            const std::function<int()> box = [] { return AfxMessageBox(kIdsSaveFailed); };
            // With `showBox` the caller decides how the message box is run; without it the box
            // opens directly.
            showBox ? showBox(box) : box();
            return rc;
        }
    }
    // Without a photo the device gets a null pointer and length 0.
    return RunDeviceStepFor([&] {
        return TQ_SetPrivateInfo(theApp.m_hSdk, 0, &record,
                                 image.isEmpty() ? nullptr
                                                 : reinterpret_cast<const uint8_t*>(image.constData()),
                                 uint32_t(image.size()));
    });
}
