// The parameter and function-key pages and the T&A key dialog on screen: the clock of a USB-memory
// terminal stays disabled, the Mifare group follows the terminal type, the key page enables its
// controls by the T&A mode, the dialog's checks follow the kind.
#include "tests/devconfig/DevConfigTestSupport.h"

#include "devconfig/BlockModel.h"
#include "devconfig/ui/FunctionKeyDlg.h"
#include "devconfig/ui/FunctionKeyView.h"
#include "devconfig/ui/NoticeView.h"
#include "devconfig/ui/MediaView.h"
#include "devconfig/ui/ParamView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QTableView>
#include <QTemporaryDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTextEdit>
#include <QTimer>

using namespace devconfigtest;

namespace {

// Fixture for the pages of a terminal that m_sim plays over TCP. Terminal() must run before a
// page's Refresh(), because it makes the connection and fills the blocks whose values the tests
// expect on the controls.
class ParamKeyViewTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    // g_UserEventMap is global, so an event that one test puts in would otherwise still label the
    // dialog's keys in the next.
    void TearDown() override {
        g_UserEventMap.RemoveAll();
        DevConfigFixture::TearDown();
    }
    // Connects first and then overwrites the firmware version and type on the record, so the pages
    // see the values given here and not those found while connecting. The blocks go into the
    // simulator, not the record.
    CDeviceRecord* Terminal(uint32_t id, int type, int tnaMode) {
        CDeviceRecord* r = Connected(m_sim, m_port, id);
        r->nFirmwareVersion = 1420;
        r->nDeviceType = type;
        // The parameter block: tnaMode lands at offset 12, while 1040 at offset 4 and 254 in byte
        // 18 are the values ParameterViewEnablesByKindAndType expects back from combos 1025 and
        // 1033.
        std::vector<uint8_t> op(32, 0);
        WriteBlockField(op.data(), 4, 4, 1040);
        WriteBlockField(op.data(), 8, 4, 1061);
        WriteBlockField(op.data(), 12, 4, tnaMode);
        op[18] = 254;
        SetBlock(m_sim, id, 48, op);
        // The key block starts with one flag byte per key, and the names stand 16 bytes apart from
        // offset 64: key 1 is at 64 + 16 = 80, and sixteen names end at 320. Keys 0 and 1 are in
        // use, and the others stay zero.
        std::vector<uint8_t> keys(320, 0);
        keys[0] = keys[1] = keys[16] = 1;
        // Two Hangul syllables take three UTF-8 bytes each, hence 6. The rest of the 16-byte name
        // stays zero from the vector's fill.
        std::memcpy(keys.data() + 64, "\xEC\xB6\x9C\xEA\xB7\xBC", 6); // 출근
        std::memcpy(keys.data() + 80, "\xED\x87\xB4\xEA\xB7\xBC", 6); // 퇴근
        SetBlock(m_sim, id, 49, keys);
        return r;
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(ParamKeyViewTest, ParameterViewEnablesByKindAndType) {
    Terminal(8, 8, 0);
    CTalonisParameterView view;
    ASSERT_EQ(view.Refresh(), 1);
    EXPECT_TRUE(view.ClockTimer()->isActive());
    EXPECT_TRUE(view.DateEdit()->isEnabled());
    EXPECT_TRUE(view.findChild<QCheckBox*>(QStringLiteral("ctl1017"))->isEnabled());
    EXPECT_EQ(view.Combo(1033)->currentData().toInt(), 254);
    EXPECT_EQ(view.Combo(1025)->currentData().toInt(), 1040);

    // The same view is refreshed for a second terminal, so controls that were enabled for the
    // first must be switched off again, not merely start disabled.
    Terminal(7, 7, 0);
    g_SelectedNodeKind = 6; // a terminal on a USB memory: the clock stays off
    ASSERT_EQ(view.Refresh(), 1);
    EXPECT_FALSE(view.DateEdit()->isEnabled());
    EXPECT_FALSE(view.TimeEdit()->isEnabled());
    EXPECT_FALSE(view.findChild<QPushButton*>(QStringLiteral("ctl1021"))->isEnabled());
    EXPECT_FALSE(view.findChild<QCheckBox*>(QStringLiteral("ctl1017"))->isEnabled());
    // Only the clock and the Mifare check go off; the other parameters of a USB-memory terminal
    // can still be edited.
    EXPECT_TRUE(view.Combo(1025)->isEnabled());
}

TEST_F(ParamKeyViewTest, FunctionKeyViewFollowsTheMode) {
    Terminal(7, 7, 1070);
    CTalonisFunctionKeyView view;
    ASSERT_EQ(view.Refresh(), 1);
    EXPECT_EQ(view.KeyLine(0)->text(), QString::fromUtf8("F1 : 출근 [R]"));
    // Key 2 has a zero flag in the block, so its line shows the unused text although the line
    // itself is still there.
    EXPECT_EQ(view.KeyLine(2)->text(), QString::fromUtf8("F3 : 사용 안함"));
    EXPECT_TRUE(view.ScheduleCombo()->isEnabled());
    EXPECT_FALSE(view.FixedCheck()->isEnabled());
    EXPECT_EQ(view.ScheduleCombo()->currentData().toInt(), 253);
    view.KeyCombo()->setCurrentIndex(2);
    // Qt sends activated() only for a user's choice, not for setCurrentIndex(), so the test sends
    // it by hand to run the page's handler.
    emit view.KeyCombo()->activated(2);
    EXPECT_FALSE(view.NameEdit()->isEnabled());
    EXPECT_FALSE(view.ScheduleCombo()->isEnabled());
}

// Starts from one stored event on key 4 and checks that a change of kind reaches both the check
// boxes and Result().
TEST_F(ParamKeyViewTest, DialogKindDisablesTheChecks) {
    auto event = std::make_unique<CUserEventData>();
    event->nIndex = 4;
    event->strName = QStringLiteral("IN");
    event->nTNAEvent = 1;
    // The map takes ownership of the event. It has to be there before the dialog is built, since
    // the button texts are checked straight after construction.
    g_UserEventMap.SetAt(4, std::move(event));
    CTnaFunctionKeyDlg dialog;
    EXPECT_EQ(dialog.KeyButton(4)->text(), QStringLiteral("1 : IN"));
    EXPECT_EQ(dialog.KeyButton(0)->text(), QString::fromUtf8("F1 : 사용 안함"));
    dialog.KeyButton(4)->click();
    EXPECT_TRUE(dialog.NoLateEarlyCheck()->isEnabled());
    EXPECT_TRUE(dialog.WorkTimeCheck()->isChecked());
    dialog.KindCombo()->setCurrentIndex(3);
    emit dialog.KindCombo()->activated(3);
    EXPECT_FALSE(dialog.NoLateEarlyCheck()->isEnabled());
    EXPECT_FALSE(dialog.WorkTimeCheck()->isEnabled());
    // A disabled check box does not mean a cleared value: for this kind workTime is still 1, while
    // noLateEarly is 0.
    EXPECT_EQ(dialog.Result()[4].workTime, 1);
    EXPECT_EQ(dialog.Result()[4].noLateEarly, 0);
    EXPECT_EQ(dialog.Result()[0].used, 0);
}

TEST_F(ParamKeyViewTest, NoticeCountsAndRightsGate) {
    Terminal(7, 7, 0);
    theApp.m_nManageAuthority = 0;
    CTalonisNotice view;
    ASSERT_EQ(view.Refresh(), 1);
    EXPECT_EQ(view.SizeEdit()->text(), QStringLiteral("1"));
    view.Editor()->setPlainText(QStringLiteral("AB\nCD"));
    // The size counts one more than the text: "AB", the line break and "CD" make 5, shown as 6,
    // and an empty notice shows 1.
    EXPECT_EQ(view.SizeEdit()->text(), QStringLiteral("6"));
    EXPECT_TRUE(view.Editor()->isEnabled());
    EXPECT_FALSE(view.ApplyButton()->isEnabled());
    EXPECT_FALSE(view.ApplyOthersButton()->isEnabled());
    EXPECT_FALSE(view.DefaultsButton()->isEnabled());
    EXPECT_FALSE(view.ReadAgainButton()->isEnabled());
    // Called directly because the button is disabled without the right and a click on it would do
    // nothing.
    view.OnDefaults();
    EXPECT_EQ(view.SizeEdit()->text(), QStringLiteral("1"));
}

TEST_F(ParamKeyViewTest, ResourceViewTakesSeveralSlidesAndPlaysUnderTheWaitCursor) {
    Terminal(7, 7, 0);
    QTemporaryDir dir;
    QStringList slides;
    for (int k = 0; k < 3; ++k) {
        QImage picture(60, 40, QImage::Format_RGB32);
        picture.fill(QColor(40 * k, 90, 200));
        slides << dir.filePath(QStringLiteral("s%1.png").arg(k));
        ASSERT_TRUE(picture.save(slides.back()));
    }
    const QString wave = dir.filePath(QStringLiteral("click.wav"));
    QFile waveFile(wave);
    ASSERT_TRUE(waveFile.open(QIODevice::WriteOnly));
    // Four bytes are enough, as the player is replaced below and the file is never really played.
    waveFile.write("RIFF");
    waveFile.close();

    CTalonisResourceView view;
    ASSERT_EQ(view.Refresh(), 1);
    view.findChild<QCheckBox*>(QStringLiteral("ctl1021"))->click();
    view.Combo(1022)->setCurrentIndex(1); // "슬라이드쇼"
    // The answer is queued before the click, which asks for it at once. Several files come back as
    // one string with a path on each line.
    m_prompter.AnswerChooser(slides.join(QLatin1Char('\n')));
    view.findChild<QPushButton*>(QStringLiteral("ctl1014"))->click();
    ASSERT_EQ(view.Logic().Slides().size(), 3u);
    EXPECT_EQ(view.Logic().Slides()[2].name, QStringLiteral("s2.png"));
    EXPECT_EQ(view.PictureList()->model()->rowCount(), 3);

    // The logo takes one file through the single chooser.
    view.Combo(1022)->setCurrentIndex(0);
    m_prompter.AnswerChooser(slides[1]);
    view.findChild<QPushButton*>(QStringLiteral("ctl1014"))->click();
    EXPECT_EQ(view.Logic().Logo().name, QStringLiteral("s1.png"));
    // Choosing a logo leaves the slide show's pictures in place; the two are held separately.
    EXPECT_EQ(view.Logic().Slides().size(), 3u);

    view.findChild<QCheckBox*>(QStringLiteral("ctl1032"))->click();
    view.SoundList()->setCurrentIndex(view.SoundList()->model()->index(4, 0));
    m_prompter.AnswerChooser(wave);
    view.findChild<QPushButton*>(QStringLiteral("ctl1015"))->click();
    ASSERT_EQ(view.Logic().Sounds()[4].path, wave);

    // Keeps a copy of the global player so that it can be put back once the click is done.
    const auto previous = MediaSoundPlayer();
    std::vector<QString> events;
    MediaSoundPlayer() = [&](const QString& path) { events.push_back(QStringLiteral("play ") + path); };
    DevConfigHooks().waitCursor = [&](bool on) { events.push_back(on ? QStringLiteral("wait") : QStringLiteral("done")); };
    view.findChild<QPushButton*>(QStringLiteral("ctl1018"))->click();
    MediaSoundPlayer() = previous;
    // The order matters: the wait cursor must be on before the sound starts and off only after the
    // player returns.
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("wait"), QStringLiteral("play ") + wave, QStringLiteral("done")}));
    EXPECT_TRUE(m_prompter.Exhausted());
}

TEST_F(ParamKeyViewTest, Screenshot) {
    const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    QDir().mkpath(dir);
    Terminal(8, 8, 1070);
    CTalonisParameterView param;
    param.resize(900, 620);
    param.show();
    param.Refresh();
    QApplication::processEvents();
    param.grab().save(dir + QStringLiteral("/m2b_parameter.png"));
    CTalonisFunctionKeyView keys;
    keys.resize(900, 620);
    keys.show();
    keys.Refresh();
    QApplication::processEvents();
    keys.grab().save(dir + QStringLiteral("/m2b_function_keys.png"));
    CTalonisNotice notice;
    notice.resize(900, 620);
    notice.show();
    notice.Refresh();
    notice.Editor()->setPlainText(QString::fromUtf8("오늘은 정기 점검일입니다.\n출입에 참고하세요."));
    QApplication::processEvents();
    notice.grab().save(dir + QStringLiteral("/m2b_notice.png"));
    CTalonisResourceView media;
    media.resize(1000, 620);
    media.show();
    media.Refresh();
    QApplication::processEvents();
    media.grab().save(dir + QStringLiteral("/m2b_pictures_sounds.png"));
    {
        // The same page with a slide show and two sounds chosen.
        QTemporaryDir files;
        QStringList slides;
        for (int k = 0; k < 3; ++k) {
            QImage picture(400, 300, QImage::Format_RGB32);
            picture.fill(QColor(60 * k, 120, 220 - 50 * k));
            // The unnamed painter is destroyed at the end of this statement, so it has let go of
            // the picture before the save.
            QPainter(&picture).fillRect(40, 40, 200, 120, Qt::yellow);
            slides << files.filePath(QString::fromUtf8("슬라이드%1.png").arg(k + 1));
            picture.save(slides.back());
        }
        const QString wave = files.filePath(QStringLiteral("welcome.wav"));
        QFile waveFile(wave);
        waveFile.open(QIODevice::WriteOnly);
        waveFile.write("RIFF");
        waveFile.close();
        media.findChild<QCheckBox*>(QStringLiteral("ctl1021"))->click();
        media.Combo(1022)->setCurrentIndex(1);
        m_prompter.AnswerChooser(slides.join(QLatin1Char('\n')));
        media.findChild<QPushButton*>(QStringLiteral("ctl1014"))->click();
        media.findChild<QCheckBox*>(QStringLiteral("ctl1032"))->click();
        // Each row needs its own queued answer, as each click opens the chooser once.
        for (int row : {0, 1}) {
            media.SoundList()->setCurrentIndex(media.SoundList()->model()->index(row, 0));
            m_prompter.AnswerChooser(wave);
            media.findChild<QPushButton*>(QStringLiteral("ctl1015"))->click();
        }
        QApplication::processEvents();
        // Grabbed inside the block, while the temporary folder with the chosen files still exists.
        media.grab().save(dir + QStringLiteral("/m2b_pictures_sounds_chosen.png"));
    }
    CTnaFunctionKeyDlg dialog;
    // show() returns at once, where a modal exec() would wait for a user.
    dialog.show();
    QApplication::processEvents();
    dialog.grab().save(dir + QStringLiteral("/m2b_tna_key_dialog.png"));
}

} // namespace
