// The zone wizard's page rules.
#include "access/ZoneWizard.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/ZoneConfig.h"
#include "core/app/PortaviaApp.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kFirstZoneFirmware = FirmwareVersion("1.4");
constexpr int kSwitchQuestion = 40213;
// The loaded text serves as a printf format that receives one integer, so a changed string must
// keep exactly one matching placeholder.
constexpr int kZoneFullMessage = 67810;

// Id 0 means no device and is answered without a lookup. An id can also be missing from
// g_DeviceMap, so callers test the result before using it.
CDeviceRecord* Device(uint32_t id) {
    return id == 0 ? nullptr : g_DeviceMap.Lookup(static_cast<int>(id));
}

// The pointer leads into the program's shared cache, not to a copy. A write through it is seen by
// the rest of the program at once, which is why Snapshot keeps the bytes beforehand.
uint8_t* CachedBlock(uint32_t id) {
    return id == 0 ? nullptr : theApp.GetCachedZoneConfig(id);
}

// Whether the program holds the device's zone block as the device gave it, read or seen by the status
// walk: a device whose block it never had may be in a zone the program does not know of.
bool ZoneBlockRead(const CDeviceRecord& device) {
    const auto id = static_cast<int>(device.nDeviceID);
    // The device type picks the cache to search: 7 to 9 for Talonis, 16 and 17 for QL2. Another
    // type gives false, and so does a device without a cache element, which keeps both out of the
    // candidates.
    if (device.nDeviceType >= 7 && device.nDeviceType <= 9) {
        const CTalonisConfig* config = g_TalonisConfigCache.FindById(id);
        return config != nullptr && config->bZoneLoaded.ReadOrSeen();
    }
    if (device.nDeviceType == 16 || device.nDeviceType == 17) {
        const CQL2Config* config = g_QL2ConfigCache.FindById(id);
        return config != nullptr && config->bZoneLoaded.ReadOrSeen();
    }
    return false;
}

void ShowZoneFull() {
    AfxMessageBox(
        QString::asprintf(LoadString(kZoneFullMessage).toUtf8().constData(), TQZoneConfig::kMaxMembers));
}

} // namespace

QString SubZoneKindText(int kind) {
    switch (kind) {
    case TQZoneConfig::kSubZoneAntiPassback:
        return LoadString(30062);
    case TQZoneConfig::kSubZoneAuthLimit:
        return LoadString(30063);
    default:
        return LoadString(30064);
    }
}

CZoneWizardModel::CZoneWizardModel() = default;

// Must run before the pages change anything, because they edit g_DeviceMap records and cached
// blocks in place. Old copies are dropped first, so a second call replaces the saved state instead
// of mixing two. m_Record is not part of it.
void CZoneWizardModel::Snapshot() {
    m_savedBlocks.clear();
    m_savedRecords.clear();
    g_DeviceMap.ForEach([this](int, const CDeviceRecord& device) {
        m_savedRecords[device.nDeviceID] = Saved{device.nZoneMasterID, device.nSubZoneKinds};
        // A device without a cached block still gets its record fields saved; it just has no bytes
        // to put back later.
        if (const uint8_t* block = CachedBlock(device.nDeviceID)) {
            m_savedBlocks[device.nDeviceID].assign(block, block + kZoneBlockSize);
        }
    });
}

// Undoes the pages' edits to records and blocks. Each device and block is looked up again by id
// rather than through a kept pointer, so one that has gone since Snapshot is passed over.
void CZoneWizardModel::RestoreSnapshot() const {
    for (const auto& [id, saved] : m_savedRecords) {
        if (CDeviceRecord* device = Device(id)) {
            device->nZoneMasterID = saved.wizardMaster;
            device->nSubZoneKinds = saved.subZoneKinds;
        }
    }
    for (const auto& [id, bytes] : m_savedBlocks) {
        if (uint8_t* block = CachedBlock(id)) {
            std::memcpy(block, bytes.data(), kZoneBlockSize);
        }
    }
}

// Goes by m_Record.nMasterID, not by m_masterId. The two meet in ChooseMaster, which fills the
// record for the chosen master, so later pages depend on the record being set. Null means no block
// is cached, and each caller handles that itself.
uint8_t* CZoneWizardModel::MasterBlock() const {
    return CachedBlock(static_cast<uint32_t>(m_Record.nMasterID));
}

// ---- page 0 ------------------------------------------------------------------------------------

bool CZoneWizardModel::IsZoneCapable(const CDeviceRecord& device) {
    return (device.nProtocol == kFamilyTalonis && device.nFirmwareVersion >= kFirstZoneFirmware) ||
           device.nProtocol == kFamilyQL2Reader;
}

std::vector<uint32_t> CZoneWizardModel::MasterCandidates() {
    std::vector<uint32_t> ids;
    g_DeviceMap.ForEach([&ids](int, const CDeviceRecord& device) {
        // A device is free only when neither its stored zone nor the wizard's own assignment names
        // a master. A device that already heads a zone has its own id in nZoneID and stays
        // eligible, so its zone can be edited; a member of another zone does not.
        const bool free = device.nZoneID == 0 && device.nZoneMasterID == 0;
        const bool ownMaster = device.nZoneID == static_cast<int>(device.nDeviceID);
        if (IsZoneCapable(device) && (free || ownMaster) && ZoneBlockRead(device)) {
            ids.push_back(device.nDeviceID);
        }
    });
    return ids;
}

void CZoneWizardModel::OpenMembers() {
    m_name = m_Record.strName;
    const std::vector<uint32_t> candidates = MasterCandidates();
    const auto groupId = static_cast<uint32_t>(m_Record.nGroupID);
    // A group id that is no longer a valid candidate becomes 0, and FillMembers then leaves the
    // member list empty until a master is chosen.
    m_masterId = std::find(candidates.begin(), candidates.end(), groupId) != candidates.end() ? groupId : 0;
    FillMembers();
}

void CZoneWizardModel::FillMembers() {
    m_members.clear();
    if (m_masterId == 0) {
        return;
    }
    const auto master = static_cast<int>(m_masterId);
    // A zone is found by its master's id. If the master already has one, its stored name replaces
    // the name held so far; for a new zone the typed name stays.
    if (const CDeviceGroupData* zone = g_DeviceGroupMap.FindById(master)) {
        m_name = zone->strName;
    }
    g_DeviceMap.ForEach([&](int, const CDeviceRecord& device) {
        const bool linked = device.nCommType == kLinkTcp || device.nCommType == kLinkServer;
        // The master itself is left out, as are devices not linked by TCP or through the server. A
        // free device needs a block that was read or seen, while one already in this zone is
        // listed regardless, so it can be unticked. Ticks come from the stored nZoneID, so
        // refilling the list discards ticks changed on the page.
        if (IsZoneCapable(device) && linked && device.nDeviceID != m_masterId &&
            ((device.nZoneID == 0 && ZoneBlockRead(device)) || device.nZoneID == master)) {
            m_members.push_back(Member{device.nDeviceID, device.strName, device.nZoneID == master});
        }
    });
}

void CZoneWizardModel::ChooseMaster(uint32_t masterId, const QString& typedName) {
    m_name = typedName;
    m_masterId = masterId;
    const CDeviceRecord* device = Device(masterId);
    if (device == nullptr) {
        m_masterId = 0;
        m_members.clear();
        return;
    }
    const CDeviceGroupData* zone =
        device->nZoneID != 0 ? g_DeviceGroupMap.FindById(device->nZoneID) : nullptr;
    // A master with a stored zone brings that whole zone into m_Record. Otherwise the record is
    // set up as a new zone, whose key, group and master are all the master's id; lookups by master
    // id rely on these being equal.
    if (zone != nullptr) {
        m_Record.CopyFrom(*zone);
    } else {
        m_Record.strName = typedName;
        m_Record.nKeyID = m_Record.nGroupID = m_Record.nMasterID = static_cast<int>(masterId);
    }
    FillMembers();
}

bool CZoneWizardModel::SetTicked(int row, bool ticked) {
    if (row < 0 || row >= static_cast<int>(m_members.size())) {
        return false;
    }
    const auto count =
        std::count_if(m_members.begin(), m_members.end(), [](const Member& m) { return m.ticked; });
    // Only a change from unticked to ticked can hit the limit. Unticking, or ticking a row that is
    // ticked already, goes through even when the zone is full.
    if (ticked && !m_members[static_cast<size_t>(row)].ticked && count >= TQZoneConfig::kMaxMembers) {
        ShowZoneFull();
        return false;
    }
    m_members[static_cast<size_t>(row)].ticked = ticked;
    return true;
}

// Rebuilds the member list in the master's block, gives each listed device its role or takes it
// away, and then trims the sub-zones to match. An empty name or no master keeps the user on the
// page. Without a cached master block only the name is stored and the wizard moves on.
int CZoneWizardModel::MembersNext(const QString& name) {
    if (name.isEmpty() || m_masterId == 0) {
        return kStayOnPage;
    }
    m_name = name;
    m_Record.strName = name;
    uint8_t* masterBlock = CachedBlock(m_masterId);
    if (masterBlock == nullptr) {
        return kPageSync;
    }
    // The master's changes gather in a copy and reach the cache in the single memcpy at the end.
    // The members' own blocks and records are changed directly during the loop.
    std::vector<uint8_t> working(masterBlock, masterBlock + kZoneBlockSize);
    const TQZoneConfig zone(working.data());
    // Every slot is emptied first, because the new list may be shorter. Going from three members
    // to two would otherwise leave the third id standing in slot 2. The mark of each slot is
    // carried over.
    for (int slot = 0; slot < TQZoneConfig::kMaxMembers; ++slot) {
        zone.SetMember(slot, 0, 0, zone.MemberMark(slot));
    }
    zone.SetRole(TQZoneConfig::kRoleMaster);
    int appended = 0;
    for (const Member& member : m_members) {
        CDeviceRecord* device = Device(member.id);
        uint8_t* block = CachedBlock(member.id);
        if (device == nullptr || block == nullptr) {
            continue;
        }
        const TQZoneConfig own(block);
        if (member.ticked && appended < TQZoneConfig::kMaxMembers) {
            // Slots are filled without gaps, whatever rows are ticked: with the first and third
            // rows ticked, the devices land in slots 0 and 1, and the member count becomes 2.
            zone.SetMember(appended++, static_cast<int32_t>(member.id), device->nIPAddr, -1);
            device->nZoneMasterID = static_cast<int>(m_masterId);
            own.SetRole(TQZoneConfig::kRoleMember);
            own.SetMasterAddress(zone.MasterAddress());
            own.SetMemberWord(0);
        } else {
            // A device out of the zone is out of its sub-zones too: no role, link or master left in
            // its own block.
            device->nZoneMasterID = 0;
            device->nSubZoneKinds = 0;
            own.SetRole(TQZoneConfig::kRoleNone);
            own.SetMasterAddress(0);
            own.SetSubZoneLink(0);
            own.SetMemberWord(0);
        }
    }
    zone.SetMemberCount(appended);
    // The sub-zones keep only the master and the members that stay.
    const auto stays = [&](int32_t id) {
        // The master is not in m_members, so it needs its own test; without it the master would
        // drop out of its sub-zones each time this page is left.
        if (id == static_cast<int32_t>(m_masterId)) {
            return true;
        }
        return std::any_of(m_members.begin(), m_members.end(),
                           [id](const Member& m) { return m.ticked && static_cast<int32_t>(m.id) == id; });
    };
    for (int n = 0; n < zone.SubZoneCount(); ++n) {
        const int count = zone.SubZoneMemberCount(n);
        int kept = 0;
        // Compacts the list in place. kept never runs ahead of slot, so no entry is overwritten
        // before it is read. With A, B, C and B leaving, A stays in slot 0, C moves to slot 1,
        // slot 2 is zeroed and the count becomes 2. A sub-zone that loses everyone remains, with
        // count 0.
        for (int slot = 0; slot < count; ++slot) {
            const int32_t id = zone.SubZoneMemberId(n, slot);
            if (stays(id)) {
                zone.SetSubZoneMember(n, kept++, id, zone.SubZoneMemberRole(n, slot));
            }
        }
        for (int slot = kept; slot < count; ++slot) {
            zone.SetSubZoneMember(n, slot, 0, 0);
        }
        zone.SetSubZoneInt(n, TQZoneConfig::kSubZoneMemberCount, kept);
    }
    // Entries past the count may hold a sub-zone that was begun but never finished, since
    // MembersPageShown writes there before DoneShown raises the count. Clearing them gives the
    // next new sub-zone an empty entry.
    for (int n = zone.SubZoneCount(); n < TQZoneConfig::kMaxSubZones; ++n) {
        zone.ClearSubZone(n);
    }
    std::memcpy(masterBlock, working.data(), kZoneBlockSize);
    return kPageSync;
}

// ---- page 1 ------------------------------------------------------------------------------------

CZoneWizardModel::Switches CZoneWizardModel::SyncShown() const {
    Switches switches;
    if (const uint8_t* block = MasterBlock()) {
        const TQZoneConfigConst zone(block);
        switches.user = zone.UserSwitch() != 0;
        switches.log = zone.LogSwitch() != 0;
        switches.time = zone.TimeSwitch() != 0;
    }
    return switches;
}

// Stays on the page only when the master's record is gone. With a record but no cached block the
// wizard still moves on, and nothing is written.
int CZoneWizardModel::SyncNext(const Switches& switches) {
    const CDeviceRecord* master = Device(static_cast<uint32_t>(m_Record.nMasterID));
    if (master == nullptr) {
        return kStayOnPage;
    }
    if (uint8_t* block = MasterBlock()) {
        const TQZoneConfig zone(block);
        // The argument order is time, user, log, which differs from the order of the fields in
        // SyncShown.
        zone.SetSwitches(switches.time ? 1 : 0, switches.user ? 1 : 0, switches.log ? 1 : 0);
        zone.SetMasterAddress(master->nIPAddr);
    }
    return kPageSubZoneChoice;
}

// ---- page 2 ------------------------------------------------------------------------------------

std::vector<CZoneWizardModel::SubZoneRow> CZoneWizardModel::SubZoneRows() const {
    std::vector<SubZoneRow> rows;
    const uint8_t* block = MasterBlock();
    if (block == nullptr) {
        return rows;
    }
    const TQZoneConfigConst zone(block);
    for (int n = 0; n < zone.SubZoneCount(); ++n) {
        const int number = zone.SubZoneNumber(n);
        const QString name =
            n < CDeviceGroupData::kMaxSubZones ? m_Record.strSubZoneNames[static_cast<size_t>(n)] : QString();
        // Inserting at the front puts the last sub-zone on top. The row therefore also carries n,
        // the position in the block, because the row index cannot be used to find the entry.
        rows.insert(rows.begin(), SubZoneRow{number, name, SubZoneKindText(zone.SubZoneKind(n)),
                                             zone.SubZoneMemberCount(n), n});
    }
    return rows;
}

// True without a block as well; the pages that follow then find no block themselves and change
// nothing.
bool CZoneWizardModel::CanCreateSubZone() const {
    const uint8_t* block = MasterBlock();
    return block == nullptr || TQZoneConfigConst(block).SubZoneCount() < TQZoneConfig::kMaxSubZones;
}

// Sets the choice and position that the later pages work from. For a new sub-zone the position is
// -1 until MembersPageShown picks the entry; for an edit it is the selected sub-zone's position,
// and the kind in the block, not the radio value, decides which pages follow.
int CZoneWizardModel::ChoiceNext(int radio, int editPosition) {
    switch (radio) {
    case kNoSubZone:
        m_nSubZoneChoice = kNoSubZone;
        m_nSubZonePosition = -1;
        return kPageComplete;
    case kNewApb:
    case kNewLimit: {
        if (!CanCreateSubZone()) {
            return kStayOnPage;
        }
        m_nSubZoneChoice = radio;
        m_nSubZonePosition = -1;
        if (uint8_t* block = MasterBlock()) {
            const TQZoneConfig zone(block);
            // Asked only when the log or time switch is off. Yes turns both on and keeps the user
            // switch; No changes nothing and the wizard goes on either way.
            if ((zone.LogSwitch() == 0 || zone.TimeSwitch() == 0) &&
                AfxMessageBox(kSwitchQuestion, MB_YESNO) == IDYES) {
                zone.SetSwitches(1, zone.UserSwitch(), 1);
            }
        }
        return radio == kNewApb ? kPageApbMembers : kPageLimitMembers;
    }
    default: {
        const uint8_t* block = MasterBlock();
        if (editPosition < 0 || block == nullptr) {
            m_nSubZonePosition = -1;
            return kStayOnPage;
        }
        const int kind = TQZoneConfigConst(block).SubZoneKind(editPosition);
        if (kind == TQZoneConfig::kSubZoneAntiPassback) {
            m_nSubZoneChoice = kEditApb;
        } else if (kind == TQZoneConfig::kSubZoneAuthLimit) {
            m_nSubZoneChoice = kEditLimit;
        } else {
            return kStayOnPage; // a sub-zone of no known kind cannot be edited
        }
        m_nSubZonePosition = editPosition;
        return m_nSubZoneChoice == kEditApb ? kPageApbMembers : kPageLimitMembers;
    }
    }
}

// ---- pages 3 and 6 -----------------------------------------------------------------------------

void CZoneWizardModel::MembersPageShown(int kind) {
    uint8_t* block = MasterBlock();
    if (block == nullptr) {
        return;
    }
    const TQZoneConfig zone(block);
    // A new sub-zone takes the first entry past the current ones: with two present, that is
    // position 2. The count is not raised yet, so lists that stop at the count do not show it
    // until DoneShown. Coming back here keeps the position already taken.
    if (m_nSubZonePosition == -1) {
        m_nSubZonePosition = zone.SubZoneCount();
    }
    zone.SetSubZoneInt(m_nSubZonePosition, TQZoneConfig::kSubZoneKind, kind);
}

std::vector<CZoneWizardModel::Listed> CZoneWizardModel::Available(int kind) const {
    std::vector<Listed> listed;
    const uint8_t* block = MasterBlock();
    const CDeviceRecord* master = Device(static_cast<uint32_t>(m_Record.nMasterID));
    if (block == nullptr || master == nullptr) {
        return listed;
    }
    // nSubZoneKinds is a bit set tested with the kind as its mask, so a device already in some
    // sub-zone of this kind is not offered again. The master is offered first, since it is not
    // among its own block's members.
    auto offer = [&](const CDeviceRecord* device) {
        if (device != nullptr && (device->nSubZoneKinds & kind) == 0) {
            listed.push_back(Listed{device->nDeviceID, device->strName});
        }
    };
    offer(master);
    const TQZoneConfigConst zone(block);
    for (int slot = 0; slot < zone.MemberCount(); ++slot) {
        offer(Device(static_cast<uint32_t>(zone.MemberId(slot))));
    }
    return listed;
}

std::vector<CZoneWizardModel::Listed> CZoneWizardModel::SubZoneMembers(int value) const {
    std::vector<Listed> listed;
    const uint8_t* block = MasterBlock();
    if (block == nullptr || m_nSubZonePosition < 0) {
        return listed;
    }
    const TQZoneConfigConst zone(block);
    const int n = m_nSubZonePosition;
    for (int slot = 0; slot < zone.SubZoneMemberCount(n); ++slot) {
        // One sub-zone's members are split by role, so a page can fill separate lists by calling
        // with different values. A device missing from g_DeviceMap is still listed, under its id,
        // so that it can be removed.
        if (zone.SubZoneMemberRole(n, slot) == value) {
            const auto id = static_cast<uint32_t>(zone.SubZoneMemberId(n, slot));
            const CDeviceRecord* device = Device(id);
            listed.push_back(Listed{id, device ? device->strName : QString::number(id)});
        }
    }
    return listed;
}

QString CZoneWizardModel::SubZoneName() const {
    if (m_nSubZonePosition < 0 || m_nSubZonePosition >= CDeviceGroupData::kMaxSubZones) {
        return {};
    }
    return m_Record.strSubZoneNames[static_cast<size_t>(m_nSubZonePosition)];
}

// Appends at the slot equal to the count, then raises the count and sets the device's kind bit,
// which takes it out of Available. The caller must pass an id that is not yet in the sub-zone,
// since the list is not searched for it.
bool CZoneWizardModel::AddToSubZone(int kind, uint32_t id, int value) {
    uint8_t* block = MasterBlock();
    CDeviceRecord* device = Device(id);
    if (block == nullptr || device == nullptr || m_nSubZonePosition < 0 ||
        Device(static_cast<uint32_t>(m_Record.nMasterID)) == nullptr) {
        return false;
    }
    const TQZoneConfig zone(block);
    const int n = m_nSubZonePosition;
    const int count = zone.SubZoneMemberCount(n);
    if (count >= TQZoneConfig::kMaxSubZoneMembers) {
        ShowZoneFull();
        return false;
    }
    zone.SetSubZoneMember(n, count, static_cast<int32_t>(id), value);
    zone.SetSubZoneInt(n, TQZoneConfig::kSubZoneMemberCount, count + 1);
    device->nSubZoneKinds |= kind;
    return true;
}

bool CZoneWizardModel::RemoveFromSubZone(int kind, uint32_t id) {
    uint8_t* block = MasterBlock();
    if (block == nullptr || m_nSubZonePosition < 0 ||
        Device(static_cast<uint32_t>(m_Record.nMasterID)) == nullptr) {
        return false;
    }
    const TQZoneConfig zone(block);
    const int n = m_nSubZonePosition;
    const int count = zone.SubZoneMemberCount(n);
    int at = -1;
    for (int slot = 0; slot < count; ++slot) {
        if (zone.SubZoneMemberId(n, slot) == static_cast<int32_t>(id)) {
            at = slot;
            break;
        }
    }
    if (at < 0) {
        return false;
    }
    // Later members move down one slot, as readers walk slots 0 to count - 1 and a gap would count
    // as a member. Removing A from A, B, C gives B, C, C; the last slot is then zeroed and the
    // count set to 2. Each role moves with its id.
    for (int slot = at; slot + 1 < count; ++slot) {
        zone.SetSubZoneMember(n, slot, zone.SubZoneMemberId(n, slot + 1),
                              zone.SubZoneMemberRole(n, slot + 1));
    }
    zone.SetSubZoneMember(n, count - 1, 0, 0);
    zone.SetSubZoneInt(n, TQZoneConfig::kSubZoneMemberCount, count - 1);
    // Clearing the kind bit makes the device available again. The list entry has gone by now even
    // if the device has no record any more.
    if (CDeviceRecord* device = Device(id)) {
        device->nSubZoneKinds &= ~kind;
    }
    return true;
}

int CZoneWizardModel::SubZoneMembersNext(int kind, const QString& name) {
    if (name.isEmpty()) {
        return kStayOnPage;
    }
    // The name lives in the zone record, not in the block, and is indexed by the sub-zone's
    // position.
    if (m_nSubZonePosition >= 0 && m_nSubZonePosition < CDeviceGroupData::kMaxSubZones) {
        m_Record.strSubZoneNames[static_cast<size_t>(m_nSubZonePosition)] = name;
    }
    return kind == TQZoneConfig::kSubZoneAntiPassback ? kPageApbSettings : kPageLimitSettings;
}

// 0 stands for no block or no position. ApbShown and LimitShown compare it with their own kind
// before they use MasterBlock without a null test, so the kind constants must not be 0.
int CZoneWizardModel::KindAtPosition() const {
    const uint8_t* block = MasterBlock();
    return block == nullptr || m_nSubZonePosition < 0
               ? 0
               : TQZoneConfigConst(block).SubZoneKind(m_nSubZonePosition);
}

// ---- page 4 ------------------------------------------------------------------------------------

CZoneWizardModel::ApbSettings CZoneWizardModel::ApbShown() const {
    ApbSettings settings;
    if (KindAtPosition() == TQZoneConfig::kSubZoneAntiPassback) {
        const TQZoneConfigConst zone(MasterBlock());
        // For anti-passback the mode field holds 2 for hard and 1 otherwise, and the
        // reset-or-count field holds the reset time in seconds. An authentication limit uses the
        // same two fields differently, so the kind has to be checked before reading them.
        settings.hard = zone.SubZoneMode(m_nSubZonePosition) == 2;
        settings.minutes = ZoneSecondsToMinutes(zone.SubZoneResetOrCount(m_nSubZonePosition));
        settings.name = SubZoneName();
    }
    return settings;
}

int CZoneWizardModel::ApbNext(const ApbSettings& settings) {
    if (uint8_t* block = MasterBlock(); block != nullptr && m_nSubZonePosition >= 0) {
        const TQZoneConfig zone(block);
        zone.SetSubZoneMode(m_nSubZonePosition, settings.hard ? 2 : 1);
        zone.SetSubZoneResetOrCount(m_nSubZonePosition, ZoneMinutesToSeconds(settings.minutes));
    }
    return kPageApbDone;
}

// ---- page 7 ------------------------------------------------------------------------------------

CZoneWizardModel::LimitSettings CZoneWizardModel::LimitShown() const {
    LimitSettings settings;
    if (KindAtPosition() == TQZoneConfig::kSubZoneAuthLimit) {
        const TQZoneConfigConst zone(MasterBlock());
        const int n = m_nSubZonePosition;
        settings.name = SubZoneName();
        // Here the mode field holds a time in seconds rather than a hard or soft mode.
        settings.minutes = ZoneSecondsToMinutes(zone.SubZoneMode(n));
        for (int w = 0; w < TQZoneConfig::kTimeWindows; ++w) {
            LimitWindow& window = settings.windows[static_cast<size_t>(w)];
            // A window has no flag of its own: a word of 0 means unused, which is what LimitNext
            // writes for an unticked window.
            window.used = zone.TimeWindowWord(n, w) != 0;
            window.start = ZoneWindowText(zone.TimeWindowStart(n, w));
            window.end = ZoneWindowText(zone.TimeWindowEnd(n, w));
            window.count = zone.SubZoneMaxAuths(n, w);
        }
    }
    return settings;
}

int CZoneWizardModel::LimitNext(const LimitSettings& settings) {
    if (m_nSubZonePosition >= 0 && m_nSubZonePosition < CDeviceGroupData::kMaxSubZones) {
        m_Record.strSubZoneNames[static_cast<size_t>(m_nSubZonePosition)] = settings.name;
    }
    if (uint8_t* block = MasterBlock(); block != nullptr && m_nSubZonePosition >= 0) {
        const TQZoneConfig zone(block);
        const int n = m_nSubZonePosition;
        zone.SetSubZoneMode(n, ZoneMinutesToSeconds(settings.minutes));
        // Windows keep their index and are not packed together. With only the second one ticked,
        // its word stays at index 1, index 0 gets 0 and the stored count is 1. The maximum of an
        // unused window is left as it was.
        int used = 0;
        for (int w = 0; w < TQZoneConfig::kTimeWindows; ++w) {
            const LimitWindow& window = settings.windows[static_cast<size_t>(w)];
            if (window.used) {
                zone.SetTimeWindowWord(
                    n, w, ZoneWindowWord(ZoneWindowMinutes(window.start), ZoneWindowMinutes(window.end)));
                zone.SetSubZoneMaxAuths(n, w, window.count);
                ++used;
            } else {
                zone.SetTimeWindowWord(n, w, 0);
            }
        }
        zone.SetSubZoneResetOrCount(n, used);
    }
    return kPageLimitDone;
}

// ---- pages 5 and 8 -----------------------------------------------------------------------------

void CZoneWizardModel::DoneShown(int page) {
    const int newChoice = page == kPageApbDone ? kNewApb : kNewLimit;
    uint8_t* block = MasterBlock();
    if (m_nSubZoneChoice != newChoice || block == nullptr || m_nSubZonePosition < 0) {
        return;
    }
    const TQZoneConfig zone(block);
    zone.SetSubZoneInt(m_nSubZonePosition, TQZoneConfig::kSubZoneNumber, m_nSubZonePosition);
    zone.SetSubZoneCount(zone.SubZoneCount() + 1);
    ++m_nSubZonePosition;
    // Resetting the choice keeps a second showing of the page from raising the count again. It
    // also sends Back from the last page to the sub-zone choice.
    m_nSubZoneChoice = kNoSubZone;
}

// ---- page 9 ------------------------------------------------------------------------------------

std::vector<CZoneWizardModel::FinalRow> CZoneWizardModel::FinalRows() const {
    std::vector<FinalRow> rows;
    const uint8_t* block = MasterBlock();
    if (block == nullptr) {
        return rows;
    }
    const TQZoneConfigConst zone(block);
    // The master heads the device list, but rows are inserted at the front, so it ends up last:
    // master 5 with members 7 and 9 gives 9, 7, 5.
    std::vector<uint32_t> devices{static_cast<uint32_t>(m_Record.nMasterID)};
    for (int slot = 0; slot < zone.MemberCount(); ++slot) {
        devices.push_back(static_cast<uint32_t>(zone.MemberId(slot)));
    }
    for (uint32_t id : devices) {
        QStringList names;
        QStringList kinds;
        for (int n = 0; n < zone.SubZoneCount(); ++n) {
            if (zone.SubZoneHasMember(n, static_cast<int32_t>(id))) {
                const int number = zone.SubZoneNumber(n);
                // The name is looked up by the stored number, which comes from the block and is
                // therefore range-checked. An out-of-range number adds an empty name, so names and
                // kinds still pair up.
                names.append(number >= 0 && number < CDeviceGroupData::kMaxSubZones
                                 ? m_Record.strSubZoneNames[static_cast<size_t>(number)]
                                 : QString());
                kinds.append(SubZoneKindText(zone.SubZoneKind(n)));
            }
        }
        rows.insert(rows.begin(), FinalRow{QString::number(id), names.join(QLatin1Char(',')),
                                           kinds.join(QLatin1Char(','))});
    }
    return rows;
}

QString CZoneWizardModel::MasterName() const {
    const CDeviceRecord* master = Device(static_cast<uint32_t>(m_Record.nMasterID));
    return master ? master->strName : QString();
}

int CZoneWizardModel::BackOf(int page) const {
    switch (page) {
    case kPageSync:
        return kPageMembers;
    case kPageSubZoneChoice:
        return kPageSync;
    case kPageApbMembers:
    case kPageLimitMembers:
        return kPageSubZoneChoice;
    case kPageApbSettings:
        return kPageApbMembers;
    case kPageApbDone:
        return kPageApbSettings;
    case kPageLimitSettings:
        return kPageLimitMembers;
    case kPageLimitDone:
        return kPageLimitSettings;
    case kPageComplete:
        // No choice means either that no sub-zone was wanted or that DoneShown has just finished a
        // new one. The comparison below relies on the order of the constants: both anti-passback
        // choices must be at or below kEditApb and both limit choices above it.
        if (m_nSubZoneChoice == kNoSubZone) {
            return kPageSubZoneChoice;
        }
        return m_nSubZoneChoice <= kEditApb ? kPageApbDone : kPageLimitDone;
    default:
        return kStayOnPage;
    }
}
