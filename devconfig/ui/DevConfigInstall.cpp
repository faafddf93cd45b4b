#include "devconfig/ui/DevConfigInstall.h"

#include "core/GlobalMaps.h"
#include "devconfig/ConfigForm.h"
#include "devconfig/ui/BlacklistView.h"
#include "devconfig/ui/TalonisACView.h"
#include "devconfig/ui/TalonisInfoView.h"
#include "devconfig/ui/TalonisNetworkView.h"
#include "devconfig/ui/TalonisSetupView.h"
#include "devconfig/ui/WiegandView.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/TransferResultDlg.h"

#include <QApplication>
#include <QCursor>

void InstallDevConfigViews() {
    InstallTalonisInfoView();
    InstallTalonisSetupView();
    InstallTalonisNetworkView();
    InstallTalonisACView();
    InstallTalonisBlackListView();
    InstallTalonisWiegandView();
    ConfigFormHooks& hooks = DevConfigHooks();
    hooks.selectDevices = [] {
        CDeviceSelectDlg dialog(0, nullptr);
        return dialog.exec() == QDialog::Accepted ? 1 : 0;
    };
    hooks.showResults = [](const QString& text) {
        CTransferResultDlg dialog(GetMainFrameWindow());
        dialog.m_strResult = text;
        dialog.exec();
    };
    hooks.waitCursor = [](bool on) {
        if (on) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    };
}
