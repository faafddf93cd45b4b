// The custom-field page of the user sheet (CUserInfoCustom) and the custom field settings dialog
// (CCustomFieldDlg).
#pragma once

#include "users/UserSheetCustom.h"
#include "users/ui/UserSheet.h"

#include <QCheckBox>
#include <QDialog>

#include <array>
#include <vector>

class QGridLayout;
class QLineEdit;

class CUserInfoCustom : public CUserSheetPage {
    Q_OBJECT
  public:
    explicit CUserInfoCustom(QWidget* parent = nullptr);

    void SetUser(CUserData* user) override;
    void SetUserID(uint32_t id) override { m_userId = id; }
    void SetSettings(const std::array<CustomFieldEntry, CustomFieldSettings::kFields>& fields);
    // Builds one control per used field from the settings and the record.
    void CreateControls();
    void WriteRecord() override;
    // "설정" (1129): the settings dialog; after OK the controls are built again.
    void OnSettings();
    std::function<bool()> runSettingsDialog;

    QWidget* Control(int id) const;

  private:
    CUserData* m_user = nullptr;
    uint32_t m_userId = 0;
    std::array<CustomFieldEntry, CustomFieldSettings::kFields> m_settings;
    std::vector<CustomFieldSlot> m_slots;
    std::vector<QWidget*> m_created;
    QGridLayout* m_grid;
};

class CCustomFieldCheckBox : public QCheckBox {
    Q_OBJECT
  public:
    using QCheckBox::QCheckBox;
};

class CCustomFieldDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CCustomFieldDlg(QWidget* parent = nullptr);

    void EnableLabelEdits();
    void accept() override;

    CCustomFieldForm& Form() { return m_form; }
    CCustomFieldCheckBox* Box(int entry) const { return m_boxes[size_t(entry)]; }
    QLineEdit* LabelEdit(int entry) const { return m_edits[size_t(entry)]; }

  private:
    void ReadControls();
    CCustomFieldForm m_form;
    std::array<CCustomFieldCheckBox*, CustomFieldSettings::kFields> m_boxes{};
    std::array<QLineEdit*, CustomFieldSettings::kFields> m_edits{};
};
