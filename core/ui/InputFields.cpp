/*
 * Gives line edits validators that show a tool tip when they refuse a change. An address or digits
 * test judges the whole text after each edit, and Intermediate lets unfinished text stay in the
 * field. The final check of an address is therefore left to ReadAddressField().
 */
#include "core/ui/InputFields.h"

#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "platform/Prompter.h"

#include <QLineEdit>
#include <QToolTip>

#include <utility>

CSignalingValidator::CSignalingValidator(QLineEdit* edit, Test test, QString sign)
    : QValidator(edit), m_edit(edit), m_test(std::move(test)), m_sign(std::move(sign)) {}

QValidator::State CSignalingValidator::validate(QString& input, int& pos) const {
    (void)pos;
    const State state = m_test(input);
    if (state == Invalid && m_edit != nullptr) {
        QToolTip::showText(m_edit->mapToGlobal(QPoint(0, m_edit->height())), m_sign, m_edit);
        emit refused();
    }
    return state;
}

void SetAddressField(QLineEdit* edit) {
    edit->setValidator(new CSignalingValidator(
        edit,
        [](const QString& text) {
            if (!IsAddressPrefix(text)) {
                return QValidator::Invalid;
            }
            // An unfinished address such as "192.168." is Intermediate, so typing can go on. The
            // null pointer asks for the test alone.
            return ParseDottedAddress(text, nullptr) ? QValidator::Acceptable : QValidator::Intermediate;
        },
        LoadString(kAddressTypingSign)));
    edit->setToolTip(LoadString(kAddressTypingSign));
}

void SetDigitsField(QLineEdit* edit, int maxDigits) {
    edit->setMaxLength(maxDigits + 1); // one more: the refused digit shows the sign, not a silent cut
    edit->setValidator(new CSignalingValidator(
        edit,
        [maxDigits](const QString& text) {
            // With maxDigits 3 the edit lets a fourth character through to this test, which
            // refuses it and shows the sign.
            if (text.size() > maxDigits) {
                return QValidator::Invalid;
            }
            for (QChar c : text) {
                // Accepts ASCII digits only; QChar::isDigit() would also take digits of other
                // scripts.
                if (c < u'0' || c > u'9') {
                    return QValidator::Invalid;
                }
            }
            // Empty text must not be Invalid, or the last digit could not be deleted.
            return text.isEmpty() ? QValidator::Intermediate : QValidator::Acceptable;
        },
        LoadString(kDigitsTypingSign).replace(QStringLiteral("%d"), QString::number(maxDigits))));
}

bool ReadAddressField(QLineEdit* edit, const QString& fieldLabel, uint32_t* networkOrder) {
    if (ParseDottedAddress(edit->text(), networkOrder)) {
        return true;
    }
    AfxMessageBox(BadAddressMessage(fieldLabel, edit->text()), MB_OK | MB_ICONWARNING);
    // Done after the message box has closed, so the user can type over the wrong text at once.
    edit->setFocus();
    edit->selectAll();
    return false;
}
