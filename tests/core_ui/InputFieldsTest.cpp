#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "core/ui/InputFields.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

void TypeKeys(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

} // namespace

// A number field of ten digits (a user ID): a letter or an eleventh digit is refused with a sign at
// the field, never dropped in silence.
TEST(InputFieldsTest, RefusedTypingInANumberFieldShowsItsSign) {
    QLineEdit edit;
    SetDigitsField(&edit, 10);
    edit.show();
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {{"12a", "12"}, {"12345678901", "1234567890"}, {"99.", "99"}};
    for (const auto& c : cases) {
        edit.clear();
        QToolTip::hideText();
        TypeKeys(&edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.kept)) << c.typed;
        EXPECT_TRUE(QToolTip::isVisible()) << c.typed;
        EXPECT_EQ(QToolTip::text(), LoadString(kDigitsTypingSign).replace(QStringLiteral("%d"), QStringLiteral("10")));
    }
    // Digits within the field's length are taken as typed, without a sign.
    int refusals = 0;
    QObject::connect(qobject_cast<const CSignalingValidator*>(edit.validator()), &CSignalingValidator::refused,
                     [&refusals] { ++refusals; });
    edit.clear();
    TypeKeys(&edit, QStringLiteral("9999999999"));
    EXPECT_EQ(edit.text(), QStringLiteral("9999999999"));
    EXPECT_EQ(refusals, 0);
    TypeKeys(&edit, QStringLiteral("9"));
    EXPECT_EQ(refusals, 1);
}

// Dotted addresses as typed: only four parts of 0 to 255, nothing changed into another address.
TEST(InputFieldsTest, DottedAddresses) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {{"127.0.0.1", true},  {" 10.1.2.3 ", true}, {"255.255.255.255", true}, {"999.1.2.3", false},
                 {"1.2.3", false},     {"1.2.3.4.5", false}, {"1..2.3", false},        {"0x7f.0.0.1", false},
                 {"1.2.3.256", false}, {"", false}};
    for (const auto& c : cases) {
        uint32_t address = 0;
        EXPECT_EQ(ParseDottedAddress(QString::fromLatin1(c.text), &address), c.valid) << c.text;
    }
    uint32_t address = 0;
    ASSERT_TRUE(ParseDottedAddress(QStringLiteral("127.0.0.1"), &address));
    EXPECT_EQ(address, 0x0100007Fu); // network byte order
}
