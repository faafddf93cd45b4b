// Fingerprint enrolment and verification of the user sheet's fingerprint page: two scans of a finger
// from the PC scanner (scanner 0) or from the current device, compared with the matcher, the better
// one kept. Progress and failures go to the main window's status pop-up; device errors ask
// Retry/Cancel.
#pragma once

#include "users/UserSheetFinger.h"

#include <cstdint>
#include <functional>

namespace enrol {
// Extractions below this quality are refused.
constexpr int kMinQuality = 60;
// The status pop-up shows results this long.
constexpr int kResultMs = 2000;
// The lift of the finger is checked this often.
constexpr int kLiftPollMs = 50;
// Terminals are disabled this long around a scan.
constexpr int kDisableSeconds = 30;
} // namespace enrol

// Re-encodes a template held in a 384-byte buffer from one size to another, in place (through the
// ISO record when the ISO template option is on). Sizes are limited to the buffer.
void ConvertTemplateForCard(uint8_t* templ, int fromSize, int toSize);

// Disables the current terminal for a scan and enables it again when it goes out of scope (only a
// connected Talonis terminal is affected).
class CScopedDeviceDisable {
  public:
    explicit CScopedDeviceDisable(bool active, int seconds = enrol::kDisableSeconds);
    ~CScopedDeviceDisable();
    CScopedDeviceDisable(const CScopedDeviceDisable&) = delete;
    CScopedDeviceDisable& operator=(const CScopedDeviceDisable&) = delete;

  private:
    bool m_active;
};

class CFingerEnrolment {
  public:
    explicit CFingerEnrolment(CUserFingerForm& form) : m_form(form) {}

    // One capture on the PC scanner into a 384-byte buffer: the quality, or -1 capture failed, -2
    // extraction failed, -3 quality too low (each reported).
    int CaptureFromPCScanner(uint8_t* buffer);
    // One scan at the current device: its score (100 for terminals), or -1 (no device, cancelled).
    int CaptureFromDevice(uint8_t* buffer);
    // Waits until the finger left the PC scanner: true when it did; false on an error or when the
    // capture time-out passed first.
    bool WaitForFingerLift();
    // Two scans of `finger` (0 or 1); true when the finger's buffer took the better scan.
    bool EnrolFinger(bool throughDevice, int finger);
    // "인증 테스트": one scan compared with both fingers; the message shown, 0 when none.
    int Verify(bool throughDevice);

    // Called after a finger's buffer changed.
    std::function<void(int finger)> repaint;

  private:
    bool EnrolThroughDevice(int finger, int* first, int* second);
    bool EnrolThroughPC(int* first, int* second);

    CUserFingerForm& m_form;
};
