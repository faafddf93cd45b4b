// The program's wiring (see ProgramSetup.h).
#include "app/ProgramSetup.h"

#include "access/ui/AccessRulesInstall.h"
#include "access/ui/AccessView.h"
#include "cards/ui/CardServicesInstall.h"
#include "cards/ui/SmartCardView.h"
#include "core/app/AppDialogs.h"
#include "core/ui/CoreDialogs.h"
#include "core/ui/QtTranslation.h"
#include "devconfig/ui/DevConfigInstall.h"
#include "devconfig/ui/MQDenyListView.h"
#include "devconfig/ui/MQInfoView.h"
#include "devconfig/ui/MQIoView.h"
#include "devconfig/ui/MQLedView.h"
#include "devconfig/ui/MQSmartCardView.h"
#include "devconfig/ui/MQSystemView.h"
#include "devconfig/ui/MQWiegandView.h"
#include "devconfig/ui/QL2InfoView.h"
#include "devconfig/ui/QlacInstall.h"
#include "core/StringTable.h"
#include "frame/DeviceRegistry.h"
#include "frame/FrameHooks.h"
#include "frame/ui/DeviceManagementInstall.h"
#include "frame/ui/DeviceZoneCommands.h"
#include "logs/attendance/TnaCalculation.h"
#include "logs/monitor/ui/MonitoringListView.h"
#include "logs/reports/ui/ReportsListView.h"
#include "logs/ui/LogListView.h"
#include "platform/Prompter.h"
#include "platform/ui/QtPrompter.h"
#include "users/ui/UserListView.h"
#include "users/ui/UserManagementSetup.h"
#include "users/ui/UserSheet.h"
#include "ScannerApi.h"
#include "SimScanners.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QString>

void InstallProgram() {
    InstallQtKoreanTranslation(); // Korean standard buttons (OK, 취소, 예, 아니요, ...)
    // The program speaks Korean whatever the machine's locale: dates, calendars and file dialogs.
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    // Message boxes answer with the program's words, as its own question dialogs do.
    SetMessageButtonTexts({{IDYES, LoadString(64010)},
                           {IDNO, LoadString(64011)},
                           {IDOK, LoadString(64022)},
                           {IDCANCEL, LoadString(64023)}});
    // The file dialog's type and size columns name a folder and a file's bytes in the program's words.
    SetFolderTypeText(LoadString(71860));
    SetByteUnitText(LoadString(71861));
    InstallCoreDialogs();
    InstallDeviceRegistryHooks();
    InstallDeviceManagement();
    InstallAccessViews();
    InstallAccessRulePages();
    InstallUserManagement();
    InstallUserSheet();
    FrameHooks().loadTnaUserEvents = [](int reload) { return TnaCalculation::LoadTNAUserEvents(reload); };
    RegisterUserListView();
    InstallLogViews();
    InstallDevConfigViews();
    RegisterReportsListView();
    InstallDeviceZoneCommands();
    InstallQlacViews();
    InstallMonitorViews();
    InstallDeviceInfoView();
    InstallQL2Views();
    InstallSmartCardServices();
    InstallSmartCardView();
    InstallDeviceParameterView();
    InstallDeviceIOConfigView();
    InstallDeviceLEDView();
    InstallDeviceWiegandView();
    InstallDeviceSmartCardView();
    InstallDeviceBlacklistView();

    // The scanner manager's messages come from its own thread: shown on the user-interface thread.
    SetScannerMessageHook([](const char* text) {
        const QString message = QString::fromUtf8(text);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [message] { AfxMessageBox(message, MB_OK | MB_ICONERROR); },
            Qt::QueuedConnection);
    });
    // Simulated scanners when PORTAVIA_SCANNER_SIM names a folder of them.
    simscanner::RegisterSimulatedScanners();
}
