// The smart-card layout of a 1K card as a grid of its 64 blocks, and the rules for placing the
// header block and the two template areas on it. No widgets: the reader's smart-card tab and the
// card layout dialog draw it with CMQLayoutGridWidget / CMQLayoutEditor (devconfig/ui/).
//
// Reusing it (e.g. in a card layout dialog):
//   CMQLayoutGrid grid;
//   grid.ShowLayout(MQCardLayout::FromBytes(bytes)); // an existing layout: shown, not edited
//   grid.SetChosenSizeIndex(k);                      // template-size list changed
//   grid.SetMode(CMQLayoutGrid::Mode::Header);       // "CIS 인덱스 선택" ticked
//   grid.Click(cell);                                // a click strictly inside a free cell
//   grid.Reset();                                    // "레이아웃 초기화" (after its message 182)
//   grid.Layout().ToBytes(bytes);                    // what OK or a write sends
// Kind(), Colour() and Free() give each cell after every change; the enabling rules of the four
// editing controls are HeaderCheckEnabled(), AreaCheckEnabled() and SizeListEnabled(). The texts of
// the editor live in resources/strings/mqreader.tsv (182, 2122, 2128 and 36400-36419).
//
// Layout values from a reader or a file are only compared with cell numbers, never used as
// indexes, so any byte values are safe.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

// The 7-byte layout form (kept in 8 bytes): template size (16-bit, least significant byte first),
// header block, template 1 start and block count, template 2 start and block count.
struct MQCardLayout {
    uint16_t templateSize = 350;
    uint8_t header = 4;
    uint8_t start1 = 5;
    uint8_t count1 = 22;
    uint8_t start2 = 34;
    uint8_t count2 = 22;

    static constexpr int kBytes = 7;
    static MQCardLayout Defaults() { return {}; }
    // Header block 0, both areas (0, 0), template size 350: nothing placed.
    static MQCardLayout Cleared() { return {350, 0, 0, 0, 0, 0}; }
    static MQCardLayout FromBytes(const uint8_t* bytes);
    void ToBytes(uint8_t* bytes) const;
    bool operator==(const MQCardLayout&) const = default;
};

// Colours as the program stores them (0x00BBGGRR).
constexpr uint32_t kMQLayoutHeaderColour = 0x9999FF;
constexpr uint32_t kMQLayoutFreeColour = 0xFFFFFF;
constexpr uint32_t kMQLayoutTemplate1Colour = 0x99FFFF;
constexpr uint32_t kMQLayoutTemplate2Colour = 0x99FF99;
constexpr uint32_t kMQLayoutUnusableColour = 0x000000;
constexpr uint32_t kMQLayoutGreyColour = 0x808080;

class CMQLayoutGrid {
  public:
    static constexpr int kCells = 64;
    static constexpr int kColumns = 16; // sectors
    static constexpr int kRows = 4;     // blocks of a sector
    static constexpr int kSizeCount = 9;

    enum CellKind { Unusable = -1, FreeCell = 0, HeaderCell = 1, Template1 = 2, Template2 = 3 };
    enum class Mode { None, Header, Area };
    enum class NextArea { Template1, Template2, None };
    enum class ClickResult { Ignored, HeaderPlaced, AreaPlaced, Refused };

    CMQLayoutGrid();

    // Sector trailers (row 3) and blocks 0-2 never hold data.
    static bool IsUsable(int cell) { return cell >= 3 && cell < kCells && cell % kRows != 3; }
    // Template size of the list's entry k (254 + 16 k), the entry of a size (-1 when not listed),
    // the data blocks a template area of that size takes, the entry's text "N (B blocks)".
    static int SizeOfIndex(int index) { return 254 + 16 * index; }
    static int IndexOfSize(int size);
    static int BlocksForSize(int size) { return (size + 2) / 16; }
    static QString SizeText(int index);

    const MQCardLayout& Layout() const { return m_layout; }
    // An existing layout, shown as read: everything placed, the size list locked, mode none.
    void ShowLayout(const MQCardLayout& layout);
    // Puts a layout in without touching the editing state.
    void SetLayout(const MQCardLayout& layout);
    // The layout cleared for placing afresh: next area template 1, size list editable.
    void Reset();

    // The template-size list's value; intoLayout also makes it the layout's size at once.
    void SetChosenSizeIndex(int index, bool intoLayout = false);
    int ChosenSize() const { return m_chosenSize; }
    // The list entry to show: the layout's size's entry (-1 when outside the list).
    int LayoutSizeIndex() const { return IndexOfSize(m_layout.templateSize); }

    // Choosing mode; Header only while the header is not placed, Area only while the areas are not
    // both placed (otherwise the mode stays None). Returns the mode set.
    Mode SetMode(Mode mode);
    Mode CurrentMode() const { return m_mode; }
    // The colour of the cells being placed in the current mode.
    uint32_t PlacingColour() const;
    // A click on a cell in the current mode (-1: not on a cell).
    ClickResult Click(int cell);

    bool HeaderPlaced() const { return m_headerPlaced; }
    bool AreasPlaced() const { return m_areasPlaced; }
    NextArea Next() const { return m_next; }
    // The editing controls while no choosing mode is on.
    bool HeaderCheckEnabled() const { return !m_headerPlaced; }
    bool AreaCheckEnabled() const { return !m_areasPlaced; }
    bool SizeListEnabled() const { return m_sizeListEnabled; }

    // Cells drawn grey (a reader not connected or without smart cards); unusable stay black.
    void SetGreyed(bool greyed);
    bool Greyed() const { return m_greyed; }

    int Kind(int cell) const { return m_kind[static_cast<size_t>(cell)]; }
    uint32_t Colour(int cell) const;
    bool Free(int cell) const { return Kind(cell) == FreeCell; }
    static int Column(int cell) { return cell / kRows; }
    static int Row(int cell) { return cell % kRows; }
    static int CellAt(int column, int row) { return column * kRows + row; }

    // Recomputes every cell from the layout.
    void Rebuild();

  private:
    MQCardLayout m_layout;
    std::array<int, kCells> m_kind{};
    int m_chosenSize = 350;
    Mode m_mode = Mode::None;
    NextArea m_next = NextArea::None;
    bool m_headerPlaced = true;
    bool m_areasPlaced = true;
    bool m_sizeListEnabled = false;
    bool m_greyed = false;
};
