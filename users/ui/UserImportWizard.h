// The import wizard (caption 118): open and preview a CSV file (page 119), assign a user column to
// each file column (page 120, with dialog 231), then import the records (page 121).
#pragma once

#include "users/UserCsvImport.h"

#include <QStringList>
#include <QWizard>
#include <QWizardPage>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;

class CUserImportWizard;

// Page 119: the file (1225, read-only), its chooser (1103) and the preview of its first records (1027),
// whose column headers can be dragged into another order.
class CUserImportFirst : public QWizardPage {
    Q_OBJECT
  public:
    explicit CUserImportFirst(CUserImportWizard* wizard);

    bool isComplete() const override;
    bool validatePage() override;
    void OnOpenFile();
    QTableView* Preview() const { return m_preview; }
    QLineEdit* PathEdit() const { return m_path; }

  private:
    void Clear();

    CUserImportWizard* m_wizard;
    QLineEdit* m_path;
    QTableView* m_preview;
    QStandardItemModel* m_model;
};

// Page 120: one row per file column with its sample and the user column it is read into; a click on
// a row's third cell chooses that column.
class CUserImportSecond : public QWizardPage {
    Q_OBJECT
  public:
    explicit CUserImportSecond(CUserImportWizard* wizard);

    void initializePage() override;
    bool isComplete() const override;
    void FillRows();
    void OnRowClick(int row);
    QTableView* List() const { return m_list; }

    // Runs dialog 231 for a row: the dialog's result (1 OK, 1233 remove, 0 cancel) and the column
    // chosen. Tests replace it.
    std::function<int(const QStringList& names, const std::vector<int>& flags, int current, int* chosen)>
        runItemDialog;

  private:
    CUserImportWizard* m_wizard;
    QTableView* m_list;
    QStandardItemModel* m_model;
};

// Page 121: the status text (1223), the progress (1224) and "가져오기" (1230).
class CUserImportThird : public QWizardPage {
    Q_OBJECT
  public:
    explicit CUserImportThird(CUserImportWizard* wizard);

    void initializePage() override;
    void Import();
    QLabel* StatusText() const { return m_status; }
    QProgressBar* Progress() const { return m_progress; }
    QPushButton* ImportButton() const { return m_import; }
    // The import run; its duplicate answer lives as long as the wizard.
    CUserCsvImport& Run() { return m_run; }

  private:
    CUserImportWizard* m_wizard;
    QLabel* m_status;
    QProgressBar* m_progress;
    QPushButton* m_import;
    CUserCsvImport m_run;
};

class CUserImportWizard : public QWizard {
    Q_OBJECT
  public:
    explicit CUserImportWizard(QWidget* parent = nullptr);

    void SetFields(const QStringList& names, const int* flags, int count);
    void SetFileName(const QString& path) { m_path = path; }
    // The file's columns: their names, and per file column the user column read into it (-1 none).
    void SetColumns(const QStringList& names, const std::vector<int>& mapping);
    void SetSamples(const QStringList& values) { m_samples = values; }
    // The order in which the second page lists the file columns (the preview's order).
    void SetColumnOrder(const std::vector<int>& order) { m_order = order; }

    const QStringList& FieldNames() const { return m_fieldNames; }
    std::vector<int>& FieldFlags() { return m_fieldFlags; }
    const QString& FileName() const { return m_path; }
    const QStringList& ColumnNames() const { return m_columnNames; }
    std::vector<int>& ColumnMapping() { return m_mapping; }
    const QStringList& SampleValues() const { return m_samples; }
    const std::vector<int>& ColumnOrder() const { return m_order; }

    CUserImportFirst* First() const { return m_first; }
    CUserImportSecond* Second() const { return m_second; }
    CUserImportThird* Third() const { return m_third; }

  private:
    QStringList m_fieldNames;
    std::vector<int> m_fieldFlags;
    QString m_path;
    QStringList m_columnNames;
    std::vector<int> m_mapping;
    QStringList m_samples;
    std::vector<int> m_order;
    CUserImportFirst* m_first;
    CUserImportSecond* m_second;
    CUserImportThird* m_third;
};

// Runs the import wizard modally with the 46 column names (UserFieldNames()). The caller repopulates
// the user grid and shows the user count afterwards. The wizard's result. The second form leaves the
// assigned columns in the caller's flags.
int RunUserImportWizard(QWidget* parent, const QStringList& fieldNames);
int RunUserImportWizard(QWidget* parent, const QStringList& fieldNames, std::vector<int>& fieldFlags);
