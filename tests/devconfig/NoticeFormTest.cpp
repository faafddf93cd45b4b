// The notice: its size as sent, the limit checked before any device is touched (on "apply to
// others" too), and the bytes the terminal receives.
#include "DevConfigTestSupport.h"

#include "devconfig/NoticeForm.h"
#include "terminal/TerminalConfigCommands.h"

using namespace devconfigtest;

namespace {

QStringList NoticeRepeat(const QString& line, int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        lines << line;
    }
    return lines;
}

// Each line is counted as its UTF-8 bytes plus one newline, and a trailing "\r" is dropped: "AB"
// and "CD\r" give 3 + 3 = 6. No lines at all and a single empty line both count as 1, a lone
// newline. "가" takes 3 bytes, so 256 lines of it give 256 * 4 = 1024, which just fits, and 257
// give 1028.
TEST(NoticeCount, SizesAsSent) {
    const struct {
        QStringList lines;
        int size;
        bool fits;
    } cases[] = {
        {{}, 1, true},
        {{QString()}, 1, true},
        {{QStringLiteral("AB"), QStringLiteral("CD\r")}, 6, true},
        {{QString(1023, QLatin1Char('x'))}, 1024, true},
        {{QString(1024, QLatin1Char('x'))}, 1025, false},
        {NoticeRepeat(QString::fromUtf8("가"), 256), 1024, true},
        {NoticeRepeat(QString::fromUtf8("가"), 257), 1028, false},
    };
    for (const auto& c : cases) {
        const NoticeText n = CountNotice(c.lines);
        EXPECT_EQ(n.size, c.size) << c.lines.size();
        EXPECT_EQ(n.size <= kNoticeLimit, c.fits);
        // The text is compared with the size just for notices that fit; for one over the limit the
        // row checks the size alone.
        if (c.fits) {
            EXPECT_TRUE(n.text.endsWith(QLatin1Char('\n')));
            EXPECT_EQ(n.text.toUtf8().size(), c.size);
        }
    }
    EXPECT_EQ(CountNotice({QStringLiteral("AB"), QStringLiteral("CD")}).text, QStringLiteral("AB\nCD\n"));
}

class NoticeFormTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    // Copies the stored notice out of the simulated terminal; it stays empty until a notice has
    // arrived.
    std::optional<std::vector<uint8_t>> NoticeOf(uint32_t id) {
        return m_sim.with(id, [](portavia::sim::SimTerminal& t) { return t.state<portavia::sim::FileStore>().notice; });
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(NoticeFormTest, SendsTheTextAndRefusesOneTooLongBeforeAnyDevice) {
    Connected(m_sim, m_port, 2);
    Connected(m_sim, m_port, 1);
    CNoticeForm form;
    QStringList typed{QString::fromUtf8("공지"), QStringLiteral("B")};
    // Captures by reference, so each later assignment to typed changes what the form sends.
    form.lines = [&] { return typed; };
    ASSERT_EQ(form.Form().Refresh(), 1);
    // "공지" is 6 bytes and "B" is 1; with two newlines that makes 9.
    EXPECT_EQ(form.Notice().size, 9);
    ASSERT_EQ(form.Form().OnApply(), 1);
    ASSERT_TRUE(NoticeOf(1).has_value());
    const QByteArray expected = QString::fromUtf8("공지\nB\n").toUtf8();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(NoticeOf(1)->data()), int(NoticeOf(1)->size())), expected);

    // 1024 characters and the newline make 1025, one byte over the limit.
    typed = {QString(1024, QLatin1Char('x'))};
    bool asked = false;
    ChooseDevices({2});
    // Records whether the device choice was reached; asked must stay false, because the length is
    // checked first.
    DevConfigHooks().selectDevices = [&] {
        asked = true;
        return 0;
    };
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(form.Form().OnApplyToOthers(), 0);
    EXPECT_FALSE(asked);
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(form.Form().OnApply(), 0);
    EXPECT_FALSE(NoticeOf(2).has_value());

    typed = {QStringLiteral("ok")};
    ChooseDevices({2});
    EXPECT_EQ(form.Form().OnApplyToOthers(), 1);
    ASSERT_TRUE(NoticeOf(2).has_value());
    // "ok" and its newline.
    EXPECT_EQ(NoticeOf(2)->size(), 3u);
}

} // namespace
