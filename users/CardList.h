// The card list of the smart-card code as the user store sees it: a user's card is found by its
// number and saved after the user is stored.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

struct CCardData {
    int nIndex = 0; // row key in tb_smartcardlist (0 until stored)
    int nCommand = 0;
    uint32_t nCardNo = 0;
    uint32_t nUserID = 0;
    QString strUserName;
    QString strCommandName;
    QDateTime dtIssuingDate;
    QDateTime dtExpireDate;
    int bActive = 0;
};

class ICardList {
  public:
    virtual ~ICardList() = default;
    // The card record with that number, or null; the list keeps ownership.
    virtual CCardData* FindCard(uint32_t cardNo) = 0;
    // Inserts (isNew) or updates the card's row; a new record passes to the list. False on failure.
    virtual bool SaveCard(CCardData* card, bool isNew) = 0;
    // Deletes the card with that number: 1 when a card had it, 0 when none.
    virtual int DeleteCard(uint32_t cardNo) = 0;
};
