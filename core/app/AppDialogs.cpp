/*
 * Creates the dialog set on first use, with each function empty.
 */
#include "core/app/AppDialogs.h"

CAppDialogs& AppDialogs() {
    static CAppDialogs dialogs;
    return dialogs;
}
