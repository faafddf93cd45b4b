// Steps of the options dialog ("환경 설정") for the program tests.
#pragma once

class COptionsDlg;

namespace e2e {

class ProgramDriver;

// Clicks the options dialog's check box or button `control`, which it must offer enabled.
void ClickOption(COptionsDlg* options, int control);

// The next options dialog switches the check box `control` and applies it with OK, the option's
// warning and the question whether to apply it now answered Yes. `watching` is set a moment before
// OK, `ended` a moment after OK has returned (the change and its commit over).
void SwitchOptionOnNextDialog(ProgramDriver& driver, int control, bool& watching, bool& ended);

} // namespace e2e
