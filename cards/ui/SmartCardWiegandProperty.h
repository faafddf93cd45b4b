// The card Wiegand sheet: the three wizard pages of the terminal Wiegand wizard (kind, bit grid,
// parity coverage) on the card's edit record, with the card's own rights rule: the kind can be
// changed and the sheet finished only with the smart-card manage right.
#pragma once

#include "devconfig/ui/WiegandProperty.h"

class CSmartCardWiegandType : public CWiegandType {
    Q_OBJECT
  public:
    explicit CSmartCardWiegandType(CWiegandSheet* sheet);
    void OnSetActive() override;
};

class CSmartCardWiegandFormat : public CWiegandFormat {
    Q_OBJECT
  public:
    using CWiegandFormat::CWiegandFormat;
};

class CSmartCardWiegandParity : public CWiegandParity {
    Q_OBJECT
  public:
    using CWiegandParity::CWiegandParity;
    bool isComplete() const override;
};

class CSmartCardWiegandProperty : public CWiegandSheet {
    Q_OBJECT
  public:
    explicit CSmartCardWiegandProperty(QWidget* parent = nullptr);
    // Hands the edit record to all three pages, which edit it in place.
    void SetFormat(WiegandSettings* record) { SetFormatBytes(reinterpret_cast<uint8_t*>(record)); }

    CSmartCardWiegandType m_type{this};
    CSmartCardWiegandFormat m_format{this};
    CSmartCardWiegandParity m_parity{this};
};
