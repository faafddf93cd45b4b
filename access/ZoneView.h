// What the zone view does apart from its window: the values it shows for a zone, and its four
// operations (edit with the wizard, apply the switches to the master and every member, remove a
// sub-zone from the master, read the master's block again). The device calls of each device run in
// a device step; failures are shown between the steps.
#pragma once

#include "access/ZoneWizard.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class CDeviceGroupData;
class CDeviceRecord;

// What the zone view needs of the device pane.
struct CZonePaneHooks {
    // Stores a zone and writes the blocks of its devices: 1 on success, 0 on failure.
    std::function<int(CDeviceGroupData& zone)> saveZone;
    // Rebuilds the zone and device trees (and g_DeviceGroupMap).
    std::function<void()> reloadTrees;
    // Selects the zone-tree item of a device.
    std::function<void(uint32_t deviceId)> selectZoneItem;
    // Hands the zone of the selected zone-tree item to the zone view and shows it.
    std::function<void()> showSelectedZone;
};
CZonePaneHooks& ZonePaneHooks();

// Makes a device current: TQ_SetDeviceID on the current handle when the device holds it (packet
// encryption for a Quillet Plus reader that is not linked through the server), else ConnectDevice.
bool MakeZoneDeviceCurrent(CDeviceRecord& device);

class CZoneViewLogic {
  public:
    static constexpr int kManageRight = 64;

    struct State {
        bool enabled = false;      // every control
        bool writeEnabled = false; // "적용", "추가/편집", "제거"
        bool removeEnabled = false;
        QString name;
        QString master;
        QString deviceCount;
        bool user = false;
        bool log = false;
        bool time = false;
        std::vector<CZoneWizardModel::SubZoneRow> rows; // the last sub-zone first; item data = number
    };

    // Shows (true) and ends (false) the view's wait for its devices while device steps run; never on
    // while a box is up.
    std::function<void(bool on)> busy;

    // The zone shown (a record of g_DeviceGroupMap), null for none.
    void SetZone(CDeviceGroupData* zone) { m_zone = zone; }
    CDeviceGroupData* Zone() const { return m_zone; }
    State ShowZone() const;

    // "추가/편집": the wizard, then the zone stored and the trees reloaded. True when the wizard finished.
    bool OnEditZone();
    // "적용" with the three check boxes.
    void OnApply(bool user, bool log, bool time);
    // "제거" of the sub-zone with this number (-1: no row selected).
    void OnRemoveSubZone(int subZoneNumber);
    // "다시 가져오기": a master whose block cannot be read says so.
    void OnReadAgain();

  private:
    // The master's block read again (the connect reads it): false when it could not be read.
    bool ReadMasterAgain();
    // Runs device steps with the view showing that it waits.
    template <class Steps> auto Busy(Steps&& steps) -> decltype(steps());

    CDeviceGroupData* m_zone = nullptr;
};
