/*
 * Limits the ID and password edits, with an ID validator that repairs the text instead of refusing
 * it.
 */
#include "core/ui/AdminIdValidator.h"

#include "core/app/AdminQueries.h"

#include <QLineEdit>

QValidator::State CAdminIdValidator::validate(QString& input, int& pos) const {
    const QString before = input.left(pos);
    const QString kept = FilterAdminIdText(input);
    if (kept.size() != input.size()) {
        // Counts the kept characters before the cursor: for "ab-c" with the cursor at 3 it moves
        // to 2.
        pos = int(FilterAdminIdText(before).size());
        input = kept;
    }
    return Acceptable;
}

void SetUpAdminIdEdit(QLineEdit* edit) {
    edit->setMaxLength(kMaxAdminTextLength);
    edit->setValidator(new CAdminIdValidator(edit));
}

void SetUpAdminPasswordEdit(QLineEdit* edit) {
    edit->setMaxLength(kMaxAdminTextLength);
    edit->setEchoMode(QLineEdit::Password);
}
