/*
 * Replaces all users of the installation with those of a first-generation user file, after a
 * confirmation and a file choice. The file is checked, read whole and decoded before anything is
 * deleted; only then are the database rows, the grid and g_UserList emptied. Each decoded CUser is
 * next rebuilt as a CUserData, stored through InsertUser and shown in the grid. The status line
 * follows the stages, and each early exit after the first message replaces it with a timed one.
 */
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbTransaction.h"
#include "platform/Prompter.h"
#include "users/LegacyUserFile.h"
#include "users/UserGridSink.h"
#include "users/UserListLogic.h"
#include "users/UserData.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int kIdsConfirmImport = 2160;
constexpr int kIdsConverting = 2161;
constexpr int kIdsConverted = 2162;
constexpr int kIdsConversionFailed = 2163;
constexpr int kIdsNotAUserFile = 2164;
constexpr int kIdsPreparing = 2167;
constexpr int kStatusMilliseconds = 2000;
constexpr int kUntilReplaced = 0;

// Deletes every user row and template row, both or neither.
bool DeleteAllUserRows() {
    static constexpr char kAll[] = "1=1";
    CDbTransaction transaction;
    // The steps run left to right and stop at the first failure, so Commit is reached only when
    // both deletes succeeded. The length passed leaves out the terminating NUL.
    return transaction.IsOpen() && DbDelete(TABLE_USERINFO, kAll, int(sizeof kAll - 1)) == kDbOk &&
           DbDelete(TABLE_TEMPLATE, kAll, int(sizeof kAll - 1)) == kDbOk && transaction.Commit();
}

int CodeOf(CIdMap<CCodeItem>& map, const char* table, const QString& name) {
    // An existing name keeps its code and only an unknown one is added. Ids from 0 up count as
    // found.
    const int found = map.FindIdByName(name);
    return found >= 0 ? found : map.AddCode(QLatin1String(table), name);
}

uint16_t Checksum(const uint8_t* bytes, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i) {
        sum += bytes[i];
    }
    // Only the low 16 bits are kept: 384 bytes of 255 add up to 97920, which gives 32384.
    return uint16_t(sum & 0xFFFF);
}

} // namespace

void CUserListLogic::LoadLegacyUserFile() {
    if (AfxMessageBox(kIdsConfirmImport, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return;
    }
    QString path;
    if (!Prompter().ChooseOpenFile(QString(), QStringLiteral("*.lst"),
                                   QStringLiteral("User data file(*.lst)"), path)) {
        return;
    }
    ShowStatusMessageById(kIdsPreparing, kUntilReplaced);
    // Only a regular file (a FIFO or a device would block the read) of the size a user file can
    // have; the file is read whole.
    const QFileInfo info(path);
    // A path that does not exist passes this test; the probe then cannot open it and reports
    // version 0, which ends in the same message.
    if (info.exists() && (!info.isFile() || info.size() > kLegacyUserFileMaxBytes)) {
        ShowStatusMessageById(kIdsNotAUserFile, kStatusMilliseconds);
        return;
    }
    const LegacyFileProbe probe = ProbeLegacyUserFile(path);
    if (probe.version == 0) {
        ShowStatusMessageById(kIdsNotAUserFile, kStatusMilliseconds);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowStatusMessageById(kIdsConversionFailed, kStatusMilliseconds);
        return;
    }
    // Never more than one byte past the limit, and no buffer of the limit's size for a small file.
    const QByteArray bytes = file.read(std::min<qint64>(file.size(), kLegacyUserFileMaxBytes) + 1);
    file.close();
    if (bytes.size() > kLegacyUserFileMaxBytes) {
        ShowStatusMessageById(kIdsNotAUserFile, kStatusMilliseconds);
        return;
    }
    std::vector<std::unique_ptr<CUser>> legacy;
    QString error;
    if (!DecodeLegacyUserList(bytes, probe, &legacy, &error)) {
        ShowStatusMessageById(kIdsNotAUserFile, kStatusMilliseconds);
        return;
    }
    // This is the point of no return. Decoding comes first so that a damaged file leaves the
    // present users untouched.
    if (!DeleteAllUserRows()) {
        ShowStatusMessageById(kIdsConversionFailed, kStatusMilliseconds);
        return;
    }
    // The grid is emptied before the list because its rows are added from record pointers, which
    // should not outlast the records.
    if (GridSink()) {
        GridSink()->ClearUsers();
    }
    g_UserList.RemoveAll();
    const int total = int(legacy.size());
    for (int k = 0; k < total; ++k) {
        ShowStatusMessage(QString::asprintf(LoadString(kIdsConverting).toUtf8().constData(), k + 1, total),
                          kUntilReplaced);
        const CUser* old = legacy[size_t(k)].get();
        // A null element stores nothing but still counts in the progress shown.
        if (old == nullptr) {
            continue;
        }
        auto user = std::make_unique<CUserData>();
        user->nUserID = old->nUserID;
        user->strUserName = old->strName;
        user->bActive = 1;
        if (!old->strDepartment.isEmpty()) {
            user->nDepartment = CodeOf(g_DepartmentCodeMap, "tb_departmentcode", old->strDepartment);
        }
        if (!old->strTitle.isEmpty()) {
            user->nTitle = CodeOf(g_TitleCodeMap, "tb_titlecode", old->strTitle);
        }
        // The old format has one duress bit for the whole user, so both fingers get it.
        user->bDuress[0] = user->bDuress[1] = old->nFlags & 1;
        const std::optional<std::array<uint8_t, CUser::kTemplateSize>>* templates[2] = {&old->template1,
                                                                                        &old->template2};
        for (int slot = 0; slot < 2; ++slot) {
            if (templates[slot]->has_value()) {
                uint8_t* block = user->AllocTemplate(slot);
                std::memcpy(block, (*templates[slot])->data(), CUser::kTemplateSize);
                // The sum is taken over the copied block, so it matches the bytes that InsertUser
                // receives.
                user->nChecksum[slot] = Checksum(block, CUser::kTemplateSize);
                user->nTemplateNum = slot + 1;
            }
        }
        if (old->wiegand.has_value()) {
            user->pWiegandData = std::make_unique<uint8_t[]>(CUser::kWiegandSize);
            std::memcpy(user->pWiegandData.get(), old->wiegand->data(), CUser::kWiegandSize);
        }
        // Ownership passes only when the insert succeeded and the list returns this very record;
        // release() then stops the unique_ptr from freeing it. Otherwise the record is freed here
        // and the import goes on with the next user.
        if (InsertUser(user.get()) == 1 && FindUserByID(user->nUserID) == user.get()) {
            // The store lists the record; the grid shows it.
            CUserData* stored = user.release();
            if (GridSink()) {
                GridSink()->AddUserRow(stored);
            }
        }
    }
    RepopulateGrid();
    ShowStatusMessageById(kIdsConverted, kStatusMilliseconds);
}
