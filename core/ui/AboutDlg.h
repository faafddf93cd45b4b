// The about box (dialog 100): the program's name and its four-part version.
#pragma once

#include <QDialog>

class QLabel;

class CAboutDlg : public QDialog {
  public:
    static constexpr int IDD = 100;
    static constexpr int IDC_VERSION = 1500;

    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* VersionLabel() const { return m_version; }

  private:
    void OnInitDialog();

    QLabel* m_version = nullptr;
};
