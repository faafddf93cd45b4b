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
#include "frame/ui/FrameView.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/TransferResultDlg.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QTabWidget>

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
    // The page shown (the current tab of a view of tabs) greys while it waits for its device (its
    // controls keep their own states); the reading or sending line of the status pop-up says what
    // it waits for.
    hooks.pageBusy = [](bool on) {
        static int depth = 0;
        static QPointer<QWidget> greyed;
        if (on) {
            if (depth++ > 0) {
                return;
            }
            CMainFrame* frame = GetMainFrameWindow();
            QWidget* page = frame != nullptr ? frame->ShownView() : nullptr;
            if (auto* tabs = page != nullptr ? page->findChild<QTabWidget*>() : nullptr;
                tabs != nullptr && tabs->currentWidget() != nullptr) {
                page = tabs->currentWidget();
            }
            if (page != nullptr && page->isEnabled()) {
                greyed = page;
                page->setEnabled(false);
            }
            return;
        }
        if (depth > 0 && --depth == 0 && greyed) {
            greyed->setEnabled(true);
            greyed = nullptr;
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
