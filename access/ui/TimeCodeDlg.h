// Dialog 193 "시간대 설정": a time code's name and five periods, edited on the day bar or typed in.
#pragma once

#include "access/TimeCodeDialog.h"

#include <QDialog>

#include <array>

class QComboBox;
class QLineEdit;
class QPushButton;
class QFrame;

class CTimeCodeDlg : public QDialog {
    Q_OBJECT
    CTimeCodeDlgLogic m_logic;

  public:
    explicit CTimeCodeDlg(QWidget* parent = nullptr);
    // Fills the name box from the registry and the controls from m_Record (exec runs it first).
    void OnInitDialog();

    // The record being edited: filled by the caller before exec, read after OK.
    CTimeCodeData& m_Record;
    CTimeCodeDlgLogic& Logic() { return m_logic; }

    // The bar's frame rectangle (control 1093) in dialog coordinates.
    QRect BarRect() const;
    QLineEdit* PeriodEdit(int i) const { return m_edits[size_t(i)]; }
    QComboBox* NameBox() const { return m_name; }
    // Loads the controls from the logic.
    void LoadControls();

    int exec() override;
    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void OnDirectInput();
    void OnReset();

    QComboBox* m_name = nullptr;
    std::array<QLineEdit*, 20> m_edits{};
    QPushButton* m_direct = nullptr;
    QPushButton* m_reset = nullptr;
    QFrame* m_barFrame = nullptr;
    bool m_initialised = false;
};
