// Tab 2 "LED/비프음" of the reader view: the event lists of the green LED, the red LED and the
// buzzer, each as an output group of the inputs/outputs tab.
#pragma once

#include "devconfig/MQLed.h"
#include "devconfig/ui/MQIoView.h"

#include <array>

class CDeviceLEDView : public CMQTabView {
    Q_OBJECT
  public:
    explicit CDeviceLEDView(QWidget* parent = nullptr);
    int Refresh() override;
    CMQLedTab& Logic() { return m_logic; }

    void ShowConfig() override;
    bool StoreControls() override;

    CMQOutputGroup* Group(int port) const { return m_groups[static_cast<size_t>(port)]; }

  private:
    CMQLedTab m_logic;
    std::array<CMQOutputGroup*, kMQLedPorts> m_groups{};
};

void InstallDeviceLEDView();
