// Line edits that answer bad input clearly: typing a character the field refuses shows a short sign
// at the field (a tool tip) instead of dropping it in silence, and an address field keeps what was
// typed so that a wrong address is refused with a message naming the field (ReadAddressField), never
// changed into another address.
#pragma once

#include <QString>
#include <QValidator>

#include <cstdint>
#include <functional>

class QLineEdit;

// A validator from a test of the whole text (Acceptable / Intermediate / Invalid) that shows the sign
// text at its line edit whenever it refuses a change.
class CSignalingValidator : public QValidator {
    Q_OBJECT
  public:
    using Test = std::function<State(const QString&)>;
    CSignalingValidator(QLineEdit* edit, Test test, QString sign);
    State validate(QString& input, int& pos) const override;
    const QString& Sign() const { return m_sign; }

  signals:
    // A change was refused (the sign is showing).
    void refused() const;

  private:
    QLineEdit* m_edit;
    Test m_test;
    QString m_sign;
};

// Makes the edit an address field: digits and dots in up to four parts of up to three digits; any
// other character shows the sign.
void SetAddressField(QLineEdit* edit);
// Makes the edit a field of at most maxDigits digits; any other character, or one digit too many,
// shows the sign.
void SetDigitsField(QLineEdit* edit, int maxDigits);

// Reads an address field: true with the address (network byte order) when the text is a dotted
// address; otherwise a message names the field (fieldLabel) and the text, the field gets the focus
// with its text selected, and false.
bool ReadAddressField(QLineEdit* edit, const QString& fieldLabel, uint32_t* networkOrder);
