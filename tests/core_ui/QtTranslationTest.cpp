#include "core/ui/QtTranslation.h"
#include "platform/Prompter.h"
#include "platform/ui/QtPrompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Shows a message box of the style through the program's prompter, and reads (and optionally saves)
// its button texts before answering it with its default button.
QStringList ButtonTextsOfBox(unsigned style, const QString& screenshot) {
    QStringList texts;
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible()) {
                continue;
            }
            for (QAbstractButton* button : box->buttons()) {
                texts << button->text();
            }
            if (!screenshot.isEmpty()) {
                box->grab().save(screenshot);
            }
            box->done(box->defaultButton() ? box->standardButton(box->defaultButton()) : 0);
        }
    });
    CQtPrompter prompter;
    CScopedPrompter scope(&prompter);
    AfxMessageBox(QStringLiteral("장치에 연결할 수 없습니다."), style);
    return texts;
}

bool HasHangul(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3) {
            return true;
        }
    }
    return false;
}

} // namespace

// The standard buttons of the program's message boxes read in Korean once the translation is in.
TEST(QtTranslationTest, StandardButtonsOfMessageBoxesReadInKorean) {
    ASSERT_TRUE(InstallQtKoreanTranslation()) << "qtbase_ko missing: qt6-translations-l10n not installed";
    EXPECT_TRUE(InstallQtKoreanTranslation()); // a second call keeps the one translation

    const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
    }
    const struct {
        unsigned style;
        int buttons;
        const char* picture;
    } cases[] = {
        {MB_ABORTRETRYIGNORE | MB_ICONWARNING, 3, "s5_abort_retry_ignore.png"},
        {MB_YESNO | MB_ICONQUESTION, 2, "s5_yes_no.png"},
        {MB_OKCANCEL, 2, "s5_ok_cancel.png"},
        {MB_YESNOCANCEL, 3, "s5_yes_no_cancel.png"},
    };
    for (const auto& c : cases) {
        const QStringList texts =
            ButtonTextsOfBox(c.style, dir.isEmpty() ? QString() : dir + u'/' + QLatin1String(c.picture));
        ASSERT_EQ(texts.size(), c.buttons) << c.style;
        for (const QString& text : texts) {
            EXPECT_TRUE(HasHangul(text)) << c.style << ": " << text.toStdString();
        }
    }
}
