// What the small shared dialogs give back, and the question hook.
#include "frame/SharedDialogRules.h"

#include <gtest/gtest.h>

namespace {

TEST(SharedDialogRules, ButtonResultsOfBothManyItemsQuestions) {
    struct Case {
        int button;
        int confirmAll;
        int templateOverwrite;
    };
    // Columns are the button, the confirm-all result and the template-overwrite result: button 315
    // gives 99 and 2. Button 0 must give the same pair as button 2, which is 2 and 256.
    const Case cases[] = {
        {1, 1, 1}, {315, 99, 2}, {7, 7, 16}, {8, -1, 32}, {2, 2, 256}, {0, 2, 256}, // the close box
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.confirmAll, ConfirmAllResultOf(c.button)) << c.button;
        EXPECT_EQ(c.templateOverwrite, TemplateOverwriteResultOf(c.button)) << c.button;
    }
}

TEST(SharedDialogRules, RenameTrimsSpacesOnly) {
    // Inner spaces stay and a name of spaces alone becomes empty. A tab is not trimmed: "\tname "
    // loses its last space but keeps the tab in front.
    const std::pair<QString, QString> cases[] = {
        {"  a b  ", "a b"}, {"     ", ""},         {"", ""},
        {"name", "name"},   {"\tname ", "\tname"}, {" 출입문 #1 ", "출입문 #1"},
    };
    for (const auto& [name, trimmed] : cases) {
        EXPECT_EQ(trimmed, TrimSpaces(name)) << name.toStdString();
    }
}

TEST(SharedDialogRules, QuestionsGoToTheInstalledHandler) {
    CQuestionRequest question;
    question.message = "m";
    // With no handler installed the answer is 2, so this check has to run before the handler is
    // set.
    EXPECT_EQ(2, AskQuestion(question));
    SetQuestionHandler([](CQuestionRequest& asked) {
        asked.dontAskAgain = 1;
        return 1;
    });
    EXPECT_EQ(1, AskQuestion(question));
    EXPECT_EQ(1, question.dontAskAgain);
    // The handler outlives the test body, so it is emptied here to keep it from answering
    // questions in later tests.
    SetQuestionHandler({});
}

} // namespace
