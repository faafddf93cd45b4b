// Opening the main database for a benchmark: the file is made from the schema in the folder that
// PORTAVIA_HOME names (the caller sets it to its own temporary folder first). A benchmark cannot run
// without it, so a failure ends the program with the reason.
#pragma once

#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

inline void OpenBenchMainDatabase() {
    CAdoDatabase::ResetProcessFlags();
    if (!g_MainDatabase.Open(MakeConnectionString(GetProgramFilePath(QStringLiteral("PortaviaData.mdb"))))) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(g_MainDatabase.LastError()));
        std::abort();
    }
}
