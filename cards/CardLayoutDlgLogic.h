// What the three card layout dialogs decide, without widgets: the reader layout dialog (214) on the
// grid of a 1K card, the terminal layout dialog (426) on the Mifare configuration's layout words and
// the layout view (427) of the current device. The widgets in cards/ui only show and forward.
#pragma once

#include "cards/CardLayoutDevices.h"
#include "cards/CardSettings.h"
#include "devconfig/MQLayoutGrid.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

// The enabled state of the reader layout dialog's controls.
struct CardLayoutControls {
    bool ok = false;       // IDOK
    bool cancel = false;   // IDCANCEL
    bool apply = false;    // 1051 "다른 장치에 적용"
    bool reset = false;    // 1081 "레이아웃 초기화"
    bool header = false;   // 1043 "CIS 인덱스 선택"
    bool area = false;     // 1044 "데이터영역 선택"
    bool sizeList = false; // 1082
    bool operator==(const CardLayoutControls&) const = default;
};

// Dialog 214: the reader smart-card layout drawn on the 64 blocks of a 1K card. The placement rules
// are the grid's (the reader smart-card tab uses the same grid); the dialog adds the rights, the
// layout bytes in and out and the sending to other readers.
class CCardLayoutDlgLogic {
  public:
    // The default layout (350 bytes, header 4, areas 5/22 and 34/22) until the caller gives one.
    CCardLayoutDlgLogic();

    // The caller's current layout (the 7-byte form and the spare byte, which comes back unchanged).
    void SetLayout(const ReaderLayoutBytes& layout);
    // Opening: the layout shown as placed (nothing to place, the size list locked and showing the
    // layout's size), the rights read.
    void Open();

    CMQLayoutGrid& Grid() { return m_grid; }
    const CMQLayoutGrid& Grid() const { return m_grid; }
    // The administrator may change layouts: OK, "다른 장치에 적용" and "레이아웃 초기화".
    bool CanManage() const { return m_canManage; }
    // The controls as the rules give them now: the editing controls by the grid's state, all of them
    // but the check box in use disabled while a block is being chosen.
    CardLayoutControls Controls() const;
    // The list entry that shows (-1: none, for a size outside the list).
    int SizeListIndex() const { return CMQLayoutGrid::IndexOfSize(m_grid.ChosenSize()); }

    // The layout as drawn, with the caller's spare byte.
    ReaderLayoutBytes Layout() const;
    // OK: true when the dialog may close with Layout() (the manage right).
    bool OnOK() const;
    // "다른 장치에 적용": the drawn layout to the chosen readers; 1 when all were done or ignored.
    int OnApplyToOthers();
    const std::vector<TargetLine>& Results() const { return m_results; }

    CardLayoutLoopHooks hooks;

  private:
    CMQLayoutGrid m_grid;
    uint8_t m_spare = 0;
    bool m_canManage = false;
    std::vector<TargetLine> m_results;
};

// Dialog 426: the layout words of the terminal Mifare format.
class CMifareLayoutSetupLogic {
  public:
    // The values the three lists offer, in their order.
    static const std::vector<uint32_t>& HeaderBlocks();   // 1022: 4, 8, 12, 16
    static const std::vector<uint32_t>& TemplateCounts(); // 1246: 0-4
    static const std::vector<uint32_t>& TemplateSizes();  // 1082: 254-382 in steps of 16
    // The index of a value in a list, -1 when it is not listed.
    static int IndexOf(const std::vector<uint32_t>& values, uint32_t value);

    // Opening on a copy of the view's configuration: each list shows the configuration's value when
    // listed (else nothing), the fields its start blocks.
    explicit CMifareLayoutSetupLogic(const MifareConfigBytes& config);

    // The values on screen: a list without a selection keeps the configuration's value.
    int HeaderIndex() const { return IndexOf(HeaderBlocks(), m_shown.headerBlock); }
    int CountIndex() const { return IndexOf(TemplateCounts(), m_shown.templateCount); }
    int SizeIndex() const { return IndexOf(TemplateSizes(), m_shown.templateSize); }
    uint32_t StartBlock(int i) const { return m_shown.startBlocks[static_cast<size_t>(i)]; }
    QString StartBlockText(int i) const { return QString::number(StartBlock(i)); }

    // The user's changes.
    void ChooseHeader(int index);
    void ChooseCount(int index);
    void ChooseSize(int index);
    // A start block field's text: its decimal digits (an empty field is 0, a number past 32 bits
    // stays too large so that the bounds check refuses it).
    void SetStartBlockText(int i, const QString& text);
    // "기본값으로 변경": header 4, two templates of 334 bytes at 8 and 36, the others at 0.
    void SetDefaults();

    // What OK gives back and "다른 장치에 적용" sends.
    TerminalLayout Layout() const { return m_shown; }
    // OK: the manage right and start blocks a card can hold (our message otherwise).
    bool OnOK() const;
    // "다른 장치에 적용": 1 when every chosen device of models 8 and 17 that connected took it. The
    // configuration of the card view is not changed.
    int OnApplyToOthers();
    const std::vector<TargetLine>& Results() const { return m_results; }
    // The rights of OK and "다른 장치에 적용".
    static bool CanManage();

    CardLayoutLoopHooks hooks;

  private:
    TerminalLayout m_shown;
    std::vector<TargetLine> m_results;
};

// Dialog 427: the seven layout words of the current device (models 8 and 17) as decimal texts:
// header block, template count, template size, start blocks 1-4. All empty for another model or a
// failed read.
std::array<QString, 7> MifareLayoutViewTexts();
