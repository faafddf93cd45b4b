/*
 * Reads, writes and formats terminal-format Mifare cards on the desktop reader: three header
 * blocks in one sector, and templates spread over data blocks. ReadBlock and WriteBlock go through
 * Authenticate, which remembers the open sector in m_sector and the key that opened it in
 * m_openingSlot. The header, template and format operations first set m_sector to -1, so each
 * starts with a fresh authentication. Writing also moves a sector that opened with the secondary
 * or transport key to the primary key, by rewriting its trailer. Open must run first, since it
 * sets the layout, the port and the reader's key slots.
 */
#include "DeskMifareCard.h"

#include "CardCrc.h"
#include "CardGeometry.h"
#include "CardHeaders.h"
#include "DeskReaderAuth.h"
#include "DeskReaderKeys.h"
#include "DualComm.h"
#include "SectorTrailer.h"

#include <algorithm>
#include <array>
#include <cstring>

CDeskMifareCard& CDeskMifareCard::GetInstance() {
    static CDeskMifareCard instance;
    return instance;
}

// Until SetSiteKeys supplies a key, the transport key serves as primary key, so Open has something
// to load.
CDeskMifareCard::CDeskMifareCard()
    : m_primary(GetDeskReaderDefaultKeys().transportKey), m_secondary(GetDeskReaderDefaultKeys().transportKey) {}

int CDeskMifareCard::Open(const MifareConfig& config) {
    m_config = config;
    m_sector = -1;
    CurrentDualComm().DUAL_InitPort(kDualPort, 0);
    if (!LoadDeskReaderKey(kKeySlotMad, GetDeskReaderDefaultKeys().madKeyA) ||
        !LoadDeskReaderKey(kKeySlotPrimary, m_primary)) {
        return kKeyLoadFailed;
    }
    return kOk;
}

int CDeskMifareCard::SetSiteKeys(const SiteKey* primary, const SiteKey* secondary) {
    // The open sector was authenticated with the old keys, so it no longer counts.
    m_sector = -1;
    // Null means different things for the two keys: a null primary keeps the present one, a null
    // secondary removes and wipes the stored one.
    if (primary != nullptr) {
        m_primary = *primary;
        if (!LoadDeskReaderKey(kKeySlotPrimary, m_primary)) {
            return kKeyLoadFailed;
        }
    }
    if (secondary == nullptr) {
        m_hasSecondary = false;
        WipeSiteKey(m_secondary);
        return kOk;
    }
    m_secondary = *secondary;
    m_hasSecondary = true;
    return LoadDeskReaderKey(kKeySlotSecondary, m_secondary) ? kOk : kKeyLoadFailed;
}

int CDeskMifareCard::Authenticate(int block) {
    const int sector = TerminalSectorOf(block);
    // Blocks of the sector already open need no new authentication, and m_openingSlot stays as it
    // was.
    if (sector == m_sector) {
        return kOk;
    }
    // The primary key is tried first, so a sector that already has it is recorded that way and is
    // not rekeyed by RekeysOpenSector.
    for (int slot : {1, 2}) {
        if (slot == kKeySlotSecondary && !m_hasSecondary) {
            break;
        }
        if (DeskReaderOpens(slot, block, m_serialNo)) {
            m_sector = sector;
            m_openingSlot = slot;
            return kOk;
        }
    }
    // The last resort. The slot recorded below lets callers tell a blank or foreign card from one
    // of this site.
    if (DeskReaderOpensWithTransportKey(block, m_serialNo, &m_primary,
                                        m_hasSecondary ? &m_secondary : nullptr)) {
        m_sector = sector;
        m_openingSlot = kOpenedByTransportKey;
        return kOk;
    }
    m_sector = -1;
    return kAuthFailed;
}

int CDeskMifareCard::ReadBlock(int block, std::uint8_t* out) {
    if (const int rc = Authenticate(block); rc != kOk) {
        return rc;
    }
    const std::uint8_t number = static_cast<std::uint8_t>(block);
    return CurrentDualComm().DUAL_AM_Read(kDualPort, &number, out) == 0 ? kOk : kReadFailed;
}

int CDeskMifareCard::WriteBlock(int block, const std::uint8_t* data) {
    if (const int rc = Authenticate(block); rc != kOk) {
        return rc;
    }
    // The reader library takes the block number and the 16 data bytes as one buffer of 17 bytes.
    std::array<std::uint8_t, 17> record{};
    record[0] = static_cast<std::uint8_t>(block);
    std::copy(data, data + 16, record.begin() + 1);
    return CurrentDualComm().DUAL_AM_Write(kDualPort, record.data()) == 0 ? kOk : kWriteFailed;
}

bool CDeskMifareCard::RekeysOpenSector() const {
    return m_openingSlot == kKeySlotSecondary || m_openingSlot == kOpenedByTransportKey;
}

// Keys a sector that opened only with the secondary key or the transport key with the primary key
// (the sector is open).
int CDeskMifareCard::WriteMigratedTrailer(int trailerBlock) {
    // Only the header sector's trailer carries a key-B value, so none is passed here.
    const SectorTrailer trailer = BuildSectorTrailer(m_primary, nullptr);
    return WriteBlock(trailerBlock, trailer.data());
}

bool CDeskMifareCard::HeaderFits() const {
    // The header needs three data blocks in a row within one sector. With block 7 a trailer, a
    // header at 4 fits (4, 5, 6) and one at 5 does not. The limit of 253 keeps the last block, h +
    // 2, at 255 or below, so that its number fits in one byte.
    const std::uint32_t h = m_config.HeaderBlock();
    return h <= 253 && !IsTerminalTrailer(static_cast<int>(h) + 1) && !IsTerminalTrailer(static_cast<int>(h) + 2) &&
           !IsTerminalTrailer(static_cast<int>(h)) && TerminalSectorOf(static_cast<int>(h)) == TerminalSectorOf(static_cast<int>(h) + 2);
}

int CDeskMifareCard::ReadHeaderBlocks(TerminalHeaderBlocks& bytes) {
    const int h = static_cast<int>(m_config.HeaderBlock());
    for (int i = 0; i < 3; ++i) {
        if (const int rc = ReadBlock(h + i, bytes.data() + 16 * i); rc != kOk) {
            return rc;
        }
    }
    return kOk;
}

int CDeskMifareCard::ReadHeader(TQMifareCardHeader& record) {
    m_sector = -1;
    if (!HeaderFits()) {
        return kReadFailed;
    }
    TerminalHeaderBlocks bytes{};
    if (const int rc = ReadHeaderBlocks(bytes); rc != kOk) {
        return rc;
    }
    // Parsed into a copy, so the caller's record changes only when everything has succeeded.
    TQMifareCardHeader read = record;
    const bool parsed = ParseTerminalHeader(bytes.data(), read);
    // All three header blocks lie in one sector, so m_openingSlot still tells which key opened it.
    if (m_openingSlot == kOpenedByTransportKey) {
        // Only the transport key opened the header sector: a blank card, unless a header was written
        // under that key (a card of a site whose key is the transport key: not ours).
        m_sector = -1;
        return parsed ? kWrongSiteKey : kBlankCard;
    }
    if (!parsed) {
        return kCrcMismatch;
    }
    std::array<std::uint8_t, 16> trailer{};
    if (const int rc = ReadBlock(TerminalTrailerOf(static_cast<int>(m_config.HeaderBlock())), trailer.data());
        rc != kOk) {
        return rc;
    }
    // The key-B value is kept in the sector trailer and the serial number comes from the
    // authentication; neither is taken from the header blocks.
    read.nKeyB = TerminalKeyBFromTrailer(trailer.data());
    read.nSerialNo = m_serialNo;
    record = read;
    return kOk;
}

int CDeskMifareCard::WriteHeader(const TQMifareCardHeader& record) {
    m_sector = -1;
    if (!HeaderFits()) {
        return kWriteFailed;
    }
    if (const int rc = Authenticate(static_cast<int>(m_config.HeaderBlock())); rc != kOk) {
        return rc;
    }
    // A sector that opens only with the transport key may hold another site's header. It is read
    // before anything is written, and a valid header there stops the write.
    if (m_openingSlot == kOpenedByTransportKey) {
        TerminalHeaderBlocks bytes{};
        TQMifareCardHeader found;
        if (const int rc = ReadHeaderBlocks(bytes); rc != kOk) {
            return rc;
        }
        if (ParseTerminalHeader(bytes.data(), found)) {
            m_sector = -1;
            return kWrongSiteKey;
        }
    }
    return WriteHeaderBlocks(record);
}

// Writes the header blocks and the header sector's trailer (primary key, key-B value) into the open
// or next opened sector.
int CDeskMifareCard::WriteHeaderBlocks(const TQMifareCardHeader& record) {
    const int h = static_cast<int>(m_config.HeaderBlock());
    const TerminalHeaderBlocks bytes = BuildTerminalHeader(record, m_config);
    // The trailer comes after the data because it replaces the sector's keys. If a block write
    // fails, the sector still opens with the key it had.
    for (int i = 0; i < 3; ++i) {
        if (const int rc = WriteBlock(h + i, bytes.data() + 16 * i); rc != kOk) {
            return rc;
        }
    }
    std::uint8_t keyB[4];
    std::memcpy(keyB, &record.nKeyB, 4);
    const SectorTrailer trailer = BuildSectorTrailer(m_primary, keyB);
    return WriteBlock(TerminalTrailerOf(h), trailer.data());
}

int CDeskMifareCard::ReadTemplate(int index, std::uint8_t* buffer) {
    // The index is tested for being negative before the cast, which would turn it into a large
    // number.
    if (index < 0 || static_cast<std::uint32_t>(index) >= m_config.TemplateCount() || !m_config.FitsCard()) {
        return kBadTemplateIndex;
    }
    m_sector = -1;
    const int size = static_cast<int>(m_config.TemplateSize());
    // Whole blocks are read, so the buffer needs room for 16 bytes times this count, which can be
    // more than the template's size.
    const int blocks = CardDataBlocksFor(size);
    int block = static_cast<int>(m_config.TemplateStart(index));
    // The block number advances on every turn, done only for data blocks. With block 7 a trailer,
    // three blocks from 5 on are read from 5, 6 and 8.
    for (int done = 0; done < blocks; ++block) {
        if (IsTerminalTrailer(block)) {
            continue;
        }
        if (const int rc = ReadBlock(block, buffer + 16 * done); rc != kOk) {
            // Clears the blocks already read, so that no partial template is left in the buffer.
            std::fill(buffer, buffer + 16 * done, 0);
            return rc;
        }
        ++done;
    }
    // Sizes that leave no room for the CRC in the last block carry none.
    if (TerminalTemplateHasCrc(size) && CardCrc16(buffer, static_cast<std::size_t>(size), kCardCrcTemplateStart) != GetCardCrc(buffer + size)) {
        // Bytes that fail their check are never handed on.
        std::fill(buffer, buffer + 16 * blocks, 0);
        return kCrcMismatch;
    }
    return kOk;
}

int CDeskMifareCard::WriteTemplate(int index, std::uint8_t* buffer) {
    if (index < 0 || static_cast<std::uint32_t>(index) >= m_config.TemplateCount() || !m_config.FitsCard()) {
        return kBadTemplateIndex;
    }
    const int size = static_cast<int>(m_config.TemplateSize());
    if (TerminalTemplateHasCrc(size)) {
        // The CRC is put into the caller's buffer right behind the template, so the buffer is
        // changed and must have room for it.
        PutCardCrc(buffer + size, CardCrc16(buffer, static_cast<std::size_t>(size), kCardCrcTemplateStart));
    }
    m_sector = -1;
    const int blocks = CardDataBlocksFor(size);
    int block = static_cast<int>(m_config.TemplateStart(index));
    int migratedTrailer = -1;
    int last = -1;
    for (int done = 0; done < blocks; ++block) {
        if (IsTerminalTrailer(block)) {
            continue;
        }
        if (const int rc = WriteBlock(block, buffer + 16 * done); rc != kOk) {
            return rc;
        }
        ++done;
        last = block;
        // The last data block before a trailer has just been written and the sector is still open,
        // so this is the moment to rekey it.
        if (IsTerminalTrailer(block + 1) && RekeysOpenSector()) {
            if (const int rc = WriteMigratedTrailer(block + 1); rc != kOk) {
                return rc;
            }
            migratedTrailer = block + 1;
        }
    }
    // Covers a template that ends inside a sector, where the loop never came up to the trailer:
    // with trailer 7 and a last block of 5, trailer 7 is written here. m_openingSlot does not
    // change when a trailer is rewritten, so migratedTrailer is what prevents a second write after
    // a last block of 6.
    if (last >= 0 && RekeysOpenSector() && migratedTrailer != TerminalTrailerOf(last)) {
        return WriteMigratedTrailer(TerminalTrailerOf(last));
    }
    return kOk;
}

int CDeskMifareCard::Format() {
    m_sector = -1;
    TQMifareCardHeader empty; // all zero but the key-B value 0xFFFFFFFF
    if (!HeaderFits()) {
        return kWriteFailed;
    }
    // Calls WriteHeaderBlocks directly, so the check in WriteHeader for another site's header does
    // not apply and such a header is overwritten. The first block write authenticates the sector.
    if (const int rc = WriteHeaderBlocks(empty); rc != kOk) {
        return rc;
    }
    const int count = static_cast<int>(std::min<std::uint32_t>(m_config.TemplateCount(), MifareConfig::kMaxTemplates));
    for (int i = 0; i < count; ++i) {
        // A new zero buffer for each template, because WriteTemplate may put a CRC into it. Going
        // through WriteTemplate also rekeys the template sectors.
        std::array<std::uint8_t, kTemplateBufferSize> zeros{};
        if (const int rc = WriteTemplate(i, zeros.data()); rc != kOk) {
            return rc;
        }
    }
    return kOk;
}
