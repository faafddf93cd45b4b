/*
 * Classifies the 64 blocks of the card as unusable, free, header or template cells, and lets the
 * user place the header and then two template areas by clicking. The layout is the source of
 * truth: its changes of header, starts or counts are followed by Rebuild, which derives the cell
 * kinds that colours and clicks are judged by. A placement needs SetMode first, then Click, which
 * drops the mode again on success. Reset opens a layout for placing, while ShowLayout locks it.
 */
#include "devconfig/MQLayoutGrid.h"

MQCardLayout MQCardLayout::FromBytes(const uint8_t* bytes) {
    MQCardLayout layout;
    // Least significant byte first: 0x5E, 0x01 gives 94 + 256 = 350.
    layout.templateSize = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    layout.header = bytes[2];
    layout.start1 = bytes[3];
    layout.count1 = bytes[4];
    layout.start2 = bytes[5];
    layout.count2 = bytes[6];
    return layout;
}

void MQCardLayout::ToBytes(uint8_t* bytes) const {
    bytes[0] = static_cast<uint8_t>(templateSize & 0xFF);
    bytes[1] = static_cast<uint8_t>(templateSize >> 8);
    bytes[2] = header;
    bytes[3] = start1;
    bytes[4] = count1;
    bytes[5] = start2;
    bytes[6] = count2;
}

CMQLayoutGrid::CMQLayoutGrid() {
    Rebuild();
}

int CMQLayoutGrid::IndexOfSize(int size) {
    // Sizes run from 254 in steps of 16: 350 gives (350 - 254) / 16 = 6, while 398 gives 9, past
    // the last entry, so -1.
    if (size < SizeOfIndex(0) || (size - SizeOfIndex(0)) % 16 != 0) {
        return -1;
    }
    const int index = (size - SizeOfIndex(0)) / 16;
    return index < kSizeCount ? index : -1;
}

QString CMQLayoutGrid::SizeText(int index) {
    const int size = SizeOfIndex(index);
    return QStringLiteral("%1 (%2 blocks)").arg(size).arg(BlocksForSize(size));
}

void CMQLayoutGrid::ShowLayout(const MQCardLayout& layout) {
    m_layout = layout;
    m_chosenSize = layout.templateSize;
    m_mode = Mode::None;
    m_next = NextArea::None;
    m_headerPlaced = true;
    m_areasPlaced = true;
    m_sizeListEnabled = false;
    Rebuild();
}

void CMQLayoutGrid::SetLayout(const MQCardLayout& layout) {
    m_layout = layout;
    Rebuild();
}

void CMQLayoutGrid::Reset() {
    // The cleared header is block 0, which is unusable, so Rebuild finds no header cell and leaves
    // the flags set here as they are.
    m_layout = MQCardLayout::Cleared();
    m_chosenSize = m_layout.templateSize;
    m_mode = Mode::None;
    m_next = NextArea::Template1;
    m_headerPlaced = false;
    m_areasPlaced = false;
    m_sizeListEnabled = true;
    Rebuild();
}

void CMQLayoutGrid::SetChosenSizeIndex(int index, bool intoLayout) {
    if (index < 0 || index >= kSizeCount) {
        return;
    }
    m_chosenSize = SizeOfIndex(index);
    // No rebuild is needed, since the cell kinds depend on the header, starts and counts but not
    // on the size.
    if (intoLayout) {
        m_layout.templateSize = static_cast<uint16_t>(m_chosenSize);
    }
}

CMQLayoutGrid::Mode CMQLayoutGrid::SetMode(Mode mode) {
    // A part already placed cannot be chosen again until Reset clears its flag.
    if ((mode == Mode::Header && m_headerPlaced) || (mode == Mode::Area && m_areasPlaced)) {
        mode = Mode::None;
    }
    m_mode = mode;
    return m_mode;
}

uint32_t CMQLayoutGrid::PlacingColour() const {
    switch (m_mode) {
    case Mode::Header:
        return kMQLayoutHeaderColour;
    case Mode::Area:
        return m_next == NextArea::Template2 ? kMQLayoutTemplate2Colour : kMQLayoutTemplate1Colour;
    default:
        return kMQLayoutFreeColour;
    }
}

CMQLayoutGrid::ClickResult CMQLayoutGrid::Click(int cell) {
    if (m_mode == Mode::None || cell < 0 || cell >= kCells || !Free(cell)) {
        return ClickResult::Ignored;
    }
    if (m_mode == Mode::Header) {
        m_layout.header = static_cast<uint8_t>(cell);
        m_layout.templateSize = static_cast<uint16_t>(m_chosenSize);
        m_headerPlaced = true;
        m_mode = Mode::None;
        Rebuild();
        return ClickResult::HeaderPlaced;
    }
    // A data area: the blocks the template needs, stepping over the cells that hold no data; it
    // must end on the card and meet no cell in use.
    const int needed = BlocksForSize(m_chosenSize);
    // With size 350, 22 blocks are needed: from cell 5 the walk skips each sector trailer and ends
    // on cell 33, so a second area can start at 34 and ends on 62. A refusal returns before the
    // layout changes and keeps the mode, so another cell can be clicked.
    int taken = 0;
    int cursor = cell;
    while (taken < needed) {
        if (cursor >= kCells) {
            return ClickResult::Refused;
        }
        if (IsUsable(cursor)) {
            if (Kind(cursor) > FreeCell) {
                return ClickResult::Refused;
            }
            ++taken;
        }
        ++cursor;
    }
    m_layout.templateSize = static_cast<uint16_t>(m_chosenSize);
    if (m_next == NextArea::Template2) {
        m_layout.start2 = static_cast<uint8_t>(cell);
        m_layout.count2 = static_cast<uint8_t>(needed);
        m_areasPlaced = true;
        m_next = NextArea::None;
    } else {
        m_layout.start1 = static_cast<uint8_t>(cell);
        m_layout.count1 = static_cast<uint8_t>(needed);
        m_next = NextArea::Template2;
    }
    // The size is fixed once the first area is down, so both areas take the same number of blocks.
    m_sizeListEnabled = false;
    m_mode = Mode::None;
    Rebuild();
    return ClickResult::AreaPlaced;
}

void CMQLayoutGrid::SetGreyed(bool greyed) {
    m_greyed = greyed;
}

uint32_t CMQLayoutGrid::Colour(int cell) const {
    const int kind = Kind(cell);
    if (kind == Unusable) {
        return kMQLayoutUnusableColour;
    }
    if (m_greyed) {
        return kMQLayoutGreyColour;
    }
    switch (kind) {
    case HeaderCell:
        return kMQLayoutHeaderColour;
    case Template1:
        return kMQLayoutTemplate1Colour;
    case Template2:
        return kMQLayoutTemplate2Colour;
    default:
        return kMQLayoutFreeColour;
    }
}

void CMQLayoutGrid::Rebuild() {
    // Template areas count only the cells that can hold their data, from their start block on.
    int inFirst = 0;
    int inSecond = 0;
    for (int cell = 0; cell < kCells; ++cell) {
        int& kind = m_kind[static_cast<size_t>(cell)];
        // The order of the tests sets the precedence: unusable, header, template 1, template 2. A
        // cell claimed earlier does not use up a later area's count, so that area reaches further
        // along the card.
        if (!IsUsable(cell)) {
            kind = Unusable;
        } else if (cell == m_layout.header) {
            kind = HeaderCell;
            // Rebuild only ever sets this flag; clearing it is left to Reset.
            m_headerPlaced = true;
            m_sizeListEnabled = false;
        } else if (cell >= m_layout.start1 && inFirst < m_layout.count1) {
            ++inFirst;
            kind = Template1;
        } else if (cell < m_layout.start2) {
            kind = FreeCell;
        } else if (inSecond < m_layout.count2) {
            ++inSecond;
            kind = Template2;
        } else {
            kind = FreeCell;
        }
    }
}
