// The reader's Wiegand, I/O and LED tabs after a read with one part refused (the module simulator's
// refusal knob on that part's command): the controls of that part show nothing and are off, the other
// parts' controls are on and show what was read, and the write buttons are off; after a read of the
// same reader that succeeds, every control is on again.
#include "tests/devconfig_ui/MQTabViewsSupport.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include <map>

using namespace devconfigtest;

namespace {

constexpr uint16_t kReader = 6;

// Commands of the reads refused.
constexpr uint8_t kGetInputFunction = 72;
constexpr uint8_t kOutputEventList = 76;
constexpr uint8_t kGetFormat = 193;
constexpr uint8_t kGetAltValue = 197;
constexpr uint8_t kGetIo = 199;

enum class Tab { Wiegand, Io, Led };

struct ControlsCase {
    const char* name;
    Tab tab;
    uint8_t command; // the n-th request of the command in the read is refused
    int nth;
    int answer;           // the answer to the read's own Abort/Retry/Ignore box (0: none asked)
    std::vector<int> off; // the parts whose controls are off and blank
};

class MQPartControls : public MQTabViewsFixture, public ::testing::WithParamInterface<ControlsCase> {
  protected:
    // The controls of each part the tab reads, as the user sees them.
    std::map<int, std::vector<QWidget*>> Parts() {
        switch (GetParam().tab) {
        case Tab::Wiegand:
            return {{0, {m_wiegand.Edit(163)}},
                    {1,
                     {m_wiegand.Edit(1401), m_wiegand.BitMap(), m_wiegand.Edit(154), m_wiegand.Edit(156),
                      m_wiegand.Edit(150), m_wiegand.Edit(151)}},
                    {2, {m_wiegand.Edit(149), m_wiegand.Edit(243)}},
                    {4, {m_wiegand.Edit(148), m_wiegand.Edit(168)}}};
        case Tab::Io:
            return {{0, {m_io.FunctionCombo(0), m_io.MinTimeEdit(0)}},
                    {1, {m_io.FunctionCombo(1), m_io.MinTimeEdit(1)}},
                    {2, {m_io.OutputGroup(0)->AssignedList()}},
                    {3, {m_io.OutputGroup(1)->AssignedList()}}};
        case Tab::Led:
            return {{0, {m_led.Group(0)->AssignedList()}},
                    {1, {m_led.Group(1)->AssignedList()}},
                    {2, {m_led.Group(2)->AssignedList()}}};
        }
        return {};
    }
    CMQTabView& Page() {
        switch (GetParam().tab) {
        case Tab::Wiegand:
            return m_wiegand;
        case Tab::Io:
            return m_io;
        case Tab::Led:
            return m_led;
        }
        return m_wiegand;
    }
    int Refresh() {
        switch (GetParam().tab) {
        case Tab::Wiegand:
            return m_wiegand.Refresh();
        case Tab::Io:
            return m_io.Refresh();
        case Tab::Led:
            return m_led.Refresh();
        }
        return 0;
    }

    // A control shows nothing: no text, no choice, no assigned event, no timing.
    static bool Blank(QWidget* control) {
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            return edit->text().isEmpty();
        }
        if (auto* text = qobject_cast<QPlainTextEdit*>(control)) {
            return text->toPlainText().isEmpty();
        }
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            return combo->currentIndex() == -1;
        }
        if (auto* spin = qobject_cast<QSpinBox*>(control)) {
            return spin->text().isEmpty();
        }
        if (auto* list = qobject_cast<QListView*>(control)) {
            // An output's group: nothing assigned, its timing edits empty.
            auto* group = qobject_cast<CMQOutputGroup*>(list->parentWidget());
            if (group == nullptr) {
                return false;
            }
            bool blank = list->model()->rowCount() == 0;
            for (QSpinBox* spin : group->findChildren<QSpinBox*>()) {
                blank = blank && spin->text().isEmpty();
            }
            return blank;
        }
        return false;
    }

    // The field's fixed value shows only for a custom format.
    bool ShowsAValue(QWidget* control) { return control != m_wiegand.Edit(243); }

    CDeviceWiegandView m_wiegand;
    CDeviceIOConfigView m_io;
    CDeviceLEDView m_led;
};

TEST_P(MQPartControls, APartNotReadShowsNothingAndIsOff) {
    const ControlsCase& row = GetParam();
    auto line = AddLine(MQLine::Tcp, kReader);
    // Values of every part, none of them what a reader leaves the factory with.
    line.io->With(kReader, [](portavia::sim::SimIoState& s) {
        s.ioWord = 34 << 16 | 8 << 8 | 3; // Wiegand input on, ABA output with 8 digits
        s.options = 3;                    // fail ID sent, parity bypass
        s.altValues[0] = 99;              // facility code
        s.altValues[255] = 4321;          // fail ID
        s.inputFunction[0] = 48;
        s.inputValue[0] = 500;
        s.inputFunction[1] = 64;
        s.inputValue[1] = 30;
        s.events[{0, 39}] = {39 | 2 << 8 | 5 << 16, 100 << 16 | 300};
        s.events[{1, 100}] = {100 | 1 << 8, 1000};
        for (int output = 3; output <= 5; ++output) {
            s.events[{output, 39}] = {39 | 1 << 8 | 7 << 16, 200 << 16 | 400};
        }
    });
    ASSERT_TRUE(Connect(line.record));
    RefuseNth(*line.sim, row.command, row.nth);
    if (row.answer != 0) {
        m_prompter.AnswerMessage(row.answer);
    }
    Page().resize(1000, 640);
    EXPECT_EQ(Refresh(), 0);
    EXPECT_FALSE(Page().ApplyButton()->isEnabled());
    EXPECT_FALSE(Page().ApplyOthersButton()->isEnabled());
    for (const auto& [part, controls] : Parts()) {
        const bool off = std::find(row.off.begin(), row.off.end(), part) != row.off.end();
        for (QWidget* control : controls) {
            EXPECT_EQ(control->isEnabled(), !off)
                << "part " << part << ' ' << control->objectName().toStdString();
            if (off) {
                EXPECT_TRUE(Blank(control)) << "part " << part << ' ' << control->objectName().toStdString();
            } else if (ShowsAValue(control)) {
                EXPECT_FALSE(Blank(control)) << "part " << part << ' ' << control->objectName().toStdString();
            }
        }
    }
    const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        Page().grab().save(dir + QStringLiteral("/part_controls_%1.png").arg(QString::fromLatin1(row.name)));
    }

    // The same reader read again, all of it: every control is on again and shows what was read.
    StopRefusing(*line.sim);
    ASSERT_TRUE(Connect(line.record));
    EXPECT_EQ(Refresh(), 1);
    EXPECT_TRUE(Page().ApplyButton()->isEnabled());
    for (const auto& [part, controls] : Parts()) {
        for (QWidget* control : controls) {
            EXPECT_TRUE(control->isEnabled())
                << "part " << part << ' ' << control->objectName().toStdString();
            if (ShowsAValue(control)) {
                EXPECT_FALSE(Blank(control)) << "part " << part << ' ' << control->objectName().toStdString();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tabs, MQPartControls,
    ::testing::Values(ControlsCase{"wiegand_io", Tab::Wiegand, kGetIo, 1, 0, {0}},
                      // The fixed values follow the format: neither is read.
                      ControlsCase{"wiegand_format_ignored", Tab::Wiegand, kGetFormat, 1, IDIGNORE, {1, 2}},
                      ControlsCase{"wiegand_fixed_value", Tab::Wiegand, kGetAltValue, 1, 0, {2}},
                      // The fail-ID options follow the options' word, which no control shows.
                      ControlsCase{"wiegand_options_io", Tab::Wiegand, kGetIo, 2, 0, {4}},
                      ControlsCase{"wiegand_fail_id", Tab::Wiegand, kGetAltValue, 2, 0, {4}},
                      ControlsCase{"io_input_0", Tab::Io, kGetInputFunction, 1, 0, {0}},
                      ControlsCase{"io_input_1", Tab::Io, kGetInputFunction, 2, 0, {1}},
                      ControlsCase{"io_output_0", Tab::Io, kOutputEventList, 1, 0, {2}},
                      ControlsCase{"io_output_1", Tab::Io, kOutputEventList, 2, 0, {3}},
                      ControlsCase{"led_green", Tab::Led, kOutputEventList, 1, 0, {0}},
                      ControlsCase{"led_red", Tab::Led, kOutputEventList, 2, 0, {1}},
                      ControlsCase{"led_buzzer", Tab::Led, kOutputEventList, 3, 0, {2}}),
    [](const ::testing::TestParamInfo<ControlsCase>& info) { return info.param.name; });

} // namespace
