// The simulated desktop reader as a person uses it: deskcard_sim makes a blank card and puts it on the
// reader, the card information dialog formats and reads it through the folder backend, and the
// program's dump shows what the card then holds.
#include "DeskReaderTestSupport.h"
#include "DeskReaders.h"
#include "DualComm.h"
#include "DualCommBackends.h"
#include "cards/CardInfoLogic.h"
#include "core/GlobalMaps.h"
#include "platform/MainFrameSink.h"
#include "tests/common/StatusRecorder.h"
#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#ifdef PORTAVIA_HAVE_DESKCARD_SIM

namespace {

class DeskCardSimProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        SetMainFrameSink(&m_status);
        CardInfoDialogHooks() = {};
        CardInfoDialogHooks().askSiteKey = [](CardInfoSiteKeyAnswer& answer) {
            answer.current = 0xFFFFFFFFFFFFull; // a blank card's transport key
            answer.newKey = 123456789012345ull;
            answer.change = true;
            return true;
        };
        CardInfoDialogHooks().userName = [](std::uint32_t) { return QString(); };
        g_DeviceMap.RemoveAll();
    }
    void TearDown() override {
        CardInfoDialogHooks() = {};
        SetDualCommBackend(nullptr);
        SetMainFrameSink(nullptr);
    }
    // Runs deskcard_sim on the folder; its output, or what went wrong.
    QString Run(const QStringList& arguments, int expectedExit = 0) {
        QProcess program;
        program.start(QString::fromStdString(BuiltFile("deskcard_sim")),
                      QStringList{QStringLiteral("--folder"), m_dir.path()} + arguments);
        EXPECT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(expectedExit, program.exitCode()) << program.readAllStandardError().toStdString();
        return QString::fromUtf8(program.readAllStandardOutput());
    }

    QTemporaryDir m_dir;
    StatusRecorder m_status;
};

} // namespace

TEST_F(DeskCardSimProgramTest, CardsMadeByThePersonAreFormattedAndReadInBothFormats) {
    Run({QStringLiteral("blank"), QStringLiteral("1A2B3C4D"), QStringLiteral("1k")});
    Run({QStringLiteral("blank"), QStringLiteral("00C0FFEE"), QStringLiteral("4k")});
    Run({QStringLiteral("blank"), QStringLiteral("12"), QStringLiteral("2k")}, 1);
    EXPECT_TRUE(Run({QStringLiteral("list")}).contains(QStringLiteral("00C0FFEE")));
    SetDualCommBackend(MakeFolderDualComm(m_dir.path().toStdString()));

    struct Case {
        const char* serial;
        int mifareType;
        QString shownSerial;
        QString trailerEnd; // the header sector's trailer after key A and the access bytes
    };
    const Case cases[] = {
        {"1A2B3C4D", 0, QStringLiteral("S/N:439041101"), QStringLiteral("FF07 80000000 00000000")},
        {"00C0FFEE", 1, QStringLiteral("S/N:12648430"), QStringLiteral("FF07 80001F1F FFFFFFFF")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        Run({QStringLiteral("put"), QString::fromLatin1(c.serial)});
        CDeskReaders readers;
        ASSERT_EQ(OpenTwoTemplateCard(readers), 0);
        CSmartCardInfoLogic dlg(readers, c.mifareType);
        dlg.Open();
        ASSERT_TRUE(dlg.state().buttonsEnabled);
        dlg.OnFormat();
        EXPECT_EQ(m_status.ids.back(), 2052);
        dlg.OnRead();
        EXPECT_EQ(dlg.state().serialText, c.shownSerial);
        EXPECT_EQ(dlg.state().userIdText, QStringLiteral("UserID:0"));

        const QString dump = Run({QStringLiteral("dump")});
        EXPECT_TRUE(dump.startsWith(QStringLiteral("card ") + QString::fromLatin1(c.serial)))
            << dump.toStdString();
        // The header block now holds its CRC; the header sector's trailer shows FF 07 80 and key B
        // (zero in the reader format, the marker 1F 1F and no groups in the terminal format).
        const QStringList lines = dump.split(QLatin1Char('\n'));
        QString header;
        QString trailer;
        for (const QString& line : lines) {
            if (line.startsWith(QStringLiteral("    4 "))) {
                header = line;
            } else if (line.startsWith(QStringLiteral("    7 "))) {
                trailer = line;
            }
        }
        EXPECT_NE(header.mid(6, 8), QStringLiteral("00000000")) << header.toStdString();
        EXPECT_TRUE(trailer.endsWith(c.trailerEnd)) << trailer.toStdString();
    }
    Run({QStringLiteral("take")});
    CDeskReaders readers;
    readers.BuildSmartCard(nullptr, CSmartCardLayout::DefaultForm().data());
    CSmartCardInfoLogic dlg(readers, 0);
    dlg.Open();
    dlg.OnRead();
    EXPECT_EQ(m_status.ids.back(), 2062) << "no card on the reader";
}

#endif
