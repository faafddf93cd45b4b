/*
 * Moves a 32-byte code between a device, a file and a text for display. Both device transfers set
 * up a CStepDevice for the record, connect it and then run one device step, in which the record's
 * protocol selects either the TQ_ calls, which exchange the code as a file, or the MQ_ calls,
 * which take the bytes. The SDK's code is returned, and the status message is shown here as well.
 */
#include "frame/ResetCodes.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceOps.h"
#include "frame/FrameFiles.h"
#include "portavia_sdk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <algorithm>

namespace {

constexpr int kWriteSucceededText = 4503;
constexpr int kWriteFailedText = 4504;
constexpr int kReadSucceededText = 4505;

// The set has gaps, so a state has to be listed to be offered: 8 passes, 9 does not.
bool IsOfferedState(int status) {
    static constexpr int kStates[] = {7, 8, 10, 11, 13, 14, 19, 21, 23, 25};
    return std::find(std::begin(kStates), std::end(kStates), status) != std::end(kStates);
}

bool UsesTerminalProtocol(const CDeviceRecord& record) {
    return record.nProtocol == kFamilyTalonis || record.nProtocol == kFamilyQL2Reader;
}

} // namespace

CodeFileRead ReadCodeFile(const QString& path, ResetCode& code) {
    // Clearing first puts the zeros behind a short file and leaves nothing of the caller's old
    // code when the open fails.
    code.fill(0);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return CodeFileRead::NotOpened;
    }
    const QByteArray head = file.read(qint64(code.size()));
    std::copy(head.begin(), head.end(), code.begin());
    // A 20-byte file gives Short with bytes 20 to 31 zero; a 40-byte file gives Whole and its last
    // 8 bytes are ignored.
    return head.size() == qsizetype(code.size()) ? CodeFileRead::Whole : CodeFileRead::Short;
}

bool WriteCodeFile(const QString& path, const ResetCode& code) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const bool written =
        file.write(reinterpret_cast<const char*>(code.data()), qint64(code.size())) == qint64(code.size());
    // QFile buffers, so a full count from write() does not prove that the bytes went out; a late
    // failure shows only in flush().
    return file.flush() && written;
}

QString CodeDisplayText(const ResetCode& code) {
    QString text;
    for (size_t i = 0; i < code.size(); ++i) {
        // The break comes before byte 16 alone, so the text is 32 digits, the break and 32 digits,
        // with nothing after them.
        if (i == 16) {
            text += QStringLiteral("\r\n");
        }
        text += QString::asprintf("%02x", unsigned(code[i]));
    }
    return text;
}

std::vector<int> ResetCodeDeviceKeys(bool forReset) {
    std::vector<int> keys;
    g_DeviceMap.ForEach([&](int key, const CDeviceRecord& record) {
        if (!IsOfferedState(record.nStatus)) {
            return;
        }
        // The firmware limit binds types 7 to 9 only. Type 8 with firmware 1.3 is offered for
        // reading but not for a reset; a type 16 device is offered for both whatever its firmware.
        if (forReset && record.nDeviceType >= 7 && record.nDeviceType <= 9 &&
            record.nFirmwareVersion < FirmwareVersion("1.4")) {
            return;
        }
        keys.push_back(key);
    });
    return keys;
}

int ReadChallengeCode(CDeviceRecord* record, ResetCode& code) {
    // This exit leaves code untouched and shows no message, whereas WriteResetCode reports a null
    // record with its failure text.
    if (record == nullptr) {
        return -1;
    }
    // The connect and the read run in device steps addressed to the dialog's device: the window goes
    // on painting while it answers, and a device that does not answer ends with the failure text.
    const CStepDevice device(record->nDeviceID);
    const CDeviceOpsWaitCursor wait;
    const bool terminalProtocol = UsesTerminalProtocol(*record);
    const bool terminal = record->nProtocol == kFamilyTalonis;
    // The connect has to run before hSdk is looked at, which the order of the && operands ensures.
    // A failed connect alone does not skip the step: the other protocols still try their call.
    const bool linkClosed =
        ConnectDeviceInStep(record) != kConnectOk && terminalProtocol && record->hSdk == -1;
    code.fill(0);
    bool connected = false;
    // The step fills this local copy, and code receives it only on success, so a failed read
    // leaves the caller with zeros.
    ResetCode read{};
    // A failed connect closed the link: the read would only meet the closed handle (what the SDK
    // gives for it is shown), never a second time-out.
    const int rc = linkClosed ? TQ_ERR_INVALID_HANDLE : RunDeviceStepFor([&] {
        int result = 0;
        if (terminalProtocol) {
            // The file lives only as long as the read: it is made in the program's own folder and
            // removed.
            QTemporaryFile file(
                QDir(ProgramTempFolder())
                    .filePath(terminal ? QStringLiteral("tqchXXXXXX") : QStringLiteral("qlchXXXXXX")));
            if (!file.open()) {
                result = -304;
            } else {
                // open() has replaced the XXXXXX by now, so this is the real name. The file goes
                // when the object leaves this block, which is why it is read back inside it.
                const QByteArray path = QFile::encodeName(file.fileName());
                file.close();
                result = TQ_GetChallengeCode(theApp.m_hSdk, path.constData());
                if (result == 0) {
                    ReadCodeFile(file.fileName(), read);
                }
            }
        } else {
            result = MQ_ReadChallengeCode(read.data());
        }
        // Taken inside the step, as the error text is chosen after it; a skipped step leaves it
        // false.
        connected = theApp.m_bConnected != 0;
        return result;
    });
    if (rc != 0) {
        ShowStatusMessageById(
            terminalProtocol ? GetTQErrorStringId(rc, connected) : GetMQErrorStringId(rc, connected), 2000);
        return rc;
    }
    code = read;
    ShowStatusMessageById(kReadSucceededText, 2000);
    return 0;
}

// Only one of the two sources is used: the terminal protocol sends the file at path and ignores
// code, the others send code and ignore path. An empty path on the terminal protocol gives -1
// without an SDK call.
int WriteResetCode(CDeviceRecord* record, const QString& path, const ResetCode& code) {
    int rc = -1;
    if (record != nullptr) {
        const CStepDevice device(record->nDeviceID);
        const CDeviceOpsWaitCursor wait;
        const bool terminalProtocol = UsesTerminalProtocol(*record);
        const bool linkClosed =
            ConnectDeviceInStep(record) != kConnectOk && terminalProtocol && record->hSdk == -1;
        const QByteArray file = QFile::encodeName(path);
        rc = linkClosed ? TQ_ERR_INVALID_HANDLE : RunDeviceStepFor([&] {
            if (terminalProtocol) {
                return path.isEmpty() ? -1 : TQ_SetChallengeCode(theApp.m_hSdk, file.constData());
            }
            return MQ_WriteChallengeCode(code.data());
        });
    }
    ShowStatusMessageById(rc == 0 ? kWriteSucceededText : kWriteFailedText, 2000);
    return rc;
}
