// What the small shared dialogs give back: the results of the buttons of the two many-items
// question dialogs, and the rename dialog's trimming.
#pragma once

#include <QString>
#include <functional>

// Buttons of the many-items question dialogs, by control id.
enum SharedDialogButton : int {
    kButtonYes = 1,
    kButtonCancel = 2,
    kButtonNo = 7,
    kButtonNoToAll = 8,
    kButtonYesToAll = 315,
};

// Results of the "yes / yes to all / no / no to all / cancel" dialog of dialog 188.
enum ConfirmAllResult : int {
    kConfirmYes = 1,
    kConfirmCancel = 2,
    kConfirmNo = 7,
    kConfirmYesToAll = 99,
    kConfirmNoToAll = -1,
};

// Results of the fingerprint-data overwrite question (dialog 166), as bits.
enum TemplateOverwriteResult : int {
    kOverwriteYes = 1,
    kOverwriteYesToAll = 2,
    kOverwriteNo = 16,
    kOverwriteNoToAll = 32,
    kOverwriteCancel = 256,
};

// The result of a button of dialog 188; the close box counts as "취소".
int ConfirmAllResultOf(int button);
// The result of a button of dialog 166; the close box counts as "취소".
int TemplateOverwriteResultOf(int button);

// The name without leading and trailing space characters (other blanks such as tabs stay).
QString TrimSpaces(const QString& name);

// A question with a "don't ask again" check box (dialog 406). Callers fill it and ask it through
// AskQuestion; the answer is 1 for "예" and 2 for "아니오" or closing.
struct CQuestionRequest {
    QString message;
    QString checkText;
    QString caption;      // empty: "Portavia" and the version
    int dontAskAgain = 0; // the check box, read back when the question ends
};

using QuestionHandler = std::function<int(CQuestionRequest& question)>;
// Installs what answers questions: the program shows the dialog, tests answer from a script. An
// empty handler restores the default, which answers 2 without asking.
void SetQuestionHandler(QuestionHandler handler);
int AskQuestion(CQuestionRequest& question);
