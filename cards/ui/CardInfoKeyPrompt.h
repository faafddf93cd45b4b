// The site-key question of the card information dialog until the site-key dialog of the site-key
// work is installed in its place: the current key, and with "사이트키 변경" a new key typed twice.
// Keys are decimal numbers up to 281474976710655; an empty field stands for the transport key.
// The fields echo as password fields.
#pragma once

#include "cards/CardInfoLogic.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QLineEdit;

// The 48-bit value of a key text: its leading decimal digits (a sign allowed), 0 to 2^48 - 1; an
// empty text is the transport key. None for a value outside that range.
std::optional<std::uint64_t> CardInfoKeyValue(const QString& text);

class CCardInfoKeyPrompt : public QDialog {
    Q_OBJECT
  public:
    explicit CCardInfoKeyPrompt(QWidget* parent = nullptr);
    ~CCardInfoKeyPrompt() override;
    // The answer after OK.
    CardInfoSiteKeyAnswer Answer() const { return m_answer; }

  protected:
    void accept() override;

  private:
    QLineEdit* m_current;
    QCheckBox* m_change;
    QLineEdit* m_new;
    QLineEdit* m_confirm;
    CardInfoSiteKeyAnswer m_answer;
};
