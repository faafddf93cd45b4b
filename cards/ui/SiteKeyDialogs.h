// The site-key dialogs: the entry dialog that desktop card work asks first (227), the Mifare key
// change for terminals and Quillet Plus readers (428), and the key wizard for module-protocol
// smart-card readers (pages 256-260). Key fields echo as password fields.
#pragma once

#include "cards/CardInfoLogic.h"
#include "cards/SiteKeyDevices.h"
#include "core/ui/ThemedDialog.h"

#include <QWizard>
#include <QWizardPage>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// Dialog 227 "사이트키 입력".
class CSiteKeyDlg : public CThemedDialog {
    Q_OBJECT
  public:
    explicit CSiteKeyDlg(QWidget* parent = nullptr);
    void accept() override;

    // What the caller reads on OK.
    QString CurrentKeyText() const;
    bool ChangeKey() const;
    QString NewKeyText() const;

    QLineEdit* CurrentEdit() const { return m_current; }
    QCheckBox* ChangeCheck() const { return m_change; }
    QLineEdit* NewEdit() const { return m_new; }
    QLineEdit* ConfirmEdit() const { return m_confirm; }

  private:
    QLineEdit* m_current; // 1178
    QCheckBox* m_change;  // 1181
    QLineEdit* m_new;     // 1179
    QLineEdit* m_confirm; // 1180
};

// Dialog 428: the Mifare site keys of every terminal and Quillet Plus reader.
class CMifareSiteKeyDlg : public CThemedDialog {
    Q_OBJECT
  public:
    explicit CMifareSiteKeyDlg(QWidget* parent = nullptr);
    void accept() override;

    CMifareSiteKeyLogic& Logic() { return m_logic; }
    QLineEdit* Field(int id) const; // 1012-1016
    QCheckBox* UseSecondaryCheck() const { return m_use; }
    QGroupBox* SecondaryGroup() const { return m_group; }

  private:
    CMifareSiteKeyLogic m_logic;
    QLineEdit* m_fields[5] = {};
    QCheckBox* m_use;   // 1018
    QGroupBox* m_group; // 1634
};

class CSiteKeyWizard;

// Pages 258, 260 and 257: the key fields and the two options of a task.
class CSiteKeyTaskPage : public QWizardPage {
    Q_OBJECT
  public:
    CSiteKeyTaskPage(CSiteKeyWizard* wizard, int task);
    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;

    QLineEdit* CurrentEdit() const { return m_current; }
    QLineEdit* NewEdit() const { return m_new; }
    QLineEdit* ConfirmEdit() const { return m_confirm; }
    QCheckBox* UseSecondaryCheck() const { return m_use; }
    QCheckBox* AutoUpdateCheck() const { return m_auto; }
    QCheckBox* CurrentAsSecondaryCheck() const { return m_asSecondary; }

  private:
    CSiteKeyWizard* m_wizard;
    int m_task;
    QLineEdit* m_current = nullptr;     // 1178
    QLineEdit* m_new = nullptr;         // 1179
    QLineEdit* m_confirm = nullptr;     // 1180
    QCheckBox* m_use = nullptr;         // 425 / 204
    QCheckBox* m_auto = nullptr;        // 1256 / 205
    QCheckBox* m_asSecondary = nullptr; // 432
};

// The site-key wizard: first page (256), the three task pages and the result page (259).
class CSiteKeyWizard : public QWizard {
    Q_OBJECT
  public:
    enum PageId { kFirstPage = 0, kPrimaryPage = 1, kSecondaryPage = 2, kOptionPage = 3, kResultPage = 4 };
    explicit CSiteKeyWizard(QWidget* parent = nullptr);

    CSiteKeyWizardLogic m_logic;
    bool m_bLastRunSucceeded = false;

    QRadioButton* TaskRadio(int task) const { return m_tasks[task]; }
    CSiteKeyTaskPage* TaskPage(int task) const { return m_pages[task]; }
    QLabel* ResultText() const { return m_resultText; }
    QLabel* ResultNote() const { return m_resultNote; }
    int ChosenTask() const;
    QString m_strNextText;

  private:
    QRadioButton* m_tasks[3] = {};
    CSiteKeyTaskPage* m_pages[3] = {};
    QLabel* m_resultText = nullptr; // 431
    QLabel* m_resultNote = nullptr; // 426
    friend class CSiteKeyResultPage;
};

// What an accepted entry dialog gives the card dialogs: the current key and, with "사이트키 변경",
// the new one, as 48-bit values.
CardInfoSiteKeyAnswer SiteKeyAnswerOf(const CSiteKeyDlg& dialog);
// The site-key question of the card information dialog and the user sheet: dialog 227 over the
// active window; false on Cancel. The typed texts are cleared when it closes.
bool AskSiteKeyByDialog(CardInfoSiteKeyAnswer& answer);

// Puts the two site-key commands of the main window in, and dialog 227 as the card dialogs' key
// question.
void InstallSiteKeyDialogs();
