// The desktop reader's profile section: the backend it chooses and the two published keys, which
// are settings whose defaults are the published values.
#include "DeskReaderKeys.h"
#include "DeskSmartCard.h"
#include "DualComm.h"
#include "cards/CardServicesSetup.h"
#include "core/wiegand/WiegandFormatData.h"
#include "deskcard/SimDeskCard.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class DeskReaderSettingsTest : public ::testing::Test {
  protected:
    // The backend and the default keys are shared by the whole process, so both are put back for
    // the tests that follow.
    void TearDown() override {
        SetDualCommBackend(nullptr);
        SetDeskReaderDefaultKeys(DeskReaderDefaultKeys{});
    }
    // Writes the given Name=Value lines as the section and reads it back. The file is cleared
    // first, so nothing from an earlier case remains, and a line without a value gives an empty
    // one.
    DeskReaderSettings Read(const QStringList& lines) {
        QSettings settings(m_dir.filePath(QStringLiteral("profile.ini")), QSettings::IniFormat);
        settings.clear();
        settings.beginGroup(QStringLiteral("DeskReader"));
        for (const QString& line : lines) {
            const auto parts = line.split(QLatin1Char('='));
            settings.setValue(parts[0], parts.value(1));
        }
        settings.endGroup();
        return ReadDeskReaderSettings(settings);
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(DeskReaderSettingsTest, BackendAndKeysFromTheProfile) {
    struct Case {
        const char* what;
        QStringList lines;
        bool installed;
        bool backend;
    };
    const QString folder = m_dir.filePath(QStringLiteral("cards"));
    // The order matters: the failing cases come after one that installed a backend, so they also
    // show that a refused profile leaves none behind. An empty profile is no error, it just gives
    // no backend.
    const Case cases[] = {
        {"nothing set: no backend", {}, true, false},
        {"simulated with a folder", {"Backend=simulated", "SimFolder=" + folder}, true, true},
        {"simulated without a folder", {"Backend=Simulated"}, false, false},
        {"a library without a path", {"Backend=library"}, false, false},
        {"an unknown backend", {"Backend=usb"}, false, false},
        {"a key that is not 12 hex digits", {"Backend=simulated", "SimFolder=" + folder, "TransportKey=FFFF"}, false,
         false},
    };
    // Cleared so that the results depend on the profile lines alone.
    qunsetenv("PORTAVIA_DESKCARD_SIM");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString why;
        EXPECT_EQ(c.installed, InstallDeskReader(Read(c.lines), &why)) << why.toStdString();
        EXPECT_EQ(c.backend, HasDualCommBackend());
        // A reason is given exactly when the installation is refused.
        EXPECT_EQ(c.installed, why.isEmpty());
    }
    const DeskReaderSettings defaults = Read({});
    EXPECT_EQ(QStringLiteral("A0A1A2A3A4A5"), defaults.madKeyA);
    EXPECT_EQ(QStringLiteral("FFFFFFFFFFFF"), defaults.transportKey);
}

// A changed transport key is what blank cards are opened with.
TEST_F(DeskReaderSettingsTest, TheTransportKeySettingOpensBlankCards) {
    const QString folder = m_dir.filePath(QStringLiteral("cards"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const deskcardsim::SimDeskCardFolder cards(folder.toStdString());
    std::string error;
    ASSERT_TRUE(cards.MakeBlank(0x51, deskcardsim::SimMifareCard::k1KBytes, error)) << error;
    ASSERT_TRUE(cards.Put(0x51, error)) << error;
    CWiegandFormatData wiegand(CWiegandFormatData::kStandard26);
    const CSmartCardLayout layout(0, CSmartCardLayout::DefaultForm().data());
    for (const auto& [key, opens] : {std::pair{"FFFFFFFFFFFF", true}, std::pair{"112233445566", false}}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(InstallDeskReader(
            Read({"Backend=simulated", "SimFolder=" + folder, QStringLiteral("TransportKey=") + key})));
        // The object loads its keys when it is constructed, so it has to be made after
        // InstallDeskReader has set the transport key.
        CDeskSmartCard desk(&wiegand, &layout);
        // True for both keys: loading a key does not involve the card, so a wrong one shows only
        // when Format tries to open a sector.
        ASSERT_TRUE(desk.IsReady());
        // Here 1 is success, unlike CDeskMifareCard, whose Format returns 0.
        EXPECT_EQ(opens, desk.Format() == 1);
    }
}
