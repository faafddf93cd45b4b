// The smart-card side of the user sheet's card services: the card settings and the desktop reader
// objects of the card view, the site-key question, the template conversion for cards, the issued
// cards and the command-card names.
#pragma once

#include "users/CardServices.h"

#include "SiteKey.h"

#include <memory>

class CDeskReaders;

// 6 key bytes (least significant first) and the interface's two words.
SiteKey SiteKeyFromCard(CardSiteKey key);
CardSiteKey CardKeyFromSite(const SiteKey& key);

class CCardServices : public ICardServices {
  public:
    // mifareType: the program's option MifareType, read when asked.
    explicit CCardServices(CDeskReaders& readers);
    ~CCardServices() override;

    int ReaderCardTemplateSize() const override;
    int MifareCardTemplateSize() const override;
    CWiegandFormatData& CardWiegandFormat() override;
    bool DeskReaderAttached() const override;
    IDeskSmartCard* DeskSmartCard() override;
    IDeskMifareCard* DeskMifareCard() override;
    bool AskSiteKey(DeskCardFormat format, CardSiteKeyAnswer& answer) override;
    CardSiteKeyStore& SiteKeys() override { return m_keys; }
    bool ConvertTemplateForCard(CardTemplateBuffer& tmpl, int fromSize, int toSize) override;
    void DeleteIssuedCard(uint32_t cardNo) override;
    QString CommandCardName(int kind) const override;

  private:
    class SmartCardAdapter;
    class MifareCardAdapter;

    CDeskReaders& m_readers;
    CardSiteKeyStore m_keys;
    std::unique_ptr<SmartCardAdapter> m_smart;
    std::unique_ptr<MifareCardAdapter> m_mifare;
};
