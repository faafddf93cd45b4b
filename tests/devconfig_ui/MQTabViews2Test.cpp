// The Wiegand, smart-card and deny-list tabs on screen: what their controls show, the grid in the
// legend's colours, the deny list's rows and delete button, and a screenshot of each of the three.
#include "tests/devconfig_ui/MQTabViewsSupport.h"
#include "tests/common/SessionHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>

using namespace devconfigtest;

namespace {

using MQTabViews2Test = MQTabViewsFixture;

TEST_F(MQTabViews2Test, TheWiegandTabShowsTheFormatReadOnly) {
    auto a = AddLine(MQLine::Tcp, 4);
    a.io->With(4, [](portavia::sim::SimIoState& s) { s.altValues[0] = 12; });
    ASSERT_TRUE(Connect(a.record));
    CDeviceWiegandView page;
    page.Refresh();
    EXPECT_EQ(page.Edit(1401)->text(), QStringLiteral("26 비트 표준"));
    EXPECT_EQ(page.Edit(149)->text(), QStringLiteral("12"));
    EXPECT_EQ(page.Edit(154)->text(), QStringLiteral("26"));
    EXPECT_EQ(page.Edit(156)->text(), QStringLiteral("16"));
    EXPECT_EQ(page.Edit(148)->text(), QStringLiteral("사용 안함"));
    EXPECT_EQ(page.Edit(163)->text(), QStringLiteral("사용 안함"));
    EXPECT_EQ(page.Edit(150)->text(), QStringLiteral("50"));
    EXPECT_EQ(page.BitMap()->toPlainText(), QStringLiteral("EAAA AAAA  AIII IIII  IIII IIII  IO"));
    // A fixed-width font: a narrow and a wide letter take the same room (whatever the font says of
    // itself, since some monospaced fonts do not claim a fixed pitch).
    const QFontMetrics metrics(page.BitMap()->font());
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')));
    EXPECT_EQ(page.FieldCombo()->count(), 0);
    EXPECT_FALSE(page.FieldCombo()->isEnabled());
    for (int id : {1401, 154, 156, 148, 149, 168, 243, 150, 151, 163}) {
        ASSERT_NE(page.Edit(id), nullptr) << id;
        EXPECT_TRUE(page.Edit(id)->isReadOnly()) << id;
    }
    EXPECT_TRUE(page.Button(343)->isEnabled());

    // "포맷 변경" runs the wizard on the tab's record: the custom kind and the ABA flag taken on the
    // first page, then Cancel, leave the record and the cache as they were.
    QTimer::singleShot(0, &page, [&page] {
        page.Sheet().m_type.KindRadio(2)->setChecked(true);
        page.Sheet().m_type.AbaCheck()->setChecked(true);
        page.Sheet().next();
        EXPECT_EQ(page.Logic().Record().words[0], 3) << "the sheet edits the record in place";
        page.Sheet().reject();
    });
    page.Button(343)->click();
    EXPECT_EQ(page.Logic().Record().words[0], 1);
    EXPECT_EQ(page.Logic().Record().words[87], 0);
    EXPECT_EQ(g_MQReaderConfigCache.FindById(4)->wiegand.words[0], 1);
    EXPECT_EQ(page.Edit(1401)->text(), QStringLiteral("26 비트 표준"));

    // Without a connection everything is off.
    // What the window shows follows the link as the session ends.
    InSession([] { theApp.m_bConnected = 0; });
    page.Refresh();
    EXPECT_FALSE(page.Button(343)->isEnabled());
    EXPECT_FALSE(page.ApplyButton()->isEnabled());
}

TEST_F(MQTabViews2Test, TheSmartCardTabDrawsTheLayoutInTheLegendsColours) {
    auto a = AddLine(MQLine::Tcp, 5);
    ASSERT_TRUE(Connect(a.record));
    CDeviceSmartCardView page;
    page.resize(900, 420);
    page.show();
    page.Refresh();
    QApplication::processEvents();
    CMQLayoutEditor* editor = page.Editor();
    const QImage image = editor->GridWidget()->grab().toImage();
    const auto pixel = [&](int cell) {
        return image.pixelColor(editor->GridWidget()->CellRect(cell).center());
    };
    EXPECT_EQ(pixel(4), QColor(0xFF, 0x99, 0x99));
    EXPECT_EQ(pixel(4), ColorFromColorRef(editor->Swatch(0)->ColourRef()));
    EXPECT_EQ(pixel(5), ColorFromColorRef(editor->Swatch(2)->ColourRef()));
    EXPECT_EQ(pixel(34), ColorFromColorRef(editor->Swatch(3)->ColourRef()));
    EXPECT_EQ(pixel(7), QColor(Qt::black));
    // Read as placed: the choosing boxes and the size list are off, reset and the buttons on.
    EXPECT_FALSE(editor->HeaderCheck()->isEnabled());
    EXPECT_FALSE(editor->AreaCheck()->isEnabled());
    EXPECT_FALSE(editor->SizeList()->isEnabled());
    EXPECT_EQ(editor->SizeList()->currentText(), QStringLiteral("350 (22 blocks)"));
    EXPECT_TRUE(editor->ResetButton()->isEnabled());
    EXPECT_TRUE(page.ApplyButton()->isEnabled());

    // A Quillet Pass: the tab is off and the grid grey.
    auto pass = AddLine(MQLine::Tcp, 6, 3);
    ASSERT_TRUE(Connect(pass.record));
    page.Refresh();
    QApplication::processEvents();
    const QImage grey = editor->GridWidget()->grab().toImage();
    EXPECT_EQ(grey.pixelColor(editor->GridWidget()->CellRect(5).center()), QColor(0x80, 0x80, 0x80));
    EXPECT_FALSE(page.ApplyButton()->isEnabled());
    EXPECT_FALSE(editor->ResetButton()->isEnabled());
}

TEST_F(MQTabViews2Test, TheDenyListShowsItsRowsAndARowClickEnablesDelete) {
    auto a = AddLine(MQLine::Tcp, 7);
    a.rules->With([](portavia::sim::ModuleRulesSim& r) { r.State(7).blacklist = {40, 50, 60}; });
    ASSERT_TRUE(Connect(a.record));
    CDeviceBlacklistView page;
    page.Refresh();
    QTableView* list = page.List();
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(list->model()->index(1, 0).data().toString(), QStringLiteral("2"));
    EXPECT_EQ(list->model()->index(1, 1).data().toString(), QStringLiteral("50"));
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("No."));
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("제한 대상"));
    EXPECT_TRUE(list->isColumnHidden(2));
    EXPECT_EQ(page.Edit(1022)->text(), QStringLiteral("3"));
    EXPECT_EQ(page.Edit(1014)->text(), QStringLiteral("1019"));
    EXPECT_FALSE(page.Button(4)->isEnabled());

    list->selectRow(2);
    EXPECT_EQ(page.Edit(1117)->text(), QStringLiteral("60"));
    EXPECT_TRUE(page.Button(4)->isEnabled());
    page.Button(4)->click();
    EXPECT_EQ(list->model()->rowCount(), 2) << "deleted on the reader and read again";
    EXPECT_FALSE(page.Button(4)->isEnabled());

    // An ID typed in and added goes to the reader and the list.
    page.Edit(1117)->setText(QStringLiteral("77"));
    page.Button(3)->click();
    EXPECT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(a.rules->With([](portavia::sim::ModuleRulesSim& r) { return r.State(7).blacklist; }),
              (std::vector<uint32_t>{40, 50, 77}));
    // One past 32 bits is refused naming the field and the range; nothing reaches the reader.
    page.Edit(1117)->setText(QStringLiteral("4294967296"));
    m_prompter.AnswerMessage(IDOK);
    page.Button(3)->click();
    EXPECT_EQ(m_prompter.Messages().value(m_prompter.Messages().size() - 1),
              QStringLiteral(
                  "사용자 ID: 4294967296은(는) 허용 범위를 벗어났습니다.\n0에서 4294967295 사이의 숫자를 "
                  "입력하십시오."));
    EXPECT_EQ(a.rules->With([](portavia::sim::ModuleRulesSim& r) { return r.State(7).blacklist; }),
              (std::vector<uint32_t>{40, 50, 77}));

    // A Smart with firmware byte '6': off without a message.
    const size_t asked = m_prompter.asked.size();
    auto old = AddLine(MQLine::Tcp, 9);
    SetModuleParam(*old.sim, 9, 110, MQIdentity('S', '6', 'E'));
    ASSERT_TRUE(Connect(old.record));
    page.Refresh();
    EXPECT_FALSE(page.Button(3)->isEnabled());
    EXPECT_FALSE(page.ReadAgainButton()->isEnabled());
    EXPECT_EQ(m_prompter.asked.size(), asked);
}

TEST_F(MQTabViews2Test, Screenshot) {
    const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    QDir().mkpath(dir);
    auto a = AddLine(MQLine::Tcp, 8);
    a.io->With(8, [](portavia::sim::SimIoState& s) { s.altValues[0] = 12; });
    a.rules->With([](portavia::sim::ModuleRulesSim& r) { r.State(8).blacklist = {1001, 1002, 4000000000u}; });
    ASSERT_TRUE(Connect(a.record));
    CDeviceInfoView view;
    view.resize(1100, 760);
    view.show();
    view.Refresh();
    const std::pair<int, const char*> shots[] = {{kMQTabWiegand, "n3_wiegand.png"},
                                                 {kMQTabSmartCard, "n3_smartcard.png"},
                                                 {kMQTabDenyList, "n3_denylist.png"}};
    for (const auto& [index, name] : shots) {
        view.TabControl()->setCurrentIndex(index);
        view.RefreshTab(index);
        QApplication::processEvents();
        view.grab().save(dir + '/' + QString::fromLatin1(name));
    }
}

} // namespace
