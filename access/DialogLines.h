// Pieces that the rule dialogs' models share.
#pragma once

#include <QString>

#include <algorithm>
#include <vector>

// One line of a list or box: its text and the ID it stands for.
struct RuleLine {
    QString text;
    int id = -1;
    bool operator==(const RuleLine&) const = default;
};

// Sorts lines by their text, as the sorted list boxes show them.
inline void SortLines(std::vector<RuleLine>& lines) {
    std::stable_sort(lines.begin(), lines.end(),
                     [](const RuleLine& a, const RuleLine& b) { return a.text < b.text; });
}

// The text of a string id with one "%d" (or "%u") filled with the number.
QString FormatNumber(int stringId, int number);

// The range message of the number fields for a number that must lie between low and high: the field
// named by its label (a string id), the number it holds and the range.
QString RangeMessage(int labelId, int value, int low, int high);
// The standard message for a number field holding no number.
QString NumberMessage();
