#include "CardServicesInstall.h"

#include "cards/CardInfoLogic.h"
#include "cards/CardServicesSetup.h"

void InstallSmartCardServices() {
    InstallCardServices();
}
