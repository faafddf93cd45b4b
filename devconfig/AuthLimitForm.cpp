/*
 * Translates between the first 44 bytes of a terminal's entrance-limit block and the values a page
 * shows. LoadSchedules fills the group list, ShowConfig unpacks the form's working block into m_c
 * and calls onShow, and StoreControls calls onCollect and packs m_c back. ShowConfig looks the
 * group up in m_groups, so the list has to be loaded first for a row to be found.
 */
#include "devconfig/AuthLimitForm.h"

#include "core/AccessRecords.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/BlockModel.h"
#include "portavia_sdk.h"
#include "terminal/TerminalConfig.h"

#include <cstring>

namespace {

// Byte offsets in the block. kMaximum and kWindow each start four 4-byte slots, so slot 2 has its
// maximum at 8 + 4 * 2 = 16 and its window at 24 + 4 * 2 = 32.
constexpr int kInterval = 0, kCount = 4, kMaximum = 8, kWindow = 24, kGroup = 40;

uint32_t U32(const uint8_t* b, int offset) {
    return static_cast<uint32_t>(ReadBlockField(b, offset, 4, false));
}

// The group IDs in the access-group list's order (from the highest down, as the list sorts them).
std::vector<int> GroupRowIds(bool extended) {
    // Inserting at the front reverses the map's walk: 253 visited before 254 comes out as 254,
    // 253.
    std::vector<int> ids;
    if (extended) {
        g_AccessGroupMapEx.ForEach([&](int id, const CAccessGroupDataEx&) { ids.insert(ids.begin(), id); });
    } else {
        g_AccessGroupMap.ForEach([&](int id, const CAccessGroupData&) { ids.insert(ids.begin(), id); });
    }
    return ids;
}

} // namespace

int MinuteOfText(const QString& text) {
    // Pads on the left, so "830" becomes "0830" and gives 8 * 60 + 30 = 510. An empty text gives
    // 0, and characters past the fourth are dropped.
    QString t = text.left(4);
    while (t.size() < 4) {
        t.prepend(QLatin1Char('0'));
    }
    return t.left(2).toInt() * 60 + t.mid(2, 2).toInt();
}

QString TextOfMinute(int minute) {
    return QString::asprintf("%02d%02d", minute / 60, minute % 60);
}

CAuthLimitForm::CAuthLimitForm() : m_form(ConfigFormPlan{}, this) {
    ConfigFormPlan plan;
    plan.nodeKinds = {3, 6, 8, 9, 10};
    // A device that is not in the map fails the gate, as does one with firmware 1300 or lower.
    plan.gate = [](const CTalonisConfig& e) {
        const CDeviceRecord* record = g_DeviceMap.Lookup(e.nDeviceID);
        return record != nullptr && record->nFirmwareVersion > 1300;
    };
    plan.gateReasonId = kFormFirmwareAbove130Text;
    plan.areas = {{TQ_CONFIG_ENTRANCE_LIMIT,
                   kAuthLimitFieldsSize,
                   kAuthLimitReadCapacity,
                   kAuthLimitFieldsSize,
                   [](CTalonisConfig& e) { return e.authLimit.data(); },
                   {&CTalonisConfig::bAuthLimitLoaded}}};
    plan.writing.writeWhateverDisableGave = true;
    // Every terminal written keeps what it holds past the form's 44 bytes: its block is read, the
    // fields laid over it and the block written at the size the terminal sent it.
    plan.writing.writeReadsWhole = true; // the block is read whole at write time
    plan.writing.writeConfig = [](CConfigForm& form, int handle) {
        // The write sends the terminal's whole block, read whole now: a short or long answer writes
        // nothing.
        WholeBlock whole;
        int rc = ReadWholeBlock(handle, TQ_CONFIG_ENTRANCE_LIMIT, whole);
        if (rc == 0) {
            std::vector<uint8_t> block(whole.bytes());
            std::memcpy(block.data(), form.Working(0), kAuthLimitFieldsSize);
            rc = TQ_WriteConfig(handle, TQ_CONFIG_ENTRANCE_LIMIT, static_cast<uint32_t>(block.size()),
                                block.data());
        }
        if (rc != 0) {
            form.NoteFailedBlock(TQ_CONFIG_ENTRANCE_LIMIT);
        }
        return rc;
    };
    m_form = CConfigForm(plan, this);
}

void CAuthLimitForm::LoadSchedules() {
    const bool extended = theApp.UseAccessGroupEx != 0;
    const std::vector<int> ids = DevConfigHooks().accessGroupRowIds
                                     ? DevConfigHooks().accessGroupRowIds(extended)
                                     : GroupRowIds(extended);
    m_groups.clear();
    for (int id : ids) {
        if (id != 254 && id != 253) {
            continue;
        }
        // A group whose record is not found still gets its row, with an empty name.
        QString name;
        if (extended) {
            if (const CAccessGroupDataEx* g = g_AccessGroupMapEx.Lookup(id)) {
                name = g->strName;
            }
        } else if (const CAccessGroupData* g = g_AccessGroupMap.Lookup(id)) {
            name = g->strName;
        }
        m_groups.emplace_back(id, name);
    }
}

void CAuthLimitForm::ShowConfig() {
    const uint8_t* b = m_form.Working(0);
    // Fresh controls leave unused rows unchecked at "0000", and groupRow at -1 when the block's
    // group is not offered.
    m_c = AuthLimitControls{};
    // The block holds seconds and the division drops the rest: 90 shows as 1 minute and is stored
    // back as 60.
    m_c.intervalMinutes = static_cast<int>(U32(b, kInterval) / 60);
    const uint32_t count = std::min<uint32_t>(U32(b, kCount), 4);
    for (uint32_t k = 0; k < count; ++k) {
        // The low 16 bits are the start minute, the high 16 the end: 1080 << 16 | 510 shows as
        // "0830" to "1800".
        const uint32_t window = U32(b, kWindow + 4 * static_cast<int>(k));
        m_c.checks[k] = 1;
        m_c.starts[k] = TextOfMinute(static_cast<int>(window & 0xFFFF));
        m_c.ends[k] = TextOfMinute(static_cast<int>(window >> 16));
        m_c.counts[k] = U32(b, kMaximum + 4 * static_cast<int>(k));
    }
    const int group = static_cast<int>(U32(b, kGroup));
    for (size_t i = 0; i < m_groups.size(); ++i) {
        if (m_groups[i].first == group) {
            m_c.groupRow = static_cast<int>(i);
        }
    }
    if (onShow) {
        onShow();
    }
}

void CAuthLimitForm::StoreControls() {
    if (onCollect) {
        onCollect();
    }
    uint8_t* b = m_form.Working(0);
    WriteBlockField(b, kInterval, 4, static_cast<int64_t>(m_c.intervalMinutes) * 60);
    int count = 0;
    for (size_t k = 0; k < 4; ++k) {
        // Checked rows are packed: rows 0 and 2 go to slots 0 and 1 with a count of 2, and show
        // next time as rows 0 and 1.
        if (!m_c.checks[k]) {
            continue;
        }
        const int64_t window =
            (int64_t(MinuteOfText(m_c.ends[k]) & 0xFFFF) << 16) | (MinuteOfText(m_c.starts[k]) & 0xFFFF);
        WriteBlockField(b, kWindow + 4 * count, 4, window);
        WriteBlockField(b, kMaximum + 4 * count, 4, m_c.counts[k]);
        ++count;
    }
    WriteBlockField(b, kCount, 4, count);
    // Without a chosen row the block's group stays as it is, so a group outside the list survives
    // a store.
    if (m_c.groupRow >= 0 && m_c.groupRow < static_cast<int>(m_groups.size())) {
        WriteBlockField(b, kGroup, 4, m_groups[static_cast<size_t>(m_c.groupRow)].first);
    }
}

void CAuthLimitForm::SetDefaults() {
    m_c = AuthLimitControls{};
    m_c.groupRow = m_groups.empty() ? -1 : 0;
    // The page has to show the defaults before StoreControls runs, because its onCollect would
    // otherwise bring the old page values back into m_c.
    if (onShow) {
        onShow();
    }
    StoreControls();
}
