#include "users/TemplateEncryption.h"

#include "cipher/SdkCipher.h"
#include "cipher/rijndael/Rijndael.h"
#include "core/ConfigStore.h"
#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/TextFill.h"
#include "core/Utilities.h"
#include "core/app/ConnectionManager.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateOptions.h"
#include "core/app/TemplateServices.h"
#include "core/app/WalkCancel.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "platform/Clock.h"
#include "core/db/DbTransaction.h"
#include "users/UserData.h"
#include "users/TemplateCrypto.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include <portavia_sdk.h>

#include <openssl/crypto.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kSlots = 5;
constexpr int kHexLength = 2 * kStoredTemplateSize;
// The template rows read at a time (the LIMIT of TemplateRowPages), and the rows of the backup copy
// committed at a time (whole pages).
constexpr int kTemplatePageRows = 256;
constexpr int64_t kBackupCommitRows = 4 * kTemplatePageRows;
// The rows of the backup copy written back into the store in one transaction, and then taken out of
// the copy in one statement.
constexpr int64_t kRestoreSliceRows = kBackupCommitRows;
// Terminal states of g_DeviceMap records (a virtual terminal on a USB memory is 17).
constexpr int kTerminalStates[] = {10, 17, 19};
constexpr int kWalkCancelledCount = 72101; // "%s 취소됨 (%s/%s 처리, %s대 완료)"
constexpr int kEncryptionCommand = 72454;  // "템플릿 암호화 적용"
constexpr int kEncryptionCount = 72455;    // "장치에 템플릿 암호화 적용 중 (%s/%s)"
// PropagateEncryptionToDevices: the progress pop-up cancelled it.
constexpr int kPropagationCancelled = 2;

// Wipes a key-sized buffer when it goes out of scope.
template <class T> struct Wiped {
    T value{};
    ~Wiped() { OPENSSL_cleanse(&value, sizeof value); }
};

QString WithDeviceId(int stringId, uint32_t deviceId) {
    QString text = LoadString(stringId);
    text.replace(QStringLiteral("%u"), QString::number(deviceId));
    return text;
}

// A device message, "\r\n" and the SDK's text of the failure. Asked between two requests to the
// terminal: the box waits with the device lock let go.
int AskAfterFailure(int stringId, uint32_t deviceId, int errorStringId) {
    if (!OnWindowThread()) {
        // A device step on a worker asks nothing: the failure ends the attempt as Cancel would, and
        // the loop that runs the step asks its own question between its steps.
        return IDCANCEL;
    }
    const QString text =
        WithDeviceId(stringId, deviceId) + QStringLiteral("\r\n") + LoadString(errorStringId);
    return MessageBoxWithSessionsLetGo(text, MB_RETRYCANCEL | MB_ICONERROR);
}

uint32_t CurrentDeviceId() {
    return theApp.m_Connection->nDeviceID;
}

// The UPDATE of the template store, keyed by nUserID.
constexpr char kUpdateTemplateRow[] =
    "UPDATE tb_template SET template1=?, template1duress=?, template1cs=?, template2=?, "
    "template2duress=?, template2cs=?, template3=?, template3duress=?, template3cs=?, template4=?, "
    "template4duress=?, template4cs=?, template5=?, template5duress=?, template5cs=?, "
    "bUsingEncryption=? where nUserID=?";

// One tb_template (or tb_templatebackup) row as read.
struct TemplateRow {
    int64_t key = 0; // nIndex of tb_template, the rowid of tb_templatebackup
    uint32_t nUserID = 0;
    std::string text[kSlots];
    int32_t checksum[kSlots] = {};
    int32_t duress[kSlots] = {};
    int32_t bUsingEncryption = 0;
};

int UpdateTemplateRow(const TemplateRow& row, int flag) {
    DbParams params;
    params.reserve(3 * kSlots + 2);
    for (int k = 0; k < kSlots; ++k) {
        params.emplace_back(row.text[k]);
        params.emplace_back(row.duress[k]);
        params.emplace_back(row.checksum[k] & 0xFFFF);
    }
    params.emplace_back(flag);
    params.emplace_back(row.nUserID);
    return DbExecute(TABLE_TEMPLATE, kUpdateTemplateRow, int(sizeof kUpdateTemplateRow - 1), params);
}

bool RunQuery(int tableId, const char* sql, RowBuffer** buffer, int* rows, int* bytes) {
    return DbQuery(tableId, sql, int(std::strlen(sql)), buffer, rows, bytes) == kDbOk;
}

// The template rows page by page, ordered by user (and row key), so that a store of any size is
// re-encrypted in little memory; or the rows of the backup copy in the local database, in the order
// they were copied.
class TemplateRowPages {
  public:
    enum class Source { Store, Backup };
    explicit TemplateRowPages(Source source = Source::Store) : m_source(source) {}
    ~TemplateRowPages() {
        sqlite3_finalize(m_first);
        sqlite3_finalize(m_next);
    }
    TemplateRowPages(const TemplateRowPages&) = delete;
    TemplateRowPages& operator=(const TemplateRowPages&) = delete;

    // The next page into rows (empty at the end); false when the query failed. The rows are read
    // straight from the statement: a page holds some megabytes of template text.
    bool Next(std::vector<TemplateRow>& rows) {
        // Each page starts right after the last row of the one before: a seek in the user index
        // (whose entries carry the row key), so a page costs the same wherever it lies.
        static const char kStoreFirst[] =
            "SELECT nIndex, nUserID, template1, template2, template3, template4, template5, template1cs, "
            "template2cs, template3cs, template4cs, template5cs, template1duress, template2duress, "
            "template3duress, template4duress, template5duress, bUsingEncryption FROM tb_template "
            "ORDER BY nUserID, nIndex LIMIT 256";
        static const char kStoreNext[] =
            "SELECT nIndex, nUserID, template1, template2, template3, template4, template5, template1cs, "
            "template2cs, template3cs, template4cs, template5cs, template1duress, template2duress, "
            "template3duress, template4duress, template5duress, bUsingEncryption FROM tb_template "
            "WHERE (nUserID, nIndex) > (?, ?) ORDER BY nUserID, nIndex LIMIT 256";
        // The copy has no index but its rowid, in the order of the copy; the user (?1) is not needed.
        static const char kBackupFirst[] =
            "SELECT rowid, nUserID, template1, template2, template3, template4, template5, template1cs, "
            "template2cs, template3cs, template4cs, template5cs, template1duress, template2duress, "
            "template3duress, template4duress, template5duress, bUsingEncryption FROM tb_templatebackup "
            "ORDER BY rowid LIMIT 256";
        static const char kBackupNext[] =
            "SELECT rowid, nUserID, template1, template2, template3, template4, template5, template1cs, "
            "template2cs, template3cs, template4cs, template5cs, template1duress, template2duress, "
            "template3duress, template4duress, template5duress, bUsingEncryption FROM tb_templatebackup "
            "WHERE rowid > ?2 ORDER BY rowid LIMIT 256";
        rows.clear();
        const bool store = m_source == Source::Store;
        sqlite3* db = store ? g_MainDatabase.Handle() : g_LocalDatabase.Handle();
        if (db == nullptr) {
            return false;
        }
        sqlite3_stmt*& stmt = m_started ? m_next : m_first;
        const char* sql =
            store ? (m_started ? kStoreNext : kStoreFirst) : (m_started ? kBackupNext : kBackupFirst);
        if (stmt == nullptr && !dbutil::Prepare(db, sql, &stmt, nullptr)) {
            stmt = nullptr;
            return false;
        }
        if (m_started && !dbutil::Bind(stmt, {m_lastUser, m_lastIndex}, nullptr)) {
            sqlite3_reset(stmt);
            return false;
        }
        auto text = [&](int column, std::string& out) {
            const unsigned char* value = sqlite3_column_text(stmt, column);
            const int length = sqlite3_column_bytes(stmt, column);
            out.assign(value ? reinterpret_cast<const char*>(value) : "", value ? size_t(length) : 0);
        };
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            TemplateRow& row = rows.emplace_back();
            int column = 0;
            m_lastIndex = sqlite3_column_int64(stmt, column++);
            row.key = m_lastIndex;
            row.nUserID = uint32_t(sqlite3_column_int(stmt, column++));
            for (auto& slot : row.text) {
                text(column++, slot);
            }
            for (auto& checksum : row.checksum) {
                checksum = sqlite3_column_int(stmt, column++);
            }
            for (auto& duress : row.duress) {
                duress = sqlite3_column_int(stmt, column++);
            }
            row.bUsingEncryption = sqlite3_column_int(stmt, column++);
            m_lastUser = row.nUserID;
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (rc != SQLITE_DONE) {
            rows.clear();
            return false;
        }
        m_started = m_started || !rows.empty();
        return true;
    }

  private:
    Source m_source;
    sqlite3_stmt* m_first = nullptr;
    sqlite3_stmt* m_next = nullptr;
    bool m_started = false;
    uint32_t m_lastUser = 0;
    int64_t m_lastIndex = 0;
};

// The re-encryption's work in slices. Called on the window's thread (ReEncryptAllTemplates on its
// own), the window paints and its timers run between two of them, while the windows behind refuse
// what the user does, as during a device step, so that no command of the user's writes into the open
// transaction. On the worker of an Apply (RunOffWindowThread) it only writes the changes out as the
// work goes.
class WindowServer {
  public:
    WindowServer() {
        m_clock.start();
        m_flushed.start();
    }
    // Serves the window once the slice has run for its time (and again after a write-out, which takes
    // a slice's time of its own).
    void Between() {
        if (m_clock.elapsed() < kSliceMs) {
            return;
        }
        Serve();
        if (m_flushing != nullptr && m_flushed.elapsed() >= kFlushEveryMs) {
            Flush();
            Serve();
        }
    }
    // Serves the window now (after a step that took its time, such as a commit).
    void Serve() {
        if (OnWindowThread()) {
            bool served = false;
            WaitServingWindow([&served] { return std::exchange(served, true); }, 1000);
        }
        m_clock.restart();
    }
    // From here on, the changes of the open transaction on `db` are written to its file and made
    // durable as the work goes (the journal first, as SQLite itself does), so that the commit at the
    // end has little left to write and wait for. What the commit decides is unchanged: until then the
    // journal holds every page as it was, and a rollback or a crash puts them back.
    void FlushAsWeGo(sqlite3* db) { m_flushing = db; }

  private:
    void Flush() {
        if (sqlite3_db_cacheflush(m_flushing) == SQLITE_OK) {
            for (const int which : {SQLITE_FCNTL_JOURNAL_POINTER, SQLITE_FCNTL_FILE_POINTER}) {
                sqlite3_file* file = nullptr;
                if (sqlite3_file_control(m_flushing, "main", which, &file) == SQLITE_OK && file != nullptr &&
                    file->pMethods != nullptr) {
                    file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
                }
            }
        }
        m_flushed.restart();
    }

    static constexpr qint64 kSliceMs = 20;
    static constexpr qint64 kFlushEveryMs = 200;
    QElapsedTimer m_clock;
    QElapsedTimer m_flushed;
    sqlite3* m_flushing = nullptr;
};

// The progress of work that runs off the window's thread (RunOffWindowThread), which the window
// shows as it waits (-1: nothing new to show).
std::atomic<int> g_workPercent{-1};

// A progress pop-up: shown at once on the window's thread, else handed to it (the window shows it
// with the text RunOffWindowThread was given).
void ShowWorkProgress(int stringId, int percent) {
    if (OnWindowThread()) {
        ShowProgressById(stringId, percent);
    } else {
        g_workPercent.store(percent);
    }
}

// The re-encryption's progress pop-up.
void ShowRewriteProgress(int percent) {
    ShowWorkProgress(2214, percent);
}

// The SDK's template key, set by the window's thread only (the one that runs off it leaves the key to
// the window, which set it before the work began).
void SetSdkKeyHere(const TemplateKey& key) {
    if (OnWindowThread()) {
        TQ_SetKey(key.data());
    }
}

// Runs the work on a worker while the window waits for it, painting and running its timers as during a
// device step (the windows behind refuse input, and what starts device work by itself waits), and
// showing the progress the work hands over in the pop-up of string progressId. The main and local
// databases' connections are lent to the worker meanwhile. Elsewhere (a worker, no event loop) the
// work runs here.
void RunOffWindowThread(int progressId, const std::function<void()>& work) {
    g_workPercent.store(-1);
    // Served at once: a short rewrite too lets the window write meanwhile, as a long one does.
    RunDatabaseWorkOffWindowThread(work, 0, [progressId] {
        const int percent = g_workPercent.exchange(-1);
        if (percent >= 0) {
            ShowProgressById(progressId, percent);
        }
    });
}

int64_t CountTemplateRows() {
    static const char kCount[] = "SELECT COUNT(*) FROM tb_template";
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    int32_t count = 0;
    if (DbQuery(TABLE_TEMPLATE, kCount, int(sizeof kCount - 1), &buffer, &rows, &bytes) == kDbOk &&
        rows > 0) {
        CRowReader reader(buffer, bytes / rows);
        reader.ReadInt(count);
    }
    std::free(buffer);
    return count;
}

// Copies rows into tb_templatebackup of the local database through one prepared statement.
class BackupWriter {
  public:
    BackupWriter() {
        static const char kInsert[] =
            "INSERT INTO tb_templatebackup (nUserID, template1, template2, template3, template4, template5, "
            "template1cs, template2cs, template3cs, template4cs, template5cs, template1duress, "
            "template2duress, template3duress, template4duress, template5duress, bUsingEncryption) VALUES "
            "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        sqlite3* db = g_LocalDatabase.Handle();
        if (db == nullptr || !dbutil::Prepare(db, kInsert, &m_stmt, nullptr)) {
            m_stmt = nullptr;
        }
        m_params.reserve(17);
    }
    ~BackupWriter() { sqlite3_finalize(m_stmt); }
    BackupWriter(const BackupWriter&) = delete;
    BackupWriter& operator=(const BackupWriter&) = delete;

    bool Write(const TemplateRow& row) {
        if (m_stmt == nullptr) {
            return false;
        }
        m_params.clear();
        m_params.emplace_back(row.nUserID);
        for (const auto& text : row.text) {
            m_params.emplace_back(text);
        }
        for (const int32_t checksum : row.checksum) {
            m_params.emplace_back(checksum);
        }
        for (const int32_t duress : row.duress) {
            m_params.emplace_back(duress);
        }
        m_params.emplace_back(row.bUsingEncryption);
        const bool ok = dbutil::Bind(m_stmt, m_params, nullptr) && sqlite3_step(m_stmt) == SQLITE_DONE;
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        return ok;
    }

  private:
    sqlite3_stmt* m_stmt = nullptr;
    DbParams m_params;
};

// Both directions of the template cipher under one key, without touching the SDK's key.
class TemplateCipher {
  public:
    explicit TemplateCipher(const uint8_t* key) { RijndaelSetKey256(m_ctx, key); }
    ~TemplateCipher() { OPENSSL_cleanse(&m_ctx, sizeof m_ctx); }
    void Encrypt(uint8_t* bytes, int length) const {
        for (int i = 0; i + 32 <= length; i += 32) {
            RijndaelEncryptBlock(m_ctx, bytes + i, bytes + i);
        }
    }
    void Decrypt(uint8_t* bytes, int length) const {
        for (int i = 0; i + 32 <= length; i += 32) {
            RijndaelDecryptBlock(m_ctx, bytes + i, bytes + i);
        }
    }

  private:
    RijndaelContext m_ctx;
};

enum class RestoreOutcome { Restored, Unreadable, Failed };

// Writes the rows of the backup copy back into the store, each with its own switch, slice by slice:
// a slice's rows are written in one transaction of the main database, and only once that is committed
// are they taken out of the copy (the local database). A slice that fails is rolled back whole and
// stays in the copy, and so does every row after it; the slices before it are back and out of the
// copy. Whatever fails, each row is in the store as the copy holds it or still in the copy, and the
// restore can run again.
RestoreOutcome RestoreBackupRows() {
    sqlite3* local = g_LocalDatabase.Handle();
    bool found = false;
    int64_t count = 0;
    if (local == nullptr ||
        !dbutil::QueryInt(local, "SELECT COUNT(*) FROM tb_templatebackup", {}, &found, &count, nullptr)) {
        return RestoreOutcome::Unreadable;
    }
    TemplateRowPages pages(TemplateRowPages::Source::Backup);
    std::vector<TemplateRow> rows;
    int64_t k = 0;
    int shown = -1;
    for (bool more = count > 0; more;) {
        CDbTransaction slice;
        if (!slice.IsOpen()) {
            return RestoreOutcome::Failed;
        }
        int64_t first = 0;
        int64_t last = 0;
        int64_t inSlice = 0;
        while (more && inSlice < kRestoreSliceRows) {
            if (!pages.Next(rows)) {
                return RestoreOutcome::Unreadable;
            }
            more = !rows.empty();
            for (const TemplateRow& row : rows) {
                const int percent = int(std::min<int64_t>(k, count) * 100 / count);
                if (percent != shown) {
                    shown = percent;
                    ShowWorkProgress(2148, percent);
                }
                if (UpdateTemplateRow(row, row.bUsingEncryption) != kDbOk) {
                    return RestoreOutcome::Failed;
                }
                first = inSlice == 0 ? row.key : first;
                last = row.key;
                ++inSlice;
                ++k;
            }
        }
        if (inSlice == 0) {
            break;
        }
        if (!slice.Commit()) {
            return RestoreOutcome::Failed;
        }
        // The copy's rows are read in rowid order: the range holds this slice's rows and no other.
        // Rows it fails to take out are back already; the next restore only writes them again.
        dbutil::Run(g_LocalDatabase.Handle(), "DELETE FROM tb_templatebackup WHERE rowid BETWEEN ? AND ?",
                    {first, last});
    }
    return RestoreOutcome::Restored;
}

// The connection manager's checks, answered by the template encryption.
class TemplateEncryptionServices : public ITemplateServices {
  public:
    int CheckDeviceEncryption(CDeviceRecord& record) override { return ops->CheckDeviceEncryption(&record); }
    int DeviceEncryptionMatches(CDeviceRecord& record) override {
        return ops->DeviceEncryptionMatches(&record);
    }
    void LoadTemplateKey() override { ops->LoadTemplateKey(); }
    void ReadTemplateEncryptionOption() override { ops->ReadTemplateEncryptionOption(); }
    void AskTemplateKey() override { ops->AskTemplateKey(); }
    int ApplyTemplateEncryption() override {
        ops->ApplyTemplateEncryption();
        return 1;
    }

    CTemplateEncryptionOps* ops = nullptr;
};

} // namespace

void WipeTemplateKeys() {
    CTemplateOptions& options = TemplateOptions();
    OPENSSL_cleanse(options.templateKey.data(), options.templateKey.size());
    OPENSSL_cleanse(options.pendingTemplateKey.data(), options.pendingTemplateKey.size());
}

void CTemplateEncryptionOps::RequestClose() {
    if (requestMainWindowClose) {
        requestMainWindowClose();
    } else if (QCoreApplication::instance() != nullptr) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    }
}

void CTemplateEncryptionOps::ReadTemplateEncryptionOption() {
    static const char kSelect[] = "SELECT bUsingEncryption FROM tb_templatekey";
    CTemplateOptions& options = TemplateOptions();
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            SleepMilliseconds(100);
        }
        RowBuffer* buffer = nullptr;
        int rows = 0;
        int bytes = 0;
        if (!RunQuery(TABLE_TEMPLATEKEY, kSelect, &buffer, &rows, &bytes)) {
            continue;
        }
        int32_t flag = 0;
        if (rows > 0) {
            CRowReader reader(buffer, bytes / rows);
            reader.ReadInt(flag);
        }
        std::free(buffer);
        options.bTemplateEncryption = flag;
        options.bAppliedEncryption = flag;
        return;
    }
    AfxMessageBox(4526, MB_OK | MB_ICONERROR);
    RequestClose();
}

void CTemplateEncryptionOps::LoadTemplateKey() {
    static const char kSelect[] = "SELECT strEncryptKey FROM tb_templatekey";
    CTemplateOptions& options = TemplateOptions();
    if (options.templateKeyUnavailable) {
        // The key that protects the stored key cannot be used: the row stays as it is (unprotecting
        // it with another key gives a wrong template key; a new row would be protected by it).
        options.pendingTemplateKey.fill(0);
        options.templateKey.fill(0);
        TQ_SetKey(options.pendingTemplateKey.data());
        return;
    }
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    if (!RunQuery(TABLE_TEMPLATEKEY, kSelect, &buffer, &rows, &bytes)) {
        AfxMessageBox(4519, MB_OK | MB_ICONERROR);
        RequestClose();
        return;
    }
    Wiped<uint8_t[32]> stored;
    if (rows > 0) {
        Wiped<char[65]> hex;
        CRowReader reader(buffer, bytes / rows);
        reader.ReadString(hex.value, sizeof hex.value);
        HexToBytes(hex.value, 64, stored.value, 32);
        UnprotectTemplateKey(stored.value);
        options.templateKey = options.pendingTemplateKey;
    } else {
        options.pendingTemplateKey.fill(0);
        options.templateKey.fill(0);
        ProtectTemplateKey(stored.value);
        if (options.bTemplateEncryption != 1) {
            options.bTemplateEncryption = 0;
        }
        static const char kInsert[] = "insert into tb_templatekey values (?, ?)";
        DbExecute(TABLE_TEMPLATEKEY, kInsert, int(sizeof kInsert - 1),
                  {BytesToHex(stored.value, 32), options.bTemplateEncryption});
    }
    std::free(buffer);
    TQ_SetKey(options.pendingTemplateKey.data());
}

void CTemplateEncryptionOps::ProtectTemplateKey(uint8_t out[32]) {
    TemplateCipher cipher(reinterpret_cast<const uint8_t*>(theApp.m_szKeyProtectionKey));
    std::memcpy(out, TemplateOptions().pendingTemplateKey.data(), 32);
    cipher.Encrypt(out, 32);
}

void CTemplateEncryptionOps::UnprotectTemplateKey(const uint8_t in[32]) {
    TemplateCipher cipher(reinterpret_cast<const uint8_t*>(theApp.m_szKeyProtectionKey));
    TemplateKey& key = TemplateOptions().pendingTemplateKey;
    std::memcpy(key.data(), in, 32);
    cipher.Decrypt(key.data(), 32);
}

int CTemplateEncryptionOps::SaveTemplateKey() {
    if (TemplateOptions().templateKeyUnavailable) {
        return 0;
    }
    if (DbDelete(TABLE_TEMPLATEKEY, "1=1", 3) != kDbOk) {
        return 0;
    }
    Wiped<uint8_t[32]> stored;
    ProtectTemplateKey(stored.value);
    static const char kInsert[] = "insert into tb_templatekey values (?, ?)";
    return DbExecute(TABLE_TEMPLATEKEY, kInsert, int(sizeof kInsert - 1),
                     {BytesToHex(stored.value, 32), TemplateOptions().bTemplateEncryption}) == kDbOk
               ? 1
               : 0;
}

int CTemplateEncryptionOps::AskTemplateKey() {
    if (!runKeyDialog) {
        return 1;
    }
    QByteArray typed;
    if (runKeyDialog(typed)) {
        TemplateKey& key = TemplateOptions().pendingTemplateKey;
        key.fill(0);
        std::memcpy(key.data(), typed.constData(), size_t(std::min<qsizetype>(typed.size(), 31)));
    }
    if (!typed.isEmpty()) {
        OPENSSL_cleanse(typed.data(), size_t(typed.size()));
    }
    return 1;
}

void CTemplateEncryptionOps::ApplyTemplateEncryption() {
    CTemplateOptions& options = TemplateOptions();
    if (options.bAppliedEncryption == options.bTemplateEncryption &&
        options.pendingTemplateKey == options.templateKey) {
        return;
    }
    if (options.templateKeyUnavailable || options.deviceKeysUnavailable) {
        // Neither the stored templates nor the terminals' keys are touched without the key files.
        options.bTemplateEncryption = options.bAppliedEncryption;
        options.pendingTemplateKey = options.templateKey;
        AfxMessageBox(kTemplateKeyUnavailableText, MB_OK | MB_ICONERROR);
        return;
    }
    TQ_SetKey(options.pendingTemplateKey.data());
    // The key row and the template rows change together or not at all. The work, its commit and a
    // rollback included, runs off the window's thread: each waits for the disk.
    bool stored = false;
    bool keySaved = false;
    m_bBackupComplete = false;
    RunOffWindowThread(2214, [&] {
        CDbTransaction transaction;
        keySaved = transaction.IsOpen() && SaveTemplateKey();
        if (!keySaved) {
            return;
        }
        if (!ReEncryptAllTemplates() || !transaction.Commit()) {
            transaction.Rollback();
            return;
        }
        stored = true;
    });
    if (!stored) {
        AfxMessageBox(2218, MB_OK | MB_ICONERROR);
        if (keySaved && m_bBackupComplete) {
            RestoreTemplateBackup();
        }
    }
    if (!stored) {
        options.bTemplateEncryption = options.bAppliedEncryption;
        options.pendingTemplateKey = options.templateKey;
        TQ_SetKey(options.pendingTemplateKey.data());
        return;
    }

    // A moment before the terminals, with the window served meanwhile.
    WaitServingWindow([] { return false; }, 100);
    // The stored templates and the key row hold the new key whatever the terminals did: it is the
    // installation's from here on (a terminal left keeps its key until its next connection).
    const int propagated = PropagateEncryptionToDevices();
    options.templateKey = options.pendingTemplateKey;
    options.bAppliedEncryption = options.bTemplateEncryption;
    if (propagated != kPropagationCancelled) {
        ShowStatusMessageById(2226, 2000); // a cancelled one has said so in its last line
    }
}

int CTemplateEncryptionOps::ReEncryptAllTemplates() {
    CTemplateOptions& options = TemplateOptions();
    m_bBackupComplete = false;
    WindowServer window;
    // The old copy goes on its own, so that a failed copy never brings it back; a few rows at a time,
    // since a large copy takes seconds to free.
    sqlite3* local = g_LocalDatabase.Handle();
    if (local == nullptr) {
        return 0;
    }
    for (;;) {
        static const char kDeleteSome[] =
            "DELETE FROM tb_templatebackup WHERE rowid IN (SELECT rowid FROM tb_templatebackup LIMIT 1024)";
        if (!dbutil::RunScript(local, kDeleteSome, nullptr)) {
            return 0;
        }
        if (sqlite3_changes(local) == 0) {
            break;
        }
        window.Serve();
    }
    const int64_t n = CountTemplateRows();
    std::vector<TemplateRow> rows;
    int shown = -1;
    auto progress = [&](int64_t done) {
        // The copy is the first half of the work, the rewrite the second.
        const int percent = int(done * 100 / std::max<int64_t>(2 * n, done + 1));
        if (percent != shown) {
            shown = percent;
            ShowRewriteProgress(percent);
        }
    };

    // Every row is copied before any is rewritten. The copy is committed a few pages at a time (each
    // commit waits for the disk, so they are not many): it counts only once it is complete
    // (m_bBackupComplete), and the next run clears a partial one first.
    {
        TemplateRowPages pages;
        BackupWriter writer;
        int64_t k = 0;
        std::optional<dbutil::Transaction> backup;
        for (;;) {
            if (!pages.Next(rows)) {
                if (k == 0) {
                    break; // a failed query counts as no rows
                }
                return 0;
            }
            if (rows.empty()) {
                break;
            }
            if (!backup) {
                backup.emplace(local);
                if (!backup->Begin(nullptr)) {
                    return 0;
                }
            }
            for (const TemplateRow& row : rows) {
                progress(k);
                ++k;
                if (!writer.Write(row)) {
                    return 0;
                }
            }
            if (k % kBackupCommitRows == 0) {
                if (!backup->Commit(nullptr)) {
                    return 0;
                }
                backup.reset();
                window.Serve();
            } else {
                window.Between();
            }
        }
        if (backup && !backup->Commit(nullptr)) {
            return 0;
        }
        if (k == 0) {
            SetSdkKeyHere(options.pendingTemplateKey);
            ShowRewriteProgress(100);
            m_bBackupComplete = true;
            return 1;
        }
    }
    m_bBackupComplete = true;

    const TemplateCipher oldKey(options.templateKey.data());
    const TemplateCipher newKey(options.pendingTemplateKey.data());
    Wiped<uint8_t[kStoredTemplateSize]> plain;
    Wiped<uint8_t[kStoredTemplateSize]> stored;
    Wiped<char[kHexLength]> hex;
    // The rows change together: a failure leaves every row as it was.
    CDbTransaction rewrite;
    if (!rewrite.IsOpen()) {
        return 0;
    }
    window.FlushAsWeGo(g_MainDatabase.Handle());
    TemplateRowPages pages;
    int64_t done = n;
    for (;;) {
        if (!pages.Next(rows)) {
            return 0;
        }
        if (rows.empty()) {
            break;
        }
        for (TemplateRow& row : rows) {
            progress(done++);
            for (int k = 0; k < kSlots; ++k) {
                std::memset(stored.value, 0, sizeof stored.value);
                const bool present = !row.text[k].empty();
                if (present) {
                    std::memset(hex.value, 0, sizeof hex.value);
                    std::memcpy(hex.value, row.text[k].data(),
                                std::min(row.text[k].size(), sizeof hex.value));
                    HexToBytes(hex.value, kHexLength, plain.value, kStoredTemplateSize);
                    if (row.bUsingEncryption == 1) {
                        oldKey.Decrypt(plain.value, kStoredTemplateSize);
                    }
                    std::memcpy(stored.value, plain.value, sizeof stored.value);
                    if (options.bTemplateEncryption) {
                        newKey.Encrypt(stored.value, kStoredTemplateSize);
                    }
                    row.text[k] = BytesToHex(stored.value, kStoredTemplateSize).toStdString();
                }
                row.checksum[k] = TemplateChecksum(stored.value, kStoredTemplateSize) & 0xFFFF;
            }
            if (UpdateTemplateRow(row, options.bTemplateEncryption) != kDbOk) {
                return 0;
            }
            window.Between();
        }
    }
    if (!rewrite.Commit()) {
        return 0;
    }
    SetSdkKeyHere(options.pendingTemplateKey);
    ShowRewriteProgress(100);
    return 1;
}

int CTemplateEncryptionOps::RestoreTemplateBackup() {
    // On a worker, as the rewrite: each transaction waits for the disk. The box stays here.
    RestoreOutcome outcome = RestoreOutcome::Failed;
    RunOffWindowThread(2148, [&outcome] { outcome = RestoreBackupRows(); });
    if (outcome == RestoreOutcome::Unreadable) {
        AfxMessageBox(2150, MB_OK | MB_ICONERROR);
    }
    return outcome == RestoreOutcome::Restored ? 1 : 0;
}

bool CTemplateEncryptionOps::DeviceMatches(int flag, const TemplateKey& protectedKey) const {
    const CTemplateOptions& options = TemplateOptions();
    if (!options.bTemplateEncryption) {
        return flag == 0;
    }
    if (flag != options.bTemplateEncryption) {
        return false;
    }
    Wiped<uint8_t[32]> expected;
    EncryptWithBuiltInKey(options.pendingTemplateKey.data(), expected.value, 32, 32);
    return CRYPTO_memcmp(expected.value, protectedKey.data(), 32) == 0;
}

int CTemplateEncryptionOps::ReadDeviceEncryption(int& flag, TemplateKey& key) {
    const CTemplateOptions& options = TemplateOptions();
    auto asInstallation = [&]() {
        flag = options.bTemplateEncryption;
        EncryptWithBuiltInKey(options.pendingTemplateKey.data(), key.data(), 32, 32);
        return 1;
    };
    if (!theApp.IsCurrentTalonis()) {
        return asInstallation();
    }
    Wiped<TQEncryptionConfig> block;
    for (int failures = 0;;) {
        std::memset(&block.value, 0, sizeof block.value);
        const int result = TQ_ReadEncryptionConfig(theApp.m_hSdk, &block.value);
        if (result == 0) {
            break;
        }
        if (++failures == 1) {
            continue;
        }
        // A quiet connect asks nothing: the read counts as failed, and the device owes its check.
        if (CQuietConnect::Active() ||
            AskAfterFailure(4511, CurrentDeviceId(), GetTQErrorStringId(result, theApp.m_bConnected != 0)) !=
            IDRETRY) {
            flag = options.bTemplateEncryption;
            key = options.pendingTemplateKey;
            return 0;
        }
    }
    if (block.value.protection > 1) {
        return asInstallation();
    }
    flag = block.value.protection;
    std::memcpy(key.data(), block.value.key, 32);
    return 1;
}

int CTemplateEncryptionOps::WriteDeviceEncryption() {
    if (!theApp.IsCurrentTalonis()) {
        return 1;
    }
    const CTemplateOptions& options = TemplateOptions();
    if (options.templateKeyUnavailable || options.deviceKeysUnavailable) {
        return 0; // a key written now would be a wrong one
    }
    const int handle = theApp.m_hSdk;
    bool passedOver = false;
    // After a failure: true to go on (the first one silently, later ones on Retry).
    auto goOn = [&](int result) {
        if (!passedOver) {
            passedOver = true;
            return true;
        }
        return AskAfterFailure(4512, CurrentDeviceId(),
                               GetTQErrorStringId(result, theApp.m_bConnected != 0)) == IDRETRY;
    };
    for (;;) {
        if (options.bTemplateEncryption) {
            // Only a block read whole goes back: a short one writes nothing.
            WholeBlock whole;
            int result = CConfigStore::ReadWhole(handle, TQ_CONFIG_FINGERPRINT, whole);
            if (result != 0) {
                if (!goOn(result)) {
                    return 0;
                }
            } else if (whole.bytes()[TQ_FINGERPRINT_PROTECTED_BYTE] != 0) {
                std::vector<uint8_t> fingerprint(whole.bytes());
                fingerprint[TQ_FINGERPRINT_PROTECTED_BYTE] = 0;
                result = TQ_WriteFingerprintConfig(handle, fingerprint.data());
                if (result == 0) {
                    // The pages' copy of the block takes what was written.
                    g_TalonisConfigCache.ForEach([&](int, CTalonisConfig& element) {
                        if (element.nDeviceID == static_cast<int>(CurrentDeviceId())) {
                            CConfigStore::NoteWritten(element, TQ_CONFIG_FINGERPRINT, fingerprint);
                        }
                    });
                }
                if (result != 0 && !goOn(result)) {
                    return 0;
                }
            }
        }
        Wiped<TQEncryptionConfig> block;
        const uint8_t on = options.bTemplateEncryption ? 1 : 0;
        block.value.protection = on;
        block.value.protection32 = on;
        std::memcpy(block.value.key, options.pendingTemplateKey.data(), 32);
        const int result = TQ_WriteEncryptionConfig(handle, &block.value);
        if (result == 0) {
            return 1;
        }
        if (!goOn(result)) {
            return 0;
        }
    }
}

int CTemplateEncryptionOps::DeleteAllUsersOnCurrentDevice() {
    if (CurrentDeviceId() == 0 || theApp.IsCurrentQLACon()) {
        return 1;
    }
    // Run as a device step on a worker (a propagation to the devices), it shows no pop-up and asks
    // nothing (AskAfterFailure): the loop that runs the step shows its progress and asks.
    const bool onWindow = OnWindowThread();
    if (onWindow) {
        ShowStatusMessageById(2250, 0);
    }
    const bool terminalProtocol = theApp.IsCurrentTalonis() || theApp.IsCurrentQL2Reader();
    for (int failures = 0;;) {
        int result = 0;
        if (terminalProtocol) {
            SleepMilliseconds(1000);
            result = TQ_DeleteUser(theApp.m_hSdk, 0);
            if (result == 0) {
                SleepMilliseconds(1000);
                if (onWindow) {
                    HidePopups();
                }
                return 1;
            }
        } else {
            result = MQ_DeleteAll();
            if (result == 0) {
                if (onWindow) {
                    HidePopups();
                }
                return 1;
            }
        }
        if (++failures == 1) {
            continue;
        }
        if (onWindow) {
            HidePopups();
        }
        const bool connected = theApp.m_bConnected != 0;
        const int errorId =
            terminalProtocol ? GetTQErrorStringId(result, connected) : GetMQErrorStringId(result, connected);
        if (AskAfterFailure(2213, CurrentDeviceId(), errorId) == IDRETRY) {
            continue;
        }
        if (terminalProtocol) {
            SleepMilliseconds(1000);
        }
        return 0;
    }
}

int CTemplateEncryptionOps::CheckDeviceEncryption(CDeviceRecord* device) {
    if (device == nullptr || device->nProtocol != kFamilyTalonis) {
        return 1;
    }
    // The propagation compares and rewrites the terminal itself, after the connection.
    if (m_bPropagating) {
        return 1;
    }
    // Without the key files nothing can be compared: the terminal is used as it is, and nothing on it
    // is deleted or rewritten.
    if (TemplateOptions().templateKeyUnavailable || TemplateOptions().deviceKeysUnavailable) {
        return 1;
    }
    int flag = 0;
    Wiped<TemplateKey> key;
    if (!ReadDeviceEncryption(flag, key.value)) {
        return 0;
    }
    if (DeviceMatches(flag, key.value)) {
        return 1;
    }
    // Between two requests to the terminal: the box waits with the device lock let go.
    const int answer =
        MessageBoxWithSessionsLetGo(WithDeviceId(4518, device->nDeviceID), MB_YESNO | MB_ICONQUESTION);
    if (answer != IDYES) {
        theApp.CloseDeviceHandle(device);
        return 0;
    }
    theApp.EnableDevice(0, 30);
    if (DeleteAllUsersOnCurrentDevice() && WriteDeviceEncryption()) {
        theApp.EnableDevice(1, 30);
        return 1;
    }
    return 0;
}

int CTemplateEncryptionOps::DeviceEncryptionMatches(CDeviceRecord* device) {
    if (device == nullptr || device->nProtocol != kFamilyTalonis || m_bPropagating ||
        TemplateOptions().templateKeyUnavailable || TemplateOptions().deviceKeysUnavailable) {
        return 1;
    }
    int flag = 0;
    Wiped<TemplateKey> key;
    return ReadDeviceEncryption(flag, key.value) && DeviceMatches(flag, key.value) ? 1 : 0;
}

bool CTemplateEncryptionOps::TryApplyToCurrentDevice(const CDeviceRecord&) {
    const CTemplateOptions& options = TemplateOptions();
    int flag = 0;
    Wiped<TemplateKey> key;
    if (!ReadDeviceEncryption(flag, key.value)) {
        return false;
    }
    if (DeviceMatches(flag, key.value) && options.pendingTemplateKey == options.templateKey) {
        theApp.EnableDevice(1, 30);
        return true;
    }
    theApp.EnableDevice(0, 30);
    if (DeleteAllUsersOnCurrentDevice() && WriteDeviceEncryption()) {
        theApp.EnableDevice(1, 30);
        return true;
    }
    return false;
}

int CTemplateEncryptionOps::ApplyEncryptionToDevice(CDeviceRecord* device, bool* reached) {
    if (device == nullptr) {
        return 0;
    }
    // The device's calls run in steps off the window's thread, each addressing it again first; the
    // questions come between them, with no session held. The loop's progress pop-up names the work.
    const CStepDevice stepDevice(device->nDeviceID);
    const int connected = ConnectDeviceInStep(device);
    if (connected != kConnectOk) {
        if (connected == kConnectReaderBusy) {
            MessageBoxWithSessionsLetGo(60189, MB_OK | MB_ICONWARNING);
        }
        return 0;
    }
    if (reached != nullptr) {
        *reached = true;
    }
    for (;;) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (RunDeviceStepFor([&] { return TryApplyToCurrentDevice(*device); })) {
                return 0;
            }
        }
        const int answer = MessageBoxWithSessionsLetGo(WithDeviceId(4522, device->nDeviceID),
                                                       MB_ABORTRETRYIGNORE | MB_ICONERROR);
        if (answer == IDRETRY) {
            continue;
        }
        return answer == IDABORT ? IDABORT : IDIGNORE;
    }
}

int CTemplateEncryptionOps::PropagateEncryptionToDevices() {
    std::vector<int> terminals;
    g_DeviceMap.ForEach([&](int id, const CDeviceRecord& record) {
        for (const int state : kTerminalStates) {
            if (record.nStatus == state) {
                terminals.push_back(id);
                break;
            }
        }
    });
    // The device the window shows, remembered in a step: outside a session the link's current device
    // may be the one a worker addresses meanwhile.
    SaveDeviceInStep();
    m_bPropagating = true;
    // The progress pop-up, with its cancel, counts the terminals done of those to change; a
    // cancelled propagation's last line counts them the same way. A terminal left keeps its key,
    // which its next connection compares with the installation's (CheckDeviceEncryption).
    const CCancellableWalk cancellable;
    const int total = int(terminals.size());
    int done = 0;
    int changed = 0;
    int result = 1;
    for (const int id : terminals) {
        if (cancellable.Cancelled()) {
            result = kPropagationCancelled;
            break;
        }
        CDeviceRecord* record = g_DeviceMap.Lookup(id);
        if (record == nullptr) {
            ++done;
            continue;
        }
        ShowProgress(
            FillInOrder(LoadString(kEncryptionCount), {QString::number(done), QString::number(total)}),
            total == 0 ? 0 : done * 100 / total);
        bool reached = false;
        const int outcome = ApplyEncryptionToDevice(record, &reached);
        ++done;
        if (outcome == IDABORT) {
            HidePopups();
            AfxMessageBox(4523, MB_OK | MB_ICONWARNING);
            result = 0;
            break;
        }
        changed += outcome == 0 && reached ? 1 : 0;
    }
    HidePopups();
    // The device that was current is connected again in a step of its own.
    RestoreDeviceInStep();
    m_bPropagating = false;
    if (result == kPropagationCancelled) {
        AfxMessageBox(FillInOrder(LoadString(kWalkCancelledCount),
                                  {LoadString(kEncryptionCommand), QString::number(done),
                                   QString::number(total), QString::number(changed)}),
                      MB_OK | MB_ICONINFORMATION);
    }
    return result;
}

void CTemplateEncryptionOps::InstallTemplateEncryption() {
    static TemplateEncryptionServices services;
    services.ops = this;
    CTemplateOptions& options = TemplateOptions();
    options.ReadTemplateEncryptionOption = [this] { ReadTemplateEncryptionOption(); };
    options.AskTemplateKey = [this] { return AskTemplateKey(); };
    options.ApplyTemplateEncryption = [this] {
        ApplyTemplateEncryption();
        return 1;
    };
    SetTemplateServices(&services);
    static bool wipeAtExit = false;
    if (!wipeAtExit) {
        wipeAtExit = true;
        std::atexit(WipeTemplateKeys);
    }
}
