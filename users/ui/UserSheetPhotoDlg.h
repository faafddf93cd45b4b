// The photo dialog of the user sheet (CUserPhotoDlg): photo, success message and how often it shows.
#pragma once

#include <QDialog>

#include <cstdint>

class QComboBox;
class QLineEdit;
class QTextEdit;
class QWidget;

class CUserPhotoDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CUserPhotoDlg(QWidget* parent = nullptr);

    // Input before the run, output after OK.
    uint32_t userId = 0;
    QString userName;
    QString userMessage;
    QString photoPath;
    int imageChecksum = 0;
    int msgDuration = 0;
    int countPerDay = 0;

    // Shows the input values and selects the display entry of the pair.
    void OnInitDialog();
    void OnChangePhoto();
    void OnRemovePhoto();
    void accept() override;
    int exec() override;

    QComboBox* DisplayList() const { return m_display; }
    QTextEdit* MessageEdit() const { return m_message; }
    QSize PhotoSize() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* m_frame;
    QLineEdit* m_id;
    QLineEdit* m_name;
    QComboBox* m_display;
    QTextEdit* m_message;
};
