/*
 * Drives the code list dialog through real key events and compares what it shows with the rows in
 * the database. One run adds a name with Enter, selects a row and deletes it with the Delete key,
 * so the row counts of later steps build on the earlier ones. The buttons are found by their
 * object names and must be disabled until a row is selected.
 */
#include "tests/users/CodeTablesTestSupport.h"

#include "users/ui/CodeListDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QPushButton>

namespace {

// sendEvent delivers at once, so the effect can be checked on return and the events may live on
// the stack.
void PressKey(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

using CodeListDlgTest = CodeTablesTest;

TEST_F(CodeListDlgTest, EnterInTheNameEditAddsAndKeepsTheDialogOpen) {
    Raw().Exec("INSERT INTO tb_titlecode (strName) VALUES ('과장'), ('대리'), ('Manager')");
    CCodeListDlg dialog;
    dialog.m_strTableName = QStringLiteral("tb_titlecode");
    dialog.m_strCaption = QStringLiteral("직책명 관리");
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("직책명 관리"));
    EXPECT_EQ(dialog.Logic().rowCount(), 3);
    auto* modify = dialog.findChild<QPushButton*>(QStringLiteral("5"));
    auto* remove = dialog.findChild<QPushButton*>(QStringLiteral("4"));
    ASSERT_TRUE(modify && remove);
    EXPECT_FALSE(modify->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(dialog.NameEdit()->maxLength(), 200);

    dialog.NameEdit()->setText(QStringLiteral("부장"));
    PressKey(dialog.NameEdit(), Qt::Key_Return);
    PressKey(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_titlecode WHERE strName='부장'"), "1");
    EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("부장"));

    dialog.List()->setCurrentIndex(dialog.Logic().index(0, 0));
    EXPECT_TRUE(modify->isEnabled());
    EXPECT_TRUE(remove->isEnabled());
    // Three rows plus the added one make four, and Delete removes the current one, which brings
    // both counts back to three.
    PressKey(dialog.List(), Qt::Key_Delete);
    EXPECT_EQ(dialog.Logic().rowCount(), 3);
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_titlecode"), "3");

    if (const QByteArray folder = qgetenv("PORTAVIA_SCREENSHOT_DIR"); !folder.isEmpty()) {
        dialog.grab().save(QString::fromUtf8(folder) + QStringLiteral("/CodeListDlg.png"));
    }
}

} // namespace
