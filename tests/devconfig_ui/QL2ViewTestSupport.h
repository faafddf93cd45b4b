// Shared set-up of the reader view's widget tests: view 10 and its pages installed, the device tree's
// selection on a reader, and a simulated Quillet Plus reader over TCP holding the blocks of the
// test's choosing, made current and connected.
#pragma once

#include "tests/devconfig/DevConfigTestSupport.h"

#include "devconfig/QL2Layout.h"
#include "devconfig/ui/QL2InfoView.h"
#include "terminal/TerminalTableCommands.h"
#include "tests/common/SessionHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTabWidget>

#include <cstring>
#include <vector>

namespace ql2viewtest {

using namespace devconfigtest;

class QL2ViewFixture : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        InstallQL2Views();
        m_port = m_sim.listenTcp();
        g_SelectedNodeKind = 9;
    }
    // A reader with model "QLP-100", the firmware text, the type-80 block and the time schedules
    // given, connected as a click in the device tree leaves it.
    void ConnectReader(uint32_t id, uint32_t type, std::vector<uint8_t> block, const char* firmware = "1.12",
                       std::vector<portavia::sim::TableRecord> schedules = {}) {
        m_sim.addTerminal(id, type);
        std::vector<uint8_t> info(kQl2SysInfoBlockSize, 0);
        std::memcpy(info.data() + ql2::kSysInfoFirmware, firmware, std::strlen(firmware));
        std::memcpy(info.data() + ql2::kSysInfoModel, "QLP-100", 7);
        SetBlock(m_sim, id, 81, info);
        SetBlock(m_sim, id, 80, std::move(block));
        if (!schedules.empty()) {
            m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
                t.state<portavia::sim::AccessTableStore>().schedulesEx.records = schedules;
            });
        }
        Add(id, m_port, kFamilyQL2Reader, static_cast<int>(type));
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(static_cast<int>(id))), kConnectOk);
    }
    static std::vector<int> ItemData(QComboBox* combo) {
        std::vector<int> data;
        for (int i = 0; i < combo->count(); ++i) {
            data.push_back(combo->itemData(i).toInt());
        }
        return data;
    }

    // The folder the screenshots go to (PORTAVIA_SCREENSHOT_DIR, made when missing); empty: none.
    static QString ScreenshotDir() {
        const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
        }
        return dir;
    }
    // Shows the view at the size given and saves each tab listed as <prefix><tab>.png.
    static void SaveTabs(CQL2InfoView& view, QSize size, const std::vector<int>& tabs,
                         const QString& prefix) {
        view.resize(size);
        view.show();
        view.Refresh();
        for (int tab : tabs) {
            view.TabControl()->setCurrentIndex(tab);
            QApplication::processEvents();
            view.grab().save(prefix + QString::number(tab) + QStringLiteral(".png"));
        }
    }

    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

} // namespace ql2viewtest
