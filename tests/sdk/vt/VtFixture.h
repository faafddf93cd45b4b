// The terminal's side of a USB memory stick, for tests: writes and reads the files of a virtual
// terminal from their byte layouts, with OpenSSL's AES-256-ECB for the enciphered files. It
// shares no code with the SDK's virtual terminal, so a stick written by one and read by the other
// checks both against the layouts.
#ifndef PORTAVIA_TESTS_VT_FIXTURE_H
#define PORTAVIA_TESTS_VT_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace vtfix {

using Bytes = std::vector<uint8_t>;

// The built-in key the tests install in the SDK (SetSdkKeys) and use here.
const uint8_t* TestBuiltInKey();
// Installs the test keys in the SDK (after TQ_InitSDK).
void InstallTestKeys();

// A temporary stick folder, removed with everything in it at the end.
class Stick {
  public:
    explicit Stick(bool withMarker = true);
    ~Stick();
    Stick(const Stick&) = delete;
    Stick& operator=(const Stick&) = delete;
    const std::string& root() const { return root_; }
    // root/talonis_vt_<id>/<relative> with "\\" turned into "/".
    std::string path(uint32_t terminalId, const std::string& relative) const;
    // Creates root/talonis_vt_<id> with db, log and default/Vever.
    void addTerminal(uint32_t terminalId) const;

  private:
    std::string root_;
};

// Little-endian helpers.
void Put32(Bytes& b, size_t offset, uint32_t v);
void Put16(Bytes& b, size_t offset, uint16_t v);
uint32_t Get32(const Bytes& b, size_t offset);
uint16_t Get16(const Bytes& b, size_t offset);
uint32_t Sum(const Bytes& b, size_t from, size_t to);

// Whole files. Encrypted: AES-256-ECB under the test key, zero-padded to 16.
void WriteRaw(const std::string& path, const Bytes& content);
Bytes ReadRaw(const std::string& path); // empty when missing
Bytes Encrypt(const Bytes& plain);
Bytes Decrypt(const Bytes& cipher);
void WriteEncrypted(const std::string& path, const Bytes& plain);
Bytes ReadEncrypted(const std::string& path); // empty when missing
bool Exists(const std::string& path);

} // namespace vtfix

#endif
