// The format group that the Wiegand tabs of terminals and Quillet Plus readers share: the format
// name with "포맷 변경" and the two file buttons, the bit map in a fixed font, the total and ID bit
// counts, the legend, the facility code and the initial values of the fields.
#pragma once

#include "devconfig/WiegandForm.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

struct WiegandFormatWidgets {
    QGroupBox* group = nullptr;
    QLineEdit* name = nullptr;         // 1401
    QPushButton* change = nullptr;     // 343
    QPushButton* import = nullptr;     // 381 (hidden)
    QPushButton* exportFile = nullptr; // 380 (hidden)
    QPlainTextEdit* bitMap = nullptr;  // 166
    QLineEdit* totalBits = nullptr;    // 154
    QLineEdit* idBits = nullptr;       // 156
    QLineEdit* facility = nullptr;     // 149
    QComboBox* fields = nullptr;       // 242
    QLineEdit* fieldValue = nullptr;   // 243
};

// Builds the group as a child of the page; the controls are named "ctl<id>".
WiegandFormatWidgets BuildWiegandFormatGroup(QWidget* page);
// Shows the format's texts, the field list and its choice (their enabling is the page's).
void ShowWiegandFormat(const WiegandPageControls& c, const WiegandFormatWidgets& w);
