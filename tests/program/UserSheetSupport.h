// Opening a user's sheet from the user list on its fingerprint page, where the card buttons are.
#pragma once

#include "ProgramDriver.h"

#include <functional>

class QPushButton;
class QWidget;

namespace e2e {

// The card buttons of the fingerprint page.
constexpr int kCardReadButton = 1040;
constexpr int kCardWriteButton = 1043;
constexpr int kCardFormatButton = 1042;

// Double-clicks the first row of the shown user list and, in the sheet that opens, shows the
// fingerprint page with "단말기를 이용해 등록" set to `throughDevice` and the card buttons enabled;
// runs `onPage` with the sheet and the page, then waits until the sheet is closed (the sheet is
// closed unchanged when `onPage` left it open).
void OnUserSheetFingerPage(ProgramDriver& driver, bool throughDevice,
                           const std::function<void(QWidget* sheet, QWidget* page)>& onPage,
                           int timeoutMs = 90000);

// A card button of the fingerprint page, by its ID.
QPushButton* CardButton(QWidget* page, int id);

} // namespace e2e
