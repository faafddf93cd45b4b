#include "devconfig/QL2AuthLimit.h"

#include "core/AccessRecords.h"
#include "core/ConfigStore.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/BlockModel.h"
#include "devconfig/QL2Rs485.h"
#include "portavia_sdk.h"
#include "sdk/terminal/TerminalConfig.h"

#include <algorithm>
#include <cstring>

namespace {

// Areas of the form and field offsets inside them.
constexpr int kQL2LimitArea = 0, kQL2ModeArea = 1, kQL2FixedArea = 2, kQL2GroupArea = 3;
constexpr int kQL2Interval = 0, kQL2Count = 4, kQL2Maximum = 8, kQL2Window = 24;
constexpr int kQL2AutoMode = 3;
constexpr int kQL2UnknownValueText = 49830; // "알 수 없음 (%1)"

uint32_t QL2U32(const uint8_t* b, int offset) {
    return static_cast<uint32_t>(ReadBlockField(b, offset, 4, false));
}

std::vector<int> QL2GroupRowIds(bool extended) {
    std::vector<int> ids;
    if (extended) {
        g_AccessGroupMapEx.ForEach([&](int id, const CAccessGroupDataEx&) { ids.insert(ids.begin(), id); });
    } else {
        g_AccessGroupMap.ForEach([&](int id, const CAccessGroupData&) { ids.insert(ids.begin(), id); });
    }
    return ids;
}

} // namespace

CQL2AuthLimitForm::CQL2AuthLimitForm() : m_form(ConfigFormPlan{}, this) {
    ConfigFormPlan plan = QL2FormPlan();
    plan.areas = {QL2Area(ql2::kAuthLimits, &CQL2Config::bAuthLimitLoaded),
                  QL2Area({ql2::kTnaMode.offset, 4}, &CQL2Config::bAuthLimitLoaded),
                  QL2Area({ql2::kTnaMode.offset + 4, 8}, &CQL2Config::bAuthLimitLoaded),
                  QL2Area(ql2::kDefaultGroup, &CQL2Config::bAuthLimitLoaded)};
    // The fixed schedules are taken from the reader only when it is in mode 3; otherwise the cache
    // keeps what it had, as long as it holds the reader's block read (or written) on this
    // connection: a copy from before (an earlier link, a forgotten read) gives way to this read.
    plan.reading.readAreas = [](CConfigForm& form, int handle, const std::vector<int>& areas) {
        const int rc = form.ReadAreas(handle, areas);
        const CQL2Config* element = form.ReaderElement();
        if (rc == 0 && QL2U32(form.Working(kQL2ModeArea), 0) != kQL2AutoMode && element != nullptr &&
            element->bConfigLoaded != 0) {
            if (const uint8_t* cached = form.ElementBlock(kQL2FixedArea)) {
                std::memcpy(form.Working(kQL2FixedArea), cached, 8);
            }
        }
        return rc;
    };
    // Read-modify-write of the reader's block, at the size the read returned; the fixed schedules go
    // only in mode 3. A failed read ends the write without a question.
    // The reader's block read whole at write time, the ranges laid over it; the fixed schedules go
    // only in mode 3. A failed or short read ends the write without a question, nothing sent.
    plan.writing.writeReadsWhole = true; // the block is read whole at write time
    plan.writing.writeConfig = [](CConfigForm& form, int handle) {
        WholeBlock whole;
        int rc = ReadWholeBlock(handle, 80, whole);
        if (rc != 0) {
            form.NoteFailedBlock(80);
            form.NoteFailedRead();
            form.NoteNoRetry();
            return rc;
        }
        std::vector<uint8_t> block = whole.bytes();
        const bool autoMode = QL2U32(form.Working(kQL2ModeArea), 0) == kQL2AutoMode;
        for (int a = 0; a < static_cast<int>(form.Plan().areas.size()); ++a) {
            if (a == kQL2FixedArea && !autoMode) {
                continue;
            }
            const ConfigArea& area = form.Plan().areas[static_cast<size_t>(a)];
            std::memcpy(block.data() + area.offset, form.Working(a), static_cast<size_t>(area.size));
        }
        rc = TQ_WriteConfig(handle, 80, static_cast<uint32_t>(block.size()), block.data());
        if (rc != 0) {
            form.NoteFailedBlock(80);
            return rc;
        }
        if (CQL2Config* written = FindQL2Config(CurrentDeviceId())) {
            CConfigStore::NoteWritten(*written, 80, block);
        }
        return 0;
    };
    m_form = CConfigForm(plan, this);
}

int CQL2AuthLimitForm::CachedMode() const {
    return static_cast<int>(QL2U32(const_cast<CConfigForm&>(m_form).Working(kQL2ModeArea), 0));
}

void CQL2AuthLimitForm::LoadSchedules() {
    // Unreadable schedules leave the two fixed-schedule combos empty.
    m_schedules.clear();
    ReadQL2Schedules(m_schedules);
    const bool extended = theApp.UseAccessGroupEx != 0;
    const std::vector<int> ids = DevConfigHooks().accessGroupRowIds
                                     ? DevConfigHooks().accessGroupRowIds(extended)
                                     : QL2GroupRowIds(extended);
    m_groups.clear();
    for (int id : ids) {
        if (id != 254 && id != 253) {
            continue;
        }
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

std::vector<std::pair<int, QString>> CQL2AuthLimitForm::FixedScheduleItems(int which) const {
    std::vector<std::pair<int, QString>> items = m_schedules;
    if (which >= 0 && which < 2 && m_unknownFixed[static_cast<size_t>(which)] >= 0) {
        const int id = m_unknownFixed[static_cast<size_t>(which)];
        items.emplace_back(id, LoadString(kQL2UnknownValueText).arg(id));
    }
    return items;
}

void CQL2AuthLimitForm::ShowConfig() {
    const uint8_t* b = m_form.Working(kQL2LimitArea);
    m_c = QL2AuthLimitControls{};
    AuthLimitControls& l = m_c.limits;
    l.intervalMinutes = static_cast<int>(static_cast<int32_t>(QL2U32(b, kQL2Interval)) / 60);
    const uint32_t count = std::min<uint32_t>(QL2U32(b, kQL2Count), 4);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t window = QL2U32(b, kQL2Window + 4 * static_cast<int>(k));
        l.checks[k] = 1;
        l.starts[k] = TextOfMinute(static_cast<int>(window & 0xFFFF));
        l.ends[k] = TextOfMinute(static_cast<int>(window >> 16));
        l.counts[k] = QL2U32(b, kQL2Maximum + 4 * static_cast<int>(k));
    }
    // A value of the reader that matches no entry shows no selection, and the reader's own value is
    // what a write keeps (never the row another reader left in the list).
    l.groupRow = -1;
    m_c.modeRow = -1;
    const int mode = CachedMode();
    if (mode >= 0 && mode <= 3) {
        m_c.modeRow = mode;
    }
    const int group = static_cast<int>(QL2U32(m_form.Working(kQL2GroupArea), 0));
    for (size_t i = 0; i < m_groups.size(); ++i) {
        if (m_groups[i].first == group) {
            l.groupRow = static_cast<int>(i);
        }
    }
    for (int which = 0; which < 2; ++which) {
        int& row = m_c.fixedRows[static_cast<size_t>(which)];
        m_unknownFixed[static_cast<size_t>(which)] = -1;
        row = m_schedules.empty() ? -1 : 0;
        if (mode != kQL2AutoMode) {
            continue;
        }
        const int id = static_cast<int>(QL2U32(m_form.Working(kQL2FixedArea), 4 * which));
        row = -1;
        for (size_t i = 0; i < m_schedules.size(); ++i) {
            if (m_schedules[i].first == id) {
                row = static_cast<int>(i);
            }
        }
        // A schedule the list does not name is shown as such and kept, never taken for the first.
        if (row < 0 && !m_schedules.empty()) {
            m_unknownFixed[static_cast<size_t>(which)] = id;
            row = static_cast<int>(m_schedules.size());
        }
    }
    if (onShow) {
        onShow();
    }
}

void CQL2AuthLimitForm::PutField(int area, int offset, int64_t value) {
    WriteBlockField(m_form.Working(area), offset, 4, value);
}

void CQL2AuthLimitForm::StoreControls() {
    if (onCollect) {
        onCollect();
    }
    uint8_t* b = m_form.Working(kQL2LimitArea);
    const AuthLimitControls& l = m_c.limits;
    WriteBlockField(b, kQL2Interval, 4, static_cast<int64_t>(l.intervalMinutes) * 60);
    int count = 0;
    for (size_t k = 0; k < 4; ++k) {
        if (!l.checks[k]) {
            continue;
        }
        const int64_t window =
            (int64_t(MinuteOfText(l.ends[k]) & 0xFFFF) << 16) | (MinuteOfText(l.starts[k]) & 0xFFFF);
        WriteBlockField(b, kQL2Window + 4 * count, 4, window);
        WriteBlockField(b, kQL2Maximum + 4 * count, 4, l.counts[k]);
        ++count;
    }
    WriteBlockField(b, kQL2Count, 4, count);
    if (m_c.modeRow >= 0 && m_c.modeRow <= 3) {
        WriteBlockField(m_form.Working(kQL2ModeArea), 0, 4, m_c.modeRow);
    }
    if (m_c.modeRow == kQL2AutoMode) {
        for (int which = 0; which < 2; ++which) {
            const int row = m_c.fixedRows[static_cast<size_t>(which)];
            if (row >= 0 && row < static_cast<int>(m_schedules.size())) {
                WriteBlockField(m_form.Working(kQL2FixedArea), 4 * which, 4,
                                m_schedules[static_cast<size_t>(row)].first);
            }
        }
    }
    if (l.groupRow >= 0 && l.groupRow < static_cast<int>(m_groups.size())) {
        WriteBlockField(m_form.Working(kQL2GroupArea), 0, 4, m_groups[static_cast<size_t>(l.groupRow)].first);
    }
}

void CQL2AuthLimitForm::SetDefaults() {
    m_c = QL2AuthLimitControls{};
    m_unknownFixed = {-1, -1};
    m_c.limits.groupRow = m_groups.empty() ? -1 : 0;
    m_c.fixedRows = {m_schedules.empty() ? -1 : 0, m_schedules.empty() ? -1 : 0};
    if (onShow) {
        onShow();
    }
    StoreControls();
}

void CQL2AuthLimitForm::OnTnaModeChange(int row) {
    m_c.modeRow = std::clamp(row, 0, 3);
    PutField(kQL2ModeArea, 0, m_c.modeRow);
}

void CQL2AuthLimitForm::OnFixedScheduleChange(int which, int row) {
    if (which < 0 || which > 1) {
        return;
    }
    m_c.fixedRows[static_cast<size_t>(which)] = row;
    if (row >= 0 && row < static_cast<int>(m_schedules.size())) {
        PutField(kQL2FixedArea, 4 * which, m_schedules[static_cast<size_t>(row)].first);
    }
}
