// Tab 4 "스마트카드" of the reader view: the card layout of a Quillet Smart reader on the layout
// editor (grid, legend, template-size list, choosing check boxes, reset).
#pragma once

#include "devconfig/MQSmartCard.h"
#include "devconfig/ui/MQLayoutGridWidget.h"
#include "devconfig/ui/MQTabView.h"

class CDeviceSmartCardView : public CMQTabView {
    Q_OBJECT
  public:
    explicit CDeviceSmartCardView(QWidget* parent = nullptr);
    int Refresh() override;
    CMQSmartCardTab& Logic() { return m_logic; }
    CMQLayoutEditor* Editor() const { return m_editor; }

    void EnableControls(int enable) override;
    void ShowConfig() override;

  private:
    void OnChoosing(bool active);

    CMQSmartCardTab m_logic;
    CMQLayoutEditor* m_editor = nullptr;
    bool m_enabled = false;
};

void InstallDeviceSmartCardView();
