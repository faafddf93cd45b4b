// The card list of the smart-card code as the user store sees it: a user's card is found by its
// number and saved after the user is stored.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

struct CCardData {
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
    virtual void DeleteCard(uint32_t cardNo) = 0;
};
