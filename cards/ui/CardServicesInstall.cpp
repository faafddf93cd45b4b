#include "CardServicesInstall.h"

#include "DeskReaders.h"
#include "cards/CardInfoLogic.h"
#include "cards/CardServices.h"
#include "cards/CardServicesSetup.h"
#include "cards/ui/SiteKeyDialogs.h"

void InstallSmartCardServices() {
    InstallCardServices();
    static CCardServices services(DeskReaders());
    SetCardServices(&services);
    CardInfoHooks& hooks = CardInfoDialogHooks();
    hooks.keyPair = &services.SiteKeys();
    // The key question of the card dialogs and the user sheet: the site-key entry dialog.
    hooks.askSiteKey = AskSiteKeyByDialog;
}
