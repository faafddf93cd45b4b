// What the user sheet's card buttons need from the smart-card code: the card settings of the card
// view, the desktop card reader/writer in its two card formats, the site-key question, the
// re-encoding of a template to a card's template size, the issued-card list and the command-card
// names. The smart-card code installs its implementation at start-up; until then a stand-in
// answers (no desktop reader, no site-key dialog).
#pragma once

#include <QString>

#include <array>
#include <cstdint>

class CWiegandFormatData;

// One 48-bit site key: a 32-bit low word and a 16-bit high word.
struct CardSiteKey {
    uint32_t low = 0;
    uint16_t high = 0;
    bool operator==(const CardSiteKey&) const = default;
};

// The site keys the main window keeps for the whole run (never written, logged or shown).
struct CardSiteKeyStore {
    CardSiteKey primary;
    CardSiteKey secondary;
    bool valid = false;
};

// What the site-key dialog gives on OK: the current key and, when `change` is set, the new key.
struct CardSiteKeyAnswer {
    CardSiteKey current;
    CardSiteKey newKey;
    bool change = false;
};

// The two formats of the desktop reader (the option MifareType).
enum class DeskCardFormat { ReaderSmartCard = 0, TerminalMifare = 1 };

constexpr int kCardTemplateBufferSize = 384;
constexpr int kMifareCardHeaderSize = 92;
using CardTemplateBuffer = std::array<uint8_t, kCardTemplateBufferSize>;
using MifareHeaderBytes = std::array<uint8_t, kMifareCardHeaderSize>;

// What CheckCard leaves in the desktop smart-card reader.
struct DeskSmartCardInfo {
    uint32_t cardNo = 0;
    uint8_t version = 0;
    uint8_t level = 0;
};

// A card read by, or to be written through, the desktop smart-card reader. Templates are at the
// reader layout's template size.
struct DeskSmartCardData {
    int templateCount = 0;
    CardTemplateBuffer template1{};
    CardTemplateBuffer template2{};
    uint32_t userID = 0;
    int duress1 = 0;
    int duress2 = 0;
    int groupCount = 0;
    std::array<uint8_t, 4> groups{0xFF, 0xFF, 0xFF, 0xFF};
    int level = 0;
    int entranceLimit = 0;
    // The two Wiegand words (read back; written in place of the user ID by WriteCardRaw).
    uint32_t word1 = 0;
    uint32_t word2 = 0;
};

// The desktop reader in the reader smart-card format (CDeskSmartCard).
class IDeskSmartCard {
  public:
    virtual ~IDeskSmartCard() = default;
    // 0 on failure.
    virtual int SetSiteKeys(CardSiteKey primary, CardSiteKey secondary) = 0;
    // 1 when a card with a good header is present (info filled), -1 no reader, -2 bad header.
    virtual int CheckCard(DeskSmartCardInfo& info) = 0;
    // 1 on success; the user ID is decoded with the card Wiegand format.
    virtual int ReadCard(DeskSmartCardData& data) = 0;
    // 1 on success, else 0, -1, -2, -3 or -4. WriteCard encodes data.userID with the card Wiegand
    // format; WriteCardRaw writes data.word1 and data.word2 unchanged.
    virtual int WriteCard(const DeskSmartCardData& data) = 0;
    virtual int WriteCardRaw(const DeskSmartCardData& data) = 0;
    // Non-zero on success.
    virtual int Format() = 0;
    // The serial number of the card last checked, read, written or formatted.
    virtual uint32_t CardNo() const = 0;
};

// The desktop reader in the terminal Mifare format (CDeskMifareCard). 0 on success, else a
// negative code (-3 no card, -11 no reader, -13 write failure among them).
class IDeskMifareCard {
  public:
    virtual ~IDeskMifareCard() = default;
    virtual int SetSiteKeys(CardSiteKey primary, CardSiteKey secondary) = 0;
    virtual int ReadHeader(MifareHeaderBytes& header) = 0;
    // Template i (0 or 1) at the Mifare layout's template size.
    virtual int ReadTemplate(int index, CardTemplateBuffer& buffer) = 0;
    virtual int WriteHeader(const MifareHeaderBytes& header) = 0;
    virtual int WriteTemplate(int index, const CardTemplateBuffer& buffer) = 0;
    virtual int Format() = 0;
};

class ICardServices {
  public:
    virtual ~ICardServices() = default;

    // --- Card settings of the card view ---
    // Template sizes of the reader smart-card layout and of the terminal Mifare layout.
    virtual int ReaderCardTemplateSize() const = 0;
    virtual int MifareCardTemplateSize() const = 0;
    // The card Wiegand format that decodes and encodes a card's user ID.
    virtual CWiegandFormatData& CardWiegandFormat() = 0;

    // --- Desktop reader ---
    // Whether a desktop reader is attached and ready.
    virtual bool DeskReaderAttached() const = 0;
    // The reader objects; null when the reader is not ready.
    virtual IDeskSmartCard* DeskSmartCard() = 0;
    virtual IDeskMifareCard* DeskMifareCard() = 0;

    // --- Site keys ---
    // Runs the site-key dialog for the reader of that format; false on Cancel.
    virtual bool AskSiteKey(DeskCardFormat format, CardSiteKeyAnswer& answer) = 0;
    // The keys kept in the main window for the run.
    virtual CardSiteKeyStore& SiteKeys() = 0;

    // --- Templates ---
    // Re-encodes the template in a 384-byte buffer in place from one size to another (through the
    // ISO record when the ISO template option is on); false when it cannot.
    virtual bool ConvertTemplateForCard(CardTemplateBuffer& tmpl, int fromSize, int toSize) = 0;

    // --- Issued cards ---
    // Removes the card with that number from the issued-card list.
    virtual void DeleteIssuedCard(uint32_t cardNo) = 0;

    // --- Command cards ---
    // The name of a command-card kind (the high nibble of a reader card's level byte, 0-7); empty
    // for other kinds.
    virtual QString CommandCardName(int kind) const = 0;
};

// The stand-in: the standard 26-bit card format, template sizes 350 and 382, no desktop reader,
// no site-key dialog (Cancel), the program's own template conversion, and an issued-card list it
// does not reach.
class CStandInCardServices : public ICardServices {
  public:
    CStandInCardServices();
    ~CStandInCardServices() override;
    int ReaderCardTemplateSize() const override { return 350; }
    int MifareCardTemplateSize() const override { return 382; }
    CWiegandFormatData& CardWiegandFormat() override;
    bool DeskReaderAttached() const override { return false; }
    IDeskSmartCard* DeskSmartCard() override { return nullptr; }
    IDeskMifareCard* DeskMifareCard() override { return nullptr; }
    bool AskSiteKey(DeskCardFormat, CardSiteKeyAnswer&) override { return false; }
    CardSiteKeyStore& SiteKeys() override { return m_keys; }
    bool ConvertTemplateForCard(CardTemplateBuffer& tmpl, int fromSize, int toSize) override;
    void DeleteIssuedCard(uint32_t) override {}
    QString CommandCardName(int kind) const override;

  private:
    CWiegandFormatData* m_format;
    CardSiteKeyStore m_keys;
};

// The eight command-card names, from the string table (index 0-7; empty otherwise).
QString SmartCardCommandName(int kind);

// The installed card services; the stand-in until SetCardServices installs another. The caller
// keeps ownership of what it installs; null puts the stand-in back.
ICardServices& CardServices();
void SetCardServices(ICardServices* services);
