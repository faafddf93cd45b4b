// The user sheet (CUserInfoDlg) with its four pages, and the basic page (CUserInfoBasic).
#pragma once

#include "users/UserEditor.h"
#include "users/UserCodesAndPhotos.h"
#include "users/UserSheetBasic.h"

#include <QDateTime>
#include <QDialog>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <memory>

class CUserInfoDlg;
class CUserInfoCustom;
using CustomFieldArray = std::array<CustomFieldEntry, CustomFieldSettings::kFields>;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTabWidget;

// What one page of the sheet answers to. The custom-field, fingerprint and T&A pages derive from it;
// until they are built, plain pages stand in for them and accept everything.
class CUserSheetPage : public QWidget {
    Q_OBJECT
  public:
    explicit CUserSheetPage(QWidget* parent = nullptr) : QWidget(parent) {}
    virtual void SetUser(CUserData*) {}
    virtual void SetUserID(uint32_t) {}
    virtual void SetUserDetails(const QString& /*name*/, const QString& /*password*/, int /*level*/,
                                const QDateTime& /*start*/, const QDateTime& /*expiry*/) {}
    virtual void SetAccessGroups(const std::array<uint8_t, 4>& /*bytes*/, bool /*extended*/) {}
    virtual void SetSheetValues(int /*bypass*/, int /*authLimit*/) {}
    // Called when the sheet closes with OK: false keeps the sheet open on this page.
    virtual bool Apply() { return true; }
    // Writes the page's values into the record (after every page accepted).
    virtual void WriteRecord() {}
    virtual void OnSetActive() {}
    // The page is left for another: it takes what its controls show into its values.
    virtual void OnKillActive() {}
    // The run of the sheet ended (OK or Cancel): what the page opened for the run is closed.
    virtual void OnSheetClosed() {}
    virtual void ClearPendingCardWords() {}
    virtual bool AppliedToAll() const { return false; }
};

class CUserInfoBasic : public CUserSheetPage {
    Q_OBJECT
  public:
    explicit CUserInfoBasic(CUserInfoDlg* sheet);

    void SetUser(CUserData* user) override;
    void SetUserID(uint32_t id) override;
    void SetUserDetails(const QString& name, const QString& password, int level, const QDateTime& start,
                        const QDateTime& expiry) override;
    void SetAccessGroups(const std::array<uint8_t, 4>& bytes, bool extended) override;
    void SetSheetValues(int bypass, int authLimit) override;
    // The page start: codes, template load, photo file, lists, fields, rights.
    void OnInitDialog();
    bool Apply() override;
    void WriteRecord() override;
    void OnSetActive() override;
    void OnKillActive() override;

    CUserBasicForm& Form() { return m_form; }
    QWidget* Control(int id) const;
    QComboBox* GroupList(int k) const { return m_groups[size_t(k)]; }
    // The photo button (1014): runs the photo dialog. Tests replace the run.
    void OnPhoto();
    std::function<bool(CUserBasicForm&)> runPhotoDialog;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void FillCodeList(QComboBox* list, const std::vector<std::pair<QString, int>>& entries, int code);
    void FillGroupLists();
    void ShowGroups();
    void ShowFields();
    void ReadControls();
    void OnGroupChanged();
    void SyncDetails();
    void EditCodes(int which);
    bool Extended() const;

    CUserInfoDlg* m_sheet;
    CUserBasicForm m_form;
    bool m_aborted = false;
    bool m_updating = false;
    QLineEdit* m_userId;
    QLineEdit* m_name;
    QComboBox* m_company;
    QComboBox* m_department;
    QComboBox* m_title;
    QLineEdit* m_phone;
    QLineEdit* m_mobile;
    QLineEdit* m_email;
    QComboBox* m_gender;
    QDateEdit* m_birthday;
    QDateEdit* m_start;
    QDateEdit* m_expiry;
    QLineEdit* m_hour;
    QCheckBox* m_active;
    QCheckBox* m_bypass;
    std::array<QComboBox*, 4> m_groups{};
    QLineEdit* m_authLimit;
    QLineEdit* m_authMinTerm;
    QLineEdit* m_password;
    QComboBox* m_level;
    QWidget* m_photoFrame;
    QPushButton* m_photoButton;
};

class CUserInfoDlg : public QDialog, public IUserEditor {
    Q_OBJECT
  public:
    explicit CUserInfoDlg(QWidget* parent = nullptr);
    ~CUserInfoDlg() override;

    // IUserEditor. The custom-field settings come as a CustomFieldArray.
    void SetUser(CUserData* user) override;
    void ClearPendingCardWords() override;
    void SetCustomFieldSettings(const void* settings) override;
    void SetStore(std::function<bool()> store) override { m_store = std::move(store); }
    bool Run() override;
    bool AppliedToAll() const override;

    static uint32_t NextFreeUserID();
    void SyncUserID(uint32_t id);
    void SyncUserDetails(const QString& name, const QString& password, int level, const QDateTime& start,
                         const QDateTime& expiry);
    // Hands the basic page's groups to the fingerprint page.
    void SyncAccessGroups(const std::array<uint8_t, 4>& bytes, bool extended);

    CUserInfoBasic* BasicPage() const { return m_basic; }
    CUserSheetPage* Page(int index) const { return m_pages[size_t(index)]; }
    QTabWidget* Tabs() const { return m_tabs; }
    bool BasicIsActive() const;

    void accept() override;
    // Every way out of a run: the pages close what they opened for it.
    void done(int result) override;

  private:
    QTabWidget* m_tabs;
    CUserInfoBasic* m_basic;
    CUserInfoCustom* m_custom;
    std::array<CUserSheetPage*, 4> m_pages{};
    CUserData* m_user = nullptr;
    int m_activePage = 0;
    std::function<bool()> m_store;
};

// Makes the user list view use this sheet.
void InstallUserSheet();
