/*
 * Builds a consent text from nine stored values and twelve fixed paragraphs, saves both the values
 * and the text, and sends the text to the terminals. The values travel between the option table
 * and AgreementValues by index, so loading and saving are loops over one key list. ComposeText
 * fills m_strText, AgreementBytes turns that into the bytes of the file, and the terminals are
 * sent the file by its path. OnSaveAndSend runs these stages in order and stops at the first that
 * fails.
 */
#include "users/AgreementForm.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/TextFill.h"
#include "core/Utilities.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/app/WalkCancel.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbSchema.h"
#include "core/db/DbTransaction.h"
#include "core/db/RowReader.h"
#include "core/db/DbFailureText.h"
#include "portavia_sdk.h"

#include <QSaveFile>

#include <cstdlib>
#include <cstring>
#include <vector>

// Entry k belongs to the field that AgreementValues::At(k) returns, for example entry 6,
// "AgreementType", to type. Reordering one list without the other would load and store values
// under the wrong option.
const std::array<const char*, AgreementValues::kCount> AgreementOptionKeys = {
    "AgreementName",  "AgreementCompany", "AgreementDepartment", "AgreementTitle", "AgreementPhone",
    "AgreementEmail", "AgreementType",    "AgreementAim",        "AgreementTerm",
};

namespace {

constexpr int kIdsFirstFixed = 60900;
constexpr int kIdsDefaultType = 60912;
constexpr int kIdsDefaultAim = 60913;
constexpr int kIdsDefaultTerm = 60914;
constexpr int kIdsSendFailed = 40218;
constexpr int kIdsNoManager = 40219;
constexpr int kIdsNoTerminal = 2559;
constexpr int kIdsSaveFailed = 2204;
constexpr int kIdsTextTooLong = 64520;
constexpr int kIdsFileFailed = 64521;
constexpr int kIdsWalkCancelledCount = 72101; // "%s 취소됨 (%s/%s 처리, %s대 완료)"
constexpr int kIdsSendCommand = 72450;        // "바이오정보 수집 동의서 전송"
constexpr int kIdsSendingCount = 72451; // "장치에 바이오정보 수집 동의서 전송 중 (%s/%s)"

// Device states of terminals that take commands (a virtual terminal on a USB memory is 17).
constexpr int kAgreementTerminalStates[] = {10, 17, 19};

// QString::replace swaps the literal characters "%u" for the number, so a string without that
// marker comes back unchanged.
QString WithDeviceId(int stringId, uint32_t deviceId) {
    QString text = LoadString(stringId);
    text.replace(QStringLiteral("%u"), QString::number(deviceId));
    return text;
}

} // namespace

// The index is not checked: k must lie in 0 to kCount - 1, otherwise the read runs past the local
// table.
QString& AgreementValues::At(int k) {
    QString* fields[kCount] = {&name, &company, &department, &title, &phone, &email, &type, &aim, &term};
    return *fields[k];
}

const QString& AgreementValues::At(int k) const {
    return const_cast<AgreementValues*>(this)->At(k);
}

// The type, aim and term are left out because they receive defaults even when nothing is stored,
// so they say nothing about a manager. A company alone is enough.
bool AgreementValues::HasManager() const {
    return !name.isEmpty() || !company.isEmpty() || !department.isEmpty() || !title.isEmpty() ||
           !phone.isEmpty() || !email.isEmpty();
}

bool AgreementCanBeShown(const AgreementValues& values) {
    if (values.HasManager()) {
        return true;
    }
    AfxMessageBox(kIdsNoManager, MB_OK | MB_ICONWARNING);
    return false;
}

CAgreementForm::CAgreementForm() {
    for (int i = 0; i < int(m_fixed.size()); ++i) {
        m_fixed[size_t(i)] = LoadString(kIdsFirstFixed + i);
    }
    m_values.type = LoadString(kIdsDefaultType);
    m_values.aim = LoadString(kIdsDefaultAim);
    m_values.term = LoadString(kIdsDefaultTerm);
}

// A key without a row keeps what was set before the loop: the default text for type, aim and term,
// empty for the other six. When a query fails midway, the keys already read stay loaded and the
// rest keep those defaults.
int CAgreementForm::LoadAgreementOptions() {
    m_values = AgreementValues();
    m_values.type = LoadString(kIdsDefaultType);
    m_values.aim = LoadString(kIdsDefaultAim);
    m_values.term = LoadString(kIdsDefaultTerm);
    static const char kSql[] = "SELECT strOptionValue FROM tb_serveroption WHERE strOptionName=?";
    for (int k = 0; k < AgreementValues::kCount; ++k) {
        RowBuffer* buffer = nullptr;
        int rows = 0;
        int bytes = 0;
        // The length passed is sizeof minus one, which leaves out the literal's terminating zero.
        if (DbQuery(TABLE_SERVEROPTION, kSql, int(sizeof kSql - 1), &buffer, &rows, &bytes,
                    {AgreementOptionKeys[size_t(k)]}) != kDbOk) {
            std::free(buffer);
            ShowStatusMessage(DbReadFailureText(), 2000);
            return 0;
        }
        if (buffer != nullptr && rows > 0) {
            // The size of one record is the total bytes divided by the rows, and only the first
            // row is read.
            CRowReader row(buffer, bytes / rows);
            row.ReadString(m_values.At(k));
        }
        std::free(buffer);
    }
    return 1;
}

const QString& CAgreementForm::ComposeText() {
    const AgreementValues& v = m_values;
    const QString crlf = QStringLiteral("\r\n");
    // Paragraph ids map to array positions by subtraction: 60908 becomes index 8.
    auto fixed = [this](int id) { return m_fixed[size_t(id - kIdsFirstFixed)]; };
    // The paragraphs do not run in id order: 60908 to 60911 come before 60902 to 60907, and 60901
    // closes the text. Each value follows its paragraph directly, so any space between them must
    // be part of the paragraph string.
    m_strText = fixed(60900) + crlf + fixed(60908) + v.type + crlf + fixed(60909) + v.aim + crlf +
                fixed(60910) + v.term + crlf + fixed(60911) + crlf + fixed(60902) + v.name + crlf +
                fixed(60903) + v.company + crlf + fixed(60904) + v.department + crlf + fixed(60905) +
                v.title + crlf + fixed(60906) + v.phone + crlf + fixed(60907) + v.email + crlf + fixed(60901);
    return m_strText;
}

int CAgreementForm::SaveAgreementOptions() {
    static const char kSql[] =
        "INSERT INTO tb_serveroption (strOptionName, strOptionValue) VALUES (?, ?) "
        "ON CONFLICT(strOptionName) DO UPDATE SET strOptionValue = excluded.strOptionValue";
    CDbTransaction transaction;
    // A transaction that did not open skips the loop and ends in the same error box as a failed
    // write.
    bool stored = transaction.IsOpen();
    for (int k = 0; stored && k < AgreementValues::kCount; ++k) {
        stored = DbExecute(TABLE_SERVEROPTION, kSql, int(sizeof kSql - 1),
                           {AgreementOptionKeys[size_t(k)], m_values.At(k)}) == kDbOk;
    }
    // Commit is tried only when all nine writes succeeded; a failed commit goes through the
    // rollback too.
    if (!stored || !transaction.Commit()) {
        transaction.Rollback();
        AfxMessageBox(kIdsSaveFailed, MB_OK | MB_ICONERROR);
        return 0;
    }
    return 1;
}

QByteArray CAgreementForm::AgreementBytes() const {
    std::vector<char> buffer(kAgreementMaxBytes, 0);
    const QByteArray utf8 = m_strText.toUtf8();
    const int length = TQ_ConvertToUTF8(utf8.constData(), buffer.data(), kAgreementMaxBytes);
    if (length <= 0) {
        return {};
    }
    return QByteArray(buffer.data(), length);
}

QString CAgreementForm::AgreementFilePath() {
    return GetProgramFilePath(QString::fromLatin1(kAgreementFileName));
}

// QSaveFile writes to a temporary file and replaces the target in commit, so a failure before that
// leaves the previous file in place.
int CAgreementForm::WriteAgreementFile(const QByteArray& bytes) {
    QSaveFile file(AgreementFilePath());
    bool opened = false;
    {
        // The guard spans just the open, because that is where QSaveFile creates its temporary
        // file.
        COwnerOnlyFiles ownerOnly; // a file of the data folder
        opened = file.open(QIODevice::WriteOnly);
    }
    if (!opened) {
        return 0;
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return 0;
    }
    return file.commit() ? 1 : 0;
}

int CAgreementForm::SendAgreementToDevices() {
    // Ids are collected instead of record pointers, and each is looked up again when its turn
    // comes, since the registry may change while earlier terminals are served.
    std::vector<int> terminals;
    g_DeviceMap.ForEach([&](int id, const CDeviceRecord& record) {
        for (const int state : kAgreementTerminalStates) {
            if (record.nStatus == state) {
                terminals.push_back(id);
                break;
            }
        }
    });
    // The device the window shows, remembered in a step: outside a session the link's current device
    // may be the one a worker addresses meanwhile.
    SaveDeviceInStep();
    // Kept in a local for the whole walk, because the step below uses a pointer into this buffer.
    const QByteArray path = AgreementFilePath().toUtf8();
    // The progress pop-up, with its cancel, counts the terminals done of those to serve; a cancelled
    // send's last line counts them the same way.
    const CCancellableWalk cancellable;
    const int total = int(terminals.size());
    int done = 0;
    int served = 0;
    bool cancelled = false;
    for (const int id : terminals) {
        if (cancellable.Cancelled()) {
            cancelled = true; // the terminals after it keep the article they had
            break;
        }
        CDeviceRecord* record = g_DeviceMap.Lookup(id);
        if (record == nullptr) {
            // A terminal gone from the registry counts as done but not as served, so the count
            // still reaches the total.
            ++done;
            continue;
        }
        ShowProgress(
            FillInOrder(LoadString(kIdsSendingCount), {QString::number(done), QString::number(total)}),
            total == 0 ? 0 : done * 100 / total);
        // The terminal's calls run in steps off the window's thread, each addressing it again first.
        int result = -1;
        {
            const CStepDevice stepDevice(record->nDeviceID);
            if (ConnectDeviceInStep(record) == kConnectOk) {
                result = RunDeviceStepFor(
                    [&] { return TQ_SendAgreementArticle(theApp.m_hSdk, path.constData()); });
            }
        }
        // Counted before the result is checked: if two of five were served and the third fails
        // after a cancel, the last box reports 3 of 5 done and 2 served.
        ++done;
        if (result != 0) {
            if (cancellable.Cancelled()) {
                cancelled = true; // cancelled while this terminal was waited for: the last line says so
                break;
            }
            HidePopups();
            AfxMessageBox(WithDeviceId(kIdsSendFailed, record->nDeviceID), MB_OK | MB_ICONERROR);
            RestoreDeviceInStep();
            return 0;
        }
        ++served;
    }
    HidePopups();
    RestoreDeviceInStep();
    if (cancelled) {
        AfxMessageBox(FillInOrder(LoadString(kIdsWalkCancelledCount),
                                  {LoadString(kIdsSendCommand), QString::number(done), QString::number(total),
                                   QString::number(served)}),
                      MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    // A refusal has already returned above, so zero here means that no terminal was listed or that
    // all of them had left the registry.
    if (served == 0) {
        AfxMessageBox(kIdsNoTerminal, MB_OK | MB_ICONINFORMATION);
    }
    return 1;
}

// ComposeText must come first, as AgreementBytes reads m_strText. The values are committed before
// the file is replaced, so a file failure returns 0 with the new values already stored.
int CAgreementForm::OnSaveAndSend() {
    ComposeText();
    const QByteArray bytes = AgreementBytes();
    if (bytes.isEmpty()) {
        // Nothing is written: the stored values and the file the terminals took stay as they were.
        AfxMessageBox(kIdsTextTooLong, MB_OK | MB_ICONWARNING);
        return 0;
    }
    if (!SaveAgreementOptions()) {
        return 0;
    }
    if (!WriteAgreementFile(bytes)) {
        AfxMessageBox(kIdsFileFailed, MB_OK | MB_ICONERROR);
        return 0;
    }
    return SendAgreementToDevices();
}
