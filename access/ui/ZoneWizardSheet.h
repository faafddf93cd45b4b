// The zone wizard: CGroupPropertySheet, a QWizard of ten pages whose page ids are the page numbers
// of the navigation rules in access/ZoneWizard.h. Controls carry their dialog ids as object names.
#pragma once

#include "access/ZoneWizard.h"

#include <QWizard>
#include <QWizardPage>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTableWidget;

class CGroupPropertySheet;

// What every page shares: the sheet's model, the target chosen by its Next, its Back rule.
class CZoneWizardPage : public QWizardPage {
    Q_OBJECT
  public:
    CZoneWizardPage(CGroupPropertySheet& sheet, int page);
    int nextId() const override;
    bool validatePage() override;
    void initializePage() override;

  protected:
    CZoneWizardModel& Model() const;
    // The page's Next rule (may change the model); kStayOnPage keeps the page.
    virtual int TakeNext() = 0;
    // Where Next would go with the controls as they are (no change).
    virtual int ProspectiveNext() const = 0;
    virtual void Shown() {}

    CGroupPropertySheet& m_sheet;
    int m_page;
    int m_taken = kStayOnPage;
};

class CGroupPropertySheet : public QWizard {
    Q_OBJECT
  public:
    explicit CGroupPropertySheet(QWidget* parent = nullptr);

    CZoneWizardModel& Model() { return m_model; }
    // Runs the sheet on a copy of the record: 12325 on Finish (the record then takes the sheet's),
    // else 2; Cancel puts the caches and device records back.
    static int EditZone(CDeviceGroupData& zone, QWidget* parent);

    void reject() override;
    void accept() override;
    // Shows the Back and Next buttons as the current page allows.
    void UpdateButtons();
    // Goes back to the sub-zone choice page for another sub-zone.
    void RewindToChoice();
    bool Rewinding() const { return m_rewinding; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    CZoneWizardModel m_model;
    bool m_rewinding = false;
};

// Installs the sheet behind the application's zone-edit seam.
void InstallZoneWizard();
