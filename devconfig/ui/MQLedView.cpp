/*
 * Shows three output groups side by side, one per port, over a single CMQLedTab. Assign, unassign
 * and select go from a group straight to the logic with the port number; a commit gathers the
 * edits of the three groups and hands them over in one call. ShowConfig refills the groups with
 * m_showing raised, so a commit fired by the filling stores nothing.
 */
#include "devconfig/ui/MQLedView.h"

#include "core/StringTable.h"
#include "devconfig/MQInfo.h"
#include "devconfig/ui/MQInfoView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

CDeviceLEDView::CDeviceLEDView(QWidget* parent) : CMQTabView(parent) {
    setObjectName(QStringLiteral("CDeviceLEDView"));
    auto* layout = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout();
    // One row of control ids per port, in port order, since the loop below takes row p for port p.
    const std::array<MQOutputGroupIds, kMQLedPorts> ids{{{1083, 337, 338, 1091, 1072, 1074, 1075, 1076},
                                                         {330, 335, 336, 329, 331, 332, 333, 334},
                                                         {1084, 1119, 1120, 1092, 1077, 1078, 1079, 1080}}};
    for (int p = 0; p < kMQLedPorts; ++p) {
        auto* group =
            new CMQOutputGroup(LoadString(36320 + p), &m_logic.Port(p), ids[static_cast<size_t>(p)], this);
        // p is captured by value, as these callbacks run after the loop has ended.
        group->onAssign = [this, p](int row) { m_logic.Assign(p, row); };
        group->onUnassign = [this, p](int row) { m_logic.Unassign(p, row); };
        group->onSelect = [this, p](int row) { m_logic.Select(p, row); };
        group->onCommit = [this] {
            if (!m_showing) {
                StoreControls();
            }
        };
        m_groups[static_cast<size_t>(p)] = group;
        groups->addWidget(group);
    }
    layout->addLayout(groups, 1);
    layout->addWidget(MakeButtonRow(&m_logic, 1031));
    m_logic.SetHost(this);
    // The groups must exist by now: this call walks m_groups and uses each entry without a null
    // check.
    EnableControls(0);
}

int CDeviceLEDView::Refresh() {
    return m_logic.Refresh();
}

bool CDeviceLEDView::PortUnread(int port) {
    // The form's part numbers are the port numbers here, so the port is looked up as it is.
    const std::vector<int> unread = m_logic.Form().UnreadParts();
    return std::find(unread.begin(), unread.end(), port) != unread.end();
}

void CDeviceLEDView::EnableParts() {
    for (int p = 0; p < kMQLedPorts; ++p) {
        m_groups[static_cast<size_t>(p)]->setEnabled(m_enabled != 0 && !PortUnread(p));
    }
}

void CDeviceLEDView::EnableControls(int enable) {
    m_enabled = enable;
    CMQTabView::EnableControls(enable);
    // Runs after the base call, which sets every control and would otherwise switch the group of
    // an unread port back on.
    EnableParts();
}

void CDeviceLEDView::ShowConfig() {
    m_showing = true;
    // The controls follow what the last read took from this reader (a tab that enables them before
    // the lookup has them set before the read).
    EnableControls(m_enabled);
    for (int p = 0; p < kMQLedPorts; ++p) {
        CMQOutputGroup* group = m_groups[static_cast<size_t>(p)];
        group->Fill(-1);
        if (PortUnread(p)) {
            // Nothing shows of a port not read from this reader in this visit.
            group->Blank();
        }
    }
    m_showing = false;
}

bool CDeviceLEDView::StoreControls() {
    std::array<MQEventEdits, kMQLedPorts> edits{};
    for (size_t p = 0; p < edits.size(); ++p) {
        edits[p] = m_groups[p]->Edits();
    }
    return m_logic.CommitEdits(edits);
}

void InstallDeviceLEDView() {
    RegisterMQReaderTab(kMQTabLedBuzzer, [](QWidget* parent) { return new CDeviceLEDView(parent); });
}
