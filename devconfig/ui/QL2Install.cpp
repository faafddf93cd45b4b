#include "devconfig/ui/QL2InfoView.h"
#include "devconfig/ui/QL2ACView.h"

#include "frame/FrameIds.h"

void InstallQL2Views() {
    InstallQL2ACView();
    RegisterFrameView(kQL2InfoView, [](QWidget* parent) { return new CQL2InfoView(parent); });
}
