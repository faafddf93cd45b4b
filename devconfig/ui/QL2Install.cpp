#include "devconfig/ui/QL2InfoView.h"
#include "devconfig/ui/QL2ACView.h"
#include "devconfig/ui/QL2BlackListView.h"
#include "devconfig/ui/QL2DoorSetupView.h"
#include "devconfig/ui/QL2IOView.h"
#include "devconfig/ui/QL2CommandCardView.h"
#include "devconfig/ui/QL2NetView.h"
#include "devconfig/ui/QL2ParamView.h"
#include "devconfig/ui/QL2WiegandView.h"

#include "frame/FrameIds.h"

void InstallQL2Views() {
    InstallQL2ACView();
    InstallQL2BlackListView();
    InstallQL2DoorSetupView();
    InstallQL2IOView();
    InstallQL2CommandCardView();
    InstallQL2NetworkView();
    InstallQL2ParameterView();
    InstallQL2WiegandView();
    RegisterFrameView(kQL2InfoView, [](QWidget* parent) { return new CQL2InfoView(parent, true); });
}

void InstallQL2BlackListView() {
    RegisterQL2Tab(kQL2BlackListTab, [](QWidget* parent) { return new CQL2BlackListView(parent); });
}
