// Shared set-up of the tests of the rule stores and dialog models: a private data folder with the
// main database, empty registries, a scripted prompter and a recorder of the status pop-up.
#pragma once

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "tests/common/RawDb.h"
#include "tests/core/PromptedDbTest.h"

#include <memory>
#include <string>

class RuleStoreTest : public PromptedDbTest {
  protected:
    void SetUp() override {
        SetUpPrompted(QStringLiteral("Portavia.ini"));
        ASSERT_TRUE(OpenMain());
        ClearRegistries();
        theApp.bAccessDataUnsent = 0;
    }
    void TearDown() override {
        m_raw.reset();
        ClearRegistries();
        theApp.bAccessDataUnsent = 0;
        PromptedDbTest::TearDown();
    }

    static void ClearRegistries() {
        g_HolidayMap.RemoveAll();
        g_HolidayGroupMap.RemoveAll();
        g_HolidayGroupMapEx.RemoveAll();
        g_TimeCodeMap.RemoveAll();
        g_TimeZoneMap.RemoveAll();
        g_TimeZoneMapEx.RemoveAll();
        g_DoorZoneMap.RemoveAll();
        g_AccessGroupMap.RemoveAll();
        g_AccessGroupMapEx.RemoveAll();
        g_DeviceMap.RemoveAll();
    }

    // Makes a statement of the table fail while its condition holds (SQLite's WHEN clause on NEW/OLD).
    void FailOn(const std::string& event, const std::string& table, const std::string& when = "1") {
        Raw().Exec("CREATE TRIGGER fail_" + std::to_string(++m_triggers) + " BEFORE " + event + " ON " +
                   table + " WHEN " + when + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }

    RawDb& Raw() {
        if (!m_raw) {
            m_raw = std::make_unique<RawDb>(MainPath(), false);
        }
        return *m_raw;
    }

    static void AddDevice(int id, const QString& name, int type = 7, int family = 3, int firmware = 1500) {
        CDeviceRecord device;
        device.nKeyID = id;
        device.nDeviceID = uint32_t(id);
        device.strName = name;
        device.nDeviceType = type;
        device.nProtocol = family;
        device.nFirmwareVersion = firmware;
        g_DeviceMap.AddCopy(device);
    }

    std::unique_ptr<RawDb> m_raw;
    int m_triggers = 0;
};
