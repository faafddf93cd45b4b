// The desktop reader/writer for cards in the reader smart-card format, built on the card Wiegand
// format and a layout (neither owned). Ready when the default keys loaded, the Wiegand format is
// valid and the layout carries its valid mark.
#pragma once

#include "SiteKey.h"
#include "SmartCardLayout.h"

struct ReaderCardHeader;

#include <cstdint>

class CWiegandFormatData;

class CDeskSmartCard {
  public:
    // What made the last CheckCard or ReadCard fail.
    enum class ReadFault {
        None,
        HeaderUnreadable, // no card, or the header sector opened but its block did not read
        HeaderLocked,     // a card answers; its header sector opens with no loaded key (nor holds a card
                          // header under the transport key)
        HeaderBlank,      // the header block reads as zeros, or only the transport key opens its sector
                          // (a card never formatted)
        HeaderCrc,        // the header block reads but its CRC does not match
        Trailer,          // the header sector's trailer (access groups) did not read
        Area1,            // template area 1 did not read, or does not fit the card
        Area1Crc,         // template area 1 read but its CRC does not match
        Area2,
        Area2Crc,
    };

    // Template buffers hold at least this many bytes (the template, its CRC, the rest of the area).
    static constexpr int kTemplateBufferSize = 384;

    // Opens the port and loads the default keys.
    CDeskSmartCard(CWiegandFormatData* wiegand, const CSmartCardLayout* layout);
    // Closes the port.
    ~CDeskSmartCard();
    CDeskSmartCard(const CDeskSmartCard&) = delete;
    CDeskSmartCard& operator=(const CDeskSmartCard&) = delete;

    bool IsReady() const { return m_ready; }

    // Loads a given primary into slot 1 (kept for trailers) and a given secondary into slot 2.
    // 1 on success, 0 on the first failed load.
    int SetSiteKeys(const SiteKey* primary, const SiteKey* secondary);
    // The kept primary becomes the transport key; slot 0 gets the directory key, slots 1 and 2 the
    // transport key. A failed load leaves the object not ready. 1 or 0.
    int LoadDefaultKeys();

    // Codes of CheckCard and ReadCard besides 1 and -1.
    static constexpr int kNoCard = -2;       // no card, or a header, trailer or template failure
    static constexpr int kBlankCard = -4;    // a card never formatted: its header block is blank, or its
                                             // header sector opens only with the transport key
    static constexpr int kWrongSiteKey = -5; // a card answers, but its header sector does not open

    // 1 when the header block reads with a good CRC; -1 not ready; kNoCard, kBlankCard or
    // kWrongSiteKey.
    int CheckCard();
    // 1, or -1 not ready, or CheckCard's codes for the header (kNoCard for a trailer or template
    // failure). Template buffers hold 384 bytes; after a failure both are zero, so no byte that
    // failed its check is left in them.
    int ReadCard(int& templateCount, std::uint8_t* template1, std::uint8_t* template2, std::uint32_t& userId,
                 int& duress1, int& duress2, int& groupCount, std::uint8_t groups[4], int& securityLevel,
                 std::uint32_t& wiegand1, std::uint32_t& wiegand2);
    // 1, or -3 for a template count outside 0-2 or a failed write, or CheckCard's negative result;
    // a blank card is written (every sector written takes the primary key).
    int WriteCard(int templateCount, const std::uint8_t* template1, const std::uint8_t* template2,
                  std::uint32_t userId, int duress1, int duress2, int groupCount, const std::uint8_t* groups,
                  int securityLevel, int entranceLimit);
    int WriteCardRaw(int templateCount, const std::uint8_t* template1, const std::uint8_t* template2,
                     std::uint32_t wiegand1, std::uint32_t wiegand2, int duress1, int duress2, int groupCount,
                     const std::uint8_t* groups, int securityLevel, int entranceLimit);
    // An empty card: a version-4 header without user and zero template areas. 1 or 0. A sector that
    // the loaded keys do not open is written with the transport key and takes the primary key.
    int Format();

    ReadFault LastReadFault() const { return m_fault; }

    // The card serial number of the last successful authentication.
    std::uint32_t LastSerialNo() const { return m_serialNo; }
    // Header bytes 2 (version) and 3 of the last CheckCard that read a good header.
    std::uint8_t LastHeaderVersion() const { return m_lastHeader[0]; }
    std::uint8_t LastHeaderByte3() const { return m_lastHeader[1]; }

  private:
    // The slot that opened the block's sector (0 when it was open already), kOpenedByTransportKey
    // when only the transport key (in the directory key's slot) opened it, or -1.
    int Authenticate(int block);
    bool ReadBlock(int block, std::uint8_t* out);
    ReadFault ReadHeaderBlock(std::uint8_t* block, ReaderCardHeader& header);
    // Whether a card answers an authentication of its first sector with any loaded key.
    bool CardAnswers();
    bool WriteBlock(int block, const std::uint8_t* data);
    bool WriteArea(int start, int count, std::uint8_t* buffer);
    // The area's template into the buffer; Area1 or Area1Crc (for area index 0; Area2... for 1) on a
    // failure, with the buffer cleared.
    ReadFault ReadArea(int area, int start, int count, std::uint8_t* buffer);
    int WriteCardWords(int templateCount, const std::uint8_t* template1, const std::uint8_t* template2,
                       std::uint32_t wiegand1, std::uint32_t wiegand2, int duress1, int duress2,
                       int groupCount, const std::uint8_t* groups, int securityLevel, int entranceLimit);

    CWiegandFormatData* m_wiegand;
    const CSmartCardLayout* m_layout;
    SiteKey m_primary;
    bool m_keysLoaded = false;
    bool m_ready = false;
    int m_sector = -1;
    bool m_sectorByTransport = false; // the open sector was opened by the transport key
    std::uint32_t m_serialNo = 0;
    std::uint8_t m_lastHeader[2] = {};
    ReadFault m_fault = ReadFault::None;
};
