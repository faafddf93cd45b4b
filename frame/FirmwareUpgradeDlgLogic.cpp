#include "frame/FirmwareUpgradeDlgLogic.h"

#include "core/ErrorStrings.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "frame/CommandOutcome.h"
#include "platform/Clock.h"
#include "portavia_sdk.h"
#include "terminal/TerminalControl.h"
#include "transport/Transports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kSucceededText = 2114;
constexpr int kKeepPowerText = 2115;
constexpr int kChooseFileText = 2116;
constexpr int kPressUpgradeText = 2117;
constexpr int kTerminalDoneText = 2553;
constexpr int kPlusReaderDoneText = 2558;
constexpr int kEmptyFileText = 74610;     // "펌웨어 파일 %1 이(가) 비어 있습니다 ..."
constexpr int kDeviceRefusedText = 74611; // "장치가 펌웨어를 받지 않았습니다: %1 (%2)"
constexpr int kUnreachableText = 75340;   // "%1에 연결할 수 없습니다. 장치가 켜져 있고 ..."
constexpr int kDisableSeconds = 120;
constexpr int kCloseDelayMs = 2000;

// The dialog the SDK's progress callback reaches; set and cleared under its lock.
std::mutex g_activeLock;
CFirmwareUpgradeLogic* g_active = nullptr;
CFirmwareUpgradeLogic::Post* g_activePost = nullptr;
IFirmwareUpgradeView* g_activeView = nullptr;

QString PortPath(const QString& portName) {
    const std::string mapped = SerialPortPath(portName.toStdString());
    return mapped.empty() ? portName : QString::fromStdString(mapped);
}

} // namespace

CFirmwareUpgradeLogic::CFirmwareUpgradeLogic(IFirmwareUpgradeView& view, Post post)
    : m_view(view), m_post(std::move(post)) {}

CFirmwareUpgradeLogic::~CFirmwareUpgradeLogic() {
    {
        std::lock_guard<std::mutex> guard(g_activeLock);
        if (g_active == this) {
            MQ_SetSendDataPacketCallback(nullptr);
            g_active = nullptr;
            g_activePost = nullptr;
            g_activeView = nullptr;
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ending = true;
        m_pending = 1;
    }
    m_wake.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

void CFirmwareUpgradeLogic::Open() {
    {
        std::lock_guard<std::mutex> guard(g_activeLock);
        g_active = this;
        g_activePost = &m_post;
        g_activeView = &m_view;
    }
    if (!m_worker.joinable()) {
        m_worker = std::thread([this] { WorkerLoop(); });
    }
    m_fileChosen = false;
    m_path.clear();
    m_view.SetProgress(0);
    SetButtons(true, false, true);
    m_view.SetStatusText(LoadString(kChooseFileText));
}

void CFirmwareUpgradeLogic::ChooseFile(const QString& path) {
    if (path.isEmpty()) {
        m_fileChosen = false;
        m_path.clear();
    } else {
        m_fileChosen = true;
        m_path = path;
        m_view.SetStatusText(LoadString(kPressUpgradeText));
    }
    SetButtons(true, m_fileChosen, true);
}

bool CFirmwareUpgradeLogic::WorkerBusy() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_busy || m_pending > 0;
}

void CFirmwareUpgradeLogic::SetButtons(bool choose, bool upgrade, bool close) {
    m_buttonsEnabled = choose && close;
    m_view.SetButtons(choose, upgrade, close);
}

void CFirmwareUpgradeLogic::Upgrade() {
    if (!m_fileChosen) {
        return;
    }
    // An empty file is no firmware: refused here, and nothing goes to the device.
    if (const QFileInfo file(m_path); file.exists() && file.isFile() && file.size() == 0) {
        m_view.SetProgress(0);
        m_view.SetStatusText(LoadString(kEmptyFileText).arg(QDir::toNativeSeparators(m_path)));
        SetButtons(true, true, true);
        return;
    }
    m_view.SetProgress(0);
    m_view.SetStatusText(LoadString(kKeepPowerText));
    SetButtons(false, false, false);
    m_progressWanted = true;
    // The window's device chooses the way; the module upgrade's worker then takes its block inside
    // its session.
    const int family = theApp.WindowCurrentDevice().nFamily;
    if (family == kFamilyTalonis || family == kFamilyQL2Reader) {
        UpgradeTerminal(family == kFamilyTalonis);
        return;
    }
    m_view.SetWaitCursor(true);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_workerPath = m_path;
        m_pending = 1;
    }
    m_wake.notify_all();
}

void CFirmwareUpgradeLogic::UpgradeTerminal(bool terminal) {
    // The upgrade runs in a device step of the window's device (addressed again inside it): the
    // dialog paints and the window answers while the terminal takes the file or is waited for.
    const uint32_t deviceId = theApp.WindowCurrentDevice().nDeviceID;
    const CStepDevice stepDevice(deviceId);
    const QByteArray file = QFile::encodeName(m_path);
    struct Outcome {
        int rc = 0;
        bool connected = false; // the link's state after the upgrade's calls, for the error text
    };
    m_view.SetWaitCursor(true);
    const Outcome outcome = RunDeviceStepFor([&] {
        Outcome result;
        if (terminal) {
            result.rc = theApp.EnableDevice(0, kDisableSeconds);
            if (result.rc == 0) {
                SleepMilliseconds(100);
            }
        }
        if (result.rc == 0) {
            // The terminal path's progress: the image sent, then the wait for the device's answer.
            const TQUpgradeSentCallback previous =
                TQSetUpgradeSentCallback(&CFirmwareUpgradeLogic::OnDataPacket);
            result.rc = TQ_UpgradeEx(theApp.m_hSdk, file.constData());
            TQSetUpgradeSentCallback(previous);
        }
        result.connected = theApp.m_bConnected != 0;
        if (result.rc != 0 && terminal) {
            theApp.EnableDevice(1, 30);
        }
        return result;
    });
    m_view.SetWaitCursor(false);
    // Progress posted during the step and served only now must not cover the outcome.
    m_progressWanted = false;
    if (outcome.rc == 0) {
        SetButtons(true, false, true);
        m_view.SetProgress(100); // the device took the whole image
        ShowStatusMessageById(terminal ? kTerminalDoneText : kPlusReaderDoneText, 2000);
        m_view.SetStatusText(LoadString(kSucceededText));
        m_buttonsEnabled = false; // the dialog closes by itself
        m_view.CloseAfter(kCloseDelayMs);
        return;
    }
    m_view.SetStatusText(TerminalFailureText(outcome.rc, outcome.connected, deviceId));
    SetButtons(true, true, true);
}

QString CFirmwareUpgradeLogic::TerminalFailureText(int rc, bool connected, uint32_t deviceId) {
    const QString text = LoadString(GetTQErrorStringId(rc, connected));
    // A reply code of the device (mapped to -300..-320, or -9999 for one the SDK does not know):
    // the device answered and refused, which the text says with its code.
    if ((rc <= -300 && rc > -400) || rc == -9999) {
        return LoadString(kDeviceRefusedText).arg(text).arg(rc);
    }
    // No link to the device at all (it stopped and its link was closed meanwhile, or the link could
    // not be opened): the device was not reached. A link that failed on the way keeps the SDK's text
    // of what failed.
    const bool noLink = rc == TQ_ERR_INVALID_HANDLE || rc == TQ_ERR_TCP_SOCKET || rc == TQ_ERR_SERIAL ||
                        rc == TQ_ERR_USB;
    if (noLink) {
        return LoadString(kUnreachableText).arg(DeviceLabel(deviceId));
    }
    return text;
}

QString CFirmwareUpgradeLogic::ProgressText(int index, int count) {
    if (index + 1 >= count) {
        return QStringLiteral("Waiting for reply");
    }
    return QString::asprintf("Written %d/%d data packets", index + 1, count);
}

int CFirmwareUpgradeLogic::ProgressPercent(int index, int count) {
    return count > 0 ? (index + 1) * 100 / count : 0;
}

void CFirmwareUpgradeLogic::OnDataPacket(int index, int count) {
    std::lock_guard<std::mutex> guard(g_activeLock);
    if (g_active == nullptr || g_activePost == nullptr || !*g_activePost) {
        return;
    }
    IFirmwareUpgradeView* view = g_activeView;
    CFirmwareUpgradeLogic* logic = g_active;
    const QString text = ProgressText(index, count);
    const int percent = ProgressPercent(index, count);
    (*g_activePost)([logic, view, text, percent] {
        if (!logic->m_progressWanted) {
            return; // came after the outcome, which stays shown
        }
        view->SetProgress(percent);
        view->SetStatusText(text);
    });
}

void CFirmwareUpgradeLogic::WorkerLoop() {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_wake.wait(guard, [this] { return m_pending > 0; });
            m_pending = 0;
            if (m_ending) {
                return;
            }
            m_busy = true;
        }
        RunModuleUpgrade();
        std::lock_guard<std::mutex> guard(m_lock);
        m_busy = false;
    }
}

void CFirmwareUpgradeLogic::RunModuleUpgrade() {
    QString path;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        path = m_workerPath;
    }
    // The session keeps every other device operation (the monitoring pass among them) off the link
    // until the upgrade has ended.
    CDeviceSession session(CDeviceSession::Background);
    const ConnectionInfo info = theApp.m_Connection;
    MQ_CloseCommPort();
    MQ_CloseSocket();
    ++theApp.m_nModuleLinkChanges;
    int rc = 0;
    if (info.nLinkType != kLinkSerial) {
        rc = MQ_InitSocket(info.AddressText().toUtf8().constData(), info.nIPPort, info.bAsciiMode);
    } else {
        rc = MQ_InitCommPort(PortPath(info.PortText()).toUtf8().constData(), info.BaudValue(), info.bAsciiMode);
    }
    // The link carries the reader's packet kind and ID, which another device may have changed.
    MQ_SetProtocol(info.nFamily, static_cast<int>(info.nDeviceID));
    if (rc != 0) {
        const QString text = LoadString(GetMQErrorStringId(rc, false));
        m_post([this, text] { m_view.SetStatusText(text); });
    }
    MQ_SetSendDataPacketCallback(&CFirmwareUpgradeLogic::OnDataPacket);
    rc = MQ_Upgrade(QFile::encodeName(path).constData(), MQ_GetDefaultPacketSize());
    MQ_SetSendDataPacketCallback(nullptr);
    const QString text = rc == 0 ? LoadString(kSucceededText) : LoadString(GetMQErrorStringId(rc, true));
    m_post([this, text] {
        m_view.SetStatusText(text);
        m_view.SetWaitCursor(false);
        SetButtons(true, true, true);
    });
}
