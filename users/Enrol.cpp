/*
 * Scans fingerprints from the PC scanner or the current device into the form's scan1 and scan2
 * buffers and lets the matcher decide what becomes of them. EnrolFinger takes two scans, drops
 * them when the matcher says they differ and copies the better one into the finger's template;
 * Verify takes one scan and compares it with both stored templates. Device work goes through
 * RunDeviceStep while a CStepDevice names the device, and messages reach the status pop-up through
 * EnrolStatus. A negative capture result ends an enrolment, and the stored template changes only
 * after the last check.
 */
#include "users/Enrol.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateOptions.h"
#include "fingerprint/engine/Matcher.h"
#include "fingerprint/scanner/ScannerApi.h"
#include "platform/Clock.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"
#include "users/TemplateCrypto.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace enrol;

namespace {

constexpr int kIdsPutOnTalonis = 2224;
constexpr int kIdsPutOnQuilletPlus = 2239;
constexpr int kIdsPutOnQuillet = 2031;
constexpr int kIdsPutOnPC = 2035;
constexpr int kIdsAgainOnTalonis = 2225;
constexpr int kIdsAgainOnQuilletPlus = 2240;
constexpr int kIdsAgainOnQuillet = 2038;
constexpr int kIdsLiftFinger = 2036;
constexpr int kIdsAgainOnPC = 2037;
constexpr int kIdsScansDiffer = 2039;
constexpr int kIdsCaptureFailed = 2044;
constexpr int kIdsBadImage = 2033;
constexpr int kIdsLowQuality = 2034;
constexpr int kIdsDuressSameFinger = 2045;
constexpr int kIdsEnrolled = 2046;
// Verify both shows and returns one of these four, so none may be 0: its callers get 0 when no
// comparison was made.
constexpr int kIdsMatchesBoth = 2040;
constexpr int kIdsMatchesFirst = 2041;
constexpr int kIdsMatchesSecond = 2042;
constexpr int kIdsMatchesNone = 2043;
constexpr int kIdsCancelled = 60123;

void EnrolStatus(int id, int milliseconds) {
    if (IMainFrameSink* sink = GetMainFrameSink()) {
        sink->ShowStatusMessageById(id, milliseconds);
    }
}

// 1 when both templates are present and the matcher says they match.
bool EnrolMatches(MatcherContext* matcher, const uint8_t* a, const uint8_t* b) {
    int match = 0;
    return matcher && VerifyTemplates(matcher, a, kTemplateBytes, b, kTemplateBytes, &match) == 0 &&
           match != 0;
}

// The terminal disabled for the scans in a device step of its own, and enabled again in another when
// it goes out of scope (a terminal only), the page busy during each.
class CDisabledInSteps {
  public:
    // busy is kept by reference for the destructor, so the function passed in must outlive this
    // object.
    CDisabledInSteps(bool active, const std::function<void(bool on)>& busy) : m_active(active), m_busy(busy) {
        if (m_active) {
            const CPageBusyScope shown(m_busy);
            RunDeviceStep([] { theApp.EnableDevice(0, kDisableSeconds); });
        }
    }
    ~CDisabledInSteps() {
        if (m_active) {
            const CPageBusyScope shown(m_busy);
            RunDeviceStep([] { theApp.EnableDevice(1, kDisableSeconds); });
        }
    }
    CDisabledInSteps(const CDisabledInSteps&) = delete;
    CDisabledInSteps& operator=(const CDisabledInSteps&) = delete;

  private:
    bool m_active;
    const std::function<void(bool on)>& m_busy;
};

} // namespace

// templ must hold kTemplateBytes whatever the sizes say, since the whole buffer is copied out and
// cleared. A fromSize of 500 becomes 384, a negative one 0.
void ConvertTemplateForCard(uint8_t* templ, int fromSize, int toSize) {
    fromSize = std::clamp(fromSize, 0, kTemplateBytes);
    toSize = std::clamp(toSize, 0, kTemplateBytes);
    // The encoder reads from this copy while it writes into templ; zeroing templ first leaves
    // zeros after a result shorter than the buffer.
    std::array<uint8_t, kTemplateBytes> source{};
    std::memcpy(source.data(), templ, kTemplateBytes);
    std::memset(templ, 0, kTemplateBytes);
    int outSize = 0;
    ReencodeTemplate(source.data(), fromSize, toSize, templ, &outSize, theApp.UseISOTemplate ? 1 : 0);
}

CScopedDeviceDisable::CScopedDeviceDisable(bool active, int seconds) : m_active(active) {
    if (m_active) {
        theApp.EnableDevice(0, seconds);
    }
}

CScopedDeviceDisable::~CScopedDeviceDisable() {
    if (m_active) {
        theApp.EnableDevice(1, kDisableSeconds);
    }
}

int CFingerEnrolment::CaptureFromPCScanner(uint8_t* buffer) {
    ScannerHandle scanner = m_form.handles.scanner;
    ClearImage(scanner);
    if (CaptureImage(scanner) != kScannerOk) {
        EnrolStatus(kIdsCaptureFailed, kResultMs);
        return -1;
    }
    int size = kTemplateBytes;
    int quality = 0;
    std::memset(buffer, 0, kTemplateBytes);
    if (ExtractTemplate(scanner, buffer, &size, &quality) != kScannerOk) {
        // Whatever a failed extraction wrote is wiped, so that no partial template stays behind.
        std::memset(buffer, 0, kTemplateBytes);
        EnrolStatus(kIdsBadImage, kResultMs);
        return -2;
    }
    // With kMinQuality at 60, a quality of 59 is refused and 60 passes.
    if (quality < kMinQuality) {
        EnrolStatus(kIdsLowQuality, kResultMs);
        return -3;
    }
    ConvertTemplateForCard(buffer, size, kTemplateBytes);
    return quality;
}

int CFingerEnrolment::CaptureFromDevice(uint8_t* buffer) {
    CDeviceRecord* device = m_form.CurrentDevice();
    if (!device) {
        return -1;
    }
    const int family = device->nProtocol;
    for (;;) {
        int rc = 0;
        // The TQ scan gives no score, so 100 stands in for those families; the MQ scan overwrites
        // it.
        int score = 100;
        bool keyMissing = false;
        bool connected = false;
        std::memset(buffer, 0, kTemplateBytes);
        {
            // One scan is one device step (the page's device addressed again first): the window goes
            // on while the device waits for the finger or does not answer.
            const CPageBusyScope busy(m_form.pageBusy);
            // The step hands its results back through these captured locals, which are read once
            // it has returned. connected is taken inside it, so that the error text fits the state
            // right after the scan.
            RunDeviceStep([&] {
                if (family == kFamilyTalonis || family == kFamilyQL2Reader) {
                    rc = TQ_ScanTemplate(theApp.m_hSdk, buffer);
                    if (rc == 0 && family == kFamilyTalonis && TemplateOptions().bTemplateEncryption) {
                        // The terminal hands its template over encrypted under the template key.
                        TQ_SetKey(TemplateOptions().templateKey.data());
                        keyMissing = !DecryptTemplateInPlace(buffer);
                    }
                } else {
                    int size = 0;
                    rc = MQ_ScanTemplate(buffer, &size, &score);
                }
                connected = theApp.m_bConnected != 0;
            });
        }
        if (keyMissing) {
            return -1; // the template key is unavailable: the start-up named the file
        }
        if (rc == 0) {
            return score;
        }
        // The two sets of SDK calls have separate error lookups, so this split must stay the same
        // as the one that chose the scan.
        const int errorId = family == kFamilyTalonis || family == kFamilyQL2Reader
                                ? GetTQErrorStringId(rc, connected)
                                : GetMQErrorStringId(rc, connected);
        const QString text = LoadString(kIdsCaptureFailed) + QStringLiteral("\r\n") + LoadString(errorId);
        if (MessageBoxWithSessionsLetGo(text, MB_RETRYCANCEL | MB_ICONERROR) != IDRETRY) {
            std::memset(buffer, 0, kTemplateBytes);
            EnrolStatus(kIdsCancelled, kResultMs);
            return -1;
        }
    }
}

bool CFingerEnrolment::WaitForFingerLift() {
    ScannerHandle scanner = m_form.handles.scanner;
    ScannerEntryInfo info;
    // Without a readable time-out the limit is 0: the finger is checked once, and one still
    // present fails at once.
    const int timeoutMs = GetScannerEntryInfo(scanner, &info) == kScannerOk ? info.timeout : 0;
    const QDateTime start = CurrentDateTime();
    // The finger is polled before the limit is tested, so a lift during the last pause still
    // counts. With a time-out of 5000 and kLiftPollMs at 50, at most 100 pauses are made.
    for (int waited = 0;; waited += kLiftPollMs) {
        int present = 1;
        if (IsFingerPresent(scanner, &present) != kScannerOk) {
            return false;
        }
        if (!present) {
            return true;
        }
        // Either measure ends the wait: the pauses added up, which grow even if the clock is set
        // back, or the clock, which also counts time spent in the scanner calls.
        if (waited >= timeoutMs || start.msecsTo(CurrentDateTime()) >= timeoutMs) {
            return false;
        }
        SleepMilliseconds(kLiftPollMs);
    }
}

bool CFingerEnrolment::EnrolThroughDevice(int finger, int* first, int* second) {
    (void)finger;
    CDeviceRecord* device = m_form.CurrentDevice();
    if (!device) {
        return false;
    }
    const int family = device->nProtocol;
    const bool terminal = family == kFamilyTalonis || family == kFamilyQL2Reader;
    const int putOn = family == kFamilyTalonis     ? kIdsPutOnTalonis
                      : family == kFamilyQL2Reader ? kIdsPutOnQuilletPlus
                                                   : kIdsPutOnQuillet;
    const int again = family == kFamilyTalonis     ? kIdsAgainOnTalonis
                      : family == kFamilyQL2Reader ? kIdsAgainOnQuilletPlus
                                                   : kIdsAgainOnQuillet;
    // The device of the enrolment for its whole span: each of its device steps addresses it again,
    // and the questions are asked between them.
    const CStepDevice stepDevice(device->nDeviceID);
    // Declared after stepDevice and so destroyed before it: the terminal is enabled again while
    // stepDevice still names the device, on each return below.
    const CDisabledInSteps disabled(terminal, m_form.pageBusy);
    EnrolStatus(putOn, 0);
    *first = CaptureFromDevice(m_form.scan1.data());
    if (*first < 0) {
        return false;
    }
    if (terminal) {
        // The first scan and its retries may have used up the kDisableSeconds, so the terminal is
        // disabled afresh for the second.
        const CPageBusyScope busy(m_form.pageBusy);
        RunDeviceStep([] { theApp.EnableDevice(0, kDisableSeconds); });
    }
    EnrolStatus(again, 0);
    *second = CaptureFromDevice(m_form.scan2.data());
    return *second >= 0;
}

bool CFingerEnrolment::EnrolThroughPC(int* first, int* second) {
    EnrolStatus(kIdsPutOnPC, 0);
    *first = CaptureFromPCScanner(m_form.scan1.data());
    if (*first < 0) {
        return false;
    }
    // The second scan should be a new placing of the finger; without the wait, one touch could be
    // captured twice.
    EnrolStatus(kIdsLiftFinger, 0);
    if (!WaitForFingerLift()) {
        // A finger left in place or a scanner gone: the second scan failed.
        EnrolStatus(kIdsCaptureFailed, kResultMs);
        *second = -1;
        return false;
    }
    EnrolStatus(kIdsAgainOnPC, 0);
    *second = CaptureFromPCScanner(m_form.scan2.data());
    return *second >= 0;
}

bool CFingerEnrolment::EnrolFinger(bool throughDevice, int finger) {
    if (throughDevice && !m_form.CurrentDevice()) {
        return false;
    }
    int first = -1;
    int second = -1;
    const bool scanned =
        throughDevice ? EnrolThroughDevice(finger, &first, &second) : EnrolThroughPC(&first, &second);
    if (!scanned) {
        return false;
    }
    MatcherContext* matcher = m_form.handles.matcher;
    int match = 0;
    const int status = matcher ? VerifyTemplates(matcher, m_form.scan1.data(), kTemplateBytes,
                                                 m_form.scan2.data(), kTemplateBytes, &match)
                               : kMatcherInvalidParameters;
    if (status == 0 && match == 0) {
        EnrolStatus(kIdsScansDiffer, kResultMs);
        return false;
    }
    // Scores of 80 and 72 keep scan1; on a tie, as with the fixed 100 of terminals, scan2 is
    // taken.
    const uint8_t* chosen = first > second ? m_form.scan1.data() : m_form.scan2.data();
    const int other = finger == 0 ? 1 : 0;
    // When the two duress settings differ, one finger stored in both places could not tell them
    // apart, so a scan that matches the other template is refused.
    if (m_form.duress1 != m_form.duress2 && m_form.HasFinger(other) &&
        EnrolMatches(matcher, chosen, m_form.Template(other))) {
        EnrolStatus(kIdsDuressSameFinger, kResultMs);
        return false;
    }
    // The stored template is touched only here, after the checks, so a refused or cancelled
    // enrolment leaves the old one as it was.
    std::memcpy(m_form.Template(finger), chosen, kTemplateBytes);
    if (repaint) {
        repaint(finger);
    }
    EnrolStatus(kIdsEnrolled, kResultMs);
    return true;
}

int CFingerEnrolment::Verify(bool throughDevice) {
    int result = 0;
    if (throughDevice) {
        CDeviceRecord* device = m_form.CurrentDevice();
        if (!device) {
            return 0;
        }
        const CStepDevice stepDevice(device->nDeviceID);
        EnrolStatus(device->nProtocol == kFamilyTalonis ? kIdsPutOnTalonis : kIdsPutOnQuillet, 0);
        // scan1 serves as the working buffer here, so a verification overwrites the first scan of
        // an earlier enrolment.
        result = CaptureFromDevice(m_form.scan1.data());
    } else {
        EnrolStatus(kIdsPutOnPC, 0);
        result = CaptureFromPCScanner(m_form.scan1.data());
    }
    if (result < 1) {
        return 0;
    }
    // An empty finger is not compared and counts as no match.
    const bool first = m_form.HasFinger(0) &&
                       EnrolMatches(m_form.handles.matcher, m_form.scan1.data(), m_form.template1.data());
    const bool second = m_form.HasFinger(1) &&
                        EnrolMatches(m_form.handles.matcher, m_form.scan1.data(), m_form.template2.data());
    const int shown = first && second ? kIdsMatchesBoth
                      : first         ? kIdsMatchesFirst
                      : second        ? kIdsMatchesSecond
                                      : kIdsMatchesNone;
    EnrolStatus(shown, kResultMs);
    return shown;
}
