// The ID fields of the administrator dialogs take letters and digits only: other characters, typed
// or pasted, are dropped.
#pragma once

#include <QValidator>

class QLineEdit;

class CAdminIdValidator : public QValidator {
    Q_OBJECT
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// Sets up an ID field: the validator and the length limit.
void SetUpAdminIdEdit(QLineEdit* edit);
// Sets up a password field: hidden text and the length limit.
void SetUpAdminPasswordEdit(QLineEdit* edit);
