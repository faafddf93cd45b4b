// The desktop reader/writer for cards in the terminal Mifare format (one instance for the program).
// Status codes: 0 success, -2 a key failed to load, -4 a blank card (its header sector opens only with
// the transport key and holds no header), -5 a card of another site (its header sector opens only
// with the transport key but holds a header), -10 a sector opened with no key, -11 a block read
// failed, -12 a CRC-16 does not match (or the header is damaged), -13 a block write failed, -20 the
// template index is not below the layout's template count (or the layout does not fit the card and
// its buffers).
//
// A sector that the site keys do not open is tried once with the transport key that blank cards
// carry; a sector written after it opened that way takes the primary key in its trailer.
#pragma once

#include "CardHeaders.h"
#include "MifareConfig.h"
#include "SiteKey.h"
#include "TQMifareCardHeader.h"

#include <cstdint>

class CDeskMifareCard {
  public:
    enum Status {
        kOk = 0,
        kKeyLoadFailed = -2,
        kBlankCard = -4,
        kWrongSiteKey = -5,
        kAuthFailed = -10,
        kReadFailed = -11,
        kCrcMismatch = -12,
        kWriteFailed = -13,
        kBadTemplateIndex = -20,
    };
    // Template buffers hold at least this many bytes.
    static constexpr int kTemplateBufferSize = 384;

    // Created on first use with an all-zero layout and both keys set to the transport key.
    static CDeskMifareCard& GetInstance();

    // Takes the layout, opens the port, loads the directory key into slot 0 and the primary key
    // into slot 1.
    int Open(const MifareConfig& config);
    // A given primary key is kept and loaded into slot 1; a given secondary key is kept and loaded
    // into slot 2 and then tried after the primary; no secondary stops that. The primary is loaded
    // first; -2 on the first failed load.
    int SetSiteKeys(const SiteKey* primary, const SiteKey* secondary);

    // Fills the fields the card carries; the others keep the caller's values.
    int ReadHeader(TQMifareCardHeader& record);
    // A blank card is written as it is; a card whose header sector opens only with the transport key
    // but holds a header is not overwritten (kWrongSiteKey).
    int WriteHeader(const TQMifareCardHeader& record);
    // Template i into / from a buffer of at least 384 bytes (the template, then its CRC).
    int ReadTemplate(int index, std::uint8_t* buffer);
    int WriteTemplate(int index, std::uint8_t* buffer);
    // An empty card in this format: a zero header whose key-B value is 0xFFFFFFFF, zero templates.
    int Format();

    // The card serial number of the last successful authentication.
    std::uint32_t LastSerialNo() const { return m_serialNo; }
    const MifareConfig& Config() const { return m_config; }

    CDeskMifareCard(const CDeskMifareCard&) = delete;
    CDeskMifareCard& operator=(const CDeskMifareCard&) = delete;

  private:
    CDeskMifareCard();

    int Authenticate(int block);
    int ReadBlock(int block, std::uint8_t* out);
    int WriteBlock(int block, const std::uint8_t* data);
    int ReadHeaderBlocks(TerminalHeaderBlocks& bytes);
    int WriteHeaderBlocks(const TQMifareCardHeader& record);
    // Whether the open sector takes the primary key when written: it opened with the secondary key
    // or the transport key.
    bool RekeysOpenSector() const;
    int WriteMigratedTrailer(int trailerBlock);
    bool HeaderFits() const;

    MifareConfig m_config;
    SiteKey m_primary;
    SiteKey m_secondary;
    bool m_hasSecondary = false;
    int m_sector = -1;
    int m_openingSlot = 0;
    std::uint32_t m_serialNo = 0;
};
