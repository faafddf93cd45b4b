// The 64-cell grids of the Wiegand wizards as logic over a record: the format grid (cell roles, the
// total bits, the record shown on the grid and the grid collected back into it), the parity grid
// (coverage of each parity bit) and the fixed values of the fields. The reader wizard, the terminal
// wizard and the card settings drive it on their own record layouts; widgets only show its state.
#pragma once

#include "devconfig/WiegandLayout.h"

#include <QString>

#include <array>

class CWiegandGrid {
  public:
    CWiegandGrid() = default;

    void SetRecord(CWiegandRecord record) { m_record = record; }
    const CWiegandRecord& Record() const { return m_record; }
    int Kind() const { return m_record.Kind(); }

    // ----- format grid -----
    int Role(int cell) const { return m_roles[static_cast<size_t>(cell)]; }
    bool CellEnabled(int cell) const { return m_enabled[static_cast<size_t>(cell)]; }
    int IdBits() const { return m_idBits; }
    int TotalBits() const { return m_totalBits; }
    int ChosenRole() const { return m_chosenRole; }
    void SetChosenRole(int role) { m_chosenRole = role; }
    // The format page's controls: the apply button with the total-bits edit, and each role button.
    bool TotalEditEnabled() const { return m_totalEditEnabled; }
    bool RoleButtonEnabled(int role) const { return m_roleEnabled[static_cast<size_t>(role)]; }

    // Gives a cell a role; a 33rd I cell is refused (false).
    bool SetRole(int cell, int role);
    // Cells 0..n-1 on, the rest blank and off; n outside 1..64 is ignored.
    void SetTotalBits(int n);
    // The same on the cells alone: the total bits and the record stay.
    void EnableCells(int n);
    // The record on the grid.
    void ShowFormat();
    // A click on a format cell with the chosen role.
    void ClickCell(int cell);
    // Whether the grid fits the record (at most 12 fields and 8 parity bits).
    bool FitsRecord() const;
    // The grid into the record's format data; a grid that does not fit writes nothing (false).
    bool CollectFormat();

    // ----- parity grid -----
    int ParityRole(int cell) const { return m_parityRoles[static_cast<size_t>(cell)]; }
    bool ParityCellEnabled(int cell) const { return m_parityEnabled[static_cast<size_t>(cell)]; }
    bool Selected(int cell) const { return m_selected[static_cast<size_t>(cell)]; }
    int ParityIndex() const { return m_parityIndex; }
    int ParityCount() const { return m_parityCount; }
    // The text above the parity grid, and whether ">>"/"<<" and "초기화" are on.
    const QString& ParityText() const { return m_parityText; }
    bool ParityMoveEnabled() const { return m_parityMoveEnabled; }
    bool ParityResetEnabled() const { return m_parityResetEnabled; }
    // The parity page became visible (custom formats are collected first).
    void ShowParityPage();
    void ShowParity(int k);
    void ClickParityCell(int cell);
    void NextParity();
    void PreviousParity();
    // "초기화": every I and blank cell deselected.
    void ResetParitySelection();
    // The selection into the current parity bit's mask (custom formats only).
    void StoreParityMask();
    // The terminal's parity page says so in its own words when a custom format has no parity bit.
    void SetNoParityTextId(int id) { m_noParityTextId = id; }

    // ----- fixed values -----
    // Field j of the custom format: whether it is an ID field, its bit range text.
    bool IsIdField(int j) const { return m_record.IsIdField(j); }
    QString FieldRangeText(int j) const;

  private:
    void Blank(int cell);

    CWiegandRecord m_record;
    std::array<int, kWiegandCells> m_roles = FilledRoles();
    std::array<bool, kWiegandCells> m_enabled{};
    std::array<int, kWiegandCells> m_parityRoles = FilledRoles();
    std::array<bool, kWiegandCells> m_parityEnabled{};
    std::array<bool, kWiegandCells> m_selected{};
    std::array<bool, 4> m_roleEnabled{};
    int m_idBits = 0;
    int m_totalBits = 0;
    int m_chosenRole = kRoleI;
    bool m_totalEditEnabled = false;
    int m_parityIndex = 0;
    int m_parityCount = 0;
    QString m_parityText;
    bool m_parityMoveEnabled = false;
    bool m_parityResetEnabled = false;
    int m_noParityTextId = 48624;

    static std::array<int, kWiegandCells> FilledRoles() {
        std::array<int, kWiegandCells> roles;
        roles.fill(kRoleBlank);
        return roles;
    }
};

// A fixed value typed for field j of a record (field 0 of the standard format is the facility code):
// an empty text is 0; a number over 32 bits, or a text that is no number, is refused with the range
// message naming the field (fieldName), and the record keeps its value. Whether it was stored.
bool StoreTypedFixedValue(CWiegandRecord record, int j, const QString& text, const QString& fieldName);
// The name of field j's fixed value in that message: "Field j Alt. Value".
QString FixedValueFieldName(int j);
