#include "users/UserCsvImport.h"

#include "core/Cp949.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "core/db/DbTransaction.h"
#include "platform/Prompter.h"
#include "users/UserCsv.h"
#include "users/UserData.h"
#include "users/UserGridSink.h"
#include "users/UserIds.h"
#include "users/UserListLogic.h"

#include <QBuffer>
#include <QFile>

#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr int kIdsColumnName = 1803;
constexpr int kIdsDuplicate = 2085;
constexpr int kIdsStoreFailed = 2204;
constexpr uint32_t kNoClassicGroups = 0xFFFFFFFFu;

constexpr int kAnswerYes = 1;
constexpr int kAnswerCancel = 2;
constexpr int kAnswerNo = 7;
constexpr int kAnswerYesToAll = 99;
constexpr int kAnswerNoToAll = -1;

// The whole file, or nothing when it cannot be read.
std::optional<QByteArray> ReadWholeFile(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

bool IsCp949Text(const QByteArray& bytes) {
    QString text;
    return Cp949ToUnicode(bytes, &text);
}

QString FieldText(const QByteArray& bytes) {
    bool ascii = true;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        return QString::fromLatin1(bytes);
    }
    QString text;
    Cp949ToUnicode(bytes, &text);
    return text;
}

// One record held to `count` fields: fields past it are dropped, missing ones are empty. False at the
// end of the file.
bool ReadRecord(QIODevice& device, std::vector<QByteArray>& fields, bool* failed) {
    *failed = false;
    int read = 0;
    const int capacity = int(fields.size());
    const int rc = ReadCsvRecord(device, ',', fields.data(), capacity, &read);
    if (rc == kCsvReadFailed) {
        *failed = true;
        return false;
    }
    if (read == 0) {
        return false;
    }
    for (int k = read; k < capacity; ++k) {
        fields[size_t(k)].clear();
    }
    return true;
}

} // namespace

UserCsvPreview::Status ReadUserCsvPreview(const QString& path, UserCsvPreview* preview) {
    *preview = UserCsvPreview();
    std::optional<QByteArray> bytes = ReadWholeFile(path);
    if (!bytes) {
        return UserCsvPreview::kNotOpened;
    }
    if (!IsCp949Text(*bytes)) {
        return UserCsvPreview::kNotSupported;
    }
    const qsizetype lineEnd = bytes->indexOf('\n');
    QByteArray firstLine = lineEnd < 0 ? *bytes : bytes->left(lineEnd);
    firstLine.replace("\r", "");
    const QString first = FieldText(firstLine).left(UserCsvPreview::kMaxFirstLine);
    preview->columnCount = 1 + int(first.count(QLatin1Char(',')));
    const QByteArray nameForm = LoadString(kIdsColumnName).toUtf8();
    for (int k = 0; k < preview->columnCount; ++k) {
        preview->columnNames.push_back(QString::asprintf(nameForm.constData(), k + 1));
    }

    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    std::vector<QByteArray> fields(size_t(preview->columnCount));
    while (int(preview->rows.size()) < UserCsvPreview::kMaxRecords) {
        bool failed = false;
        if (!ReadRecord(buffer, fields, &failed)) {
            if (failed) {
                return UserCsvPreview::kNotSupported;
            }
            break;
        }
        QStringList row;
        for (const QByteArray& field : fields) {
            row.push_back(FieldText(field));
        }
        preview->rows.push_back(row);
    }
    if (!preview->rows.empty()) {
        preview->sampleValues = preview->rows.front();
    } else {
        for (int k = 0; k < preview->columnCount; ++k) {
            preview->sampleValues.push_back(QString());
        }
    }
    return UserCsvPreview::kRead;
}

CUserCsvImport::Result CUserCsvImport::Import(const QString& path, const std::vector<int>& columnMapping) {
    storedCount = 0;
    skippedCount = 0;
    std::optional<QByteArray> bytes = ReadWholeFile(path);
    if (!bytes) {
        return kNotOpened;
    }
    if (!IsCp949Text(*bytes)) {
        return kNotSupported;
    }
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    const qint64 size = bytes->size();
    IUserGridSink* grid = m_users.GridSink();
    const bool extended = theApp.UseAccessGroupEx == 1;

    // The users of a group of records are committed together; a question or a replacement first
    // commits what is pending, so that every answer and every replacement starts from stored users.
    std::optional<CDbTransaction> batch;
    int pending = 0;
    auto commitPending = [&]() {
        if (!batch) {
            return true;
        }
        const bool committed = batch->Commit();
        batch.reset();
        pending = 0;
        return committed;
    };
    auto storeFailed = [&]() {
        batch.reset();
        AfxMessageBox(kIdsStoreFailed, MB_OK | MB_ICONERROR);
        // The list may hold users whose rows were rolled back: it is read again from the database.
        m_users.LoadCodeTables();
        m_users.LoadUsers(1);
        m_users.RepopulateGrid();
        return kStoreFailed;
    };

    uint32_t highest = HighestUserID(g_UserList);
    auto noteStored = [&](CUserData* user) {
        ++storedCount;
        if (user->nUserID > highest) {
            highest = user->nUserID;
        }
        if (grid) {
            grid->AddUserRow(user);
        }
    };

    std::vector<QByteArray> fields(columnMapping.size());
    while (true) {
        bool failed = false;
        if (fields.empty() || !ReadRecord(buffer, fields, &failed)) {
            break;
        }
        if (progress && size > 0) {
            progress(int(buffer.pos() * 100 / size));
        }

        auto user = std::make_unique<CUserData>();
        user->nAccessGroup = extended ? 0 : kNoClassicGroups;
        user->bChecked = 0;
        for (size_t k = 0; k < columnMapping.size(); ++k) {
            if (columnMapping[k] >= 0) {
                SetUserFieldFromCsv(*user, columnMapping[k], FieldText(fields[k]));
            }
        }
        if (user->nUserID == 0) {
            user->nUserID = NextFreeUserIDAfter(highest, g_UserList);
        }

        CUserData* old = m_users.FindUserByID(user->nUserID);
        if (!old) {
            if (!batch) {
                batch.emplace();
            }
            if (m_users.InsertUser(user.get()) == 1 && m_users.FindUserByID(user->nUserID) == user.get()) {
                noteStored(user.release());
                if (++pending >= batchSize && !commitPending()) {
                    return storeFailed();
                }
            } else {
                ++skippedCount;
            }
            continue;
        }

        if (!commitPending()) {
            return storeFailed();
        }
        if (overwriteAnswer != kAnswerYesToAll && overwriteAnswer != kAnswerNoToAll) {
            overwriteAnswer = 0;
            const QString question =
                QString::asprintf(LoadString(kIdsDuplicate).toUtf8().constData(), user->nUserID);
            overwriteAnswer = askDuplicate ? askDuplicate(question) : kAnswerNo;
        }
        if (overwriteAnswer == kAnswerCancel) {
            return kCancelled;
        }
        if (overwriteAnswer != kAnswerYes && overwriteAnswer != kAnswerYesToAll) {
            ++skippedCount;
            continue;
        }

        // The new record takes over the old one's templates, Wiegand data, duress flags and row key.
        for (int slot = 0; slot < kTemplateSlots; ++slot) {
            if (old->pTemplate[slot]) {
                std::memcpy(user->AllocTemplate(slot), old->pTemplate[slot].get(), kTemplateBytes);
            } else {
                user->pTemplate[slot].reset();
            }
        }
        user->bUseWiegandStr = old->bUseWiegandStr;
        user->strWiegandStr = old->strWiegandStr;
        user->pWiegandData.reset();
        if (old->pWiegandData) {
            user->pWiegandData = std::make_unique<uint8_t[]>(kWiegandBytes);
            std::memcpy(user->pWiegandData.get(), old->pWiegandData.get(), kWiegandBytes);
        }
        user->bDuress[0] = old->bDuress[0];
        user->bDuress[1] = old->bDuress[1];
        user->nIndex = old->nIndex;
        user->nTemplateNum = old->nTemplateNum;

        // InsertUser replaces the rows of the ID in one transaction; the old record leaves the list
        // only once that is committed, and stays when it fails.
        if (m_users.InsertUser(user.get()) != 1) {
            ++skippedCount;
            continue;
        }
        if (grid) {
            grid->RemoveUserRow(old);
        }
        g_UserList.RemoveAndDelete(old);
        CUserData* stored = user.release();
        g_UserList.AddTail(stored);
        noteStored(stored);
    }
    if (!commitPending()) {
        return storeFailed();
    }
    if (progress) {
        progress(100);
    }
    m_users.RepopulateGrid();
    return kFinished;
}
