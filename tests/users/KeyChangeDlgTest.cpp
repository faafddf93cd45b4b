// The key dialog 353 and its logic: equal texts, CP949 bytes, at most 31 of them.
#include "tests/common/StatusRecorder.h"

#include "core/app/TemplateOptions.h"
#include "users/KeyChangeLogic.h"
#include "users/TemplateEncryption.h"
#include "users/ui/KeyChangeDlg.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// One row of the table below. key holds the bytes expected for an accepted text and is not
// compared for the other outcomes, so refused rows leave it empty.
struct KeyCase {
    const char* name;
    QString text;
    QString confirmation;
    CKeyChangeLogic::Outcome outcome;
    QByteArray key;
};

TEST(KeyChangeLogic, TakesTheCp949BytesOfEqualTexts) {
    // Each of the 16 characters takes two bytes, so the text is one byte over the limit of 31. A
    // plain cut at 31 would keep half of the last character; the row "cut at a character"
    // therefore expects 15 whole characters, 30 bytes.
    const QString korean16 = QString(16, QChar(0xAC00)); // 32 bytes in CP949
    const KeyCase cases[] = {
        {"ascii", QStringLiteral("abc"), QStringLiteral("abc"), CKeyChangeLogic::Outcome::Accepted, "abc"},
        {"case differs",
         QStringLiteral("abc"),
         QStringLiteral("ABC"),
         CKeyChangeLogic::Outcome::Different,
         {}},
        {"31 characters", QString(31, QLatin1Char('k')), QString(31, QLatin1Char('k')),
         CKeyChangeLogic::Outcome::Accepted, QByteArray(31, 'k')},
        {"korean", QStringLiteral("가나다"), QStringLiteral("가나다"), CKeyChangeLogic::Outcome::Accepted,
         QByteArray::fromHex("b0a1b3aab4d9")},
        {"cut at a character", korean16, korean16, CKeyChangeLogic::Outcome::Accepted,
         QByteArray::fromHex("b0a1").repeated(15)},
        {"no CP949 form",
         QStringLiteral("key\U0001F511"),
         QStringLiteral("key\U0001F511"),
         CKeyChangeLogic::Outcome::NotEncodable,
         {}},
    };
    for (const KeyCase& c : cases) {
        QByteArray key;
        EXPECT_EQ(CKeyChangeLogic::Accept(c.text, c.confirmation, key), c.outcome) << c.name;
        if (c.outcome == CKeyChangeLogic::Outcome::Accepted) {
            EXPECT_EQ(key, c.key) << c.name;
        }
    }
}

class KeyChangeDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        // The template options are global. They are reset before and after each test, so a pending
        // key written by one test cannot decide the result of the next.
        TemplateOptions() = CTemplateOptions();
        SetMainFrameSink(&status);
    }
    void TearDown() override {
        // The sink points at a member of this fixture, so it has to be taken out before the
        // fixture is destroyed.
        SetMainFrameSink(nullptr);
        TemplateOptions() = CTemplateOptions();
    }
    StatusRecorder status;
};

TEST_F(KeyChangeDialog, TwoDifferentKeysKeepItOpen) {
    CKeyChangeDlg dialog;
    dialog.show();
    EXPECT_EQ(dialog.KeyEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.KeyEdit()->maxLength(), 31);
    EXPECT_EQ(dialog.KeyEdit()->objectName(), QStringLiteral("199"));
    EXPECT_EQ(dialog.ConfirmationEdit()->objectName(), QStringLiteral("198"));
    dialog.KeyEdit()->setText(QStringLiteral("first"));
    dialog.ConfirmationEdit()->setText(QStringLiteral("second"));
    // Focus starts on the confirmation, so finding it on the key edit afterwards proves that the
    // refused accept() moved it.
    dialog.ConfirmationEdit()->setFocus();
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // The whole list is compared: a second status message would fail the test as much as a missing
    // one.
    EXPECT_EQ(status.shown, (std::vector<std::pair<int, int>>{{4521, 2000}}));
    EXPECT_EQ(dialog.focusWidget(), dialog.KeyEdit());
    EXPECT_TRUE(dialog.TakeKey().isEmpty());
}

TEST_F(KeyChangeDialog, AKeyOf31CharactersGives31BytesAndANul) {
    CTemplateEncryptionOps ops;
    const QString typed(31, QLatin1Char('z'));
    // Stands in for the running dialog: it types into both edits and calls accept() directly, with
    // no event loop, so result() alone tells whether the key was taken.
    ops.runKeyDialog = [&](QByteArray& key) {
        CKeyChangeDlg dialog;
        dialog.KeyEdit()->setText(typed);
        dialog.ConfirmationEdit()->setText(typed);
        dialog.accept();
        EXPECT_TRUE(dialog.KeyEdit()->text().isEmpty()) << "the edits keep no copy";
        // The edits are already empty here, so the key has to come from what accept() put aside.
        key = dialog.TakeKey();
        return dialog.result() == QDialog::Accepted;
    };
    // Filled with a value that is neither the typed letter nor zero, so the closing NUL must
    // really be written and cannot be left over from the reset.
    TemplateOptions().pendingTemplateKey.fill(0xEE);
    EXPECT_EQ(ops.AskTemplateKey(), 1);
    TemplateKey expected{};
    // Bytes 0 to 30 are the typed letter and byte 31 is the NUL.
    expected.fill('z');
    expected[31] = 0;
    EXPECT_EQ(TemplateOptions().pendingTemplateKey, expected);

    // Cancel leaves the pending key.
    ops.runKeyDialog = [](QByteArray&) { return false; };
    // A cancelled dialog also returns 1, so the return value does not tell a new key from none;
    // only the pending key shows it.
    EXPECT_EQ(ops.AskTemplateKey(), 1);
    EXPECT_EQ(TemplateOptions().pendingTemplateKey, expected);
}

// A picture of the dialog for a person to look at (run with PORTAVIA_SCREENSHOT_DIR set).
TEST_F(KeyChangeDialog, Screenshot) {
    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    CKeyChangeDlg dialog;
    dialog.show();
    dialog.KeyEdit()->setText(QStringLiteral("abc"));
    EXPECT_TRUE(dialog.grab().save(QDir(folder).filePath(QStringLiteral("KeyChangeDlg.png"))));
}

} // namespace
