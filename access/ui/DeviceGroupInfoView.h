// The zone view (view 11): the zone chosen in the zone tree, its master's synchronisation switches
// and sub-zones, with "적용", "추가/편집", "제거" and "다시 가져오기". Controls carry their form ids as
// object names; what the buttons do is in access/ZoneView.h.
#pragma once

#include "access/ZoneView.h"
#include "frame/ui/FrameView.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

constexpr int kDeviceGroupInfoViewIndex = 11;

class CDeviceGroupInfoView : public CFrameView {
    Q_OBJECT
  public:
    explicit CDeviceGroupInfoView(QWidget* parent = nullptr);

    // The zone to show (a record of g_DeviceGroupMap, null for none), then ShowZone.
    void SetZone(CDeviceGroupData* zone) { m_logic.SetZone(zone); }
    void ShowZone();

    void OnEditZone();
    void OnApply();
    void OnRemoveSubZone();
    void OnReadAgain();

    CZoneViewLogic& Logic() { return m_logic; }

    // IFrameViewOps: the device pane clears the view, or hands it a zone (null keeps the current one).
    void RefreshForm() override { ShowZone(); }
    void ClearZone() override;
    void ShowZone(const CDeviceGroupData* zone) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    CZoneViewLogic m_logic;
    QLineEdit *m_name, *m_master, *m_count;
    QCheckBox *m_user, *m_log, *m_time;
    QPushButton *m_apply, *m_edit, *m_remove, *m_readAgain;
    QStandardItemModel* m_rows;
    QTableView* m_list;
};

// Puts the zone view in as view 11 and the zone wizard behind the zone-edit seam.
void InstallZoneViews();
