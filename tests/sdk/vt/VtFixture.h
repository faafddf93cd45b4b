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

// --- User index: db\ql_user<copy>.db -----------------------------------------------------------
struct UserIndex {
    bool present = false; // false when the copy is missing or its magic is wrong
    uint32_t sequence = 0;
    uint32_t users = 0;
    uint32_t templates = 0;
    std::vector<uint32_t> ids; // the listed ones (users of them)
    size_t fileBytes = 0;      // decrypted length
};
// The ID area holds 2048 IDs below terminal ID 1536, else 25000.
size_t IdAreaEntries(uint32_t terminalId);
void WriteUserIndex(const Stick& stick, uint32_t terminalId, int copy, uint32_t sequence, uint32_t users,
                    uint32_t templates, const std::vector<uint32_t>& ids);
UserIndex ReadUserIndex(const Stick& stick, uint32_t terminalId, int copy);

// --- User files: db\%010u.dat -------------------------------------------------------------------
// A 116-byte header (148 when extended: record version 19 at offset 4) with the ID at 0 and the
// finger count at 100, the templates, and the 32-bit sum of everything before it.
Bytes UserHeader(uint32_t userId, uint16_t fingers, bool extended, uint8_t fill = 0x20);
Bytes FingerTemplates(uint16_t fingers, uint8_t seed);
std::string UserFilePath(const Stick& stick, uint32_t terminalId, uint32_t userId);
void WriteUserFile(const Stick& stick, uint32_t terminalId, const Bytes& header, const Bytes& templates,
                   bool goodSum = true);
struct UserFile {
    bool present = false;
    Bytes header;    // 116 or 148 bytes
    Bytes templates; // finger count x 768
    bool sumOk = false;
};
UserFile ReadUserFile(const Stick& stick, uint32_t terminalId, uint32_t userId);

// --- Configuration image: db\config<copy>.db, 15876 bytes ---------------------------------------
constexpr size_t kConfigImageSize = 15876;
// Writes the image with the magic, the sequence and the sum of bytes 12.. in its header.
void WriteConfigImage(const Stick& stick, uint32_t terminalId, int copy, uint32_t sequence, Bytes image,
                      bool goodSum = true);
// The decrypted copy (empty when missing).
Bytes ReadConfigImage(const Stick& stick, uint32_t terminalId, int copy);

} // namespace vtfix

#endif
