// The desktop reader objects of the card view: the reader-format card built on the card Wiegand
// format and the reader layout, and the one terminal-format card opened with the terminal
// layout. The card view builds them after loading its settings and again when the user changes a
// layout; the card dialogs and the user sheet take them from here.
#pragma once

#include "DeskMifareCard.h"
#include "DeskSmartCard.h"
#include "MifareConfig.h"
#include "SmartCardLayout.h"

#include <memory>

class CWiegandFormatData;

class CDeskReaders {
  public:
    CDeskReaders();
    ~CDeskReaders();

    // Destroys the reader-format card (closing the port) and makes it again on the format (not
    // owned; null: the standard 26-bit format kept here) and the 7-byte layout form.
    void BuildSmartCard(CWiegandFormatData* wiegand, const std::uint8_t* layoutForm);
    // Destroys the reader-format card (closing the port) when it was built on that format (null:
    // whatever it was built on); the format in use becomes the one kept here. The card view calls it
    // before its format goes away.
    void ReleaseSmartCard(const CWiegandFormatData* wiegand = nullptr);
    bool HasSmartCard() const { return m_smartCard != nullptr; }
    // Opens the terminal-format card with the 128-byte configuration; its status.
    int OpenMifareCard(const std::uint8_t* config);

    // Built with the standard 26-bit format and the default layout on first use when the card view
    // has not built it.
    CDeskSmartCard& SmartCard();
    bool SmartCardReady() { return SmartCard().IsReady(); }
    CDeskMifareCard& MifareCard() { return CDeskMifareCard::GetInstance(); }
    const CSmartCardLayout& Layout() const { return m_layout; }
    CWiegandFormatData& Wiegand();

  private:
    std::unique_ptr<CWiegandFormatData> m_ownWiegand;
    CWiegandFormatData* m_wiegand = nullptr;
    CSmartCardLayout m_layout;
    std::unique_ptr<CDeskSmartCard> m_smartCard;
};

// The program's one set.
CDeskReaders& DeskReaders();
