#include "CardServicesInstall.h"

#include "CardInfoKeyPrompt.h"
#include "DeskReaders.h"
#include "cards/CardInfoLogic.h"
#include "cards/CardServices.h"
#include "cards/CardServicesSetup.h"

#include <QApplication>

void InstallSmartCardServices() {
    InstallCardServices();
    static CCardServices services(DeskReaders());
    SetCardServices(&services);
    CardInfoHooks& hooks = CardInfoDialogHooks();
    hooks.keyPair = &services.SiteKeys();
    // Until the site-key dialog is installed here, the key question of the card dialogs.
    if (!hooks.askSiteKey) {
        hooks.askSiteKey = [](CardInfoSiteKeyAnswer& answer) {
            CCardInfoKeyPrompt prompt(QApplication::activeWindow());
            if (prompt.exec() != QDialog::Accepted) {
                return false;
            }
            answer = prompt.Answer();
            return true;
        };
    }
}
