#include "devconfig/ui/DevConfigInstall.h"

#include "core/GlobalMaps.h"
#include "devconfig/ConfigForm.h"
#include "devconfig/ui/DoorSetupView.h"
#include "devconfig/ui/BlacklistView.h"
#include "devconfig/ui/TalonisACView.h"
#include "devconfig/ui/TalonisIOView.h"
#include "devconfig/ui/TalonisInfoView.h"
#include "devconfig/ui/TalonisNetworkView.h"
#include "devconfig/ui/TalonisSetupView.h"
#include "frame/FrameIds.h"
#include "frame/PaneActions.h"
#include "devconfig/ui/WiegandView.h"
#include "devconfig/ui/ParamView.h"
#include "devconfig/ui/FunctionKeyView.h"
#include "devconfig/ui/FunctionKeyDlg.h"
#include "devconfig/ui/NoticeView.h"
#include "devconfig/ui/MediaView.h"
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
    InstallTalonisIOView();
    InstallDoorSetupView();
    InstallTalonisBlackListView();
    InstallTalonisWiegandView();
    InstallTalonisParameterView();
    InstallTalonisFunctionKeyView();
    InstallTnaFunctionKeyDialog();
    InstallTalonisNotice();
    InstallTalonisResourceView();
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
    // Doors changed (network settings or door set-up written): the monitoring view rebuilds its door
    // list and the door page shows the block with the terminal's schedules again.
    hooks.rebuildDoorList = [] {
        if (IFrameViewOps* monitoring = FrameViewByIndex(kMonitoringListView)) {
            monitoring->RebuildDoorList();
        }
    };
    hooks.doorListChanged = [] {
        DevConfigHooks().rebuildDoorList();
        CDoorSetupView* door = CurrentDoorSetupView();
        if (door != nullptr && door->Logic().Form().Element() != nullptr) {
            door->LoadSchedules();
        }
    };
    hooks.waitCursor = [](bool on) {
        if (on) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    };
}
