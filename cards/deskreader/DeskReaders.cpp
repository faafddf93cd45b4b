/*
 * Owns the reader-format card together with the layout it points at, and rebuilds or drops it as
 * format and layout change.
 */
#include "DeskReaders.h"

#include "core/wiegand/WiegandFormatData.h"

CDeskReaders::CDeskReaders()
    : m_ownWiegand(std::make_unique<CWiegandFormatData>(CWiegandFormatData::kStandard26)), m_wiegand(m_ownWiegand.get()) {}

CDeskReaders::~CDeskReaders() = default;

void CDeskReaders::BuildSmartCard(CWiegandFormatData* wiegand, const std::uint8_t* layoutForm) {
    // The old card goes first: its destructor closes the port, which would otherwise happen after
    // the new constructor had opened it.
    m_smartCard.reset();
    m_wiegand = wiegand != nullptr ? wiegand : m_ownWiegand.get();
    m_layout.Parse(layoutForm);
    m_smartCard = std::make_unique<CDeskSmartCard>(m_wiegand, &m_layout);
}

void CDeskReaders::ReleaseSmartCard(const CWiegandFormatData* wiegand) {
    if (wiegand != nullptr && wiegand != m_wiegand) {
        return;
    }
    m_smartCard.reset();
    // Falls back to the owned format, so a later SmartCard() cannot build on the released one.
    m_wiegand = m_ownWiegand.get();
}

int CDeskReaders::OpenMifareCard(const std::uint8_t* config) { return MifareCard().Open(MifareConfig(config)); }

CDeskSmartCard& CDeskReaders::SmartCard() {
    if (!m_smartCard) {
        BuildSmartCard(m_wiegand, CSmartCardLayout::DefaultForm().data());
    }
    return *m_smartCard;
}

CWiegandFormatData& CDeskReaders::Wiegand() { return *m_wiegand; }

CDeskReaders& DeskReaders() {
    static CDeskReaders readers;
    return readers;
}
