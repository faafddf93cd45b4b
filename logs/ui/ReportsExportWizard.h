// The log export wizard: the columns, the file, the writing.
#pragma once

#include "logs/loglist/LogCsv.h"

#include <QWizard>
#include <QWizardPage>

// Declares the export wizard and its three pages, which work on one column selection owned by the
// wizard. The first page changes it through a reference, and the third reads it through a const
// reference together with the second page's file field. Widgets and pages have Qt parents, which
// delete them, so the raw pointers here own nothing.
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

class CReportsExportFirst : public QWizardPage {
    Q_OBJECT
  public:
    explicit CReportsExportFirst(CLogExportColumns& columns, QWidget* parent = nullptr);
    bool isComplete() const override;
    // Needed after the columns are changed from outside this page, since the lists do not notice
    // such a change themselves.
    void Rebuild();

    QListWidget* UnchosenList() const { return m_unchosen; }     // 1027
    QListWidget* ChosenList() const { return m_chosen; }         // 1028
    QPushButton* AddButton() const { return m_add; }             // 1227 ">"
    QPushButton* RemoveButton() const { return m_remove; }       // 1226 "<"
    QPushButton* AddAllButton() const { return m_addAll; }       // 1229 ">>"
    QPushButton* RemoveAllButton() const { return m_removeAll; } // 1228 "<<"

  private:
    void UpdateButtons();
    void ToggleSelected(QListWidget* list);

    // The selection itself, not a copy; the lists only mirror it.
    CLogExportColumns& m_columns;
    QListWidget* m_unchosen;
    QListWidget* m_chosen;
    QPushButton* m_add;
    QPushButton* m_remove;
    QPushButton* m_addAll;
    QPushButton* m_removeAll;
};

// Takes the path of the file to write, typed or chosen; Next stays disabled while the field is
// empty.
class CReportsExportSecond : public QWizardPage {
    Q_OBJECT
  public:
    explicit CReportsExportSecond(QWidget* parent = nullptr);
    bool isComplete() const override;
    QLineEdit* FileEdit() const { return m_file; } // 1225
    void ChooseFile();                             // 1103

  private:
    QLineEdit* m_file;
};

class CReportsExportThird : public QWizardPage {
    Q_OBJECT
  public:
    CReportsExportThird(const CLogExportColumns& columns, const CReportsExportSecond& file,
                        QWidget* parent = nullptr);
    void initializePage() override;
    // "마침" writes the file when "내보내기" has not, and closes the wizard only once it is written.
    bool validatePage() override;
    // Writes the file: 1 when written, 0 when it could not be opened.
    int Export();
    void OnExport(); // 1229 "내보내기"
    bool Written() const { return m_written; }

    QLabel* Text() const { return m_text; }          // 1223
    QProgressBar* Progress() const { return m_bar; } // 1224
    QPushButton* ExportButton() const { return m_button; }

  private:
    const CLogExportColumns& m_columns;
    // The page rather than its text, so the export uses the path the field holds when it starts.
    const CReportsExportSecond& m_file;
    QLabel* m_text;
    QProgressBar* m_bar;
    QPushButton* m_button;
    // Tells a failure during writing from success, which Export's return value of 1 does not.
    bool m_writeFailed = false;
    // True from a successful write until the page is entered again; meanwhile the export button is
    // disabled and Finish writes nothing more.
    bool m_written = false;
};

class CReportsExportWizard : public QWizard {
    Q_OBJECT
  public:
    explicit CReportsExportWizard(QWidget* parent = nullptr);
    CLogExportColumns& Columns() { return m_columns; }
    CReportsExportFirst* First() const { return m_first; }
    CReportsExportSecond* Second() const { return m_second; }
    CReportsExportThird* Third() const { return m_third; }

  private:
    CLogExportColumns m_columns;
    CReportsExportFirst* m_first;
    CReportsExportSecond* m_second;
    CReportsExportThird* m_third;
};
