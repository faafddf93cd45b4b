// The fingerprint page of the user sheet (CUserInfoTemplate, "지문"): enrolment through the PC
// scanner or a device, the two fingers with their duress boxes, the two security-level lists, and the
// card fields with their buttons.
//
// Card work attaches from outside: FingerCardOperations() (users/UserSheetFinger.h) holds the
// read, write and format operations and the card-ID dialog; the buttons call them with the page's
// form and the page as IFingerPageHost. The setters below let them show what they read.
#pragma once

#include "users/UserSheetFinger.h"
#include "users/ui/UserSheet.h"

#include <QPointer>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class CUserInfoTemplate : public CUserSheetPage, public IFingerPageHost {
    Q_OBJECT
  public:
    explicit CUserInfoTemplate(CUserInfoDlg* sheet);
    ~CUserInfoTemplate() override;

    // CUserSheetPage
    void SetUser(CUserData* user) override;
    void SetUserID(uint32_t id) override;
    void SetUserDetails(const QString& name, const QString& password, int level, const QDateTime& start,
                        const QDateTime& expiry) override;
    void SetAccessGroups(const std::array<uint8_t, 4>& bytes, bool extended) override;
    void SetSheetValues(int bypass, int authLimit) override;
    void WriteRecord() override;
    void OnSetActive() override;
    // Leaving the page: the controls into the form, and the levels and the always-pass flag chosen
    // here become the sheet's values that the next activation shows.
    void OnKillActive() override;
    // The end of a run: the saved device becomes current again and the next activation opens the
    // page afresh for the sheet's next record.
    void OnSheetClosed() override;
    void ClearPendingCardWords() override;

    // The page start (run on the first activation).
    void OnInitDialog();
    bool Initialised() const { return m_initialised; }

    // Commands.
    void OnScanFirst() { OnScan(0); }
    void OnScanSecond() { OnScan(1); }
    void OnDeleteFirst() { OnDelete(0); }
    void OnDeleteSecond() { OnDelete(1); }
    void OnDuressFirst() { OnDuress(0); }
    void OnDuressSecond() { OnDuress(1); }
    void OnVerify();
    void OnEnrolThroughDevice();
    void OnBypassCard();
    void OnDeviceChanged();

    // Card fields shown by the page.
    void SetCardSerial(uint32_t cardNo);
    void SetRfid(int cardCustomID, int rfid, int cardVersion);
    void SetCardUserID(uint32_t id);

    // IFingerPageHost
    void ShowValues() override;
    void RepaintFingers() override;
    void UpdateButtons() override;
    void SyncUserID(uint32_t id) override;
    void SyncUserDetails(const QString& name, const QString& password, int level, const QDateTime& issue,
                         const QDateTime& expiry) override;
    void PassAccessGroups(const std::array<uint8_t, 4>& bytes) override;
    void PassEntranceLimit(int limit) override;

    CUserFingerForm& Form() { return m_form; }
    QWidget* Control(int id) const;
    // Runs the consent form before the first scan under template encryption; IDOK when agreed.
    // Tests replace it.
    std::function<int()> runConsent;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void OnScan(int finger);
    void OnDelete(int finger);
    void OnDuress(int finger);
    void ReadControls();
    void ShowLevels();
    void RunCardOperation(const std::function<void(CUserFingerForm&, IFingerPageHost&)>& op);

    CUserInfoDlg* m_sheet;
    CUserFingerForm m_form;
    int m_busyDepth = 0;                 // device steps under way (the sheet greyed)
    QPointer<QWidget> m_focusBeforeBusy; // where the focus was when the sheet greyed
    bool m_initialised = false;
    QCheckBox* m_throughDevice;
    QComboBox* m_devices;
    QPushButton* m_wiegand;
    std::array<QCheckBox*, 2> m_duress{};
    std::array<QWidget*, 2> m_frames{};
    std::array<QPushButton*, 2> m_scan{};
    std::array<QPushButton*, 2> m_delete{};
    QComboBox* m_terminalLevel;
    QComboBox* m_readerLevel;
    QLabel* m_serial;
    QLabel* m_rfid;
    QLabel* m_userId;
    QCheckBox* m_bypass;
    std::array<QPushButton*, 3> m_cardButtons{};
    QPushButton* m_verify;
};
