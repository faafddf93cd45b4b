#include "users/UserCsvImport.h"

#include "core/Cp949.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbFailureText.h"
#include "core/db/DbTransaction.h"
#include "platform/Prompter.h"
#include "users/UserCsv.h"
#include "users/UserData.h"
#include "users/UserGridSink.h"
#include "users/UserIds.h"
#include "users/UserListLogic.h"

#include <QBuffer>
#include <QFile>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace {

constexpr int kIdsColumnName = 1803;
constexpr int kIdsDuplicate = 2085;
constexpr int kIdsStoreFailed = 2204;
constexpr int kIdsImportCounts = 63623;
constexpr int kIdsSkippedLines = 63624;
constexpr int kIdsValuesSkipped = 63625;
constexpr int kIdsStoredUpTo = 62773;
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
    // The user's choice may be a link to the file, but only a regular file is read: opened without
    // waiting, so that a FIFO or a device in its place is refused at once instead of holding the
    // window until a writer comes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

constexpr char kCtrlZ = '\x1a';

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

bool IsBlankByte(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == kCtrlZ;
}

// A file ended by Ctrl-Z (and what follows it, line breaks and spaces) ends before it.
void DropTrailingCtrlZ(QByteArray& bytes) {
    qsizetype end = bytes.size();
    bool ctrlZ = false;
    while (end > 0 && (IsBlankByte(bytes[end - 1]) || bytes[end - 1] == '\n')) {
        ctrlZ = ctrlZ || bytes[end - 1] == kCtrlZ;
        --end;
    }
    if (ctrlZ) {
        bytes.truncate(end);
    }
}

// An overwritten user keeps every stored value that no file column sets: the fields of the columns
// without an assignment (an access-group slot byte by byte) and the fields that are no column of the
// file (password, message, photo, ...). Templates, Wiegand data and the row key are taken over apart.
void KeepStoredFields(CUserData& user, const CUserData& stored, const std::vector<int>& columnMapping) {
    bool mapped[kFieldRuleGroup + 1] = {};
    for (const int field : columnMapping) {
        if (field >= 0 && field <= kFieldRuleGroup) {
            mapped[field] = true;
        }
    }
    auto keep = [&](int field, auto& to, const auto& from) {
        if (!mapped[field]) {
            to = from;
        }
    };
    keep(kFieldName, user.strUserName, stored.strUserName);
    keep(kFieldCompany, user.nCompany, stored.nCompany);
    keep(kFieldDepartment, user.nDepartment, stored.nDepartment);
    keep(kFieldTitle, user.nTitle, stored.nTitle);
    keep(kFieldGender, user.bGender, stored.bGender);
    keep(kFieldEMail, user.strEMail, stored.strEMail);
    keep(kFieldPhone, user.strPhone, stored.strPhone);
    keep(kFieldMobile, user.strMobile, stored.strMobile);
    for (int k = 1; k <= 4; ++k) {
        if (!mapped[kFieldAccessGroup1 + k - 1]) {
            user.SetAccessGroup(k, stored.AccessGroup(k));
        }
    }
    keep(kFieldBirthday, user.dtBirthday, stored.dtBirthday);
    keep(kFieldIssueDate, user.dtIssuingdate, stored.dtIssuingdate);
    keep(kFieldExpiry, user.dtExpiredate, stored.dtExpiredate);
    keep(kFieldCardNo, user.nCardNo, stored.nCardNo);
    keep(kFieldAuthLimit, user.nAuthLimit, stored.nAuthLimit);
    keep(kFieldAuthMinTerm, user.nAuthMinTerm, stored.nAuthMinTerm);
    keep(kFieldBypass, user.nBypassID, stored.nBypassID);
    QString* texts[] = {&user.strCustom1, &user.strCustom2, &user.strCustom3, &user.strCustom4,
                        &user.strCustom5, &user.strCustom6, &user.strCustom7, &user.strCustom8};
    const QString* storedTexts[] = {&stored.strCustom1, &stored.strCustom2, &stored.strCustom3,
                                    &stored.strCustom4, &stored.strCustom5, &stored.strCustom6,
                                    &stored.strCustom7, &stored.strCustom8};
    for (int k = 0; k < 8; ++k) {
        keep(kFieldCustomText1 + k, *texts[k], *storedTexts[k]);
    }
    int* numbers[] = {&user.nCustom1, &user.nCustom2, &user.nCustom3, &user.nCustom4};
    const int* storedNumbers[] = {&stored.nCustom1, &stored.nCustom2, &stored.nCustom3, &stored.nCustom4};
    QDateTime* dates[] = {&user.dtCustom1, &user.dtCustom2, &user.dtCustom3, &user.dtCustom4};
    const QDateTime* storedDates[] = {&stored.dtCustom1, &stored.dtCustom2, &stored.dtCustom3,
                                      &stored.dtCustom4};
    int* flags[] = {&user.bCustom1, &user.bCustom2, &user.bCustom3, &user.bCustom4};
    const int* storedFlags[] = {&stored.bCustom1, &stored.bCustom2, &stored.bCustom3, &stored.bCustom4};
    for (int k = 0; k < 4; ++k) {
        keep(kFieldCustomNumber1 + k, *numbers[k], *storedNumbers[k]);
        keep(kFieldCustomDate1 + k, *dates[k], *storedDates[k]);
        keep(kFieldCustomYesNo1 + k, *flags[k], *storedFlags[k]);
    }
    keep(kFieldAdminLevel, user.nAdminLevel, stored.nAdminLevel);
    keep(kFieldActive, user.bActive, stored.bActive);
    // Columns the import never reads, and fields that are no column.
    user.nRFID = stored.nRFID;
    user.nTNAGroup = stored.nTNAGroup;
    user.bAutoDelete = stored.bAutoDelete;
    user.nSecurityLevel = stored.nSecurityLevel;
    user.nSendMark = stored.nSendMark;
    user.strTNACode = stored.strTNACode;
    user.strUserPassword = stored.strUserPassword;
    user.nTQSecurityLevel = stored.nTQSecurityLevel;
    user.strUserMessage = stored.strUserMessage;
    user.nMsgDuration = stored.nMsgDuration;
    user.nCountPerDay = stored.nCountPerDay;
    user.nImgChecksum = stored.nImgChecksum;
    user.bUseImage = stored.bUseImage;
    user.nCardCustomID = stored.nCardCustomID;
    user.nCardVersion = stored.nCardVersion;
    user.bSendPrivateInfo = stored.bSendPrivateInfo;
}

} // namespace

CUserCsvRecords::CUserCsvRecords(const QByteArray& bytes, int columnCount)
    : m_bytes(bytes), m_columns(columnCount), m_fields(size_t(std::max(columnCount, 1))) {}

CUserCsvRecords::Kind CUserCsvRecords::Next() {
    m_values.clear();
    while (m_pos < m_bytes.size()) {
        line = m_line;
        // The extent of the record: a line feed outside quotes ends it.
        const qsizetype begin = m_pos;
        qsizetype pos = begin;
        qsizetype firstLineEnd = -1; // just past the record's first line feed
        int lineFeeds = 0;
        int characters = 0;
        bool inQuotes = false;
        bool blank = true;
        bool tooLong = false;
        for (; pos < m_bytes.size(); ++pos) {
            const char c = m_bytes[pos];
            if (c == '\n') {
                ++lineFeeds;
                if (firstLineEnd < 0) {
                    firstLineEnd = pos + 1;
                }
                if (!inQuotes) {
                    ++pos;
                    break;
                }
                continue;
            }
            if (c == '\r') {
                continue;
            }
            if (c == '"') {
                inQuotes = !inQuotes;
            }
            blank = blank && IsBlankByte(c);
            if (++characters > kMaxRecordCharacters) {
                tooLong = true;
                break;
            }
        }
        if (tooLong || inQuotes) {
            // A record past the limit or a quote that is never closed: its first line is left out and
            // the reading goes on with the next line.
            qsizetype lineEnd = firstLineEnd;
            if (lineEnd < 0) {
                const qsizetype lineFeed = m_bytes.indexOf('\n', pos);
                lineEnd = lineFeed < 0 ? m_bytes.size() : lineFeed + 1; // past its line feed
            }
            m_pos = lineEnd;
            ++m_line;
            return kUnreadable;
        }
        m_pos = pos;
        m_line += std::max(lineFeeds, 1);
        if (blank) {
            continue; // blank lines are passed over
        }
        QByteArray record = m_bytes.mid(begin, pos - begin);
        QBuffer buffer(&record);
        buffer.open(QIODevice::ReadOnly);
        int count = 0;
        const int rc = ReadCsvRecord(buffer, ',', m_fields.data(), m_columns, &count);
        if (rc != kCsvRecordRead) {
            return kUnreadable; // more fields than the file has columns
        }
        bool anyValue = false;
        for (int k = 0; k < m_columns; ++k) {
            if (k >= count) {
                m_fields[size_t(k)].clear();
            }
            m_values.push_back(FieldText(m_fields[size_t(k)]));
            anyValue = anyValue || !m_values.back().trimmed().isEmpty();
        }
        return anyValue ? kRecord : kEmpty;
    }
    return kEnd;
}

qint64 CUserCsvRecords::Position() const {
    return m_pos;
}

UserCsvPreview::Status ReadUserCsvPreview(const QString& path, UserCsvPreview* preview) {
    *preview = UserCsvPreview();
    std::optional<QByteArray> bytes = ReadWholeFile(path);
    if (!bytes) {
        return UserCsvPreview::kNotOpened;
    }
    if (!IsCp949Text(*bytes)) {
        return UserCsvPreview::kNotSupported;
    }
    DropTrailingCtrlZ(*bytes);
    preview->columnCount = UserCsvColumnCount(*bytes);
    const QByteArray nameForm = LoadString(kIdsColumnName).toUtf8();
    for (int k = 0; k < preview->columnCount; ++k) {
        preview->columnNames.push_back(QString::asprintf(nameForm.constData(), k + 1));
    }

    // Records that cannot be read are left out of the preview as the import leaves them out.
    CUserCsvRecords records(*bytes, preview->columnCount);
    while (int(preview->rows.size()) < UserCsvPreview::kMaxRecords) {
        const CUserCsvRecords::Kind kind = records.Next();
        if (kind == CUserCsvRecords::kEnd) {
            break;
        }
        if (kind == CUserCsvRecords::kRecord) {
            preview->rows.push_back(records.Values());
        }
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

int UserCsvColumnCount(const QByteArray& bytes) {
    // The first record that is not blank, to its line feed outside quotes (or the record length
    // guard): its commas (inside quotes too) and one.
    qsizetype begin = 0;
    while (begin < bytes.size()) {
        int commas = 0;
        int characters = 0;
        bool inQuotes = false;
        bool blank = true;
        qsizetype pos = begin;
        for (; pos < bytes.size(); ++pos) {
            const char c = bytes[pos];
            if (c == '\n' && !inQuotes) {
                break;
            }
            if (c == '\n' || c == '\r') {
                continue;
            }
            if (++characters > CUserCsvRecords::kMaxRecordCharacters) {
                break;
            }
            inQuotes = c == '"' ? !inQuotes : inQuotes;
            commas += c == ',' ? 1 : 0;
            blank = blank && IsBlankByte(c);
        }
        if (!blank) {
            return 1 + commas;
        }
        begin = pos + 1;
    }
    return 1;
}

void CUserCsvImport::NoteSkipped(int line) {
    ++skippedCount;
    skippedLines.push_back(line);
}

CUserCsvImport::Result CUserCsvImport::Import(const QString& path, const std::vector<int>& columnMapping) {
    storedCount = 0;
    replacedCount = 0;
    skippedCount = 0;
    skippedLines.clear();
    valueSkippedCount = 0;
    valueSkippedLines.clear();
    storedUpToLine = 0;
    failureReason.clear();
    std::optional<QByteArray> bytes = ReadWholeFile(path);
    if (!bytes) {
        return kNotOpened;
    }
    if (!IsCp949Text(*bytes)) {
        return kNotSupported;
    }
    DropTrailingCtrlZ(*bytes);
    const qint64 size = bytes->size();
    IUserGridSink* grid = m_users.GridSink();
    const bool extended = theApp.UseAccessGroupEx == 1;

    // The users of a group of records are committed together; a question or a replacement first
    // commits what is pending, so that every answer and every replacement starts from stored users.
    std::optional<CDbTransaction> batch;
    int pending = 0;
    // What the database holds of this run: the users stored and replaced with every record up to
    // `committedLine` settled, and why the database refused the rest.
    int committedStored = 0;
    int committedReplaced = 0;
    int committedLine = 0;
    QString storeError;
    auto settled = [&](int upToLine) {
        committedStored = storedCount;
        committedReplaced = replacedCount;
        committedLine = upToLine;
    };
    auto commitPending = [&](int upToLine) {
        if (batch) {
            const bool committed = batch->Commit();
            storeError = batch->Error();
            batch.reset();
            pending = 0;
            if (!committed) {
                return false;
            }
        }
        settled(upToLine);
        return true;
    };
    // The user store's own boxes wait, so that a failure that ends the import is told once.
    QStringList storeBoxes;
    m_users.DeferErrorBoxes(&storeBoxes);
    struct StopDeferring {
        CUserListLogic& users;
        ~StopDeferring() { users.DeferErrorBoxes(nullptr); }
    } const stopDeferring{m_users};
    auto showStoreBoxes = [&] {
        for (const QString& text : std::exchange(storeBoxes, {})) {
            AfxMessageBox(text, MB_OK | MB_ICONERROR);
        }
    };
    auto storeFailed = [&]() {
        batch.reset();
        storeBoxes.clear();
        // The counts say what the database holds: the users of a batch rolled back are not in it.
        storedCount = committedStored;
        replacedCount = committedReplaced;
        storedUpToLine = committedLine;
        failureReason = storeError.isEmpty() ? g_MainDatabase.LastError() : storeError;
        AfxMessageBox(StoreFailureText(), MB_OK | MB_ICONERROR);
        // The list may hold users whose rows were rolled back: it is read again from the database
        // and every row is made anew (the load empties the grid).
        m_users.LoadCodeTables();
        m_users.LoadUsers(1);
        if (grid) {
            grid->RefreshAllRows();
        } else {
            m_users.RepopulateGrid();
        }
        return kStoreFailed;
    };

    uint32_t highest = HighestUserID(g_UserList);
    auto noteStored = [&](CUserData* user) {
        if (user->nUserID > highest) {
            highest = user->nUserID;
        }
        if (grid) {
            grid->AddUserRow(user);
        }
    };

    const int columns = int(columnMapping.size());
    CUserCsvRecords records(*bytes, columns);
    int line = 0;
    while (columns > 0) {
        const int lineBefore = line; // every record up to this line has been dealt with
        const CUserCsvRecords::Kind kind = records.Next();
        if (kind == CUserCsvRecords::kEnd) {
            break;
        }
        if (progress && size > 0) {
            progress(int(records.Position() * 100 / size));
        }
        line = records.line;
        if (kind != CUserCsvRecords::kRecord) {
            NoteSkipped(line); // unreadable, or nothing but empty fields
            continue;
        }

        auto user = std::make_unique<CUserData>();
        user->nAccessGroup = extended ? 0 : kNoClassicGroups;
        user->bChecked = 0;
        bool allRead = true;
        const QStringList& values = records.Values();
        for (int k = 0; k < columns; ++k) {
            if (columnMapping[size_t(k)] >= 0 && !SetUserFieldFromCsv(*user, columnMapping[size_t(k)], values[k])) {
                allRead = false;
            }
        }
        auto noteValues = [&] {
            if (!allRead) {
                ++valueSkippedCount;
                valueSkippedLines.push_back(line);
            }
        };
        if (user->nUserID == 0) {
            user->nUserID = NextFreeUserIDAfter(highest, g_UserList);
        }

        CUserData* old = m_users.FindUserByID(user->nUserID);
        if (!old) {
            if (!batch) {
                batch.emplace();
                if (!batch->IsOpen()) {
                    // Another connection holds the database beyond the busy wait, or it cannot be
                    // written: no user of the batch is tried.
                    storeError = batch->Error();
                    return storeFailed();
                }
            }
            if (m_users.InsertUser(user.get()) == 1 && m_users.FindUserByID(user->nUserID) == user.get()) {
                ++storedCount;
                noteValues();
                noteStored(user.release());
                if (++pending >= batchSize && !commitPending(line)) {
                    return storeFailed();
                }
            } else if (sqlite3_get_autocommit(g_MainDatabase.Handle()) ||
                       IsStorageFailure(g_MainDatabase.LastError())) {
                // The database takes no more (a full disk), or the engine rolled the batch back: the
                // import ends with what was committed before the batch.
                return storeFailed();
            } else {
                showStoreBoxes();
                NoteSkipped(line);
            }
            continue;
        }

        if (!commitPending(lineBefore)) {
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
            NoteSkipped(line);
            continue;
        }

        // The new record takes over the old one's templates, Wiegand data, duress flags and row key.
        // A loaded list holds no templates: they are read from the database first, and a user whose
        // templates cannot be read is left as it is.
        if (!m_users.LoadTemplates(old)) {
            NoteSkipped(line);
            continue;
        }
        for (int slot = 0; slot < kTemplateSlots; ++slot) {
            if (old->pTemplate[slot]) {
                std::memcpy(user->AllocTemplate(slot), old->pTemplate[slot].get(), kTemplateBytes);
            } else {
                user->pTemplate[slot].reset();
            }
            user->bDuress[slot] = old->bDuress[slot];
        }
        user->bUseWiegandStr = old->bUseWiegandStr;
        user->strWiegandStr = old->strWiegandStr;
        user->pWiegandData.reset();
        if (old->pWiegandData) {
            user->pWiegandData = std::make_unique<uint8_t[]>(kWiegandBytes);
            std::memcpy(user->pWiegandData.get(), old->pWiegandData.get(), kWiegandBytes);
        }
        user->nIndex = old->nIndex;
        user->nTemplateNum = old->nTemplateNum;
        KeepStoredFields(*user, *old, columnMapping);

        // InsertUser replaces the rows of the ID in one transaction; the old record leaves the list
        // only once that is committed, and stays when it fails.
        if (m_users.InsertUser(user.get()) != 1) {
            showStoreBoxes();
            NoteSkipped(line);
            continue;
        }
        if (grid) {
            grid->RemoveUserRow(old);
        }
        g_UserList.RemoveAndDelete(old);
        CUserData* stored = user.release();
        g_UserList.AddTail(stored);
        ++replacedCount;
        noteValues();
        noteStored(stored);
        settled(line); // the replacement committed on its own
    }
    if (!commitPending(line)) {
        return storeFailed();
    }
    if (progress) {
        progress(100);
    }
    m_users.RepopulateGrid();
    return kFinished;
}

QString CUserCsvImport::StoreFailureText() const {
    QString text = LoadString(kIdsStoreFailed);
    if (!failureReason.isEmpty()) {
        text += QStringLiteral(": ") + failureReason;
    }
    return text + QLatin1Char('\n') +
           LoadString(kIdsStoredUpTo).arg(storedUpToLine).arg(storedCount).arg(replacedCount);
}

QString UserCsvImportSummary(const CUserCsvImport& run) {
    auto lineList = [](const std::vector<int>& lines) {
        QStringList shown;
        for (size_t k = 0; k < lines.size() && k < size_t(CUserCsvImport::kLinesShown); ++k) {
            shown.push_back(QString::number(lines[k]));
        }
        QString text = shown.join(QLatin1String(", "));
        if (lines.size() > size_t(CUserCsvImport::kLinesShown)) {
            text += QLatin1String(", ...");
        }
        return text;
    };
    QString summary = LoadString(kIdsImportCounts)
                          .arg(run.storedCount)
                          .arg(run.replacedCount)
                          .arg(run.skippedCount);
    if (!run.skippedLines.empty()) {
        summary += QLatin1Char('\n') + LoadString(kIdsSkippedLines).arg(lineList(run.skippedLines));
    }
    if (run.valueSkippedCount > 0) {
        summary += QLatin1Char('\n') +
                   LoadString(kIdsValuesSkipped).arg(run.valueSkippedCount).arg(lineList(run.valueSkippedLines));
    }
    return summary;
}
