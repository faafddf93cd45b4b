// A simulated desktop MIFARE reader/writer and the MIFARE Classic cards it reads, written from the
// card's side: the card keeps its memory and answers authentication, read and write as a MIFARE
// Classic card with the transport access conditions does; the reader holds the three key slots and
// the one authenticated sector, counts what it does and fails on request.
//
// Card memory: 1K cards have 16 sectors of 4 blocks, 4K cards 32 sectors of 4 blocks followed by 8
// sectors of 16 blocks. Block 0 holds the serial number (little-endian) and is read-only. The last
// block of a sector is its trailer: key A (6), access bytes (3), a general-purpose byte, key B (6).
// Key A never reads back (zeros); key B reads back under the access bytes FF 07 80. A trailer write
// must keep the access bytes FF 07 80 and changes the sector's keys.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace deskcardsim {

using Key6 = std::array<std::uint8_t, 6>;
constexpr Key6 kFactoryKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class SimMifareCard {
  public:
    static constexpr int kBlockBytes = 16;
    static constexpr int k1KBytes = 1024;
    static constexpr int k4KBytes = 4096;

    // A blank card: every trailer FF x 6, FF 07 80 69, FF x 6; data blocks zero.
    static SimMifareCard Blank(std::uint32_t serial, int bytes = k1KBytes);
    // A card from its memory image (1024 or 4096 bytes); none for any other size.
    static std::optional<SimMifareCard> FromImage(const std::vector<std::uint8_t>& image);

    std::uint32_t Serial() const;
    int BlockCount() const { return static_cast<int>(m_memory.size()) / kBlockBytes; }
    int SectorOf(int block) const { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }
    int TrailerOf(int block) const { return block < 128 ? block / 4 * 4 + 3 : block / 16 * 16 + 15; }
    int SectorCount() const { return SectorOf(BlockCount() - 1) + 1; }
    int FirstBlockOfSector(int sector) const { return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16; }

    bool KeyAOpens(int block, const Key6& key) const;
    // The block as a reader sees it (key A of a trailer reads as zeros; key B too unless the access
    // bytes are FF 07 80).
    std::array<std::uint8_t, kBlockBytes> ReadBlock(int block) const;
    // False for block 0 and for a trailer whose access bytes are not FF 07 80.
    bool WriteBlock(int block, const std::uint8_t* data);

    const std::vector<std::uint8_t>& Image() const { return m_memory; }
    const std::uint8_t* RawBlock(int block) const { return &m_memory[static_cast<std::size_t>(block) * kBlockBytes]; }

  private:
    explicit SimMifareCard(std::vector<std::uint8_t> memory) : m_memory(std::move(memory)) {}
    std::vector<std::uint8_t> m_memory;
};

// The reader side. Calls return 0 on success and 1 on failure, like the reader library.
class SimDeskReader {
  public:
    struct Faults {
        bool portFails = false;      // the port does not open
        int keyLoadFailSlot = -1;    // loading a key into this slot fails (3: every slot)
        int removeAfterOperations = -1; // the card leaves after this many authentications, reads and writes
                                        // (counted from the last ResetCounters)
        int authFailBlock = -1;      // authentication of this block fails
        int readFailBlock = -1;
        int writeFailBlock = -1;
    };
    struct Counters {
        int authentications = 0;
        int reads = 0;
        int writes = 0;
        std::map<int, int> authenticationsBySector; // successful ones
    };

    SimDeskReader() = default;

    // The six calls of the reader library.
    int InitPort(int port, int option);
    int ClosePort(int port);
    int LoadKey(int port, const std::uint8_t* record8);
    int RequestAuth(int port, const std::uint8_t* request4, std::uint8_t* out16);
    int ReadBlock(int port, const std::uint8_t* block, std::uint8_t* out16);
    int WriteBlock(int port, const std::uint8_t* record17);

    // A card on the reader (replacing any), or none.
    void PutCard(std::shared_ptr<SimMifareCard> card);
    void TakeCard();
    std::shared_ptr<SimMifareCard> Card() const { return m_card; }

    // Cards come from a folder (see SimDeskCardFolder): every call looks at the card on the reader
    // there and every write is saved to its file.
    void UseFolder(const std::string& folder);

    Faults& faults() { return m_faults; }
    const Counters& counters() const { return m_counters; }
    void ResetCounters() {
        m_counters = {};
        m_operations = 0;
    }
    bool PortOpen() const { return m_portOpen; }

  private:
    bool Present();
    bool CountOperation();
    void Save();

    bool m_portOpen = false;
    int m_port = -1;
    std::array<std::optional<Key6>, 3> m_keys;
    std::shared_ptr<SimMifareCard> m_card;
    int m_authSector = -1;
    int m_operations = 0;
    Faults m_faults;
    Counters m_counters;
    std::string m_folder;
};

// A folder of card files "<serial>.card" (the serial as 8 hexadecimal digits; 1024 or 4096 bytes)
// and the file "reader" naming the card on the reader.
class SimDeskCardFolder {
  public:
    explicit SimDeskCardFolder(std::string folder) : m_folder(std::move(folder)) {}

    std::string CardPath(std::uint32_t serial) const;
    bool MakeBlank(std::uint32_t serial, int bytes, std::string& error) const;
    bool Put(std::uint32_t serial, std::string& error) const;
    bool Take(std::string& error) const;
    // The serial of the card on the reader.
    std::optional<std::uint32_t> OnReader() const;
    std::optional<SimMifareCard> Load(std::uint32_t serial) const;
    bool Save(const SimMifareCard& card) const;
    std::vector<std::uint32_t> Cards() const;

  private:
    std::string m_folder;
};

// The card sector by sector, one line per block in hexadecimal (key A shown as a reader sees it).
std::string DumpCard(const SimMifareCard& card);

} // namespace deskcardsim
