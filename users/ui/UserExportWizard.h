// The export wizard (caption 114): choose the user columns (page 115), the file (page 116), then
// write the checked users (page 117).
#pragma once

#include <QStringList>
#include <QWizard>
#include <QWizardPage>

#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

class CUserExportWizard;

// Page 115: the columns not chosen (1027) and the chosen ones (1028), moved with >, <, >>, <<.
class CUserExportFirst : public QWizardPage {
    Q_OBJECT
  public:
    explicit CUserExportFirst(CUserExportWizard* wizard);

    void initializePage() override;
    bool isComplete() const override;

    void RebuildLists();
    void UpdateButtons();
    QListWidget* Unchosen() const { return m_unchosen; }
    QListWidget* Chosen() const { return m_chosen; }
    QPushButton* Button(int id) const;

  private:
    void Flip(QListWidget* list, bool all);

    CUserExportWizard* m_wizard;
    QListWidget* m_unchosen;
    QListWidget* m_chosen;
    QPushButton* m_add;       // 1227 ">"
    QPushButton* m_remove;    // 1226 "<"
    QPushButton* m_addAll;    // 1229 ">>"
    QPushButton* m_removeAll; // 1228 "<<"
};

// Page 116: the file to write (1225) and its chooser (1103).
class CUserExportSecond : public QWizardPage {
    Q_OBJECT
  public:
    explicit CUserExportSecond(CUserExportWizard* wizard);

    bool isComplete() const override;
    bool validatePage() override;
    void OnChooseFile();
    QLineEdit* PathEdit() const { return m_path; }

  private:
    CUserExportWizard* m_wizard;
    QLineEdit* m_path;
};

// Page 117: the status text (1223), the progress (1224) and "내보내기" (1229).
class CUserExportThird : public QWizardPage {
    Q_OBJECT
  public:
    explicit CUserExportThird(CUserExportWizard* wizard);

    void initializePage() override;
    // "마침": writes the file first when "내보내기" has not written it; a failed write keeps the
    // wizard open with the failure shown, so that a closed wizard always means a written file.
    bool validatePage() override;
    void OnExport();
    // Writes the file; false on failure (the status text tells which).
    bool WriteFile();
    bool Written() const { return m_written; }
    QLabel* StatusText() const { return m_status; }
    QProgressBar* Progress() const { return m_progress; }
    QPushButton* ExportButton() const { return m_export; }

  private:
    CUserExportWizard* m_wizard;
    QLabel* m_status;
    QProgressBar* m_progress;
    QPushButton* m_export;
    bool m_written = false;
};

class CUserExportWizard : public QWizard {
    Q_OBJECT
  public:
    explicit CUserExportWizard(QWidget* parent = nullptr);

    // The 46 column names (blank = not offered) and their flags (1 = chosen).
    void SetFields(const QStringList& names, const int* flags, int count);
    void SetFileName(const QString& path) { m_path = path; }

    const QStringList& FieldNames() const { return m_fieldNames; }
    std::vector<int>& FieldFlags() { return m_fieldFlags; }
    const QString& FileName() const { return m_path; }

    CUserExportFirst* First() const { return m_first; }
    CUserExportSecond* Second() const { return m_second; }
    CUserExportThird* Third() const { return m_third; }

  private:
    QStringList m_fieldNames;
    std::vector<int> m_fieldFlags;
    QString m_path;
    CUserExportFirst* m_first;
    CUserExportSecond* m_second;
    CUserExportThird* m_third;
};

// Runs the export wizard modally on the checked users of the user list with the 46 column names
// (UserFieldNames()); the caller has made sure that a user is checked. The wizard's result. The
// second form starts from the caller's flags and leaves the chosen columns in them.
int RunUserExportWizard(QWidget* parent, const QStringList& fieldNames);
int RunUserExportWizard(QWidget* parent, const QStringList& fieldNames, std::vector<int>& fieldFlags);

// What the pages of both CSV wizards share: the wizard's button texts and layout, the status font.
void PrepareUserCsvWizard(QWizard* wizard, int captionId);
QFont UserCsvStatusFont();

// The controls of the last page of either CSV wizard: the status line (1223), the progress bar (1224)
// and the button that starts the run, stacked in the middle of the page.
struct UserCsvRunControls {
    QLabel* status;
    QProgressBar* progress;
    QPushButton* button;
};
UserCsvRunControls BuildUserCsvRunPage(QWizardPage* page, int buttonTextId, int buttonId);
