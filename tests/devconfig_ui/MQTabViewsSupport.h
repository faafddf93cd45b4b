// The reader tab fixture of the widget tests: the reader view and its six tabs registered, and
// unregistered again after each test.
#pragma once

#include "tests/devconfig/MQTabTestSupport.h"

#include "devconfig/ui/MQDenyListView.h"
#include "devconfig/ui/MQInfoView.h"
#include "devconfig/ui/MQIoView.h"
#include "devconfig/ui/MQLedView.h"
#include "devconfig/ui/MQSmartCardView.h"
#include "devconfig/ui/MQSystemView.h"
#include "devconfig/ui/MQWiegandView.h"

namespace devconfigtest {

class MQTabViewsFixture : public MQTabFixture {
  protected:
    void SetUp() override {
        MQTabFixture::SetUp();
        InstallDeviceInfoView();
        InstallDeviceParameterView();
        InstallDeviceIOConfigView();
        InstallDeviceLEDView();
        InstallDeviceWiegandView();
        InstallDeviceSmartCardView();
        InstallDeviceBlacklistView();
    }
    void TearDown() override {
        for (int index = 0; index < kMQTabCount; ++index) {
            RegisterMQReaderTab(index, {});
        }
        MQTabFixture::TearDown();
    }
};

} // namespace devconfigtest
