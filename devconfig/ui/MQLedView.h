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

    void EnableControls(int enable) override;
    void ShowConfig() override;
    bool StoreControls() override;

    CMQOutputGroup* Group(int port) const { return m_groups[static_cast<size_t>(port)]; }

  private:
    // Each port is a part of the tab's read, shown by its group; the group of a port not read from
    // the reader shown is off, the others follow the page.
    bool PortUnread(int port);
    void EnableParts();

    CMQLedTab m_logic;
    int m_enabled = 0; // what the page's controls were last set to
    std::array<CMQOutputGroup*, kMQLedPorts> m_groups{};
};

void InstallDeviceLEDView();
