// The pictures-and-sounds page: pictures prepared as 320 x 240 PNGs, the slide-show limit and what
// the terminal receives, the restart question on a language change, and the display block.
#include "DevConfigTestSupport.h"

#include "devconfig/BlockModel.h"
#include "devconfig/MediaForm.h"
#include "frame/FrameFiles.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalControlCommands.h"
#include "tests/common/SessionHelpers.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

using namespace devconfigtest;

namespace {

// The sizes are far from 320 x 240 in both directions. Scaled in proportion, the 7 x 300 picture
// would be about 6 pixels wide and miss the sampled point at x = 20.
TEST(MediaPicture, AnySizeBecomesStretchedOnWhite) {
    QTemporaryDir dir;
    for (QSize size : {QSize(7, 300), QSize(1001, 13)}) {
        QImage source(size, QImage::Format_ARGB32);
        source.fill(Qt::transparent);
        // Half of the picture stays transparent and has to come out white. The temporary painter
        // ends with this statement, before the image is saved.
        QPainter(&source).fillRect(QRect(0, 0, size.width() / 2, size.height()), Qt::red);
        const QString in = dir.filePath(QStringLiteral("in.png"));
        ASSERT_TRUE(source.save(in));
        const QString out = dir.filePath(QStringLiteral("out.png"));
        ASSERT_TRUE(MakeDevicePicture(in, out));
        const QImage made(out);
        EXPECT_EQ(made.size(), QSize(320, 240));
        // The points at x = 20 and x = 300 lie well away from the middle, where scaling may blend
        // red and white.
        EXPECT_EQ(QColor(made.pixel(20, 120)), QColor(Qt::red));
        EXPECT_EQ(QColor(made.pixel(300, 120)), QColor(Qt::white));
    }
    QFile junk(dir.filePath(QStringLiteral("junk.jpg")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    const QString out = dir.filePath(QStringLiteral("white.png"));
    // A file that cannot be decoded is no failure here: the function still succeeds and writes a
    // plain white picture.
    ASSERT_TRUE(MakeDevicePicture(junk.fileName(), out));
    EXPECT_EQ(QColor(QImage(out).pixel(160, 120)), QColor(Qt::white));
}

// Offers a simulator on TCP and twenty small pictures, four more than the form accepts as slides.
// Tests add the terminals they need through Terminal().
class MediaFormTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
        for (int i = 0; i < 20; ++i) {
            QImage picture(40 + i, 30, QImage::Format_RGB32);
            picture.fill(QColor(i * 10, 0, 0));
            const QString path = m_dir.filePath(QStringLiteral("p%1.png").arg(i));
            picture.save(path);
            m_pictures << path;
        }
    }
    // Fills the display block with 0x44 and puts the language in its first four bytes. The filler
    // shows later which bytes an apply left alone.
    void Terminal(uint32_t id, int language) {
        Connected(m_sim, m_port, id);
        std::vector<uint8_t> display(64, 0x44);
        WriteBlockField(display.data(), 0, 4, language);
        SetBlock(m_sim, id, 32, display);
    }
    // Returns a copy of the terminal's file state, so it has to be called again after a step whose
    // effect is to be checked.
    portavia::sim::FileStore FilesOf(uint32_t id) {
        return m_sim.with(id, [](portavia::sim::SimTerminal& t) { return t.state<portavia::sim::FileStore>(); });
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
    QTemporaryDir m_dir;
    QStringList m_pictures;
};

TEST_F(MediaFormTest, TwentyPicturesKeepSixteenSlides) {
    Terminal(1, 1220);
    CMediaForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    // The return value counts the slides kept, not the pictures offered; status text 2216
    // accompanies the cut from twenty to sixteen.
    EXPECT_EQ(form.ChoosePictures(kMediaSlides, m_pictures), 16);
    EXPECT_NE(std::find(m_status.ids.begin(), m_status.ids.end(), 2216), m_status.ids.end());
    ASSERT_EQ(form.Slides().size(), 16u);
    EXPECT_EQ(form.Slides()[3].name, QStringLiteral("p3.png"));
    // A slide is a prepared copy in the program's temporary folder, so dropping it can delete its
    // file without touching the user's picture.
    EXPECT_TRUE(form.Slides()[3].path.startsWith(ProgramTempFolder()));
    form.sendPictures = true;
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().OnApply(), 1);
    const portavia::sim::FileStore files = FilesOf(1);
    EXPECT_EQ(files.slideCount, 16u);
    ASSERT_EQ(files.slides.size(), 16u);
    // Slides are keyed by slot. Sixteen entries with 0 as the first key and 15 as the last leave
    // no room for a gap.
    EXPECT_EQ(files.slides.begin()->first, 0);
    EXPECT_EQ(files.slides.rbegin()->first, 15);
    EXPECT_FALSE(files.backgrounds[0].has_value());

    // A new choice drops the old slides and their files first.
    const QString old = form.Slides()[0].path;
    EXPECT_EQ(form.ChoosePictures(kMediaSlides, {m_pictures[0], m_pictures[1]}), 2);
    EXPECT_FALSE(QFile::exists(old));
    // The selection moves along with the slide: p1 goes ahead of p0, and the delete that follows
    // removes p1 and leaves p0.
    form.SelectSlide(1);
    form.MoveSlide(-1);
    EXPECT_EQ(form.Slides()[0].name, QStringLiteral("p1.png"));
    form.DeletePicture(kMediaSlides);
    ASSERT_EQ(form.Slides().size(), 1u);
    EXPECT_EQ(form.Slides()[0].name, QStringLiteral("p0.png"));
}

TEST_F(MediaFormTest, LanguageChangeAsksOnceAndDefaultsKeepPersonalScreen) {
    Terminal(1, 1220);
    CMediaForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    form.SetDisplayValue(0, 1221);
    form.SetDisplayValue(28, 1);
    // One answer is queued for two applies. No declines the restart, yet the apply itself still
    // counts as done.
    m_prompter.AnswerMessage(IDNO);
    ASSERT_EQ(form.Form().OnApply(), 1);
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().OnApply(), 1); // no second question
    // Nothing but the display block to send: the terminal is disabled once, for that write.
    EXPECT_EQ(Commands(m_sim, 1, {kCmdDisable, kCmdEnable}), (std::vector<uint16_t>{kCmdDisable, kCmdEnable}));
    const ConfigStore store = StoreOf(m_sim, 1);
    ASSERT_FALSE(store.writes.empty());
    const std::vector<uint8_t>& w = store.writes.back().second;
    EXPECT_EQ(ReadBlockField(w.data(), 0, 4, false), 1221);
    // Bytes 12 and 40 were not edited and still hold the filler, so the apply sends the block as
    // it was read with the edits laid over it.
    EXPECT_EQ(w[12], 0x44);
    EXPECT_EQ(w[40], 0x44);

    ASSERT_EQ(form.Form().OnDefaults(), 1);
    EXPECT_EQ(form.DisplayValue(0), 1220);
    EXPECT_EQ(form.DisplayValue(16), 1284);
    EXPECT_EQ(form.DisplayValue(20), 20);
    EXPECT_EQ(form.DisplayValue(24), 1302);
    // Offset 28 keeps the 1 set above, while the other offsets checked here take their default
    // values.
    EXPECT_EQ(form.DisplayValue(28), 1);
}

TEST_F(MediaFormTest, RefusedNinthSlideIgnoredOrAborted) {
    Terminal(1, 1220);
    // Slots count from 0, so refusing slot 8 hits the ninth slide.
    m_sim.with(1, [](portavia::sim::SimTerminal& t) { t.state<portavia::sim::FileStore>().refuseSlides.insert(8); });
    CMediaForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    ASSERT_EQ(form.ChoosePictures(kMediaSlides, m_pictures.mid(0, 12)), 12);
    form.sendPictures = true;
    form.SetDisplayValue(8, 1260);

    m_prompter.AnswerMessage(IDABORT); // after the silent retry
    EXPECT_EQ(form.Form().OnApply(), 0);
    EXPECT_TRUE(StoreOf(m_sim, 1).writes.empty()); // the display block stays
    // Slots 0 to 7 were stored before the refusal. Abort stops there, so slots 9 to 11 are not
    // tried.
    EXPECT_EQ(FilesOf(1).slides.size(), 8u);
    // The terminal is disabled for the transfer, and giving up must still enable it again or it
    // would be left out of use.
    EXPECT_FALSE(m_sim.with(1, [](portavia::sim::SimTerminal& t) {
        return t.state<portavia::sim::TerminalControlState>().isDisabled();
    }));

    m_prompter.AnswerMessage(IDIGNORE);
    EXPECT_EQ(form.Form().OnApply(), 0); // an ignored failure is not success
    // Ignore skips the refused slide and goes on: 12 chosen less 1 makes 11, and the display block
    // follows.
    EXPECT_EQ(FilesOf(1).slides.size(), 11u);
    EXPECT_EQ(FilesOf(1).slides.count(8), 0u);
    ASSERT_FALSE(StoreOf(m_sim, 1).writes.empty());
    EXPECT_EQ(ReadBlockField(StoreOf(m_sim, 1).writes.back().second.data(), 8, 4, false), 1260);
}

TEST_F(MediaFormTest, IgnoredSlideOfAnotherTerminalIsNamedInItsLine) {
    Terminal(2, 1220);
    m_sim.with(2, [](portavia::sim::SimTerminal& t) { t.state<portavia::sim::FileStore>().refuseSlides.insert(8); });
    {
        CMediaForm target; // the target's stored language is known: no restart question
        ASSERT_EQ(target.Form().Refresh(), 1);
    }
    // Connected last, so terminal 1 is the shown one and terminal 2 becomes the target.
    Terminal(1, 1220);
    CMediaForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    ASSERT_EQ(form.ChoosePictures(kMediaSlides, m_pictures.mid(0, 12)), 12);
    form.sendPictures = true;

    ChooseDevices({2});
    m_prompter.AnswerMessage(IDIGNORE); // after the silent retry
    // The run as a whole returns 1 even with an ignored slide; the failure shows in the target's
    // result line.
    ASSERT_EQ(form.Form().OnApplyToOthers(), 1);
    ASSERT_EQ(form.Form().Results().size(), 1u);
    const TargetLine& line = form.Form().Results()[0];
    EXPECT_EQ(line.kind, TargetLine::Ignored);
    // The line counts slides from 1, so slot 8 appears as slide 9, followed by its file name.
    EXPECT_TRUE(line.detail.startsWith(QString::fromUtf8("슬라이드 9 (p8.png): "))) << line.detail.toStdString();
    ASSERT_EQ(m_results.size(), 1);
    EXPECT_TRUE(m_results[0].contains(QString::fromUtf8("슬라이드 9 (p8.png)")));
    EXPECT_EQ(FilesOf(2).slides.size(), 11u);
}

TEST_F(MediaFormTest, LanguageFilePassedOverWhenTheTerminalCannotBeDisabled) {
    Terminal(1, 1220);
    CMediaForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    QFile rc(m_dir.filePath(QStringLiteral("korean.rc")));
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("STRINGTABLE");
    rc.close();
    ASSERT_TRUE(form.ChooseLanguageFile(rc.fileName()));
    form.SetLanguageKind(1);
    portavia::sim::Faults faults;
    // While this fault is set, a disable is answered with code 108, so a step that needs the
    // terminal disabled cannot go ahead.
    faults.replyCodeFor[kCmdDisable] = 108;
    m_sim.setFaults(faults);
    m_prompter.AnswerMessage(IDIGNORE); // the display block's box only: the language file asks nothing
    EXPECT_EQ(form.Form().OnApply(), 0);
    m_sim.setFaults({});
    EXPECT_EQ(m_prompter.Messages().size(), 1);
    EXPECT_FALSE(FilesOf(1).languages[1].has_value());
}

// The disable fails for the language file only: the display block still goes, yet the apply is not
// reported as written and the device's line names the language file.
TEST_F(MediaFormTest, LanguageFilePassedOverIsNotWritten) {
    Terminal(1, 1220);
    Terminal(2, 1220);
    CMediaForm form;
    // Terminal 2 was connected last, so terminal 1 is connected again to be the one the form
    // shows.
    ASSERT_TRUE(ConnectInSession(g_DeviceMap.Lookup(1)) == kConnectOk);
    ASSERT_EQ(form.Form().Refresh(), 1);
    QFile rc(m_dir.filePath(QStringLiteral("korean.rc")));
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("STRINGTABLE");
    rc.close();
    ASSERT_TRUE(form.ChooseLanguageFile(rc.fileName()));
    // The terminals refuse to be disabled until the question of the display block clears the fault.
    class ClearingPrompter : public CScriptedPrompter {
      public:
        // The hook runs before the queued answer is returned. By the time Retry reaches the form
        // the fault is gone, so the display block's second attempt gets through.
        int Message(const QString& text, const QString& caption, unsigned style) override {
            if (onAsk) {
                onAsk();
            }
            return CScriptedPrompter::Message(text, caption, style);
        }
        std::function<void()> onAsk;
    } prompter;
    // Declared after the prompter, so it is destroyed first and the prompter outlives its use.
    CScopedPrompter scope(&prompter);
    portavia::sim::Faults faults;
    faults.replyCodeFor[kCmdDisable] = 108;
    prompter.onAsk = [&] { m_sim.setFaults({}); };

    for (const bool others : {false, true}) {
        SCOPED_TRACE(others);
        form.SetLanguageKind(1);
        // The question of the previous pass cleared the fault, so it is set again for each pass.
        m_sim.setFaults(faults);
        prompter.AnswerMessage(IDRETRY);
        VisibleStatus status;
        if (!others) {
            EXPECT_EQ(form.Form().OnApply(), 0);
            EXPECT_EQ(status.Showing(), QString::asprintf(LoadString(4512).toUtf8().constData(), 1u));
        } else {
            ChooseDevices({2});
            form.Form().OnApplyToOthers();
            ASSERT_EQ(form.Form().Results().size(), 1u);
            EXPECT_EQ(form.Form().Results()[0].kind, TargetLine::Ignored);
            EXPECT_TRUE(form.Form().Results()[0].detail.contains(QStringLiteral("korean.rc")));
        }
        EXPECT_FALSE(FilesOf(others ? 2 : 1).languages[1].has_value());
        EXPECT_FALSE(StoreOf(m_sim, others ? 2 : 1).writes.empty()); // the display block went
        // An empty script shows that the question was really asked and took the queued Retry.
        EXPECT_TRUE(prompter.Exhausted());
    }
}

TEST_F(MediaFormTest, LanguageKindWithoutFileFailsAndSendsNothing) {
    Terminal(1, 1220);
    CMediaForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    // A kind is selected without a file behind it. The apply refuses as a whole and holds the
    // display block back too, instead of sending that part alone.
    form.SetLanguageKind(1);
    EXPECT_EQ(form.Form().OnApply(), 0);
    EXPECT_TRUE(StoreOf(m_sim, 1).writes.empty());
    // Checked before any device call: the terminal was not even disabled.
    EXPECT_TRUE(Commands(m_sim, 1, {kCmdDisable, kCmdEnable}).empty());
    // Every refresh goes back to "no language file".
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_EQ(form.LanguageKind(), kMediaNoLanguageFile);
}

} // namespace
