/*
 * Checks how message boxes and folder choosers are answered without a person. The default answer
 * follows from the style flags alone, while a scripted prompter hands out queued answers once a
 * scope has put it in place for AfxMessageBox and Prompter().
 */
#include "platform/Prompter.h"

#include <gtest/gtest.h>

// The default answer of every button set and default-button flag.
TEST(PrompterTest, DefaultAnswers) {
    struct Case {
        unsigned style;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DefaultAnswer(c.style), c.answer) << c.style;
    }
}

TEST(PrompterTest, ScriptedAnswersInOrderAndReportsUnexpected) {
    CScriptedPrompter scripted;
    QStringList unexpected;
    scripted.onUnexpected = [&](const QString& q) { unexpected << q; };
    // Declared after the prompter it points to, so the scope ends first.
    CScopedPrompter scope(&scripted);
    scripted.AnswerMessage(IDNO);
    scripted.AnswerChooser(QStringLiteral("/tmp/x"));
    EXPECT_EQ(AfxMessageBox(QStringLiteral("q1"), MB_YESNO), IDNO);
    QString folder;
    EXPECT_TRUE(Prompter().ChooseFolder(QStringLiteral("t"), QString(), folder));
    EXPECT_EQ(folder, QStringLiteral("/tmp/x"));
    // The queue is empty by now, so the question is reported as unexpected and answered with
    // Cancel.
    EXPECT_EQ(AfxMessageBox(QStringLiteral("q2")), IDCANCEL);
    EXPECT_EQ(unexpected.size(), 1);
    EXPECT_EQ(scripted.Messages(), (QStringList{QStringLiteral("q1"), QStringLiteral("q2")}));
    EXPECT_EQ(scripted.asked[0].caption, QStringLiteral("Portavia"));
}
