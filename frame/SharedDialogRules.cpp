/*
 * Maps dialog buttons to result codes, trims names and passes questions to one replaceable handler
 * kept for the whole process.
 */
#include "frame/SharedDialogRules.h"

namespace {

QuestionHandler& Handler() {
    static QuestionHandler handler;
    return handler;
}

} // namespace

int ConfirmAllResultOf(int button) {
    switch (button) {
    case kButtonYes:
        return kConfirmYes;
    case kButtonYesToAll:
        return kConfirmYesToAll;
    case kButtonNo:
        return kConfirmNo;
    case kButtonNoToAll:
        return kConfirmNoToAll;
    default:
        return kConfirmCancel;
    }
}

// These values differ from the other dialog's: "yes to all" is 2 here, which means cancel there.
int TemplateOverwriteResultOf(int button) {
    switch (button) {
    case kButtonYes:
        return kOverwriteYes;
    case kButtonYesToAll:
        return kOverwriteYesToAll;
    case kButtonNo:
        return kOverwriteNo;
    case kButtonNoToAll:
        return kOverwriteNoToAll;
    default:
        return kOverwriteCancel;
    }
}

// "  a b " ends with first 2 and last 5, giving "a b"; a name of spaces alone gives an empty one.
QString TrimSpaces(const QString& name) {
    qsizetype first = 0;
    qsizetype last = name.size();
    while (first < last && name.at(first) == QLatin1Char(' ')) {
        ++first;
    }
    while (last > first && name.at(last - 1) == QLatin1Char(' ')) {
        --last;
    }
    return name.mid(first, last - first);
}

void SetQuestionHandler(QuestionHandler handler) {
    Handler() = std::move(handler);
}

int AskQuestion(CQuestionRequest& question) {
    // Calling an empty std::function would throw, hence the test.
    if (Handler()) {
        return Handler()(question);
    }
    return 2;
}
