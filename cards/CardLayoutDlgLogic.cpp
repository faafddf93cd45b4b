/*
 * Holds the state of the card layout dialogs and turns their input into layouts to return or send.
 * The reader dialog keeps its layout in two parts, the grid and a spare byte, which SetLayout
 * splits and Layout joins; Open comes after SetLayout, since it shows the grid's layout and reads
 * the right. The terminal dialog changes one TerminalLayout in place and has it checked on OK or
 * on sending. The view only formats what the current device returns.
 */
#include "cards/CardLayoutDlgLogic.h"

#include "core/app/AdminRights.h"
#include "core/app/PortaviaApp.h"

#include <limits>

// ----- 214 -----

CCardLayoutDlgLogic::CCardLayoutDlgLogic() {
    SetLayout(DefaultReaderLayout());
}

void CCardLayoutDlgLogic::SetLayout(const ReaderLayoutBytes& layout) {
    m_grid.SetLayout(MQCardLayout::FromBytes(layout.data()));
    m_spare = layout[7];
}

void CCardLayoutDlgLogic::Open() {
    // Until this runs m_canManage is false, so OK, sending and reset are refused.
    m_canManage = theApp.HasManageAuthority(kManageSmartCards);
    // The existing layout is shown, not edited: placing starts only after a reset.
    m_grid.ShowLayout(m_grid.Layout());
}

CardLayoutControls CCardLayoutDlgLogic::Controls() const {
    CardLayoutControls controls;
    switch (m_grid.CurrentMode()) {
    case CMQLayoutGrid::Mode::Header:
        // The early return leaves the other controls at false, Cancel included, so the user has to
        // leave this mode first. The area case works the same way.
        controls.header = true; // only to be unchecked
        return controls;
    case CMQLayoutGrid::Mode::Area:
        controls.area = true;
        return controls;
    case CMQLayoutGrid::Mode::None:
        break;
    }
    controls.ok = m_canManage;
    controls.apply = m_canManage;
    controls.reset = m_canManage;
    // Cancel does not depend on the right: a user without it can still look and close.
    controls.cancel = true;
    controls.header = m_grid.HeaderCheckEnabled();
    controls.area = m_grid.AreaCheckEnabled();
    controls.sizeList = m_grid.SizeListEnabled();
    return controls;
}

ReaderLayoutBytes CCardLayoutDlgLogic::Layout() const {
    ReaderLayoutBytes bytes{};
    m_grid.Layout().ToBytes(bytes.data());
    // Set after ToBytes, so the caller's byte stands whatever the grid's form leaves there.
    bytes[7] = m_spare;
    return bytes;
}

bool CCardLayoutDlgLogic::OnOK() const {
    return m_canManage;
}

int CCardLayoutDlgLogic::OnApplyToOthers() {
    // Cleared before the right is checked, so a refused call does not leave the lines of an
    // earlier one.
    m_results.clear();
    if (!m_canManage) {
        return 0;
    }
    return ApplyReaderLayoutToDevices(Layout(), hooks, &m_results);
}

// ----- 426 -----

const std::vector<uint32_t>& CMifareLayoutSetupLogic::HeaderBlocks() {
    static const std::vector<uint32_t> values{4, 8, 12, 16};
    return values;
}

const std::vector<uint32_t>& CMifareLayoutSetupLogic::TemplateCounts() {
    static const std::vector<uint32_t> values{0, 1, 2, 3, 4};
    return values;
}

const std::vector<uint32_t>& CMifareLayoutSetupLogic::TemplateSizes() {
    // Built once, on the first call, from the grid's own sizes, so both dialogs offer the same
    // list.
    static const std::vector<uint32_t> values = [] {
        std::vector<uint32_t> sizes;
        for (int k = 0; k < CMQLayoutGrid::kSizeCount; ++k) {
            sizes.push_back(static_cast<uint32_t>(CMQLayoutGrid::SizeOfIndex(k)));
        }
        return sizes;
    }();
    return values;
}

int CMifareLayoutSetupLogic::IndexOf(const std::vector<uint32_t>& values, uint32_t value) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] == value) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

CMifareLayoutSetupLogic::CMifareLayoutSetupLogic(const MifareConfigBytes& config)
    : m_shown(TerminalLayoutOf(config.data())) {}

namespace {

// An index outside the list, such as -1 for no selection, leaves the target as it was. For the
// header list, index 2 gives 12.
void ChooseFrom(const std::vector<uint32_t>& values, int index, uint32_t& target) {
    if (index >= 0 && index < static_cast<int>(values.size())) {
        target = values[static_cast<size_t>(index)];
    }
}

} // namespace

void CMifareLayoutSetupLogic::ChooseHeader(int index) {
    ChooseFrom(HeaderBlocks(), index, m_shown.headerBlock);
}

void CMifareLayoutSetupLogic::ChooseCount(int index) {
    ChooseFrom(TemplateCounts(), index, m_shown.templateCount);
}

void CMifareLayoutSetupLogic::ChooseSize(int index) {
    ChooseFrom(TemplateSizes(), index, m_shown.templateSize);
}

void CMifareLayoutSetupLogic::SetStartBlockText(int i, const QString& text) {
    if (i < 0 || i >= 4) {
        return;
    }
    uint32_t value = 0;
    const QString digits = text.trimmed();
    if (!digits.isEmpty()) {
        bool ok = false;
        const qulonglong number = digits.toULongLong(&ok);
        // Text that is no number, or a number past 32 bits, becomes 4294967295. A plain cast would
        // turn 4294967296 into 0, the same as an empty field.
        value = ok && number <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(number)
                                                                     : std::numeric_limits<uint32_t>::max();
    }
    m_shown.startBlocks[static_cast<size_t>(i)] = value;
}

void CMifareLayoutSetupLogic::SetDefaults() {
    // At 16 bytes a block, 334 bytes need 21 blocks; with three data blocks in each four-block
    // sector that is seven sectors, or 28 blocks. The templates so span blocks 8 to 35 and 36 to
    // 63, the end of a 1K card.
    m_shown = TerminalLayout{4, 2, 334, {8, 36, 0, 0}};
}

bool CMifareLayoutSetupLogic::OnOK() const {
    return TerminalLayoutAccepted(m_shown);
}

int CMifareLayoutSetupLogic::OnApplyToOthers() {
    m_results.clear();
    return ApplyTerminalLayoutToDevices(m_shown, hooks, &m_results);
}

bool CMifareLayoutSetupLogic::CanManage() {
    return theApp.HasManageAuthority(kManageSmartCards);
}

// ----- 427 -----

std::array<QString, 7> MifareLayoutViewTexts() {
    std::array<QString, 7> texts;
    if (const std::optional<TerminalLayout> layout = ReadCurrentTerminalLayout()) {
        texts[0] = QString::number(layout->headerBlock);
        texts[1] = QString::number(layout->templateCount);
        texts[2] = QString::number(layout->templateSize);
        for (size_t i = 0; i < 4; ++i) {
            // The start blocks follow the three single words, at positions 3 to 6.
            texts[3 + i] = QString::number(layout->startBlocks[i]);
        }
    }
    return texts;
}
