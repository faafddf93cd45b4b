// The two published keys the desktop reader loads besides the site keys: the MIFARE
// application-directory key A (slot 0) and the factory transport key of blank cards. The program
// sets them from its settings at start-up; until then they hold the published values.
#pragma once

#include "SiteKey.h"

struct DeskReaderDefaultKeys {
    SiteKey madKeyA = kPublishedMadKeyA;
    SiteKey transportKey = kPublishedTransportKey;
};

const DeskReaderDefaultKeys& GetDeskReaderDefaultKeys();
void SetDeskReaderDefaultKeys(const DeskReaderDefaultKeys& keys);
