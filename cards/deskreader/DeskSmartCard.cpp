/*
 * Reads, writes and formats cards whose header block names up to two template areas. Block access
 * goes through Authenticate, which remembers the open sector in m_sector and reports the key slot
 * that opened it; WriteBlock uses that slot to decide whether the sector's trailer must take the
 * primary key. ReadCard follows the areas the header names, while WriteCardWords first has
 * CheckCard accept the card. Card operations put m_sector back to -1 when they end, so that the
 * next one authenticates afresh.
 */
#include "DeskSmartCard.h"

#include "CardCrc.h"
#include "CardGeometry.h"
#include "CardHeaders.h"
#include "DeskReaderAuth.h"
#include "DeskReaderKeys.h"
#include "DualComm.h"
#include "SectorTrailer.h"
#include "core/wiegand/WiegandFormatData.h"

#include <algorithm>
#include <array>

namespace {

// An area buffer: 24 blocks and one spare byte, so a template of 382 bytes and its CRC always fit.
using DeskAreaBuffer = std::array<std::uint8_t, 385>;

} // namespace

CDeskSmartCard::CDeskSmartCard(CWiegandFormatData* wiegand, const CSmartCardLayout* layout)
    : m_wiegand(wiegand), m_layout(layout), m_primary(GetDeskReaderDefaultKeys().transportKey) {
    // The port must be open before LoadDefaultKeys sends its key records. A failed load leaves
    // m_ready false.
    CurrentDualComm().DUAL_InitPort(kDualPort, 0);
    LoadDefaultKeys();
}

CDeskSmartCard::~CDeskSmartCard() {
    CurrentDualComm().DUAL_ClosePort(kDualPort);
    WipeSiteKey(m_primary);
}

// Slots 1 and 2 both get the transport key, so a sector still under that key opens by an ordinary
// slot until SetSiteKeys replaces them. A result of 1 means only that the keys loaded; m_ready
// also needs a valid format and layout.
int CDeskSmartCard::LoadDefaultKeys() {
    const DeskReaderDefaultKeys& keys = GetDeskReaderDefaultKeys();
    m_primary = keys.transportKey;
    m_keysLoaded = LoadDeskReaderKey(kKeySlotMad, keys.madKeyA) &&
                   LoadDeskReaderKey(kKeySlotPrimary, keys.transportKey) &&
                   LoadDeskReaderKey(kKeySlotSecondary, keys.transportKey);
    m_ready = m_keysLoaded && m_wiegand != nullptr && m_wiegand->IsValid() && m_layout != nullptr &&
              m_layout->IsValid();
    return m_keysLoaded ? 1 : 0;
}

int CDeskSmartCard::SetSiteKeys(const SiteKey* primary, const SiteKey* secondary) {
    // The remembered sector was opened with the keys being replaced; forgetting it makes the next
    // access authenticate with the new ones.
    m_sector = -1;
    if (primary != nullptr) {
        m_primary = *primary;
        if (!LoadDeskReaderKey(kKeySlotPrimary, *primary)) {
            return 0;
        }
    }
    if (secondary != nullptr && !LoadDeskReaderKey(kKeySlotSecondary, *secondary)) {
        return 0;
    }
    return 1;
}

// Returns 0 when the sector is already open, 1 or 2 for the slot that opened it,
// kOpenedByTransportKey for the transport key, and -1 on failure or when not ready. Only the call
// that opens the sector gets a nonzero slot; WriteBlock relies on that to renew a trailer once,
// not with each block.
int CDeskSmartCard::Authenticate(int block) {
    if (!m_ready) {
        return -1;
    }
    const int sector = ReaderSectorOf(block);
    if (sector == m_sector) {
        return 0;
    }
    m_sectorByTransport = false;
    for (int slot : {1, 2}) {
        if (DeskReaderOpens(slot, block, m_serialNo)) {
            m_sector = sector;
            return slot;
        }
    }
    // With the default keys m_primary equals the transport key, so this try ends at once and
    // m_sectorByTransport stays false; a blank card has then already opened by slot 1.
    if (DeskReaderOpensWithTransportKey(block, m_serialNo, &m_primary, nullptr)) {
        m_sector = sector;
        m_sectorByTransport = true;
        return kOpenedByTransportKey;
    }
    // ReadHeaderBlock tells a sector that did not open from a failed read by this value.
    m_sector = -1;
    return -1;
}

bool CDeskSmartCard::ReadBlock(int block, std::uint8_t* out) {
    if (Authenticate(block) < 0) {
        return false;
    }
    const std::uint8_t number = static_cast<std::uint8_t>(block);
    return CurrentDualComm().DUAL_AM_Read(kDualPort, &number, out) == 0;
}

// Writes one block; when this write opened the sector with the secondary key or the transport key,
// the sector's trailer is then rewritten with the primary key.
bool CDeskSmartCard::WriteBlock(int block, const std::uint8_t* data) {
    // Slot 0 means an earlier access opened the sector, so a write after a read of the same sector
    // leaves the trailer alone unless m_sector was reset in between, as CheckCard does.
    const int slot = Authenticate(block);
    if (slot < 0) {
        return false;
    }
    std::array<std::uint8_t, 17> record{};
    record[0] = static_cast<std::uint8_t>(block);
    std::copy(data, data + 16, record.begin() + 1);
    if (CurrentDualComm().DUAL_AM_Write(kDualPort, record.data()) != 0) {
        return false;
    }
    if (slot == kKeySlotSecondary || slot == kOpenedByTransportKey) {
        // This trailer carries no groups, so one with groups must be written after it. If this
        // write fails the call returns false although the data block is already on the card.
        const SectorTrailer trailer = BuildSectorTrailer(m_primary, nullptr);
        record[0] = static_cast<std::uint8_t>(ReaderTrailerOf(block));
        std::copy(trailer.begin(), trailer.end(), record.begin() + 1);
        return CurrentDualComm().DUAL_AM_Write(kDualPort, record.data()) == 0;
    }
    return true;
}

// Reads `count` data blocks from `start`; trailers are stepped over and use up no count. With a
// trailer at every fourth block, start 4 and count 4 read blocks 4, 5, 6 and 8. The buffer is
// zeroed first and again on failure, so no partial template stays in it.
CDeskSmartCard::ReadFault CDeskSmartCard::ReadArea(int area, int start, int count, std::uint8_t* buffer) {
    const ReadFault unreadable = area == 0 ? ReadFault::Area1 : ReadFault::Area2;
    const ReadFault crc = area == 0 ? ReadFault::Area1Crc : ReadFault::Area2Crc;
    std::fill(buffer, buffer + kTemplateBufferSize, 0);
    int block = start;
    for (int done = 0; done < count; ++block) {
        if (IsReaderTrailer(block)) {
            continue;
        }
        if (!ReadBlock(block, buffer + 16 * done)) {
            std::fill(buffer, buffer + kTemplateBufferSize, 0);
            return unreadable;
        }
        ++done;
    }
    const int size = m_layout->m_nTemplateSize;
    // The CRC sits directly behind the template: for a size of 382 it takes bytes 382 and 383, the
    // end of the 24th block.
    if (CardCrc16(buffer, static_cast<std::size_t>(size), kCardCrcTemplateStart) !=
        GetCardCrc(buffer + size)) {
        // Bytes that fail their check are never handed on.
        std::fill(buffer, buffer + kTemplateBufferSize, 0);
        return crc;
    }
    buffer[size] = 0;
    buffer[size + 1] = 0;
    return ReadFault::None;
}

// Puts the CRC into the caller's buffer, which must hold the template with its CRC and 16 * count
// bytes. A failed block ends the loop with the earlier blocks already written.
bool CDeskSmartCard::WriteArea(int start, int count, std::uint8_t* buffer) {
    const int size = m_layout->m_nTemplateSize;
    PutCardCrc(buffer + size, CardCrc16(buffer, static_cast<std::size_t>(size), kCardCrcTemplateStart));
    int block = start;
    for (int done = 0; done < count; ++block) {
        if (IsReaderTrailer(block)) {
            continue;
        }
        if (!WriteBlock(block, buffer + 16 * done)) {
            return false;
        }
        ++done;
    }
    return true;
}

// Reads and checks the header block: None, or what failed.
CDeskSmartCard::ReadFault CDeskSmartCard::ReadHeaderBlock(std::uint8_t* block, ReaderCardHeader& header) {
    if (!ReadBlock(m_layout->m_nHeaderBlock, block)) {
        // A sector that opened but did not read is unreadable; one that did not open is locked when
        // a card is there to answer at all.
        if (m_sector == ReaderSectorOf(m_layout->m_nHeaderBlock) || !CardAnswers()) {
            return ReadFault::HeaderUnreadable;
        }
        return ReadFault::HeaderLocked;
    }
    const bool parsed = ParseReaderHeader(block, header);
    if (m_sectorByTransport) {
        // Only the factory transport key opened the header sector: a blank card, unless a header was
        // written under that key (a card of a site whose key is the transport key: not ours).
        return parsed ? ReadFault::HeaderLocked : ReadFault::HeaderBlank;
    }
    if (parsed) {
        return ReadFault::None;
    }
    // A blank card can also open through slot 1 or 2 when these hold the transport key; 16 zero
    // bytes then mark it as blank, while other bytes that do not parse count as a damaged header.
    return std::all_of(block, block + 16, [](std::uint8_t b) { return b == 0; }) ? ReadFault::HeaderBlank
                                                                                 : ReadFault::HeaderCrc;
}

// The first sector of a card keeps the factory key or the directory key: the loaded keys are tried
// on it, then the transport key in the directory key's slot (which is loaded back afterwards).
bool CDeskSmartCard::CardAnswers() {
    std::uint32_t serial = 0;
    const bool answered = DeskReaderOpens(kKeySlotMad, 0, serial) ||
                          DeskReaderOpens(kKeySlotPrimary, 0, serial) ||
                          DeskReaderOpens(kKeySlotSecondary, 0, serial) ||
                          DeskReaderOpensWithTransportKey(0, serial, nullptr, nullptr);
    // Authenticating block 0 ends any earlier sector session, so no sector may count as open.
    m_sector = -1;
    return answered;
}

namespace {

int CodeOfHeaderFault(CDeskSmartCard::ReadFault fault) {
    switch (fault) {
    case CDeskSmartCard::ReadFault::HeaderBlank:
        return CDeskSmartCard::kBlankCard;
    case CDeskSmartCard::ReadFault::HeaderLocked:
        return CDeskSmartCard::kWrongSiteKey;
    default:
        // Damaged headers, failed reads, trailer faults and area faults share this code; the exact
        // cause stays in m_fault.
        return CDeskSmartCard::kNoCard;
    }
}

} // namespace

int CDeskSmartCard::CheckCard() {
    if (!m_ready) {
        return -1;
    }
    std::array<std::uint8_t, 16> block{};
    ReaderCardHeader header;
    m_fault = ReadHeaderBlock(block.data(), header);
    // Without this, the writes of WriteCardWords could find the header sector open, get slot 0 and
    // skip its move to the primary key.
    m_sector = -1;
    if (m_fault != ReadFault::None) {
        return CodeOfHeaderFault(m_fault);
    }
    m_lastHeader[0] = block[2];
    m_lastHeader[1] = block[3];
    return 1;
}

// The outputs other than the template buffers are set only after all reads have passed, so a
// failure leaves them alone but zeroes both template buffers, where given. With one template on
// the card, template2 is not touched on success.
int CDeskSmartCard::ReadCard(int& templateCount, std::uint8_t* template1, std::uint8_t* template2,
                             std::uint32_t& userId, int& duress1, int& duress2, int& groupCount,
                             std::uint8_t groups[4], int& securityLevel, std::uint32_t& wiegand1,
                             std::uint32_t& wiegand2) {
    if (!m_ready) {
        return -1;
    }
    const auto fail = [&](ReadFault fault) {
        m_fault = fault;
        m_sector = -1;
        for (std::uint8_t* buffer : {template1, template2}) {
            if (buffer != nullptr) {
                std::fill(buffer, buffer + kTemplateBufferSize, 0);
            }
        }
        return CodeOfHeaderFault(fault);
    };
    const int headerBlock = m_layout->m_nHeaderBlock;
    std::array<std::uint8_t, 16> block{};
    ReaderCardHeader header;
    if (const ReadFault fault = ReadHeaderBlock(block.data(), header); fault != ReadFault::None) {
        return fail(fault);
    }
    // The groups live in the trailer of the header sector; when the header carries none, the count
    // and the four bytes are returned as zero.
    int groupsRead = 0;
    std::uint8_t groupBytes[4] = {};
    if (header.CarriesGroups()) {
        std::array<std::uint8_t, 16> trailer{};
        if (!ReadBlock(ReaderTrailerOf(headerBlock), trailer.data())) {
            return fail(ReadFault::Trailer);
        }
        groupsRead = ReaderGroupsFromTrailer(trailer.data(), groupBytes);
    }
    // An area the card claims must fit the first 64 blocks and the template buffers, and hold a
    // template and its CRC.
    const int size = m_layout->m_nTemplateSize;
    const int count = header.TemplateCount();
    const std::uint8_t starts[2] = {header.nTemplate1Start, header.nTemplate2Start};
    const std::uint8_t counts[2] = {header.nTemplate1Count, header.nTemplate2Count};
    std::uint8_t* buffers[2] = {template1, template2};
    for (int i = 0; i < count; ++i) {
        // With a template size of 382, 24 blocks (384 bytes) pass and 23 blocks (368) are refused,
        // since the CRC would lie beyond the bytes read. A count of 0 skips this size test.
        if (!ReaderAreaFits(starts[i], counts[i]) || (counts[i] != 0 && counts[i] * 16 < size + 2)) {
            return fail(i == 0 ? ReadFault::Area1 : ReadFault::Area2);
        }
        if (const ReadFault fault = ReadArea(i, starts[i], counts[i], buffers[i]); fault != ReadFault::None) {
            return fail(fault);
        }
    }
    templateCount = count;
    wiegand1 = header.nWiegand1;
    wiegand2 = header.nWiegand2;
    const auto& cells = m_wiegand->UnpackBits(header.nWiegand1, header.nWiegand2);
    userId = m_wiegand->ExtractID(cells).value_or(0);
    duress1 = header.bDuress1 ? 1 : 0;
    duress2 = header.bDuress2 ? 1 : 0;
    groupCount = groupsRead;
    std::copy(groupBytes, groupBytes + 4, groups);
    securityLevel = header.nSecurityLevel;
    m_fault = ReadFault::None;
    m_sector = -1;
    return 1;
}

int CDeskSmartCard::WriteCard(int templateCount, const std::uint8_t* template1, const std::uint8_t* template2,
                              std::uint32_t userId, int duress1, int duress2, int groupCount,
                              const std::uint8_t* groups, int securityLevel, int entranceLimit) {
    if (templateCount < 0 || templateCount > 2) {
        return -3;
    }
    // Both words stay 0 when there is no format or EncodeID gives no cells for the ID.
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    if (m_wiegand != nullptr) {
        if (const auto* cells = m_wiegand->EncodeID(userId, false)) {
            CWiegandFormatData packer(*m_wiegand);
            packer.SetBits(*cells);
            packer.PackBits(high, low);
        }
    }
    return WriteCardWords(templateCount, template1, template2, high, low, duress1, duress2, groupCount,
                          groups, securityLevel, entranceLimit);
}

int CDeskSmartCard::WriteCardRaw(int templateCount, const std::uint8_t* template1,
                                 const std::uint8_t* template2, std::uint32_t wiegand1,
                                 std::uint32_t wiegand2, int duress1, int duress2, int groupCount,
                                 const std::uint8_t* groups, int securityLevel, int entranceLimit) {
    return WriteCardWords(templateCount, template1, template2, wiegand1, wiegand2, duress1, duress2,
                          groupCount, groups, securityLevel, entranceLimit);
}

// Writes the template areas, then the header, then the header sector's trailer. The old header
// therefore stays until both areas are written; a failure part way returns -3 and does not undo
// blocks already written.
int CDeskSmartCard::WriteCardWords(int templateCount, const std::uint8_t* template1,
                                   const std::uint8_t* template2, std::uint32_t wiegand1,
                                   std::uint32_t wiegand2, int duress1, int duress2, int groupCount,
                                   const std::uint8_t* groups, int securityLevel, int entranceLimit) {
    if (templateCount < 0 || templateCount > 2) {
        return -3;
    }
    // A blank card is written as it is: it takes the primary key with its first write.
    if (const int rc = CheckCard(); rc < 0 && rc != kBlankCard) {
        // Any other negative status stops here, before a block is changed. CheckCard also fails
        // when the reader is not ready, so m_layout is used only below this point.
        return rc;
    }
    const auto fail = [this] {
        m_sector = -1;
        return -3;
    };
    const int size = m_layout->m_nTemplateSize;
    ReaderCardHeader header;
    header.nVersion = 4;
    // Level and limit keep only their low four bits: 18 (0x12) becomes 2.
    header.nSecurityLevel = static_cast<std::uint8_t>(securityLevel & 0x0F);
    header.nUpperNibble = static_cast<std::uint8_t>(entranceLimit & 0x0F);
    header.nWiegand1 = wiegand1;
    header.nWiegand2 = wiegand2;
    header.nTemplate1Start = m_layout->m_nTemplate1Start;
    header.nTemplate2Start = m_layout->m_nTemplate2Start;
    const std::uint8_t* templates[2] = {template1, template2};
    const int duress[2] = {duress1, duress2};
    const int starts[2] = {m_layout->m_nTemplate1Start, m_layout->m_nTemplate2Start};
    const int counts[2] = {m_layout->m_nTemplate1Count, m_layout->m_nTemplate2Count};
    for (int i = 0; i < 2; ++i) {
        // An area without a template is still written, as zeros with their CRC, so an older
        // template is overwritten. With templateCount 1 the second pass takes this path.
        DeskAreaBuffer area{};
        if (templateCount > i && templates[i] != nullptr) {
            std::copy(templates[i], templates[i] + size, area.begin());
            (i == 0 ? header.nTemplate1Count : header.nTemplate2Count) =
                static_cast<std::uint8_t>(counts[i] & 0x1F);
            (i == 0 ? header.bDuress1 : header.bDuress2) = (duress[i] & 1) != 0;
        }
        if (!WriteArea(starts[i], counts[i], area.data())) {
            return fail();
        }
    }
    const ReaderHeaderBlock block = BuildReaderHeader(header);
    if (!WriteBlock(m_layout->m_nHeaderBlock, block.data())) {
        return fail();
    }
    const auto groupBytes = ReaderGroupBytes(groups, groupCount);
    const SectorTrailer trailer =
        BuildSectorTrailer(m_primary, groupCount > 0 && groups != nullptr ? groupBytes.data() : nullptr);
    // Must follow the header write, which may itself have rewritten this trailer without groups.
    // That write also left the sector open, so WriteBlock gets slot 0 here and does not replace
    // the groups with a plain trailer.
    if (!WriteBlock(ReaderTrailerOf(m_layout->m_nHeaderBlock), trailer.data())) {
        return fail();
    }
    m_sector = -1;
    return 1;
}

// Does not call CheckCard, so an existing header is no obstacle as long as the sectors open. Each
// write runs only if the ones before it succeeded; a result of 0 may leave the card partly
// formatted.
int CDeskSmartCard::Format() {
    if (!m_ready) {
        return 0;
    }
    ReaderCardHeader header;
    header.nVersion = 4;
    header.nTemplate1Start = m_layout->m_nTemplate1Start;
    header.nTemplate2Start = m_layout->m_nTemplate2Start;
    const ReaderHeaderBlock block = BuildReaderHeader(header);
    bool ok = WriteBlock(m_layout->m_nHeaderBlock, block.data());
    DeskAreaBuffer zeros{};
    ok = ok && WriteArea(m_layout->m_nTemplate1Start, m_layout->m_nTemplate1Count, zeros.data());
    zeros.fill(0);
    ok = ok && WriteArea(m_layout->m_nTemplate2Start, m_layout->m_nTemplate2Count, zeros.data());
    m_sector = -1;
    return ok ? 1 : 0;
}
