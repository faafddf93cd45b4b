/*
 * Simulates a desk reader for Mifare cards, with the cards kept in memory or as files in a folder.
 * A caller opens the port, loads a key into a slot, authenticates a sector with it and then reads
 * or writes blocks of that sector; the reader calls return 0 on success and 1 on refusal. With a
 * folder in use, the card named by its "reader" file is loaded again for each card operation and
 * saved after each write, so another program can change or take the card in between. Configured
 * faults can make single steps fail or remove the card after a number of operations.
 */
#include "SimDeskCard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

namespace deskcardsim {

namespace {

constexpr std::uint8_t kAccessBytes[3] = {0xFF, 0x07, 0x80};
constexpr std::uint8_t kGeneralPurposeByte = 0x69;

// A trailer holds key A in bytes 0 to 5, the access bytes in 6 to 8, one general-purpose byte and
// key B in 10 to 15. Only this one access setting is told apart; others are treated alike as not
// matching.
bool TransportAccess(const std::uint8_t* trailer) {
    return trailer[6] == kAccessBytes[0] && trailer[7] == kAccessBytes[1] && trailer[8] == kAccessBytes[2];
}

std::string DeskSimHex8(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

} // namespace

SimMifareCard SimMifareCard::Blank(std::uint32_t serial, int bytes) {
    // A size other than 4096 silently gives a 1K card; MakeBlank refuses such sizes before it gets
    // here.
    std::vector<std::uint8_t> memory(static_cast<std::size_t>(bytes == k4KBytes ? k4KBytes : k1KBytes), 0);
    SimMifareCard card(std::move(memory));
    std::uint8_t* b0 = card.m_memory.data();
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: serial 0x12345678 is stored as 78 56 34 12, and the XOR of these in
        // byte 4 is 08. Serial() puts the number together in the same order.
        b0[i] = static_cast<std::uint8_t>(serial >> (8 * i));
    }
    b0[4] = static_cast<std::uint8_t>(b0[0] ^ b0[1] ^ b0[2] ^ b0[3]); // BCC
    b0[5] = 0x08;                                                       // SAK of a 1K card
    b0[6] = 0x04;
    if (bytes == k4KBytes) {
        b0[5] = 0x18;
        b0[6] = 0x02;
    }
    for (int block = 0; block < card.BlockCount(); ++block) {
        // Each sector's trailer gets both keys as FF bytes and the transport access bytes. Left at
        // zero, WriteBlock would refuse to change the trailer.
        if (card.TrailerOf(block) == block) {
            std::uint8_t* t = &card.m_memory[static_cast<std::size_t>(block) * kBlockBytes];
            std::fill(t, t + 6, 0xFF);
            std::copy(std::begin(kAccessBytes), std::end(kAccessBytes), t + 6);
            t[9] = kGeneralPurposeByte;
            std::fill(t + 10, t + 16, 0xFF);
        }
    }
    return card;
}

std::optional<SimMifareCard> SimMifareCard::FromImage(const std::vector<std::uint8_t>& image) {
    // Only the size is checked; the contents are taken as they are.
    if (image.size() != k1KBytes && image.size() != k4KBytes) {
        return std::nullopt;
    }
    return SimMifareCard(image);
}

std::uint32_t SimMifareCard::Serial() const {
    return static_cast<std::uint32_t>(m_memory[0]) | static_cast<std::uint32_t>(m_memory[1]) << 8 |
           static_cast<std::uint32_t>(m_memory[2]) << 16 | static_cast<std::uint32_t>(m_memory[3]) << 24;
}

bool SimMifareCard::KeyAOpens(int block, const Key6& key) const {
    if (block < 0 || block >= BlockCount()) {
        return false;
    }
    // Compares with the raw trailer, because ReadBlock blanks key A.
    const std::uint8_t* t = RawBlock(TrailerOf(block));
    return std::equal(key.begin(), key.end(), t);
}

std::array<std::uint8_t, SimMifareCard::kBlockBytes> SimMifareCard::ReadBlock(int block) const {
    std::array<std::uint8_t, kBlockBytes> out{};
    const std::uint8_t* raw = RawBlock(block);
    std::copy(raw, raw + kBlockBytes, out.begin());
    if (TrailerOf(block) == block) {
        // Key A never reads back and shows as zeros. Key B is shown only under the transport
        // access bytes, otherwise it is zeroed as well.
        std::fill(out.begin(), out.begin() + 6, 0);
        if (!TransportAccess(raw)) {
            std::fill(out.begin() + 10, out.end(), 0);
        }
    }
    return out;
}

bool SimMifareCard::WriteBlock(int block, const std::uint8_t* data) {
    // Block 0 holds the serial number and is refused along with the blocks out of range.
    if (block <= 0 || block >= BlockCount()) {
        return false;
    }
    std::uint8_t* raw = &m_memory[static_cast<std::size_t>(block) * kBlockBytes];
    // Both the present and the new trailer must carry the transport access bytes. A write can thus
    // change the keys and byte 9, but not the access setting.
    if (TrailerOf(block) == block && (!TransportAccess(raw) || !TransportAccess(data))) {
        return false;
    }
    std::copy(data, data + kBlockBytes, raw);
    return true;
}

int SimDeskReader::InitPort(int port, int) {
    if (m_faults.portFails) {
        return 1;
    }
    m_portOpen = true;
    m_port = port;
    // Opening the port drops any earlier authentication, while keys already loaded stay in their
    // slots.
    m_authSector = -1;
    return 0;
}

int SimDeskReader::ClosePort(int port) {
    if (!m_portOpen || port != m_port) {
        return 1;
    }
    m_portOpen = false;
    m_authSector = -1;
    return 0;
}

int SimDeskReader::LoadKey(int port, const std::uint8_t* record) {
    if (!m_portOpen || port != m_port || record == nullptr) {
        return 1;
    }
    // Byte 1 of the record is the slot, 0 to 2, and bytes 2 to 7 are the key. A keyLoadFailSlot of
    // 3 makes all slots fail. No card is needed for loading a key.
    const int slot = record[1];
    if (slot > 2 || m_faults.keyLoadFailSlot == slot || m_faults.keyLoadFailSlot == 3) {
        return 1;
    }
    Key6 key;
    std::copy(record + 2, record + 8, key.begin());
    m_keys[static_cast<std::size_t>(slot)] = key;
    return 0;
}

// Refreshes m_card from the folder, if one is set, before answering, so the other calls must run
// this before they use the card.
bool SimDeskReader::Present() {
    if (!m_folder.empty()) {
        const SimDeskCardFolder folder(m_folder);
        const auto serial = folder.OnReader();
        std::optional<SimMifareCard> card = serial ? folder.Load(*serial) : std::nullopt;
        if (!card) {
            m_card.reset();
        } else {
            // Another card, or one that returns after its absence was noticed, needs a new
            // authentication. The same serial keeps the sector open.
            if (!m_card || m_card->Serial() != card->Serial()) {
                m_authSector = -1;
            }
            // Replaced even when the serial is the same, so that changes made to the card file are
            // seen.
            m_card = std::make_shared<SimMifareCard>(*card);
        }
    }
    return m_portOpen && m_card != nullptr;
}

// Counts an authentication, read or write towards the card's removal; false once it has left.
bool SimDeskReader::CountOperation() {
    // With a limit of 3, three operations go through and the fourth takes the card away and fails.
    // A negative limit turns this off.
    if (m_faults.removeAfterOperations >= 0 && m_operations >= m_faults.removeAfterOperations) {
        TakeCard();
        return false;
    }
    ++m_operations;
    return true;
}

void SimDeskReader::Save() {
    if (!m_folder.empty() && m_card) {
        SimDeskCardFolder(m_folder).Save(*m_card);
    }
}

int SimDeskReader::RequestAuth(int port, const std::uint8_t* request, std::uint8_t* out) {
    // The order matters: Present() loads the card, and CountOperation() may take it away again.
    // Past this line m_card is set.
    if (port != m_port || request == nullptr || out == nullptr || !Present() || !CountOperation()) {
        m_authSector = -1;
        return 1;
    }
    // Counts refused attempts too, whereas the count by sector below takes only successful ones.
    ++m_counters.authentications;
    const int keyKind = request[1];
    const int slot = request[2];
    const int block = request[3];
    // Cleared before the checks, so a failed authentication also ends the one before it.
    m_authSector = -1;
    // Only key kind 0, key A, is accepted. The slot range is tested before m_keys is indexed, and
    // an empty slot before its key is used.
    if (keyKind != 0 || slot > 2 || !m_keys[static_cast<std::size_t>(slot)] || block >= m_card->BlockCount() ||
        block == m_faults.authFailBlock || !m_card->KeyAOpens(block, *m_keys[static_cast<std::size_t>(slot)])) {
        return 1;
    }
    m_authSector = m_card->SectorOf(block);
    ++m_counters.authenticationsBySector[m_authSector];
    // The answer is 16 bytes: the serial number, lowest byte first, then twelve zeros.
    std::fill(out, out + 16, 0);
    const std::uint32_t serial = m_card->Serial();
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(serial >> (8 * i));
    }
    return 0;
}

int SimDeskReader::ReadBlock(int port, const std::uint8_t* blockNo, std::uint8_t* out) {
    if (port != m_port || blockNo == nullptr || out == nullptr || !Present() || !CountOperation()) {
        return 1;
    }
    ++m_counters.reads;
    const int block = *blockNo;
    // m_authSector is -1 without an authentication and then matches no sector. A refused read
    // leaves the current authentication in place.
    if (block >= m_card->BlockCount() || m_card->SectorOf(block) != m_authSector || block == m_faults.readFailBlock) {
        return 1;
    }
    const auto data = m_card->ReadBlock(block);
    std::copy(data.begin(), data.end(), out);
    return 0;
}

int SimDeskReader::WriteBlock(int port, const std::uint8_t* record) {
    if (port != m_port || record == nullptr || !Present() || !CountOperation()) {
        return 1;
    }
    ++m_counters.writes;
    // Byte 0 of the record is the block number, and the 16 data bytes follow it.
    const int block = record[0];
    if (block >= m_card->BlockCount() || m_card->SectorOf(block) != m_authSector || block == m_faults.writeFailBlock ||
        !m_card->WriteBlock(block, record + 1)) {
        return 1;
    }
    // Needed in folder mode, where the next operation reloads the card from its file and would
    // lose the change.
    Save();
    return 0;
}

void SimDeskReader::PutCard(std::shared_ptr<SimMifareCard> card) {
    m_card = std::move(card);
    m_authSector = -1;
}

void SimDeskReader::TakeCard() {
    m_card.reset();
    m_authSector = -1;
    // Without removing the "reader" file, the next Present() would put the card straight back.
    if (!m_folder.empty()) {
        std::string ignored;
        SimDeskCardFolder(m_folder).Take(ignored);
    }
}

void SimDeskReader::UseFolder(const std::string& folder) { m_folder = folder; }

std::string SimDeskCardFolder::CardPath(std::uint32_t serial) const {
    return m_folder + "/" + DeskSimHex8(serial) + ".card";
}

bool SimDeskCardFolder::MakeBlank(std::uint32_t serial, int bytes, std::string& error) const {
    // Checked here because Blank() would turn a wrong size into a 1K card without a word. An
    // existing file with the same serial is overwritten.
    if (bytes != SimMifareCard::k1KBytes && bytes != SimMifareCard::k4KBytes) {
        error = "a card holds 1024 or 4096 bytes";
        return false;
    }
    if (serial == 0) {
        error = "the serial number must not be 0";
        return false;
    }
    if (!Save(SimMifareCard::Blank(serial, bytes))) {
        error = "cannot write " + CardPath(serial);
        return false;
    }
    return true;
}

bool SimDeskCardFolder::Put(std::uint32_t serial, std::string& error) const {
    // Loading the card first keeps the "reader" file from naming one that is missing or has the
    // wrong size.
    if (!Load(serial)) {
        error = "no card file " + CardPath(serial);
        return false;
    }
    std::ofstream out(m_folder + "/reader", std::ios::trunc);
    out << DeskSimHex8(serial) << "\n";
    if (!out) {
        error = "cannot write " + m_folder + "/reader";
        return false;
    }
    return true;
}

bool SimDeskCardFolder::Take(std::string& error) const {
    const std::string path = m_folder + "/reader";
    // A failed removal counts as an error only if a card is still named there, so taking from an
    // empty reader succeeds.
    if (std::remove(path.c_str()) != 0 && OnReader()) {
        error = "cannot remove " + path;
        return false;
    }
    return true;
}

std::optional<std::uint32_t> SimDeskCardFolder::OnReader() const {
    std::ifstream in(m_folder + "/reader");
    std::string text;
    // A missing or empty file means no card. Exactly eight characters are required, as Put()
    // writes them: "1A2B" is refused, "00001A2B" is taken.
    if (!(in >> text) || text.size() != 8) {
        return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (end == nullptr || *end != '\0') {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

std::optional<SimMifareCard> SimDeskCardFolder::Load(std::uint32_t serial) const {
    std::ifstream in(CardPath(serial), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> image;
    char c;
    // Stops after at most 4097 bytes. The one beyond 4096 is enough for FromImage to refuse a file
    // that is too long, without reading all of it.
    while (image.size() <= SimMifareCard::k4KBytes && in.get(c)) {
        image.push_back(static_cast<std::uint8_t>(c));
    }
    return SimMifareCard::FromImage(image);
}

bool SimDeskCardFolder::Save(const SimMifareCard& card) const {
    const std::string path = CardPath(card.Serial());
    const std::string temp = path + ".new";
    {
        // The image goes to a temporary file that replaces the card file by rename, so a program
        // loading the card meanwhile does not see it half written. The inner block closes the
        // stream, and so flushes it, before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(card.Image().data()), static_cast<std::streamsize>(card.Image().size()));
        if (!out) {
            return false;
        }
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

std::vector<std::uint32_t> SimDeskCardFolder::Cards() const {
    std::vector<std::uint32_t> serials;
    DIR* dir = opendir(m_folder.c_str());
    if (dir == nullptr) {
        return serials;
    }
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // Eight digits and ".card" make 13 characters, which leaves out "reader" and the temporary
        // ".card.new" files. The contents are not looked at, so a serial listed here may still
        // fail to load.
        if (name.size() == 13 && name.compare(8, 5, ".card") == 0) {
            const std::string hex = name.substr(0, 8); // end points into it: it must outlive the check
            char* end = nullptr;
            const unsigned long v = std::strtoul(hex.c_str(), &end, 16);
            if (end != nullptr && *end == '\0') {
                serials.push_back(static_cast<std::uint32_t>(v));
            }
        }
    }
    closedir(dir);
    // readdir() returns names in no fixed order; sorting makes the result repeatable.
    std::sort(serials.begin(), serials.end());
    return serials;
}

std::string DumpCard(const SimMifareCard& card) {
    std::ostringstream out;
    out << "card " << DeskSimHex8(card.Serial()) << ", " << card.Image().size() << " bytes\n";
    for (int sector = 0; sector < card.SectorCount(); ++sector) {
        out << "sector " << sector << "\n";
        const int first = card.FirstBlockOfSector(sector);
        const int last = card.TrailerOf(first);
        for (int block = first; block <= last; ++block) {
            // Read as the reader would see it, so key B appears as zeros unless the trailer has
            // the transport access bytes.
            const auto data = card.ReadBlock(block);
            char line[80];
            int n = std::snprintf(line, sizeof line, "  %3d ", block);
            for (int i = 0; i < 16; ++i) {
                // Key A prints as dashes, since the zeros ReadBlock returns for it could be taken
                // for a real key.
                if (block == last && i < 6) {
                    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "--");
                } else {
                    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02X", data[static_cast<std::size_t>(i)]);
                }
                // Puts a blank after bytes 3, 7 and 11. A line comes to 6 + 32 + 3 = 41
                // characters, well within the buffer.
                if (i % 4 == 3 && i < 15) {
                    line[n++] = ' ';
                    line[n] = '\0';
                }
            }
            out << line << "\n";
        }
    }
    return out.str();
}

} // namespace deskcardsim
