// The device-user window ("장치별 사용자 관리") of the program as it ships, against a module reader
// that an earlier run stored and whose listing fails because its link drops (right after the connect,
// or in the middle of the listing). Choosing the reader again once it is well reads it whole over a
// fresh link, never the rest of the broken answer.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimUsers.h"
#include "users/ui/DeviceUserDlg.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QTableView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace deviceuserreaderlinktest {

using e2e::ProgramDriver;
using portavia::sim::ModuleFaults;
using portavia::sim::ModuleSim;
using portavia::sim::ModuleUsersSim;
using portavia::sim::SimTemplate;

constexpr uint32_t kReader = 31;
constexpr int kDeviceUsersTask = 175;
constexpr int kUsers = 4;
constexpr int kReadFailedText = 2198;

struct LinkFault {
    const char* name;
    // Set after a listing that went well: the next choice connects and then its listing fails so.
    std::function<void(ModuleFaults&)> apply;
};

std::ostream& operator<<(std::ostream& out, const LinkFault& fault) {
    return out << fault.name;
}

class ProgramDeviceUserReaderLink : public ::testing::TestWithParam<LinkFault> {};

TEST_P(ProgramDeviceUserReaderLink, TheNextChoiceListsTheReaderWhole) {
    std::unique_ptr<ModuleSim> line = ModuleSim::CreateTcp(false);
    line->AddModule(kReader, true);
    ModuleUsersSim users(*line);
    users.With([](ModuleUsersSim& u) {
        for (uint32_t id = 1; id <= kUsers; ++id) {
            u.State(kReader).users[id] = {SimTemplate{0, std::vector<uint8_t>(384, uint8_t(id))}};
        }
        return 0;
    });
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kReader, kFamilyModuleReader, 2, uint16_t(line->Port()),
                                             kImageReaderConnected));
    }));
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));

    int rowsFirst = -1;
    int rowsAtFailure = -1;
    QString failedLine;
    int rowsAgain = -1;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* window = qobject_cast<CDeviceUserDlg*>(dialog);
        ASSERT_NE(window, nullptr);
        const auto rows = [window] { return window->List()->model()->rowCount(); };
        EXPECT_TRUE(window->SelectDevice(kReader));
        rowsFirst = rows();
        EXPECT_TRUE(window->SelectDevice(0));
        line->With([](auto&, ModuleFaults& faults) {
            GetParam().apply(faults);
            return 0;
        });
        EXPECT_TRUE(window->SelectDevice(kReader));
        rowsAtFailure = rows();
        failedLine = window->BusyLine()->text();
        // The reader is well again: choosing it again lists it.
        line->With([](auto&, ModuleFaults& faults) { return faults = ModuleFaults{}, 0; });
        EXPECT_TRUE(window->SelectDevice(0));
        EXPECT_TRUE(window->SelectDevice(kReader));
        rowsAgain = rows();
        window->reject();
    });
    ASSERT_TRUE(driver.ClickTask(kDeviceUsersTask));
    ASSERT_TRUE(driver.WaitForModalSteps(60000));

    EXPECT_EQ(rowsFirst, kUsers);
    EXPECT_EQ(rowsAtFailure, 0) << "the listing did not fail";
    EXPECT_TRUE(failedLine.startsWith(LoadString(kReadFailedText))) << failedLine.toStdString();
    EXPECT_EQ(rowsAgain, kUsers) << "the reader was not read again whole";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// The link closes once the connect's probe is answered, or in the middle of the listing (after the
// reads of the template counts).
const LinkFault kFaults[] = {
    {"LinkDropsAfterTheConnect", [](ModuleFaults& f) { f.closeAfterReplies = 1; }},
    {"LinkDropsInTheListing", [](ModuleFaults& f) { f.closeAfterReplies = 3; }},
};

INSTANTIATE_TEST_SUITE_P(Faults, ProgramDeviceUserReaderLink, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace deviceuserreaderlinktest
